#pragma once

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusVariant>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace gaugewell {

/// One node of a com.canonical.dbusmenu layout, D-Bus signature (ia{sv}av); the children travel as variants.
struct DBusMenuLayoutItem
{
    int id = 0;
    QVariantMap properties;
    QList<DBusMenuLayoutItem> children;
};

/// The properties of one item, D-Bus signature (ia{sv}).
struct DBusMenuItemProperties
{
    int id = 0;
    QVariantMap properties;
};
using DBusMenuItemPropertiesList = QList<DBusMenuItemProperties>;

/// The names of properties removed from one item, D-Bus signature (ias).
struct DBusMenuItemKeys
{
    int id = 0;
    QStringList names;
};
using DBusMenuItemKeysList = QList<DBusMenuItemKeys>;

/// One event of EventGroup, D-Bus signature (isvu).
struct DBusMenuEvent
{
    int id = 0;
    QString eventId;
    QDBusVariant data;
    uint timestamp = 0;
};
using DBusMenuEventList = QList<DBusMenuEvent>;

QDBusArgument& operator<<(QDBusArgument& argument, const DBusMenuLayoutItem& item);
const QDBusArgument& operator>>(const QDBusArgument& argument, DBusMenuLayoutItem& item);
QDBusArgument& operator<<(QDBusArgument& argument, const DBusMenuItemProperties& item);
const QDBusArgument& operator>>(const QDBusArgument& argument, DBusMenuItemProperties& item);
QDBusArgument& operator<<(QDBusArgument& argument, const DBusMenuItemKeys& item);
const QDBusArgument& operator>>(const QDBusArgument& argument, DBusMenuItemKeys& item);
QDBusArgument& operator<<(QDBusArgument& argument, const DBusMenuEvent& event);
const QDBusArgument& operator>>(const QDBusArgument& argument, DBusMenuEvent& event);

/// A flat menu exported over com.canonical.dbusmenu, for tray hosts that show an item's menu themselves.
/// Entries get the ids 1, 2, …; an entry with an empty label is a separator.
class DBusMenu : public QObject, protected QDBusContext
{
    Q_OBJECT

public:
    explicit DBusMenu(const QStringList& labels, QObject* parent = nullptr);
    ~DBusMenu() override;

    /// Exports the menu at `path` on `connection`; false when the path is taken.
    bool exportOn(QDBusConnection connection, const QString& path);

    /// The layout below `parentId` down to `depth` levels (-1: all), with only `names` (all when empty).
    DBusMenuLayoutItem layout(int parentId, int depth, const QStringList& names) const;
    /// The properties of each existing item of `ids` (all items when empty), filtered by `names`.
    DBusMenuItemPropertiesList properties(const QList<int>& ids, const QStringList& names) const;
    bool hasItem(int id) const { return id >= 0 && id <= m_labels.size(); }
    /// Runs a "clicked" event on `id`; other events are ignored.
    void handleEvent(int id, const QString& eventId);
    /// Answers the D-Bus call being handled with an error naming `id`; does nothing outside a call.
    void replyUnknownId(int id);
    /// Answers the D-Bus call being handled with an error naming the property `name` that item `id` lacks.
    void replyUnknownProperty(int id, const QString& name);

Q_SIGNALS:
    /// A "clicked" event arrived for the entry with this id.
    void clicked(int id);

private:
    QVariantMap itemProperties(int id, const QStringList& names) const;

    QStringList m_labels;
    QDBusConnection m_connection{QString()};
    QString m_path;
};

} // namespace gaugewell

Q_DECLARE_METATYPE(gaugewell::DBusMenuLayoutItem)
Q_DECLARE_METATYPE(gaugewell::DBusMenuItemProperties)
Q_DECLARE_METATYPE(gaugewell::DBusMenuItemKeys)
Q_DECLARE_METATYPE(gaugewell::DBusMenuEvent)
