/*
 * Paints the soft shadow of a rounded card as 20 translucent black shapes stacked on each other,
 * their outlines taken from ContinuousRoundedRectangle so that the corners follow the same curve.
 * The setters store a value, signal it and ask for a repaint, and paint() then works out the
 * card's place from both values.
 */
#include "views/CardShadow.h"

#include "views/ContinuousRoundedRectangle.h"

#include <QPainter>

#include <cmath>

namespace gaugewell {
namespace {

constexpr int layers = 20;
constexpr qreal spreadPerLayer = 1.2;
constexpr qreal drop = 4;
constexpr qreal opacityPerLayer = 0.016;

} // namespace

CardShadow::CardShadow(QQuickItem* parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void CardShadow::setMargin(qreal margin)
{
    if (margin == m_margin)
        return;
    m_margin = margin;
    Q_EMIT marginChanged();
    update();
}

void CardShadow::setRadius(qreal radius)
{
    if (radius == m_radius)
        return;
    m_radius = radius;
    Q_EMIT radiusChanged();
    update();
}

void CardShadow::paint(QPainter* painter)
{
    const QRectF card = QRectF(0, 0, width(), height()).adjusted(m_margin, m_margin, -m_margin, -m_margin);
    if (card.isEmpty() || m_margin <= 0)
        return;
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    // The widest, faintest layer first; the largest spread (24) stays within the 16-point extent with the drop.
    for (int i = layers; i >= 1; --i) {
        const qreal spread = spreadPerLayer * i;
        const qreal fade = 1.0 - qreal(i) / (layers + 1);
        // Overlapping layers add up, so each one stays very light: the innermost (i = 1) has a
        // fade of 20/21 and comes to alpha 4 of 255.
        painter->setBrush(QColor(0, 0, 0, qRound(255 * opacityPerLayer * std::pow(fade, 1.5))));
        painter->drawPath(ContinuousRoundedRectangle::outline(
            card.adjusted(-spread / 2, -spread / 2 + drop, spread / 2, spread / 2 + drop), m_radius + spread / 2));
    }
}

} // namespace gaugewell
