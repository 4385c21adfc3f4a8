/*
 * Starts tray hosts on a test's X display and bus, then looks at and clicks on what they draw. A
 * host gets its surroundings from desktopEnvironment, which puts its home, configuration and
 * runtime folders under one folder, and runs inside a DesktopProcess that stops it on destruction.
 * Screen grabs, clicks and window searches go through runX11Tool, a short-lived command that
 * blocks the caller. A started host is not yet a drawn one, so callers need to poll, for which
 * waitUntil keeps the event loop turning.
 */
#include "support/TrayHosts.h"

#include "support/ColorChecks.h"
#include "support/ProcessStop.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>

#include <csignal>
#include <cstdlib>
#include <sys/prctl.h>

namespace gaugewell::test {
namespace {

// Bounds both a tool's whole run and the wait for a desktop program to start.
constexpr int toolTimeoutMs = 30000;

} // namespace

bool waitUntil(const std::function<bool()>& condition, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        // One last look after the deadline catches a condition that came true during the final
        // sleep.
        if (deadline.hasExpired())
            return condition();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        // processEvents returns at once when nothing is pending, so without this pause the loop
        // would spin.
        QThread::msleep(50);
    }
    return true;
}

QProcessEnvironment desktopEnvironment(const QString& display, const QString& busAddress, const QString& folder)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display);
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
    environment.insert(QStringLiteral("HOME"), folder);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), folder + QStringLiteral("/.config"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), folder + QStringLiteral("/.local/share"));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), folder + QStringLiteral("/.cache"));
    const QString runtime = folder + QStringLiteral("/.runtime");
    QDir().mkpath(runtime);
    // The XDG specification asks for a runtime folder with mode 0700, open to its owner alone.
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    // Inherited from the caller's session, these could turn a toolkit to Wayland or to another
    // platform plugin instead of the DISPLAY set above.
    for (const char* name : {"WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "QT_QPA_PLATFORMTHEME", "XDG_CURRENT_DESKTOP",
                             "DESKTOP_SESSION", "SESSION_MANAGER"})
        environment.remove(QString::fromLatin1(name));
    return environment;
}

std::optional<QByteArray> runX11Tool(const QString& display, const QString& program, const QStringList& arguments)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display);
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    // A timeout, a crash and a nonzero exit code all give nullopt. After a timeout the QProcess
    // destructor kills the tool.
    if (!process.waitForFinished(toolTimeoutMs) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        return std::nullopt;
    return process.readAllStandardOutput();
}

QImage grabScreen(const QString& display)
{
    const auto png = runX11Tool(display, QStringLiteral("import"),
                                {QStringLiteral("-window"), QStringLiteral("root"), QStringLiteral("png:-")});
    if (!png)
        return {};
    // Data that is no PNG gives a null image here too. RGB32 drops alpha, so colours compare as
    // opaque.
    return QImage::fromData(*png, "PNG").convertToFormat(QImage::Format_RGB32);
}

bool saveScreenshot(const QString& display, const QString& path)
{
    const QImage screen = grabScreen(display);
    return !screen.isNull() && screen.save(path, "PNG");
}

bool clickAt(const QString& display, const QPoint& point, int button)
{
    return runX11Tool(display, QStringLiteral("xdotool"),
                      {QStringLiteral("mousemove"), QString::number(point.x()), QString::number(point.y()),
                       QStringLiteral("click"), QString::number(button)})
        .has_value();
}

