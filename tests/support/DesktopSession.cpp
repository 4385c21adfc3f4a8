/*
 * Runs a desktop for tests through a bash script and lets a test act on it with clicks,
 * screenshots, window lookups and an environment for client programs. start() reads the script's
 * standard output up to `ready`, keeps its NAME=value lines in m_variables and connects to the
 * session bus named there. Those variables point runTool() and clientEnvironment() at this
 * desktop, and m_bus carries the GNOME Shell calls, so both need a start() that succeeded. The
 * script's standard input stays open as a control channel: restartTrayHost() writes to it and
 * stop() closes it.
 */
#include "support/DesktopSession.h"

#include "support/ProcessStop.h"
#include "support/TrayHosts.h"

#include <QDBusMessage>
#include <QDBusReply>
#include <QDeadlineTimer>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <csignal>
#include <pwd.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace gaugewell::test {
namespace {

// A slow, shared machine: Plasma alone may take a minute to come up there.
constexpr int startTimeoutMs = 180000;
// Bounds each helper program and each call to GNOME Shell, and also how long stop() waits for the
// script to leave by itself.
constexpr int toolTimeoutMs = 30000;
const QString screenSize = QStringLiteral("1280x800");
// The user sway-waybar.sh runs the desktop as when started by root.
constexpr char sessionUser[] = "nobody";

// The macro must expand to a string literal, since the compiler joins it to the path that follows.
QString desktopsFolder()
{
    return QStringLiteral(GAUGEWELL_SOURCE_DIR "/tests/support/desktops");
}

// Reads lines from `process` until one equals `marker`; the lines before it.
// The lines before the first of `markers`, and that marker last.
std::optional<QStringList> readUntil(QProcess& process, const QStringList& markers, int timeoutMs)
{
    QStringList lines;
    const QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        // Takes whole lines only; the start of a line stays in the buffer until its end arrives,
        // so a marker is not missed for having come in two pieces.
        while (process.canReadLine()) {
            lines << QString::fromUtf8(process.readLine()).trimmed();
            if (markers.contains(lines.last()))
                return lines;
        }
        // Checked after the buffered lines are used up, so a marker printed just before the
        // process exits is still found. An exit without a marker gives nullopt, and the lines read
        // so far are lost.
        if (process.state() != QProcess::Running)
            return std::nullopt;
        // Waits in short slices so that the deadline and the process's state are looked at again
        // even when nothing is printed.
        process.waitForReadyRead(200);
    }
    return std::nullopt;
}

} // namespace

// No process runs yet; start() launches the script, and the child modifier has to be in place
// before that.
DesktopSession::DesktopSession(QString host, QString logFolder)
    : m_host(std::move(host)), m_logFolder(std::move(logFolder))
{
    // SIGTERM, not SIGKILL: the script's trap then stops the desktop it started.
    m_session.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
}

DesktopSession::~DesktopSession()
{
    stop();
}

// Lists what this host needs and cannot be found in PATH; an empty list means that the desktop can
// be tried. A host name not known here is checked for the common programs alone.
QStringList DesktopSession::missingPrograms() const
{
    QStringList programs{QStringLiteral("dbus-daemon"), QStringLiteral("gdbus"), QStringLiteral("xdotool"),
                         QStringLiteral("xmessage")};
    if (isGnome())
        programs << QStringLiteral("gnome-shell") << QStringLiteral("Xwayland");
    else if (m_host == QLatin1String("plasma"))
        programs << QStringLiteral("plasmashell") << QStringLiteral("kded5") << QStringLiteral("kwin_x11");
    else if (m_host == QLatin1String("xfce"))
        programs << QStringLiteral("xfce4-panel");
    else if (isSway())
        programs << QStringLiteral("sway") << QStringLiteral("waybar") << QStringLiteral("grim")
                 << QStringLiteral("python3") << QStringLiteral("Xwayland") << QStringLiteral("setpriv");
    else if (m_host == QLatin1String("gtk-sni-tray"))
        programs << QStringLiteral("gtk-sni-tray-standalone");
    // The hosts left out here do without Xvfb, and their screenshots do not come from `import`.
    if (!isSway() && m_host != QLatin1String("gnome-wayland"))
        programs << QStringLiteral("Xvfb") << QStringLiteral("import");
    QStringList missing;
    for (const QString& program : std::as_const(programs)) {
        if (QStandardPaths::findExecutable(program).isEmpty())
            missing << program;
    }
    return missing;
}

