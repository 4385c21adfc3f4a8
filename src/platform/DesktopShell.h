#pragma once

#include "platform/StatusItem.h"

#include <QObject>
#include <QPoint>
#include <QRect>

#include <memory>
#include <optional>

namespace gaugewell {

/// Reports mouse presses anywhere on the screen, also those aimed at other applications, without taking them.
class PointerPressMonitor : public QObject
{
    Q_OBJECT

public:
    ~PointerPressMonitor() override = default;

Q_SIGNALS:
    /// A left or right button went down at `point` (global, logical coordinates) at `timestamp`, the window
    /// system's time of the press in milliseconds: a window of ours that gets the same press sees the same time.
    void pressed(const QPoint& point, quint64 timestamp);

protected:
    explicit PointerPressMonitor(QObject* parent = nullptr) : QObject(parent) {}
};

/// The windowing services of the desktop session that the tray shell needs. Main thread only.
class DesktopShell
{
public:
    virtual ~DesktopShell() = default;

    /// The indicator on the desktop's tray.
    virtual std::unique_ptr<StatusItem> createStatusItem() = 0;
    /// A monitor live until it is destroyed, or nullptr where the session cannot report other applications' presses.
    virtual std::unique_ptr<PointerPressMonitor> monitorPointerPresses() = 0;
    /// True when a compositor blends translucent windows with what lies below them.
    virtual bool isCompositing() const = 0;
    /// The rectangle of the top-level window (another application's too) at `point`, where the session tells.
    virtual std::optional<QRect> topLevelWindowAt(const QPoint& point) const = 0;
    /// True for an X11 client of a Wayland session (XWayland): presses and the pointer over the shell's and native
    /// windows stay unseen, so the pointer's place and the press monitor tell only part of the story.
    virtual bool isNestedInWayland() const = 0;

protected:
    DesktopShell() = default;
    DesktopShell(const DesktopShell&) = default;
    DesktopShell& operator=(const DesktopShell&) = default;
};

} // namespace gaugewell
