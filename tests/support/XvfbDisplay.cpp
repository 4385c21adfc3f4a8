#include "support/XvfbDisplay.h"

#include "support/ProcessStop.h"

#include <QDeadlineTimer>

#include <csignal>
#include <sys/prctl.h>

namespace gaugewell::test {

namespace {

constexpr int startTimeoutMs = 30000;
constexpr int stopTimeoutMs = 10000;

} // namespace

XvfbDisplay::XvfbDisplay()
{
    // A test that crashes must not leave its server behind.
    m_server.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    m_server.setStandardErrorFile(QProcess::nullDevice());
}

XvfbDisplay::~XvfbDisplay()
{
    stop();
}

bool XvfbDisplay::start()
{
    if (isRunning())
        return true;
    m_errorString.clear();
    // -displayfd: Xvfb picks a free number itself and writes it once it accepts connections, so two tests
    // (or two test programs) never race for the same display.
    m_server.start(QStringLiteral("Xvfb"),
                   {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                    QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                    QStringLiteral("1280x800x24")});
    if (!m_server.waitForStarted(startTimeoutMs)) {
        m_errorString = QStringLiteral("cannot run Xvfb (Debian package xvfb): ") + m_server.errorString();
        return false;
    }
    const QDeadlineTimer deadline(startTimeoutMs);
    while (!m_server.canReadLine() && m_server.state() == QProcess::Running && !deadline.hasExpired())
        m_server.waitForReadyRead(static_cast<int>(deadline.remainingTime()));
    bool isNumber = false;
    const int number = QString::fromUtf8(m_server.readLine()).trimmed().toInt(&isNumber);
    if (!isNumber) {
        m_errorString = QStringLiteral("Xvfb printed no display number");
        stop();
        return false;
    }
    m_display = QStringLiteral(":%1").arg(number);
    return true;
}

void XvfbDisplay::stop()
{
    stopProcess(m_server, stopTimeoutMs);
    m_display.clear();
}

bool XvfbDisplay::isRunning() const
{
    return !m_display.isEmpty() && m_server.state() == QProcess::Running;
}

} // namespace gaugewell::test
