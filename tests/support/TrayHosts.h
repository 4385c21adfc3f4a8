#pragma once

#include <QByteArray>
#include <QImage>
#include <QPoint>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <optional>

namespace gaugewell::test {

/// Runs the event loop until `condition` holds or `timeoutMs` has passed; the last value of `condition`.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs);

/// The environment of a desktop program on `display` and the bus at `busAddress`, with a home and configuration
/// folder of its own under `folder`, nothing from the user's.
QProcessEnvironment desktopEnvironment(const QString& display, const QString& busAddress, const QString& folder);

/// Runs an X11 tool (xdotool, import, xwininfo) on `display` and returns its standard output, or nullopt when it
/// failed.
std::optional<QByteArray> runX11Tool(const QString& display, const QString& program, const QStringList& arguments);

/// The whole screen of `display` (imagemagick's import); a null image when it cannot be taken.
QImage grabScreen(const QString& display);
/// Saves the screen of `display` as the PNG file `path`; false when it could not.
bool saveScreenshot(const QString& display, const QString& path);

/// Moves the pointer to `point` and clicks `button` there (xdotool).
bool clickAt(const QString& display, const QPoint& point, int button = 1);

/// The rectangles of the visible windows whose name is exactly `name` (xdotool search + getwindowgeometry).
QList<QRect> windowsNamed(const QString& display, const QString& name);

/// A desktop program of the test (a tray host, a window manager), ended when the object goes.
class DesktopProcess
{
public:
    DesktopProcess() = default;
    ~DesktopProcess();
    DesktopProcess(const DesktopProcess&) = delete;
    DesktopProcess& operator=(const DesktopProcess&) = delete;

    /// Starts `program`; false with errorString() when it cannot run.
    bool start(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment);
    void stop();
    bool isRunning() const { return m_process.state() == QProcess::Running; }
    QString errorString() const { return m_errorString; }
    /// What the program wrote so far, both channels.
    QByteArray output();

private:
    QProcess m_process;
    QString m_errorString;
};

/// lxqt-panel across the top of the screen with only its statusnotifier plugin: a StatusNotifierWatcher and host.
/// Its configuration lives in `folder`.
bool startLxqtPanel(DesktopProcess& panel, const QString& display, const QString& busAddress, const QString& folder);
/// trayer across the top right of the screen: an XEmbed tray.
bool startTrayer(DesktopProcess& tray, const QString& display, const QString& busAddress, const QString& folder);

/// The first point (scanning rows from the top) whose colour is within 24 per channel of `color`, or nullopt.
std::optional<QPoint> findColor(const QImage& image, const QColor& color, const QRect& area);

} // namespace gaugewell::test
