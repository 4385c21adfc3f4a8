/*
 * Points the XDG configuration variables and the QSettings user path into a temporary directory
 * for the object's lifetime, and offers helpers to write and read files there. The old values are
 * held as optionals, so a variable that was not set is removed again rather than left empty.
 */
#include "support/TemporaryXdgHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace gaugewell::test {
namespace {

std::optional<QByteArray> environmentValue(const char* name)
{
    if (!qEnvironmentVariableIsSet(name))
        return std::nullopt;
    return qgetenv(name);
}

void restoreEnvironmentValue(const char* name, const std::optional<QByteArray>& value)
{
    if (value)
        qputenv(name, *value);
    else
        qunsetenv(name);
}

} // namespace

// The initialisers save the old values before the body overwrites them.
TemporaryXdgHome::TemporaryXdgHome()
    : m_previousConfigHome(environmentValue("XDG_CONFIG_HOME")),
      m_previousConfigDirs(environmentValue("XDG_CONFIG_DIRS"))
{
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(configHome()));
    qputenv("XDG_CONFIG_DIRS", QFile::encodeName(systemConfigDir()));
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, configHome());
}

TemporaryXdgHome::~TemporaryXdgHome()
{
    restoreEnvironmentValue("XDG_CONFIG_HOME", m_previousConfigHome);
    restoreEnvironmentValue("XDG_CONFIG_DIRS", m_previousConfigDirs);
    // Has to follow the restored variables: Qt works out this location from XDG_CONFIG_HOME at the
    // time of the call.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
}

bool writeTextFile(const QString& path, const QByteArray& contents)
{
    // mkpath() also succeeds when the folder already exists.
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    QFile file(path);
    // Comparing sizes makes a short write count as a failure, as well as an error, which gives -1.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(contents) == contents.size();
}

QByteArray readTextFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

} // namespace gaugewell::test
