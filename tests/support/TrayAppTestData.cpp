#include "support/TrayAppTestData.h"

#include <QDir>
#include <QFile>

namespace gaugewell::test {

QByteArray replyLine(const QDateTime& at, int outputTokens)
{
    return R"({"type":"assistant","timestamp":")" + at.toUTC().toString(Qt::ISODateWithMs).toUtf8() +
           R"(","message":{"role":"assistant","model":"claude-sonnet-4-6","usage":{"output_tokens":)" +
           QByteArray::number(outputTokens) + "}}}\n";
}

bool appendToProjectLog(const QString& home, const QByteArray& lines)
{
    const QString folder = home + QStringLiteral("/.claude/projects/p");
    QDir().mkpath(folder);
    QFile log(folder + QStringLiteral("/a.jsonl"));
    return log.open(QIODevice::Append) && log.write(lines) == lines.size();
}

QString screenshotFolder()
{
    QString folder = qEnvironmentVariable("GAUGEWELL_SCREENSHOT_DIR");
    if (folder.isEmpty())
        folder = QStringLiteral(GAUGEWELL_BINARY_DIR "/screenshots");
    QDir().mkpath(folder);
    return folder;
}

} // namespace gaugewell::test