bool DesktopSession::start()
{
    // Standard output carries the lines that readUntil() parses, so error text must not be mixed
    // into it.
    m_session.setProcessChannelMode(QProcess::SeparateChannels);
    if (m_logFolder.isEmpty()) {
        m_session.setStandardErrorFile(QProcess::nullDevice());
    } else {
        m_session.setStandardErrorFile(m_logFolder + QStringLiteral("/session.log"));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DESK_LOG_DIR"), m_logFolder);
        m_session.setProcessEnvironment(environment);
    }
    m_session.start(QStringLiteral("bash"), {desktopsFolder() + QStringLiteral("/session.sh"), m_host});
    if (!m_session.waitForStarted(toolTimeoutMs)) {
        m_errorString = QStringLiteral("cannot run bash: ") + m_session.errorString();
        return false;
    }
    const auto lines = readUntil(m_session, {QStringLiteral("ready"), QStringLiteral("failed")}, startTimeoutMs);
    // Without a value the script exited or the time ran out, and the message has no details. With
    // `failed` as the last line, the lines before it are joined into the message.
    if (!lines || lines->last() != QStringLiteral("ready")) {
        m_errorString = QStringLiteral("the %1 desktop did not start within %2 s%3")
                            .arg(m_host)
                            .arg(startTimeoutMs / 1000)
                            .arg(lines ? QStringLiteral(": ") + lines->join(QLatin1Char(' ')) : QString());
        return false;
    }
    for (const QString& line : *lines) {
        // Only the first equals sign splits the line:
        // `DBUS_SESSION_BUS_ADDRESS=unix:path=/tmp/bus` keeps `unix:path=/tmp/bus` as its value.
        // Lines without one, such as the marker itself, and lines that begin with one are passed
        // over.
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals > 0)
            m_variables.insert(line.left(equals), line.mid(equals + 1));
    }
    // Qt hands back the existing connection when a name is already in use, so each session started
    // in this process gets a number of its own.
    static int counter = 0;
    m_connectionName = QStringLiteral("gaugewell-desktop-%1").arg(++counter);
    m_bus =
        QDBusConnection::connectToBus(m_variables.value(QStringLiteral("DBUS_SESSION_BUS_ADDRESS")), m_connectionName);
    if (!m_bus.isConnected()) {
        m_errorString = QStringLiteral("cannot reach the desktop's bus: ") + m_bus.lastError().message();
        return false;
    }
    return true;
}

void DesktopSession::stop()
{
    if (!m_connectionName.isEmpty()) {
        // The member lets go of its share of the connection before the name is dropped, and the
        // connection goes before the desktop that serves its bus.
        m_bus = QDBusConnection(QString());
        QDBusConnection::disconnectFromBus(m_connectionName);
        m_connectionName.clear();
    }
    if (m_session.state() == QProcess::NotRunning)
        return;
    // The script meets the end of its input and has 30 seconds to shut the desktop down in its own
    // order; stopProcess() steps in only when that time has run out.
    m_session.closeWriteChannel();
    if (!m_session.waitForFinished(toolTimeoutMs))
        stopProcess(m_session, toolTimeoutMs);
}

// Asks the running script for a restart and blocks until it reports the outcome. Other lines
// printed meanwhile are dropped, so m_variables keeps the values read by start().
bool DesktopSession::restartTrayHost()
{
    m_session.write("restart\n");
    const auto lines =
        readUntil(m_session, {QStringLiteral("restarted"), QStringLiteral("restart failed")}, startTimeoutMs);
    return lines && lines->last() == QStringLiteral("restarted");
}

QProcessEnvironment DesktopSession::clientEnvironment(const QString& home) const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Variables of the desktop the tests were started from go first, before the session's own are
    // put in. One that the session does not announce thus stays unset, where otherwise the client
    // could open its window on the wrong display.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "QT_QPA_PLATFORM", "QT_QPA_PLATFORMTHEME",
                             "XDG_CURRENT_DESKTOP", "XDG_SESSION_TYPE", "DESKTOP_SESSION", "SESSION_MANAGER"})
        environment.remove(QString::fromLatin1(name));
    for (auto it = m_variables.cbegin(); it != m_variables.cend(); ++it)
        environment.insert(it.key(), it.value());
    // Set after the session's variables so that the given home wins: settings, data and cache then
    // all stay inside the test's folder.
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    return environment;
}

// Decides for clientCommand() and handOver() together, so a client started as the other user also
// gets files it can write.
bool DesktopSession::runsAsAnotherUser() const
{
    return isSway() && ::getuid() == 0;
}

QStringList DesktopSession::clientCommand(const QString& program) const
{
    if (!runsAsAnotherUser())
        return {program};
    // getpwnam() returns storage that a later call may overwrite, so the ids are copied into the
    // arguments straight away. Without such an account the program runs as the current user.
    const passwd* user = ::getpwnam(sessionUser);
    if (!user)
        return {program};
    // The caller adds the program's arguments after this list. Clearing the groups matters because
    // the client would otherwise keep root's supplementary groups.
    return {QStringLiteral("setpriv"), QStringLiteral("--reuid=%1").arg(user->pw_uid),
            QStringLiteral("--regid=%1").arg(user->pw_gid), QStringLiteral("--clear-groups"), program};
}

