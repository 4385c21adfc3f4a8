#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <optional>

namespace gaugewell::test {

/// A private XDG configuration for one test: XDG_CONFIG_HOME and XDG_CONFIG_DIRS point into a fresh
/// temporary directory, and QSettings' user-scope path follows them. Both are restored on destruction.
/// Note: Qt fixes the QSettings user path at its first use in a process, so changing the environment
/// alone would not move it; the path is set explicitly to the place Qt derives from XDG_CONFIG_HOME.
class TemporaryXdgHome
{
public:
    TemporaryXdgHome();
    ~TemporaryXdgHome();
    TemporaryXdgHome(const TemporaryXdgHome&) = delete;
    TemporaryXdgHome& operator=(const TemporaryXdgHome&) = delete;

    bool isValid() const { return m_dir.isValid(); }
    /// XDG_CONFIG_HOME; not created until something writes there.
    QString configHome() const { return m_dir.path() + QStringLiteral("/config"); }
    /// The one directory in XDG_CONFIG_DIRS, standing in for /etc/xdg; not created.
    QString systemConfigDir() const { return m_dir.path() + QStringLiteral("/xdg"); }
    /// The user's autostart entry `name`, by default the one the login item writes.
    QString autostartEntryPath(QStringView name = currentEntryName) const
    {
        return configHome() + QStringLiteral("/autostart/") + name.toString();
    }
    QString systemAutostartEntryPath(QStringView name = currentEntryName) const
    {
        return systemConfigDir() + QStringLiteral("/autostart/") + name.toString();
    }
    static constexpr QStringView currentEntryName = u"io.github.gaugewell.Gaugewell.desktop";
    /// The name of the autostart entry of earlier versions.
    static constexpr QStringView earlierEntryName = u"gaugewell.desktop";
    /// Where QSettings("Gaugewell", "Gaugewell") keeps its values.
    QString settingsFilePath() const { return configHome() + QStringLiteral("/Gaugewell/Gaugewell.conf"); }

private:
    QTemporaryDir m_dir;
    std::optional<QByteArray> m_previousConfigHome;
    std::optional<QByteArray> m_previousConfigDirs;
};

/// Writes `contents` to `path`, creating the parent directories; false on failure.
bool writeTextFile(const QString& path, const QByteArray& contents);
/// The contents of `path`, or an empty array when it cannot be read.
QByteArray readTextFile(const QString& path);

} // namespace gaugewell::test
