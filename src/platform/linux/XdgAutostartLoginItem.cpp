#include "platform/linux/XdgAutostartLoginItem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>

#include <utility>

namespace gaugewell {
namespace {

// Named after the application's desktop entry, so that desktop tools that list autostart entries by
// application (GNOME Tweaks, KDE's autostart settings) recognise it.
QString entryName()
{
    return QStringLiteral("io.github.gaugewell.Gaugewell.desktop");
}

// The name earlier versions wrote; users who turned launch at login on then still have it.
QString earlierEntryName()
{
    return QStringLiteral("gaugewell.desktop");
}

QString entryRelativePath(const QString& name)
{
    return QStringLiteral("/autostart/") + name;
}

// XDG base directories: relative values are invalid and fall back to the defaults.
QString configHome()
{
    const QString fromEnvironment = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (!fromEnvironment.isEmpty() && QDir::isAbsolutePath(fromEnvironment))
        return fromEnvironment;
    return QDir::homePath() + QStringLiteral("/.config");
}

QStringList configDirs()
{
    QStringList dirs;
    const QStringList fromEnvironment = qEnvironmentVariable("XDG_CONFIG_DIRS").split(u':', Qt::SkipEmptyParts);
    for (const QString& dir : fromEnvironment) {
        if (QDir::isAbsolutePath(dir))
            dirs.append(dir);
    }
    if (dirs.isEmpty())
        dirs.append(QStringLiteral("/etc/xdg"));
    return dirs;
}

QString userEntryPath(const QString& name)
{
    return configHome() + entryRelativePath(name);
}

// The first system-wide entry in XDG_CONFIG_DIRS order is the one the session would use.
QString systemEntryPath(const QString& name)
{
    const QStringList dirs = configDirs();
    for (const QString& dir : dirs) {
        const QString path = dir + entryRelativePath(name);
        if (QFileInfo(path).isFile())
            return path;
    }
    return {};
}

// An entry starts the program unless it is hidden or switched off by the GNOME key; the last
// occurrence of a key wins, as in the desktop's own parsers.
bool startsAtLogin(const QString& path)
{
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return false;
    bool inMainGroup = false;
    bool isHidden = false;
    bool isSwitchedOff = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(u'[')) {
            inMainGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        const qsizetype separator = line.indexOf(u'=');
        if (!inMainGroup || line.startsWith(u'#') || separator < 0)
            continue;
        const QString key = line.left(separator).trimmed();
        const QString value = line.mid(separator + 1).trimmed();
        if (key == QLatin1String("Hidden"))
            isHidden = value == QLatin1String("true");
        else if (key == QLatin1String("X-GNOME-Autostart-enabled"))
            isSwitchedOff = value == QLatin1String("false");
    }
    return !isHidden && !isSwitchedOff;
}

// Desktop Entry rules for Exec: quote the argument, backslash-escape `"`, `` ` ``, `$` and `\` inside
// the quotes; then the string escapes of the file format; `%` is doubled so it is never a field code.
QString execValue(const QString& program)
{
    QString quoted = QStringLiteral("\"");
    for (const QChar c : program) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        quoted += c;
    }
    quoted += u'"';

    QString value;
    for (const QChar c : std::as_const(quoted)) {
        switch (c.unicode()) {
        case u'\\':
            value += QLatin1String("\\\\");
            break;
        case u'\n':
            value += QLatin1String("\\n");
            break;
        case u'\t':
            value += QLatin1String("\\t");
            break;
        case u'\r':
            value += QLatin1String("\\r");
            break;
        case u'%':
            value += QLatin1String("%%");
            break;
        default:
            value += c;
        }
    }
    return value;
}

QByteArray entryText(const QString& executablePath, bool isHidden)
{
    QString text = QStringLiteral("[Desktop Entry]\n"
                                  "Type=Application\n"
                                  "Name=Gaugewell\n"
                                  "Comment=Shows the spending of the current usage window in the tray\n"
                                  "Exec=") +
                   execValue(executablePath) +
                   QStringLiteral("\n"
                                  "Icon=gaugewell\n"
                                  "Terminal=false\n");
    text += isHidden ? QStringLiteral("X-GNOME-Autostart-enabled=false\nHidden=true\n")
                     : QStringLiteral("X-GNOME-Autostart-enabled=true\n");
    return text.toUtf8();
}

std::optional<QString> writeEntry(const QString& path, const QByteArray& contents)
{
    const QString dir = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(dir))
        return QStringLiteral("Cannot create the autostart directory %1").arg(dir);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QStringLiteral("Cannot write %1: %2").arg(path, file.errorString());
    file.write(contents);
    // commit() also reports a failed write.
    if (!file.commit())
        return QStringLiteral("Cannot write %1: %2").arg(path, file.errorString());
    return std::nullopt;
}

// The user's entry, whatever it says, shadows a system-wide one of the same name.
bool startsAtLoginByName(const QString& name)
{
    const QString userPath = userEntryPath(name);
    if (QFileInfo::exists(userPath))
        return startsAtLogin(userPath);
    const QString systemPath = systemEntryPath(name);
    return !systemPath.isEmpty() && startsAtLogin(systemPath);
}

std::optional<QString> removeFile(const QString& path)
{
    QFile file(path);
    if (!file.exists())
        return std::nullopt;
    if (!file.remove())
        return QStringLiteral("Cannot remove %1: %2").arg(path, file.errorString());
    return std::nullopt;
}

} // namespace

XdgAutostartLoginItem::XdgAutostartLoginItem(QString executablePath) : m_executablePath(std::move(executablePath)) {}

bool XdgAutostartLoginItem::isEnabled() const
{
    return startsAtLoginByName(entryName()) || startsAtLoginByName(earlierEntryName());
}

std::optional<QString> XdgAutostartLoginItem::registerItem()
{
    // The session starts entries without a working directory of ours: a relative or empty path would
    // leave an entry that never starts anything.
    if (!QDir::isAbsolutePath(m_executablePath))
        return QStringLiteral("Cannot register \"%1\": the program path is not absolute").arg(m_executablePath);
    if (auto error = writeEntry(userEntryPath(entryName()), entryText(m_executablePath, false)))
        return error;
    // An entry under the earlier name would start a second instance at login.
    return retireEntry(earlierEntryName());
}

std::optional<QString> XdgAutostartLoginItem::unregisterItem()
{
    if (auto error = retireEntry(entryName()))
        return error;
    return retireEntry(earlierEntryName());
}

std::optional<QString> XdgAutostartLoginItem::retireEntry(const QString& name) const
{
    // Removing the user's entry would leave a system-wide one of the same name in force; a hidden entry masks it.
    if (!systemEntryPath(name).isEmpty())
        return writeEntry(userEntryPath(name), entryText(m_executablePath, true));
    return removeFile(userEntryPath(name));
}

} // namespace gaugewell
