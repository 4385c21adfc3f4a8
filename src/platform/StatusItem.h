#pragma once

#include <QIcon>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QString>

#include <optional>

namespace gaugewell {

/// The application's indicator in the desktop's tray or panel: the ring image, the title, and the clicks.
/// Main thread only.
class StatusItem : public QObject
{
    Q_OBJECT

public:
    ~StatusItem() override = default;

    /// Shows `icon` and `title` (" Claude 42%"); the host is told once per call, so call it only on a redraw.
    virtual void setAppearance(const QIcon& icon, const QString& title) = 0;
    /// Shows `title` (" Claude 42%") over one line of `body` when the pointer rests on the indicator.
    virtual void setToolTip(const QString& title, const QString& body) = 0;

    /// The indicator's rectangle in global screen coordinates, where the host lets us know it.
    virtual std::optional<QRect> geometry() const = 0;

    /// True while a tray host shows the item (an XEmbed tray exists, or a StatusNotifierWatcher accepted it).
    virtual bool isShownByHost() const = 0;

Q_SIGNALS:
    /// The user clicked the indicator; `point` is where, in global coordinates, as well as the host says.
    void activated(const QPoint& point);
    /// The host's menu asked to open the usage panel, the usage history, the settings, or to quit.
    void showUsageRequested();
    void historyRequested();
    void settingsRequested();
    void quitRequested();

protected:
    explicit StatusItem(QObject* parent = nullptr) : QObject(parent) {}
};

} // namespace gaugewell
