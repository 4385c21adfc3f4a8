#pragma once

#include <QDBusConnection>
#include <QImage>
#include <QJsonValue>
#include <QMap>
#include <QPoint>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <QStringList>

#include <optional>

namespace gaugewell::test {

/// One desktop with its tray host, headless on a display and a session bus of its own, started by
/// tests/support/desktops/session.sh; stopped (everything it started, nothing else) when the object goes.
/// Clicks and screenshots go through the host's own means: the shell's virtual pointer and screenshot service on
/// GNOME, a virtual Wayland pointer and grim on sway, xdotool and import on X11.
class DesktopSession
{
public:
    /// The recipe's name: gnome-wayland, gnome-x11, plasma, xfce, sway-waybar or gtk-sni-tray. The desktop's own logs
    /// (the shell's, the panel's, the recipe's) are copied into `logFolder`, when given, as the desktop stops.
    explicit DesktopSession(QString host, QString logFolder = {});
    ~DesktopSession();
    DesktopSession(const DesktopSession&) = delete;
    DesktopSession& operator=(const DesktopSession&) = delete;

    /// The programs the recipe needs, for a skip message; empty when all are installed.
    QStringList missingPrograms() const;
    /// Starts the desktop and waits until its tray host is ready; false with errorString() when it cannot.
    bool start();
    void stop();
    /// Restarts the tray host, where the recipe can (gtk-sni-tray), and waits until it is back.
    bool restartTrayHost();

    QString host() const { return m_host; }
    QString errorString() const { return m_errorString; }
    bool isGnome() const { return m_host.startsWith(QLatin1String("gnome")); }
    bool isSway() const { return m_host == QLatin1String("sway-waybar"); }
    /// True where X11 clients run under XWayland on a Wayland compositor.
    bool isNested() const { return isSway() || m_host == QLatin1String("gnome-wayland"); }

    /// The environment of a client of this desktop whose home is `home`.
    QProcessEnvironment clientEnvironment(const QString& home) const;
    /// The command line that runs `program` as a client of this desktop: as the desktop's own user where the recipe
    /// runs it as another (sway refuses root, and its XWayland admits only its user).
    QStringList clientCommand(const QString& program) const;
    /// Gives the files under `path` to the desktop's user, where that is not the test's.
    bool handOver(const QString& path) const;
    /// A connection of the test to the desktop's session bus.
    QDBusConnection bus() const { return m_bus; }

    QImage screenshot();
    bool saveScreenshot(const QString& path);
    /// A click (or `count` clicks in quick succession) of `button` (1 left, 2 middle, 3 right) at `point`.
    bool click(const QPoint& point, int button = 1, int count = 1);
    /// The rectangles of the visible X11 windows named exactly `name`.
    QList<QRect> x11WindowsNamed(const QString& name);
    /// Where the X server (XWayland on Wayland sessions) has the pointer.
    std::optional<QPoint> x11PointerAt();

    /// GNOME only: runs `script` in the shell and returns its JSON result.
    std::optional<QJsonValue> evalInShell(const QString& script);

private:
    std::optional<QByteArray> runTool(const QString& program, const QStringList& arguments);
    bool runsAsAnotherUser() const;

    QString m_host;
    QString m_logFolder;
    QProcess m_session;
    QMap<QString, QString> m_variables;
    QDBusConnection m_bus{QString()};
    QString m_connectionName;
    QString m_errorString;
};

} // namespace gaugewell::test
