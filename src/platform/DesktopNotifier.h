#pragma once

#include <QString>

namespace gaugewell {

/// Posts desktop notifications.
class DesktopNotifier
{
public:
    virtual ~DesktopNotifier() = default;

    /// Shows a notification without waiting for any result; failures are silent.
    /// A notification replaces the one posted earlier with the same identifier, where the desktop can do that.
    virtual void post(const QString& identifier, const QString& title, const QString& body, bool playsSound) = 0;

protected:
    DesktopNotifier() = default;
    DesktopNotifier(const DesktopNotifier&) = default;
    DesktopNotifier& operator=(const DesktopNotifier&) = default;
};

} // namespace gaugewell
