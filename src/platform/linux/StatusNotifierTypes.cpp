/*
 * Turns a QIcon into the raw pixel images a tray host reads over D-Bus, and streams those images
 * and the tool tip as D-Bus structures. QtDBus can call the stream operators only once
 * registerStatusNotifierTypes has run, so StatusNotifierItem's constructor runs it before
 * exporting anything.
 */
#include "platform/linux/StatusNotifierTypes.h"

#include <QDBusMetaType>
#include <QImage>
#include <QPixmap>
#include <QtEndian>

namespace gaugewell {

QDBusArgument& operator<<(QDBusArgument& argument, const SniIconPixmap& pixmap)
{
    argument.beginStructure();
    // The field order is the wire format, so the reading operator takes the fields in the same
    // order.
    argument << pixmap.width << pixmap.height << pixmap.bytes;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, SniIconPixmap& pixmap)
{
    argument.beginStructure();
    argument >> pixmap.width >> pixmap.height >> pixmap.bytes;
    argument.endStructure();
    return argument;
}

QDBusArgument& operator<<(QDBusArgument& argument, const SniToolTip& toolTip)
{
    argument.beginStructure();
    argument << toolTip.iconName << toolTip.iconPixmaps << toolTip.title << toolTip.description;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, SniToolTip& toolTip)
{
    argument.beginStructure();
    argument >> toolTip.iconName >> toolTip.iconPixmaps >> toolTip.title >> toolTip.description;
    argument.endStructure();
    return argument;
}

void registerStatusNotifierTypes()
{
    // The adaptor's properties name the list type by its alias, which moc keeps as written.
    qRegisterMetaType<SniIconPixmapList>("gaugewell::SniIconPixmapList");
    // The element type goes first: QtDBus derives the signature of the list, and then of the tool
    // tip holding it, from types already registered.
    qDBusRegisterMetaType<SniIconPixmap>();
    qDBusRegisterMetaType<SniIconPixmapList>();
    qDBusRegisterMetaType<SniToolTip>();
}

SniIconPixmapList sniIconPixmaps(const QIcon& icon, const QList<int>& pixelSizes)
{
    SniIconPixmapList pixmaps;
    for (int edge : pixelSizes) {
        const qreal scale = edge > 24 ? 2.0 : 1.0;
        // Edge 48 asks for 24 logical pixels at scale 2. An odd edge such as 33 rounds to 17,
        // which can give 34 pixels, scaled back to 33 below.
        const int logicalEdge = qRound(edge / scale);
        QImage image = icon.pixmap(QSize(logicalEdge, logicalEdge), scale).toImage();
        if (image.size() != QSize(edge, edge))
            image = image.scaled(edge, edge, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        // The protocol's ARGB32 is straight (not premultiplied) alpha, each pixel big-endian.
        image = image.convertToFormat(QImage::Format_ARGB32);
        // Rows are packed without padding, 9216 bytes for edge 48; the loops write each byte, so
        // the buffer can start uninitialized.
        QByteArray bytes(static_cast<qsizetype>(edge) * edge * 4, Qt::Uninitialized);
        auto* out = reinterpret_cast<uchar*>(bytes.data());
        for (int y = 0; y < edge; ++y) {
            const auto* line = reinterpret_cast<const quint32*>(image.constScanLine(y));
            for (int x = 0; x < edge; ++x, out += 4)
                qToBigEndian<quint32>(line[x], out);
        }
        pixmaps.append({edge, edge, bytes});
    }
    return pixmaps;
}

} // namespace gaugewell