QList<QRect> windowsNamed(const QString& display, const QString& name)
{
    QList<QRect> rects;
    // xdotool matches anywhere in a title, so the anchors keep "Settings" from also finding
    // "Settings - Panel". No match and a failed search both end as an empty list.
    const auto ids = runX11Tool(display, QStringLiteral("xdotool"),
                                {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                                 QLatin1Char('^') + name + QLatin1Char('$')});
    if (!ids)
        return rects;
    for (const QByteArray& id : ids->split('\n')) {
        if (id.trimmed().isEmpty())
            continue;
        const auto shell = runX11Tool(
            display, QStringLiteral("xdotool"),
            {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), QString::fromLatin1(id.trimmed())});
        // A window can close between the search and this call; it is left out.
        if (!shell)
            continue;
        int x = 0, y = 0, width = 0, height = 0;
        for (const QByteArray& line : shell->split('\n')) {
            // WIDTH=360 gives 360. Lines with other keys, such as WINDOW=, are parsed too but
            // match no branch.
            const int value = line.mid(line.indexOf('=') + 1).toInt();
            if (line.startsWith("X="))
                x = value;
            else if (line.startsWith("Y="))
                y = value;
            else if (line.startsWith("WIDTH="))
                width = value;
            else if (line.startsWith("HEIGHT="))
                height = value;
        }
        rects.append(QRect(x, y, width, height));
    }
    return rects;
}

DesktopProcess::~DesktopProcess()
{
    stop();
}

bool DesktopProcess::start(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment)
{
    // Environment, channel mode and child modifier take effect at the start of the process, so
    // they are set first.
    m_process.setProcessEnvironment(environment);
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    // A test that crashes must not leave its desktop behind.
    m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    m_process.start(program, arguments);
    if (!m_process.waitForStarted(toolTimeoutMs)) {
        m_errorString = program + QStringLiteral(": ") + m_process.errorString();
        return false;
    }
    return true;
}

void DesktopProcess::stop()
{
    stopProcess(m_process, 10000);
}

QByteArray DesktopProcess::output()
{
    // Reading removes the data: a second call returns only what has come since the first.
    return m_process.readAll();
}

bool startLxqtPanel(DesktopProcess& panel, const QString& display, const QString& busAddress, const QString& folder)
{
    // Has to lie in the folder that desktopEnvironment names as XDG_CONFIG_HOME for the same
    // `folder`, or the panel would not find this file.
    const QString configFolder = folder + QStringLiteral("/.config/lxqt");
    QDir().mkpath(configFolder);
    QFile config(configFolder + QStringLiteral("/panel.conf"));
    if (!config.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // Only the status notifier plugin, on a light strip, so the ring and its track show as on a usual panel.
    config.write("[General]\n__userfile__=true\npanels=panel1\n\n"
                 "[panel1]\nplugins=statusnotifier\nposition=Top\ndesktop=0\npanelSize=28\niconSize=22\n"
                 "width=100\nwidth-percent=true\nalignment=-1\nbackground-color=#e8e8e8\nfont-color=#202020\n\n"
                 "[statusnotifier]\nalignment=Right\ntype=statusnotifier\n");
    // Flushes the buffered text to disk before the panel starts and reads it.
    config.close();
    return panel.start(QStringLiteral("lxqt-panel"), {}, desktopEnvironment(display, busAddress, folder));
}

bool startTrayer(DesktopProcess& tray, const QString& display, const QString& busAddress, const QString& folder)
{
    return tray.start(QStringLiteral("trayer"),
                      {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                       QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("request"),
                       QStringLiteral("--height"), QStringLiteral("24"), QStringLiteral("--tint"),
                       QStringLiteral("0xe8e8e8"), QStringLiteral("--transparent"), QStringLiteral("true"),
                       QStringLiteral("--alpha"), QStringLiteral("0")},
                      desktopEnvironment(display, busAddress, folder));
}

std::optional<QPoint> findColor(const QImage& image, const QColor& color, const QRect& area)
{
    // Clipping keeps pixelColor inside the image; with no overlap the rectangle is empty and the
    // search returns nullopt.
    const QRect bounded = area.intersected(image.rect());
    for (int y = bounded.top(); y <= bounded.bottom(); ++y) {
        for (int x = bounded.left(); x <= bounded.right(); ++x) {
            if (isNearColor(image.pixelColor(x, y), color))
                return QPoint(x, y);
        }
    }
    return std::nullopt;
}

} // namespace gaugewell::test
