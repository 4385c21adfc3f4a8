#pragma once

#include <QByteArray>
#include <QDBusArgument>
#include <QIcon>
#include <QList>
#include <QMetaType>
#include <QString>

namespace gaugewell {

/// One image of a StatusNotifierItem icon, D-Bus signature (iiay): ARGB32 pixels in network byte order.
struct SniIconPixmap
{
    int width = 0;
    int height = 0;
    QByteArray bytes;
};
using SniIconPixmapList = QList<SniIconPixmap>;

/// A StatusNotifierItem tool tip, D-Bus signature (sa(iiay)ss).
struct SniToolTip
{
    QString iconName;
    SniIconPixmapList iconPixmaps;
    QString title;
    QString description;
};

QDBusArgument& operator<<(QDBusArgument& argument, const SniIconPixmap& pixmap);
const QDBusArgument& operator>>(const QDBusArgument& argument, SniIconPixmap& pixmap);
QDBusArgument& operator<<(QDBusArgument& argument, const SniToolTip& toolTip);
const QDBusArgument& operator>>(const QDBusArgument& argument, SniToolTip& toolTip);

/// Registers the types above with Qt's meta-type system and QtDBus; safe to call more than once.
void registerStatusNotifierTypes();

/// `icon` drawn at each edge length in `pixelSizes`, as the protocol carries it. Edges above 24 pixels are drawn as
/// the icon of half that size at twice the density, so a high-density host gets the same ring, only sharper.
SniIconPixmapList sniIconPixmaps(const QIcon& icon, const QList<int>& pixelSizes);

} // namespace gaugewell

Q_DECLARE_METATYPE(gaugewell::SniIconPixmap)
Q_DECLARE_METATYPE(gaugewell::SniToolTip)
