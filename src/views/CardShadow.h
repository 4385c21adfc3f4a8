#pragma once

#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace gaugewell {

/// A soft shadow under a rounded card that lies `margin` points inside this item on every side: stacked,
/// widening outlines of falling opacity, dropped a little, add up to a blur without a shader (the software
/// renderer has none).
class CardShadow : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal margin READ margin WRITE setMargin NOTIFY marginChanged)
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY radiusChanged)

public:
    /// The room the shadow needs around the card, points.
    static constexpr qreal extent = 16;

    explicit CardShadow(QQuickItem* parent = nullptr);

    qreal margin() const { return m_margin; }
    void setMargin(qreal margin);
    /// The card's corner radius, points.
    qreal radius() const { return m_radius; }
    void setRadius(qreal radius);

    void paint(QPainter* painter) override;

Q_SIGNALS:
    void marginChanged();
    void radiusChanged();

private:
    qreal m_margin = 0;
    qreal m_radius = 0;
};

} // namespace gaugewell
