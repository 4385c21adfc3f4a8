/*
 * Creates QML views and windows from the application's module, shows them with the software
 * renderer and hands out their items, geometry and pixels to tests. load() puts a view into a
 * window made for it, loadWindow() shows a component that is a window itself, and either must
 * succeed before grab() is called. The harness owns what it creates, so returned pointers last no
 * longer than the harness or the next load of the same kind. The static helpers compute and
 * compare colours and rectangles without touching that state.
 */
#include "ViewHarness.h"

#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QPalette>
#include <QQmlComponent>
#include <QSGRendererInterface>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <cstdlib>
#include <gtest/gtest.h>

// A statically linked QML plugin has to be referenced explicitly, or the linker may drop it and
// the module's types stay unknown to the engine.
Q_IMPORT_QML_PLUGIN(GaugewellPlugin)

namespace gaugewell::test {
namespace {

const QString modulePath = QStringLiteral("qrc:/qt/qml/Gaugewell/");

// Qt 6.4 crashes when a component that failed to load is asked for an object, so check first.
QObject* create(QQmlComponent& component, const QVariantMap& properties)
{
    if (!component.isReady()) {
        ADD_FAILURE() << qPrintable(component.errorString());
        return nullptr;
    }
    // The properties are set before creation completes, so required ones are satisfied and
    // bindings start from them. The object has no parent and belongs to the caller.
    QObject* object = component.createWithInitialProperties(properties);
    if (!object)
        ADD_FAILURE() << qPrintable(component.errorString());
    return object;
}

} // namespace

ViewHarness::ViewHarness(DesktopActions* actions)
{
    // The software renderer draws the same pixels on every machine, with or without a GPU. It can only be
    // chosen before the first window.
    static const bool isSoftware = [] {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        return true;
    }();
    Q_UNUSED(isSoftware)
    m_engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    // A null pointer means the engine gets no actions. They are provided here so that they are in
    // place before load() creates anything.
    if (actions)
        DesktopActions::provide(m_engine, *actions);
}

ViewHarness::~ViewHarness()
{
    // Items before the window that shows them, both before the engine.
    m_root.reset();
    m_ownWindow.reset();
    m_loadedWindow.reset();
}

QQuickItem* ViewHarness::load(const QString& file, const QVariantMap& properties, qreal width)
{
    QQmlComponent component(&m_engine, QUrl(modulePath + file));
    QObject* object = create(component, properties);
    auto* item = qobject_cast<QQuickItem*>(object);
    // Covers a failed creation and a root that is not an item; deleting null in the first case
    // does nothing.
    if (!item) {
        delete object;
        return nullptr;
    }
    // On a repeated load the old item goes before its old window, the same order as in the
    // destructor.
    m_root.reset(item);
    m_ownWindow = std::make_unique<QQuickWindow>();
    // Views stand on the window's colour, as they do on the card.
    m_ownWindow->setColor(QGuiApplication::palette().color(QPalette::Window));
    // Sets the visual parent only; m_root remains the owner.
    item->setParentItem(m_ownWindow->contentItem());
    if (width > 0)
        item->setWidth(width);
    else if (item->width() <= 0)
        item->setWidth(item->implicitWidth());
    // Comes after the width, because wrapped text has a different implicit height at a different
    // width.
    if (item->height() <= 0)
        item->setHeight(item->implicitHeight());
    // The window follows the view's size, as the popover panel does.
    QObject::connect(item, &QQuickItem::heightChanged, m_ownWindow.get(), [window = m_ownWindow.get(), item] {
        window->resize(qCeil(item->width()), qCeil(item->height()));
    });
    // Starts a chain: new content changes the implicit height, this sets the height, and the
    // connection above resizes the window.
    QObject::connect(item, &QQuickItem::implicitHeightChanged, item,
                     [item] { item->setHeight(item->implicitHeight()); });
    // Rounded up so that a view 83.2 points high gets a window of 84 and loses no row.
    m_ownWindow->resize(qCeil(item->width()), qCeil(item->height()));
    m_ownWindow->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(m_ownWindow.get()));
    return item;
}

