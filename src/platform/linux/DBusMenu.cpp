/*
 * Serves a fixed list of labels as a tray menu over D-Bus. The adaptor takes a host's calls,
 * checks ids against the menu, and lets it build layouts and properties, which the stream
 * operators turn into D-Bus structures. The constructor registers the types and attaches the
 * adaptor, so both are in place before exportOn publishes the object. Clicks travel the other way,
 * from Event or EventGroup through handleEvent to the clicked signal. Ids are positions in the
 * label list plus one, with 0 for the root, so a separator uses up an id too.
 */
#include "platform/linux/DBusMenu.h"

#include <QDBusAbstractAdaptor>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusMetaType>

namespace gaugewell {
namespace {

// An empty `names` means no filter. A name the item lacks is left out rather than given a default,
// which is how GetProperty recognises a missing property.
QVariantMap filtered(const QVariantMap& properties, const QStringList& names)
{
    if (names.isEmpty())
        return properties;
    QVariantMap kept;
    for (const QString& name : names) {
        if (const auto found = properties.constFind(name); found != properties.cend())
            kept.insert(name, found.value());
    }
    return kept;
}

// Both stream operators of a type must exist before it is registered here, and registration must
// come before the export, because QtDBus derives the slots' D-Bus signatures from these types.
// Every DBusMenu runs this again, which changes nothing.
void registerMenuTypes()
{
    // The adaptor's signatures name the list types by their aliases, which moc keeps as written.
    qRegisterMetaType<DBusMenuItemPropertiesList>("gaugewell::DBusMenuItemPropertiesList");
    qRegisterMetaType<DBusMenuItemKeysList>("gaugewell::DBusMenuItemKeysList");
    qRegisterMetaType<DBusMenuEventList>("gaugewell::DBusMenuEventList");
    qDBusRegisterMetaType<DBusMenuLayoutItem>();
    qDBusRegisterMetaType<DBusMenuItemProperties>();
    qDBusRegisterMetaType<DBusMenuItemPropertiesList>();
    qDBusRegisterMetaType<DBusMenuItemKeys>();
    qDBusRegisterMetaType<DBusMenuItemKeysList>();
    qDBusRegisterMetaType<DBusMenuEvent>();
    qDBusRegisterMetaType<DBusMenuEventList>();
}

} // namespace

// A D-Bus signature cannot contain itself, so each child is wrapped in a variant, and writing that
// variant comes back to this operator for the child.
QDBusArgument& operator<<(QDBusArgument& argument, const DBusMenuLayoutItem& item)
{
    argument.beginStructure();
    argument << item.id << item.properties;
    // The element type is given up front because an item without children must still write an
    // array of variants with the right signature.
    argument.beginArray(QMetaType::fromType<QDBusVariant>());
    for (const DBusMenuLayoutItem& child : item.children)
        argument << QDBusVariant(QVariant::fromValue(child));
    argument.endArray();
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, DBusMenuLayoutItem& item)
{
    // The target may already hold children, and the loop below only appends.
    item.children.clear();
    argument.beginStructure();
    argument >> item.id >> item.properties;
    argument.beginArray();
    while (!argument.atEnd()) {
        QDBusVariant wrapped;
        argument >> wrapped;
        DBusMenuLayoutItem child;
        // A structure inside a variant arrives still encoded as a QDBusArgument, so it is decoded
        // by this same operator, one level deeper.
        wrapped.variant().value<QDBusArgument>() >> child;
        item.children.append(child);
    }
    argument.endArray();
    argument.endStructure();
    return argument;
}

QDBusArgument& operator<<(QDBusArgument& argument, const DBusMenuItemProperties& item)
{
    argument.beginStructure();
    argument << item.id << item.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, DBusMenuItemProperties& item)
{
    argument.beginStructure();
    argument >> item.id >> item.properties;
    argument.endStructure();
    return argument;
}

QDBusArgument& operator<<(QDBusArgument& argument, const DBusMenuItemKeys& item)
{
    argument.beginStructure();
    argument << item.id << item.names;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, DBusMenuItemKeys& item)
{
    argument.beginStructure();
    argument >> item.id >> item.names;
    argument.endStructure();
    return argument;
}

// The order of the fields is the wire format, so it must change together with the operator that
// reads them.
QDBusArgument& operator<<(QDBusArgument& argument, const DBusMenuEvent& event)
{
    argument.beginStructure();
    argument << event.id << event.eventId << event.data << event.timestamp;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, DBusMenuEvent& event)
{
    argument.beginStructure();
    argument >> event.id >> event.eventId >> event.data >> event.timestamp;
    argument.endStructure();
    return argument;
}

// The com.canonical.dbusmenu interface as hosts call it (libdbusmenu, libdbusmenu-qt, the GNOME extension).
class DBusMenuAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.canonical.dbusmenu")
    Q_PROPERTY(uint Version READ version)
    Q_PROPERTY(QString TextDirection READ textDirection)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(QStringList IconThemePath READ iconThemePath)

public:
    explicit DBusMenuAdaptor(DBusMenu* menu) : QDBusAbstractAdaptor(menu), m_menu(menu) {}

