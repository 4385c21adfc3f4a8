#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QRect>
#include <QUrl>
#include <QVariantMap>

#include <chrono>
#include <memory>

class QQmlEngine;
class QQuickView;
class QQuickWindow;

namespace gaugewell {

/// The usage panel: a frameless, always-on-top Qt Quick window without a taskbar entry that hangs below the
/// indicator. It takes the keyboard when it opens and closes only when told. Main thread only.
class PopoverPanel : public QObject
{
    Q_OBJECT

public:
    /// Distance between the indicator and the panel, points.
    static constexpr int anchorGap = 4;
    /// A loss of activation sooner than this after the panel got it is the compositor undoing the request
    /// (wlroots keeps the keyboard where it put it), not the user pressing elsewhere.
    static constexpr std::chrono::milliseconds heldActivationInterval{500};
    /// Corner radius of the card, points, for the window's shape where nothing blends translucent windows.
    static constexpr int cornerRadius = 12;

    /// Loads `source` (a card 280 points wide) into a window of `engine` with `initialProperties`. With
    /// `isCompositing` false the window is opaque and cut to the card's rounded outline, so no corner shows black.
    PopoverPanel(QQmlEngine& engine, const QUrl& source, const QVariantMap& initialProperties, bool isCompositing,
                 QObject* parent = nullptr);
    ~PopoverPanel() override;

    bool isShown() const;
    /// Shows the panel below `anchor` (global coordinates), kept inside the available area of its screen, and asks
    /// for activation.
    void show(const QRect& anchor);
    void close();

    /// The window's rectangle, global coordinates.
    QRect geometry() const;
    QQuickWindow* window() const;

    /// Where a panel of `size` goes: centred below `anchor` (above it when there is no room below), then moved
    /// inside `available`.
    static QRect placement(const QSize& size, const QRect& anchor, const QRect& available);

Q_SIGNALS:
    void shownChanged(bool isShown);
    /// The panel held the activation and another window (not necessarily another application's) took it.
    void activationLost();

private:
    void place();
    void applyShape();

    std::unique_ptr<QQuickView> m_view;
    QRect m_anchor;
    bool m_isCompositing;
    QElapsedTimer m_sinceActivated;
};

} // namespace gaugewell
