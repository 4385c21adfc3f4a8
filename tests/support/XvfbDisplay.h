#pragma once

#include <QProcess>
#include <QString>

namespace gaugewell::test {

/// A virtual X display of the test's own: Xvfb on the first free display number, which Xvfb itself chooses.
/// Nothing in the environment changes; hand display() to the processes or the platform that should use it.
class XvfbDisplay
{
public:
    XvfbDisplay();
    ~XvfbDisplay();
    XvfbDisplay(const XvfbDisplay&) = delete;
    XvfbDisplay& operator=(const XvfbDisplay&) = delete;

    /// Starts Xvfb and waits until it accepts clients; false with errorString() when it cannot.
    bool start();
    /// Ends the server.
    void stop();

    bool isRunning() const;
    /// ":N" while running, else empty.
    QString display() const { return m_display; }
    QString errorString() const { return m_errorString; }

private:
    QProcess m_server;
    QString m_display;
    QString m_errorString;
};

} // namespace gaugewell::test
