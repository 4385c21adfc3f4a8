#pragma once

#include "platform/DesktopShell.h"

#include <QDBusConnection>

namespace gaugewell {

class XInputPressMonitor;

/// The desktop shell of an X11 session (also XWayland): the tray through TrayStatusItem, presses through XInput 2,
/// the compositor through the _NET_WM_CM_S<n> selection. On another platform plugin only the status item works.
class X11DesktopShell : public DesktopShell
{
public:
    /// `bus` is where the StatusNotifierItem lives.
    explicit X11DesktopShell(QDBusConnection bus);
    ~X11DesktopShell() override;
    X11DesktopShell(const X11DesktopShell&) = delete;
    X11DesktopShell& operator=(const X11DesktopShell&) = delete;

    /// True when the X server named by DISPLAY accepts a connection.
    static bool isDisplayReachable();

    std::unique_ptr<StatusItem> createStatusItem() override;
    std::unique_ptr<PointerPressMonitor> monitorPointerPresses() override;
    bool isCompositing() const override;
    std::optional<QRect> topLevelWindowAt(const QPoint& point) const override;
    bool isNestedInWayland() const override;

private:
    struct Connection;

    QDBusConnection m_bus;
    std::unique_ptr<Connection> m_x11;
    // One X connection serves every monitor handed out, for the life of the shell.
    std::unique_ptr<XInputPressMonitor> m_presses;
};

} // namespace gaugewell
