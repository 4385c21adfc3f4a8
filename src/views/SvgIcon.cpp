#include "views/SvgIcon.h"

#include <QImage>
#include <QPainter>

#include <cmath>

namespace gaugewell {
namespace {

// QSvgRenderer reads files, and resources by their ":/" path rather than a qrc: URL.
QString rendererPath(const QUrl& source)
{
    if (source.scheme() == QLatin1String("qrc"))
        return QLatin1Char(':') + source.path();
    return source.toLocalFile();
}

} // namespace

SvgIcon::SvgIcon(QQuickItem* parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void SvgIcon::setSource(const QUrl& source)
{
    if (source == m_source)
        return;
    m_source = source;
    if (source.isEmpty())
        m_renderer.load(QByteArray());
    else
        m_renderer.load(rendererPath(source));
    Q_EMIT sourceChanged();
    update();
}

void SvgIcon::setColor(const QColor& color)
{
    if (color == m_color)
        return;
    m_color = color;
    Q_EMIT colorChanged();
    update();
}

void SvgIcon::paint(QPainter* painter)
{
    if (!m_renderer.isValid() || width() <= 0 || height() <= 0)
        return;
    QSizeF drawn = m_renderer.defaultSize();
    if (drawn.isEmpty())
        drawn = QSizeF(width(), height());
    drawn.scale(width(), height(), Qt::KeepAspectRatio);
    const QRectF box(QPointF((width() - drawn.width()) / 2, (height() - drawn.height()) / 2), drawn);

    if (m_color.alpha() == 0) {
        m_renderer.render(painter, box);
        return;
    }
    // Tint on a layer of its own, so that the colour only replaces the icon's pixels.
    // The painter already scales to the texture's pixels; the layer matches that density.
    const QTransform toDevice = painter->deviceTransform();
    const qreal scale = qMax(qreal(1), std::hypot(toDevice.m11(), toDevice.m12()));
    QImage layer((QSizeF(width(), height()) * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(scale);
    layer.fill(Qt::transparent);
    {
        QPainter layerPainter(&layer);
        layerPainter.setRenderHint(QPainter::Antialiasing);
        m_renderer.render(&layerPainter, box);
        layerPainter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        layerPainter.fillRect(QRectF(0, 0, width(), height()), m_color);
    }
    painter->drawImage(QPointF(0, 0), layer);
}

} // namespace gaugewell