    uint version() const { return 3; }
    QString textDirection() const { return QStringLiteral("ltr"); }
    QString status() const { return QStringLiteral("normal"); }
    QStringList iconThemePath() const { return {}; }

public Q_SLOTS:
    // The reply carries the returned revision first and then `layout`, as QtDBus puts reference
    // parameters after the return value. The id must be checked before layout(), which indexes the
    // labels without a check of its own. After an error reply the returned 0 is ignored.
    uint GetLayout(int parentId, int recursionDepth, const QStringList& propertyNames,
                   gaugewell::DBusMenuLayoutItem& layout)
    {
        if (!m_menu->hasItem(parentId)) {
            unknownId(parentId);
            return 0;
        }
        layout = m_menu->layout(parentId, recursionDepth, propertyNames);
        return layoutRevision;
    }

    gaugewell::DBusMenuItemPropertiesList GetGroupProperties(const QList<int>& ids, const QStringList& propertyNames)
    {
        return m_menu->properties(ids, propertyNames);
    }

    // Tells two failures apart: an empty list means the id is unknown, while an item without
    // `name` lacks the property. Asking a separator for "label" takes the second path. The zeros
    // only satisfy the return type, since the error reply replaces them.
    QDBusVariant GetProperty(int id, const QString& name)
    {
        const auto items = m_menu->properties({id}, {name});
        if (items.isEmpty()) {
            unknownId(id);
            return QDBusVariant(QVariant(0));
        }
        if (!items.first().properties.contains(name)) {
            m_menu->replyUnknownProperty(id, name);
            return QDBusVariant(QVariant(0));
        }
        return QDBusVariant(items.first().properties.value(name));
    }

    void Event(int id, const QString& eventId, const QDBusVariant& data, uint timestamp)
    {
        Q_UNUSED(data)
        Q_UNUSED(timestamp)
        m_menu->handleEvent(id, eventId);
    }

    // An unknown id does not stop the rest: with three labels, events for 1 and 9 handle 1 and
    // return [9]. The root and separators are known ids, so their events are ignored without being
    // listed.
    QList<int> EventGroup(const gaugewell::DBusMenuEventList& events)
    {
        QList<int> idErrors;
        for (const DBusMenuEvent& event : events) {
            if (m_menu->hasItem(event.id))
                m_menu->handleEvent(event.id, event.eventId);
            else
                idErrors.append(event.id);
        }
        return idErrors;
    }

    // The menu never changes, so a host never needs to fetch it again before showing it.
    bool AboutToShow(int id)
    {
        Q_UNUSED(id)
        return false;
    }

