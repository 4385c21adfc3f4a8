#pragma once

#include "platform/LoginItem.h"

#include <QCoreApplication>
#include <QString>

namespace gaugewell {

/// Start at login through the XDG autostart entry `$XDG_CONFIG_HOME/autostart/io.github.gaugewell.Gaugewell.desktop`.
/// An entry under the earlier name `gaugewell.desktop` counts as well, and is replaced or removed with it.
/// Note: the locations are read from the environment on every call.
class XdgAutostartLoginItem : public LoginItem
{
public:
    /// `executablePath` is the absolute path of the program the entry starts.
    explicit XdgAutostartLoginItem(QString executablePath = QCoreApplication::applicationFilePath());

    /// True when, under either name, the entry the session would use (the user's, else a system-wide one)
    /// exists and is not hidden or switched off.
    bool isEnabled() const override;
    /// Writes the user's entry atomically, creating the autostart directory if needed, and retires one under
    /// the earlier name.
    std::optional<QString> registerItem() override;
    /// Retires the user's entries under both names.
    std::optional<QString> unregisterItem() override;

private:
    /// Removes the user's entry `name`; writes a hidden one instead when a system-wide entry would still apply.
    std::optional<QString> retireEntry(const QString& name) const;

    QString m_executablePath;
};

} // namespace gaugewell
