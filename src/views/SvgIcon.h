#pragma once

#include <QColor>
#include <QQuickPaintedItem>
#include <QSvgRenderer>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

namespace gaugewell {

/// An SVG drawn at the item's size with its aspect ratio kept, optionally tinted with one colour.
/// Rendered from the vectors at the screen's pixel density, so it stays crisp at any size.
class SvgIcon : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QUrl source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    Q_PROPERTY(bool isValid READ isValid NOTIFY sourceChanged)

public:
    explicit SvgIcon(QQuickItem* parent = nullptr);

    QUrl source() const { return m_source; }
    void setSource(const QUrl& source);
    /// Every painted pixel takes this colour, keeping its coverage; transparent (the default) keeps the
    /// drawing's own colours.
    QColor color() const { return m_color; }
    void setColor(const QColor& color);
    bool isValid() const { return m_renderer.isValid(); }

    void paint(QPainter* painter) override;

Q_SIGNALS:
    void sourceChanged();
    void colorChanged();

private:
    QUrl m_source;
    QColor m_color = Qt::transparent;
    QSvgRenderer m_renderer;
};

} // namespace gaugewell
