#pragma once

#include "platform/DesktopShell.h"

#include <QSocketNotifier>

#include <memory>

namespace gaugewell {

/// Button presses anywhere on an X11 screen, from XInput 2 raw events on the root window. Raw events are copies:
/// the application that the press was aimed at still gets it, and grabs do not hide them (XInput 2.1 and later).
/// Presses are asked for only while someone listens, so an idle application is not woken by every click.
class XInputPressMonitor : public PointerPressMonitor
{
    Q_OBJECT

public:
    /// Opens a connection of its own to the display named by DISPLAY; isActive() says whether that worked.
    XInputPressMonitor();
    ~XInputPressMonitor() override;

    bool isActive() const { return m_notifier != nullptr; }

    /// pressed() is emitted from the first addListener() until as many removeListener() calls.
    void addListener();
    void removeListener();

private:
    void readEvents();
    void selectPresses(bool isWanted);

    struct XConnection;
    std::unique_ptr<XConnection> m_x11;
    std::unique_ptr<QSocketNotifier> m_notifier;
    int m_listeners = 0;
};

} // namespace gaugewell
