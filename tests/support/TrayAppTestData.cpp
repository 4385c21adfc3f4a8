/*
 * Writes assistant replies into the log under a given home folder, and names the folder that
 * screenshots go to.
 */
#include "support/TrayAppTestData.h"

#include <QDir>
#include <QFile>

namespace gaugewell::test {

QByteArray replyLine(const QDateTime& at, int outputTokens)
{
    // As the assistant writes a reply today: a line per content block, each repeating the ids and the usage.
    const QByteArray stamp = at.toUTC().toString(Qt::ISODateWithMs).toUtf8();
    // The id comes from the instant and the token count, so two replies in the same millisecond
    // with equal counts would share it and look like one reply.
    const QByteArray id = "msg_" + QByteArray::number(at.toMSecsSinceEpoch()) + "_" + QByteArray::number(outputTokens);
    QByteArray lines;
    for (const char* block : {R"({"type":"thinking","thinking":"…"})", R"({"type":"text","text":"Done."})",
                              R"({"type":"tool_use","id":"toolu_1","name":"Read","input":{}})"}) {
        lines += R"({"type":"assistant","timestamp":")" + stamp + R"(","requestId":"req_)" + id +
                 R"(","message":{"id":")" + id + R"(","role":"assistant","model":"claude-sonnet-4-6","content":[)" +
                 block + R"(],"usage":{"output_tokens":)" + QByteArray::number(outputTokens) + "}}}\n";
    }
    return lines;
}

bool appendToProjectLog(const QString& home, const QByteArray& lines)
{
    const QString folder = home + QStringLiteral("/.claude/projects/p");
    QDir().mkpath(folder);
    QFile log(folder + QStringLiteral("/a.jsonl"));
    // Append creates a missing file and keeps earlier lines; a short write counts as failure.
    return log.open(QIODevice::Append) && log.write(lines) == lines.size();
}

QString screenshotFolder()
{
    QString folder = qEnvironmentVariable("GAUGEWELL_SCREENSHOT_DIR");
    // An unset and an empty variable both fall back to the build folder.
    if (folder.isEmpty())
        folder = QStringLiteral(GAUGEWELL_BINARY_DIR "/screenshots");
    QDir().mkpath(folder);
    return folder;
}

} // namespace gaugewell::test
