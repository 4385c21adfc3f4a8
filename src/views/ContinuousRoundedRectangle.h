#pragma once

#include <QColor>
#include <QPainterPath>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace gaugewell {

/// A rounded rectangle whose corners ease into the straight edges (superellipse-like) rather than meeting
/// them with a circular arc; filled with one colour, or with a horizontal two-stop gradient when
/// `trailingColor` is set.
class ContinuousRoundedRectangle : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY radiusChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    Q_PROPERTY(QColor trailingColor READ trailingColor WRITE setTrailingColor NOTIFY trailingColorChanged)
    Q_PROPERTY(QColor borderColor READ borderColor WRITE setBorderColor NOTIFY borderColorChanged)
    Q_PROPERTY(qreal borderWidth READ borderWidth WRITE setBorderWidth NOTIFY borderWidthChanged)

public:
    explicit ContinuousRoundedRectangle(QQuickItem* parent = nullptr);

    qreal radius() const { return m_radius; }
    void setRadius(qreal radius);
    /// The fill, or the gradient's leading stop.
    QColor color() const { return m_color; }
    void setColor(const QColor& color);
    /// The gradient's trailing stop; invalid (the default) for a plain fill.
    QColor trailingColor() const { return m_trailingColor; }
    void setTrailingColor(const QColor& color);
    /// An outline drawn just inside the edge; invalid (the default) for none.
    QColor borderColor() const { return m_borderColor; }
    void setBorderColor(const QColor& color);
    /// The outline's width, points; 1 unless set.
    qreal borderWidth() const { return m_borderWidth; }
    void setBorderWidth(qreal width);

    void paint(QPainter* painter) override;

    /// The outline for `rect` with corner radius `radius`: each corner spans up to 1.53 × radius of its
    /// edges; where the rectangle is too small for that the corners fall back towards circular arcs.
    static QPainterPath outline(const QRectF& rect, qreal radius);

Q_SIGNALS:
    void radiusChanged();
    void colorChanged();
    void trailingColorChanged();
    void borderColorChanged();
    void borderWidthChanged();

private:
    qreal m_radius = 0;
    QColor m_color = Qt::transparent;
    QColor m_trailingColor;
    QColor m_borderColor;
    qreal m_borderWidth = 1;
};

} // namespace gaugewell
