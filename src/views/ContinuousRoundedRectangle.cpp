#include "views/ContinuousRoundedRectangle.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace gaugewell {
namespace {

// A continuous corner of radius r spans about 1.53 r of each edge; a superellipse of exponent 3.5 over that
// span cuts away about the same area as a circular arc of radius r, with curvature easing in from zero.
constexpr qreal cornerSpanPerRadius = 1.528;
constexpr qreal continuousExponent = 3.5;
constexpr int samplesPerCorner = 24;

// Appends the corner at `vertex` from vertex + span × from to vertex + span × to.
void addCorner(QPainterPath& path, QPointF vertex, QPointF from, QPointF to, qreal span, qreal exponent)
{
    for (int i = 1; i <= samplesPerCorner; ++i) {
        const qreal angle = std::numbers::pi / 2 * i / samplesPerCorner;
        const qreal along = 1 - std::pow(std::sin(angle), 2 / exponent);
        const qreal across = 1 - std::pow(std::cos(angle), 2 / exponent);
        path.lineTo(vertex + from * span * along + to * span * across);
    }
}

} // namespace

ContinuousRoundedRectangle::ContinuousRoundedRectangle(QQuickItem* parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void ContinuousRoundedRectangle::setRadius(qreal radius)
{
    if (qFuzzyCompare(radius, m_radius))
        return;
    m_radius = radius;
    Q_EMIT radiusChanged();
    update();
}

void ContinuousRoundedRectangle::setColor(const QColor& color)
{
    if (color == m_color)
        return;
    m_color = color;
    Q_EMIT colorChanged();
    update();
}

void ContinuousRoundedRectangle::setTrailingColor(const QColor& color)
{
    if (color == m_trailingColor)
        return;
    m_trailingColor = color;
    Q_EMIT trailingColorChanged();
    update();
}

void ContinuousRoundedRectangle::setBorderColor(const QColor& color)
{
    if (color == m_borderColor)
        return;
    m_borderColor = color;
    Q_EMIT borderColorChanged();
    update();
}

void ContinuousRoundedRectangle::setBorderWidth(qreal width)
{
    if (width == m_borderWidth)
        return;
    m_borderWidth = width;
    Q_EMIT borderWidthChanged();
    update();
}

QPainterPath ContinuousRoundedRectangle::outline(const QRectF& rect, qreal radius)
{
    QPainterPath path;
    if (rect.isEmpty())
        return path;
    const qreal room = std::min(rect.width(), rect.height()) / 2;
    const qreal r = std::clamp(radius, qreal(0), room);
    if (r <= 0) {
        path.addRect(rect);
        return path;
    }
    // Too little room for the full span: shorten it and blend the corner towards a circular arc, down to a
    // plain capsule end when the radius takes the whole half side.
    const qreal fullSpan = cornerSpanPerRadius * r;
    const qreal span = std::min(fullSpan, room);
    const qreal blend = (span - r) / (fullSpan - r);
    const qreal exponent = 2 + (continuousExponent - 2) * blend;

    const qreal left = rect.left();
    const qreal right = rect.right();
    const qreal top = rect.top();
    const qreal bottom = rect.bottom();
    path.moveTo(left + span, top);
    path.lineTo(right - span, top);
    addCorner(path, {right, top}, {-1, 0}, {0, 1}, span, exponent);
    path.lineTo(right, bottom - span);
    addCorner(path, {right, bottom}, {0, -1}, {-1, 0}, span, exponent);
    path.lineTo(left + span, bottom);
    addCorner(path, {left, bottom}, {1, 0}, {0, -1}, span, exponent);
    path.lineTo(left, top + span);
    addCorner(path, {left, top}, {0, 1}, {1, 0}, span, exponent);
    path.closeSubpath();
    return path;
}

void ContinuousRoundedRectangle::paint(QPainter* painter)
{
    const QRectF box(0, 0, width(), height());
    if (box.isEmpty())
        return;
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    if (m_trailingColor.isValid()) {
        QLinearGradient gradient(box.topLeft(), box.topRight());
        gradient.setColorAt(0, m_color);
        gradient.setColorAt(1, m_trailingColor);
        painter->setBrush(gradient);
    } else {
        painter->setBrush(m_color);
    }
    painter->drawPath(outline(box, m_radius));
    if (m_borderColor.isValid() && m_borderColor.alpha() > 0 && m_borderWidth > 0) {
        const qreal inset = m_borderWidth / 2;
        painter->setBrush(Qt::NoBrush);
        painter->setPen(QPen(m_borderColor, m_borderWidth));
        painter->drawPath(outline(box.adjusted(inset, inset, -inset, -inset), m_radius - inset));
    }
}

} // namespace gaugewell
