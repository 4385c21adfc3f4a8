#pragma once

#include "views/DesktopActions.h"

#include <QColor>
#include <QImage>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QUrl>
#include <QVariantMap>

#include <memory>

namespace gaugewell::test {

/// Loads one view of the Gaugewell QML module into a window of its own on the offscreen platform, as a
/// person would get it on screen, and reads back what that window shows.
class ViewHarness
{
public:
    /// `actions` becomes the views' DesktopActions; null gives them one that opens nothing.
    explicit ViewHarness(DesktopActions* actions = nullptr);
    ~ViewHarness();
    ViewHarness(const ViewHarness&) = delete;
    ViewHarness& operator=(const ViewHarness&) = delete;

    /// Creates the component `file` (e.g. "PopoverView.qml") with `properties`, sized `width` when given
    /// (else its own width) and its own height, and shows it. Null, with the errors reported to gtest, when
    /// it fails to load.
    QQuickItem* load(const QString& file, const QVariantMap& properties, qreal width = -1);
    /// Creates a component whose root is a window (e.g. "SettingsWindow.qml") and shows it.
    QQuickWindow* loadWindow(const QString& file, const QVariantMap& properties);

    QQuickWindow* window() const;
    QQuickItem* root() const { return m_root.get(); }

    /// The child item of the loaded view (or window) with this objectName, null if there is none.
    QQuickItem* find(const QString& objectName) const;
    /// The window's next frame.
    QImage grab();
    /// The rectangle `item` covers, in the window's (and so the grabbed image's) coordinates.
    static QRectF sceneRect(const QQuickItem& item);

    /// How many pixels of `image` inside `rect` are within `tolerance` of `color` on every channel.
    static int countPixelsNear(const QImage& image, const QRectF& rect, const QColor& color, int tolerance = 3);
    /// `over` drawn at `opacity` on top of the opaque `under`.
    static QColor blend(const QColor& under, const QColor& over, qreal opacity);
    /// True when each channel differs by at most `tolerance`.
    static bool isNear(const QColor& actual, const QColor& expected, int tolerance = 2);

private:
    QQmlEngine m_engine;
    std::unique_ptr<QQuickWindow> m_ownWindow;
    std::unique_ptr<QQuickItem> m_root;
    std::unique_ptr<QQuickWindow> m_loadedWindow;
};

/// Polls `condition`, processing events, until it holds or `timeoutMs` has passed; returns its last value.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 10'000);

} // namespace gaugewell::test