    // The returned list names the menus that need an update, which is none; unknown ids go back
    // separately in `idErrors`.
    QList<int> AboutToShowGroup(const QList<int>& ids, QList<int>& idErrors)
    {
        for (int id : ids) {
            if (!m_menu->hasItem(id))
                idErrors.append(id);
        }
        return {};
    }

Q_SIGNALS:
    void ItemsPropertiesUpdated(const gaugewell::DBusMenuItemPropertiesList& updatedProps,
                                const gaugewell::DBusMenuItemKeysList& removedProps);
    void LayoutUpdated(uint revision, int parent);
    void ItemActivationRequested(int id, uint timestamp);

private:
    // Can stay constant because the labels are set once, in the constructor. Labels that could
    // change would need a rising revision.
    static constexpr uint layoutRevision = 1;

    void unknownId(int id) { m_menu->replyUnknownId(id); }

    DBusMenu* m_menu;
};

DBusMenu::DBusMenu(const QStringList& labels, QObject* parent) : QObject(parent), m_labels(labels)
{
    registerMenuTypes();
    // Owned by the menu as its child, which is also where ExportAdaptors looks for it.
    new DBusMenuAdaptor(this);
}

DBusMenu::~DBusMenu()
{
    // An empty path means that no export succeeded, so there is nothing to withdraw.
    if (!m_path.isEmpty())
        m_connection.unregisterObject(m_path);
}

bool DBusMenu::exportOn(QDBusConnection connection, const QString& path)
{
    if (!connection.registerObject(path, this, QDBusConnection::ExportAdaptors))
        return false;
    m_connection = connection;
    m_path = path;
    return true;
}

// `id` must satisfy hasItem(), because the label is read at id - 1. For the labels "Open", "" and
// "Quit", id 2 is the separator and id 3 reads index 2, "Quit".
QVariantMap DBusMenu::itemProperties(int id, const QStringList& names) const
{
    QVariantMap properties;
    if (id == 0) {
        properties.insert(QStringLiteral("children-display"), QStringLiteral("submenu"));
    } else if (m_labels.at(id - 1).isEmpty()) {
        properties.insert(QStringLiteral("type"), QStringLiteral("separator"));
        properties.insert(QStringLiteral("visible"), true);
    } else {
        properties.insert(QStringLiteral("label"), m_labels.at(id - 1));
        properties.insert(QStringLiteral("enabled"), true);
        properties.insert(QStringLiteral("visible"), true);
    }
    return filtered(properties, names);
}

DBusMenuLayoutItem DBusMenu::layout(int parentId, int depth, const QStringList& names) const
{
    DBusMenuLayoutItem item{parentId, itemProperties(parentId, names), {}};
    // Only the root has children; depth 0 asks for the item alone.
    if (parentId == 0 && depth != 0) {
        for (int id = 1; id <= m_labels.size(); ++id)
            item.children.append({id, itemProperties(id, names), {}});
    }
    return item;
}

DBusMenuItemPropertiesList DBusMenu::properties(const QList<int>& ids, const QStringList& names) const
{
    // Copied so that an empty request can be filled with every id, the root included. Unknown ids
    // are skipped below, so the result may be shorter than the request.
    QList<int> wanted = ids;
    if (wanted.isEmpty()) {
        for (int id = 0; id <= m_labels.size(); ++id)
            wanted.append(id);
    }
    DBusMenuItemPropertiesList items;
    for (int id : wanted) {
        if (hasItem(id))
            items.append({id, itemProperties(id, names)});
    }
    return items;
}

void DBusMenu::replyUnknownId(int id)
{
    // QtDBus keeps the call's context on the exported object, not on its adaptors.
    if (calledFromDBus())
        sendErrorReply(QDBusError::InvalidArgs, QStringLiteral("No menu item with id %1").arg(id));
}

void DBusMenu::replyUnknownProperty(int id, const QString& name)
{
    if (calledFromDBus())
        sendErrorReply(QDBusError::InvalidArgs, QStringLiteral("Menu item %1 has no property '%2'").arg(id).arg(name));
}

void DBusMenu::handleEvent(int id, const QString& eventId)
{
    // The range tests come first because they guard the index id - 1; the root and separators
    // cannot be clicked.
    if (id > 0 && hasItem(id) && !m_labels.at(id - 1).isEmpty() && eventId == QLatin1String("clicked"))
        Q_EMIT clicked(id);
}

} // namespace gaugewell

#include "DBusMenu.moc"