// Gives a folder and all it holds to the client's user; files that root adds later need another
// call. When the client runs as the current user there is nothing to do, and the answer is true.
bool DesktopSession::handOver(const QString& path) const
{
    if (!runsAsAnotherUser())
        return true;
    return QProcess::execute(QStringLiteral("chown"), {QStringLiteral("-R"), QString::fromLatin1(sessionUser), path}) ==
           0;
}

std::optional<QByteArray> DesktopSession::runTool(const QString& program, const QStringList& arguments)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The session's variables replace inherited ones of the same name; unlike in
    // clientEnvironment(), nothing is removed and HOME stays as it was.
    for (auto it = m_variables.cbegin(); it != m_variables.cend(); ++it)
        environment.insert(it.key(), it.value());
    process.setProcessEnvironment(environment);
    process.setStandardErrorFile(QProcess::nullDevice());
    // XWayland under sway admits only the desktop's user.
    const QStringList command = program == QLatin1String("xdotool") ? clientCommand(program) : QStringList{program};
    // For xdotool under sway as root, the command is setpriv with its options, then xdotool, then
    // the arguments; otherwise command.mid(1) is empty.
    process.start(command.first(), command.mid(1) + arguments);
    // A program that cannot start, runs too long, crashes or exits with a code other than 0 gives
    // nullopt alike. One still running is killed as `process` goes out of scope.
    if (!process.waitForFinished(toolTimeoutMs) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        return std::nullopt;
    return process.readAllStandardOutput();
}

std::optional<QJsonValue> DesktopSession::evalInShell(const QString& script)
{
    QDBusMessage call =
        QDBusMessage::createMethodCall(QStringLiteral("org.gnome.Shell"), QStringLiteral("/org/gnome/Shell"),
                                       QStringLiteral("org.gnome.Shell"), QStringLiteral("Eval"));
    call << script;
    const QDBusMessage reply = m_bus.call(call, QDBus::Block, toolTimeoutMs);
    // The reply holds a success flag and the result's text; a false flag counts as failure, just
    // as a D-Bus error does.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2 ||
        !reply.arguments().at(0).toBool())
        return std::nullopt;
    // The shell answers with JSON text; wrapped in an array so that a bare value parses too.
    const QJsonDocument document = QJsonDocument::fromJson("[" + reply.arguments().at(1).toString().toUtf8() + "]");
    // A text of `3` is parsed as `[3]` and gives 3; an empty text becomes `[]`, which has no first
    // value and gives nullopt.
    if (!document.isArray() || document.array().isEmpty())
        return std::nullopt;
    return document.array().first();
}

QImage DesktopSession::screenshot()
{
    if (isGnome()) {
        // The shell is another process and writes the image to a file. The folder is deleted on
        // return, by which time QImage has the pixels in memory.
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("screen.png"));
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.gnome.Shell.Screenshot"), QStringLiteral("/org/gnome/Shell/Screenshot"),
            QStringLiteral("org.gnome.Shell.Screenshot"), QStringLiteral("Screenshot"));
        call << false << false << path;
        if (m_bus.call(call, QDBus::Block, toolTimeoutMs).type() != QDBusMessage::ReplyMessage)
            return {};
        return QImage(path).convertToFormat(QImage::Format_RGB32);
    }
    // Both programs are told to write the PNG to standard output, so runTool() returns the image
    // itself and no file is needed.
    const auto png = isSway() ? runTool(QStringLiteral("grim"), {QStringLiteral("-")})
                              : runTool(QStringLiteral("import"),
                                        {QStringLiteral("-window"), QStringLiteral("root"), QStringLiteral("png:-")});
    if (!png)
        return {};
    // Both ways end in the same 32-bit format, so pixel checks need not care which desktop the
    // image came from. Data that cannot be decoded stays a null image.
    return QImage::fromData(*png, "PNG").convertToFormat(QImage::Format_RGB32);
}

bool DesktopSession::saveScreenshot(const QString& path)
{
    const QImage image = screenshot();
    return !image.isNull() && image.save(path, "PNG");
}