QQuickWindow* ViewHarness::loadWindow(const QString& file, const QVariantMap& properties)
{
    QQmlComponent component(&m_engine, QUrl(modulePath + file));
    QObject* object = create(component, properties);
    auto* window = qobject_cast<QQuickWindow*>(object);
    if (!window) {
        delete object;
        return nullptr;
    }
    m_loadedWindow.reset(window);
    window->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
    return window;
}

QQuickWindow* ViewHarness::window() const
{
    return m_loadedWindow ? m_loadedWindow.get() : m_ownWindow.get();
}

// The root is compared separately because findChild searches only descendants. Those are QObject
// children, so items that are merely visual children are not found. The result is null if nothing
// matches.
QQuickItem* ViewHarness::find(const QString& objectName) const
{
    if (m_root)
        return m_root->objectName() == objectName ? m_root.get() : m_root->findChild<QQuickItem*>(objectName);
    if (m_loadedWindow)
        return m_loadedWindow->findChild<QQuickItem*>(objectName);
    return nullptr;
}

QImage ViewHarness::grab()
{
    // Layouts settle on the next polish, which the grab runs; one more round makes nested layouts settle too.
    QCoreApplication::processEvents();
    window()->grabWindow();
    QCoreApplication::processEvents();
    // Only this second frame is kept. The fixed format gives callers the same pixel layout on
    // every platform.
    return window()->grabWindow().convertToFormat(QImage::Format_ARGB32);
}

QRectF ViewHarness::sceneRect(const QQuickItem& item)
{
    return item.mapRectToScene(QRectF(0, 0, item.width(), item.height()));
}

int ViewHarness::countPixelsNear(const QImage& image, const QRectF& rect, const QColor& color, int tolerance)
{
    const qreal scale = image.devicePixelRatio();
    // Scene units become image pixels: at a ratio of 2, the span 10 to 20 becomes 20 to 40.
    // Clipping keeps pixelColor inside the image, and an empty result counts as 0.
    const QRect pixels = QRectF(rect.topLeft() * scale, rect.size() * scale).toAlignedRect() & image.rect();
    int count = 0;
    for (int y = pixels.top(); y <= pixels.bottom(); ++y) {
        for (int x = pixels.left(); x <= pixels.right(); ++x) {
            if (isNear(image.pixelColor(x, y), color, tolerance))
                ++count;
        }
    }
    return count;
}

QColor ViewHarness::blend(const QColor& under, const QColor& over, qreal opacity)
{
    // The colour's own alpha counts too: 0.8 at an opacity of 0.5 covers 0.4. The result is
    // opaque.
    const qreal alpha = over.alphaF() * opacity;
    auto mix = [alpha](qreal below, qreal above) { return below * (1 - alpha) + above * alpha; };
    return QColor::fromRgbF(static_cast<float>(mix(under.redF(), over.redF())),
                            static_cast<float>(mix(under.greenF(), over.greenF())),
                            static_cast<float>(mix(under.blueF(), over.blueF())));
}

// Each channel must be within the tolerance on its own, on the 0 to 255 scale: at 3, 100 matches
// 103 but not 104. Alpha is ignored.
bool ViewHarness::isNear(const QColor& actual, const QColor& expected, int tolerance)
{
    return std::abs(actual.red() - expected.red()) <= tolerance &&
           std::abs(actual.green() - expected.green()) <= tolerance &&
           std::abs(actual.blue() - expected.blue()) <= tolerance;
}

bool waitUntil(const std::function<bool()>& condition, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        // After the deadline the condition gets one last look, as it may have become true since
        // the check above. Between checks, qWait runs the event loop so animations can advance.
        if (deadline.hasExpired())
            return condition();
        QTest::qWait(10);
    }
    return true;
}

} // namespace gaugewell::test
