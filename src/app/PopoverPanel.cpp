#include "app/PopoverPanel.h"

#include "views/ContinuousRoundedRectangle.h"

#include <QGuiApplication>
#include <QLoggingCategory>
#include <QPainterPath>
#include <QPalette>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QRegion>
#include <QScreen>

#include <algorithm>

namespace gaugewell {
namespace {

Q_LOGGING_CATEGORY(lcPanel, "gaugewell.panel", QtWarningMsg)

QScreen* screenFor(const QRect& anchor)
{
    if (QScreen* screen = QGuiApplication::screenAt(anchor.center()))
        return screen;
    return QGuiApplication::primaryScreen();
}

} // namespace

PopoverPanel::PopoverPanel(QQmlEngine& engine, const QUrl& source, const QVariantMap& initialProperties,
                           bool isCompositing, QObject* parent)
    : QObject(parent), m_view(std::make_unique<QQuickView>(&engine, nullptr)), m_isCompositing(isCompositing)
{
    QQuickView& view = *m_view;
    view.setTitle(QStringLiteral("Gaugewell"));
    // Bypass: no taskbar entry, no frame, not moved by the window manager. It accepts the focus: keys reach the
    // card, and on a Wayland session losing the activation is the one sign of a press elsewhere. A plain window
    // rather than a tool window: XWayland compositors (wlroots) give the keyboard to unmanaged windows on their
    // own only when they are not of the utility type, and undo a client's own focus change.
    view.setFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::X11BypassWindowManagerHint);
    if (m_isCompositing) {
        QSurfaceFormat format = view.format();
        format.setAlphaBufferSize(8);
        view.setFormat(format);
        view.setColor(Qt::transparent);
    } else {
        view.setColor(QGuiApplication::palette().color(QPalette::Window));
    }
    view.setResizeMode(QQuickView::SizeViewToRootObject);
    view.setInitialProperties(initialProperties);
    view.setSource(source);
    if (view.status() != QQuickView::Ready) {
        for (const QQmlError& error : view.errors())
            qCWarning(lcPanel) << error.toString();
    }
    if (!m_isCompositing) {
        // The card's own background colour under the cut edge, so the outline's anti-aliased pixels match.
        if (QQuickItem* root = view.rootObject()) {
            if (auto* background = root->findChild<ContinuousRoundedRectangle*>(QStringLiteral("cardBackground"))) {
                // Followed, since the card turns dark or light with the desktop.
                const auto useCardColour = [this, background] {
                    if (background->color().isValid())
                        m_view->setColor(QColor(background->color().rgb()));
                };
                useCardColour();
                connect(background, &ContinuousRoundedRectangle::colorChanged, this, useCardColour);
            }
        }
    }
    connect(&view, &QWindow::widthChanged, this, [this] {
        applyShape();
        place();
    });
    connect(&view, &QWindow::heightChanged, this, [this] {
        applyShape();
        place();
    });
    connect(&view, &QWindow::visibleChanged, this, &PopoverPanel::shownChanged);
    connect(&view, &QWindow::activeChanged, this, [this] {
        qCDebug(lcPanel) << "panel active:" << m_view->isActive();
        if (m_view->isActive()) {
            m_sinceActivated.start();
            return;
        }
        const bool wasHeld = m_sinceActivated.isValid() && m_sinceActivated.elapsed() >= heldActivationInterval.count();
        m_sinceActivated.invalidate();
        if (wasHeld && m_view->isVisible())
            Q_EMIT activationLost();
    });
    applyShape();
}

PopoverPanel::~PopoverPanel() = default;

bool PopoverPanel::isShown() const
{
    return m_view->isVisible();
}

void PopoverPanel::show(const QRect& anchor)
{
    m_anchor = anchor;
    place();
    m_view->show();
    m_view->raise();
    m_view->requestActivate();
}

void PopoverPanel::close()
{
    m_sinceActivated.invalidate();
    m_view->hide();
}

QRect PopoverPanel::geometry() const
{
    return m_view->geometry();
}

QQuickWindow* PopoverPanel::window() const
{
    return m_view.get();
}

QRect PopoverPanel::placement(const QSize& size, const QRect& anchor, const QRect& available)
{
    QRect rect(QPoint(anchor.left() + (anchor.width() - size.width()) / 2, anchor.bottom() + 1 + anchorGap), size);
    if (rect.bottom() > available.bottom() && anchor.top() - anchorGap - size.height() >= available.top())
        rect.moveBottom(anchor.top() - 1 - anchorGap);
    rect.moveLeft(
        std::clamp(rect.left(), available.left(), std::max(available.left(), available.right() + 1 - size.width())));
    rect.moveTop(
        std::clamp(rect.top(), available.top(), std::max(available.top(), available.bottom() + 1 - size.height())));
    return rect;
}

void PopoverPanel::place()
{
    if (m_anchor.isNull())
        return;
    const QRect available = screenFor(m_anchor)->availableGeometry();
    // A card drawn with room for its shadow around it is placed by the card's own edges.
    const QQuickItem* root = m_view->rootObject();
    const int margin = root ? qRound(root->property("shadowMargin").toReal()) : 0;
    const QRect card =
        placement(m_view->size().shrunkBy(QMargins(margin, margin, margin, margin)), m_anchor, available);
    m_view->setPosition(card.topLeft() - QPoint(margin, margin));
}

void PopoverPanel::applyShape()
{
    if (m_isCompositing || m_view->size().isEmpty())
        return;
    QPainterPath outline;
    outline.addRoundedRect(QRectF(QPointF(0, 0), m_view->size()), cornerRadius, cornerRadius);
    m_view->setMask(QRegion(outline.toFillPolygon().toPolygon()));
}

} // namespace gaugewell