// Moves the pointer to `point` and presses `button` `count` times, with 1 as left, 2 as middle and
// 3 as right. True means that the tool or script ran, not that a window reacted.
bool DesktopSession::click(const QPoint& point, int button, int count)
{
    if (isGnome()) {
        // The virtual pointer is kept on the shell's global object, so later clicks reuse it.
        // Times are in microseconds: the first press comes at t + 1000 and its release at t +
        // 40000, the second pair at t + 81000 and t + 120000. The arg() calls fill the
        // placeholders by number, so count is last although %4 comes before %3 in the text.
        const QString script =
            QStringLiteral("(() => { const C = imports.gi.Clutter, G = imports.gi.GLib;"
                           " if (!global._gwPointer) global._gwPointer = C.get_default_backend().get_default_seat()"
                           " .create_virtual_device(C.InputDeviceType.POINTER_DEVICE);"
                           " const d = global._gwPointer; let t = G.get_monotonic_time();"
                           " d.notify_absolute_motion(t, %1, %2);"
                           " for (let i = 0; i < %4; i++) {"
                           " d.notify_button(t + 1000 + i * 80000, %3, C.ButtonState.PRESSED);"
                           " d.notify_button(t + 40000 + i * 80000, %3, C.ButtonState.RELEASED); }"
                           " return true; })()")
                .arg(point.x())
                .arg(point.y())
                .arg(button)
                .arg(count);
        return evalInShell(script).has_value();
    }
    if (isSway()) {
        // Indexed by button number; the clamp to 1..3 keeps the index inside the array, so entry 0
        // only fills the place before button 1.
        static const char* const names[] = {"left", "left", "middle", "right"};
        const QStringList move{screenSize,
                               QStringLiteral("move"),
                               QString::number(point.x()),
                               QString::number(point.y()),
                               QStringLiteral("sleep"),
                               QStringLiteral("0.2")};
        // A pointer that jumps onto a window just mapped reaches XWayland a moment later on a busy machine: over an
        // X11 window, the press waits until XWayland has the pointer there (a user's pointer glides in long before).
        runTool(QStringLiteral("python3"), QStringList{desktopsFolder() + QStringLiteral("/wl-pointer.py")} + move);
        // The result is not used: when XWayland does not report the pointer there within 2
        // seconds, as over a window that is not X11, the click goes ahead.
        waitUntil([&] { return x11PointerAt() == point; }, 2000);
        // The second run repeats the move and adds the clicks. Two right clicks become: move, x,
        // y, sleep 0.2, click right, click right, sleep 0.3.
        QStringList actions = move;
        for (int i = 0; i < count; ++i)
            actions << QStringLiteral("click") << QString::fromLatin1(names[std::clamp(button, 1, 3)]);
        actions << QStringLiteral("sleep") << QStringLiteral("0.3");
        return runTool(QStringLiteral("python3"),
                       QStringList{desktopsFolder() + QStringLiteral("/wl-pointer.py")} + actions)
            .has_value();
    }
    // xdotool carries out the chained commands in order, so the pointer is in place before the
    // clicks.
    return runTool(QStringLiteral("xdotool"),
                   {QStringLiteral("mousemove"), QString::number(point.x()), QString::number(point.y()),
                    QStringLiteral("click"), QStringLiteral("--repeat"), QString::number(count),
                    QString::number(button)})
        .has_value();
}

std::optional<QPoint> DesktopSession::x11PointerAt()
{
    const auto shell =
        runTool(QStringLiteral("xdotool"), {QStringLiteral("getmouselocation"), QStringLiteral("--shell")});
    if (!shell)
        return std::nullopt;
    // Lines such as `X=640` and `Y=400` fill the point and others are ignored; a coordinate that
    // is not printed stays 0.
    QPoint at;
    for (const QByteArray& line : shell->split('\n')) {
        if (line.startsWith("X="))
            at.setX(line.mid(2).toInt());
        else if (line.startsWith("Y="))
            at.setY(line.mid(2).toInt());
    }
    return at;
}

QList<QRect> DesktopSession::x11WindowsNamed(const QString& name)
{
    QList<QRect> rects;
    // The anchors make the whole title match, so `Settings` does not find `Settings - Editor`.
    // xdotool reads the name as a regular expression, so special characters in it act as such.
    const auto ids =
        runTool(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                            QStringLiteral("--name"), QLatin1Char('^') + name + QLatin1Char('$')});
    // An empty list stands for no matching window as well as for a search that failed.
    if (!ids)
        return rects;
    for (const QByteArray& id : ids->split('\n')) {
        if (id.trimmed().isEmpty())
            continue;
        const auto shell =
            runTool(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"),
                                                QString::fromLatin1(id.trimmed())});
        // A window may close between the search and this query; it is left out and the others are
        // still returned.
        if (!shell)
            continue;
        // A line `WIDTH=300` is stored as 300 under `WIDTH`; a key that is not printed reads as 0
        // in the rectangle below.
        QMap<QByteArray, int> values;
        for (const QByteArray& line : shell->split('\n')) {
            const qsizetype equals = line.indexOf('=');
            if (equals > 0)
                values.insert(line.left(equals), line.mid(equals + 1).toInt());
        }
        rects.append(QRect(values.value("X"), values.value("Y"), values.value("WIDTH"), values.value("HEIGHT")));
    }
    return rects;
}

} // namespace gaugewell::test
