/*
 * Reads and operates accessible objects in other processes with blocking D-Bus calls. A node holds
 * only a connection, a bus name and an object path, so it is cheap to copy and caches nothing: two
 * reads may differ if the application changed in between. Reads go through call() for methods and
 * property() for properties, which turn D-Bus errors into nullopt or an invalid QVariant; the
 * public methods turn those into empty values, false or nullopt. A walk usually starts at
 * registryRoot() and goes down through children() or descendants().
 */
#include "support/AtSpiNode.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>

namespace gaugewell::test {
namespace {

// Bounds a single call, not a whole walk: descendants() on an application that hangs can wait this
// long for more than one node.
constexpr int callTimeoutMs = 10000;

// An AT-SPI object reference: the application's bus name and the object's path, "(so)".
struct ObjectReference
{
    QString service;
    QDBusObjectPath path;
};

// Must read the fields in the order they have on the wire, service before path.
const QDBusArgument& operator>>(const QDBusArgument& argument, ObjectReference& reference)
{
    argument.beginStructure();
    argument >> reference.service >> reference.path;
    argument.endStructure();
    return argument;
}

QList<ObjectReference> references(const QVariant& answer)
{
    QList<ObjectReference> list;
    // Qt has no ready type for an array of such structures, so the value arrives as a
    // QDBusArgument still to be unpacked by hand.
    const auto argument = answer.value<QDBusArgument>();
    argument.beginArray();
    while (!argument.atEnd()) {
        ObjectReference reference;
        argument >> reference;
        list << reference;
    }
    argument.endArray();
    return list;
}

QString interfaceName(const char* interface)
{
    return QStringLiteral("org.a11y.atspi.") + QString::fromLatin1(interface);
}

} // namespace

AtSpiNode::AtSpiNode(QDBusConnection bus, QString service, QString path)
    : m_bus(std::move(bus)), m_service(std::move(service)), m_path(std::move(path))
{
}

AtSpiNode AtSpiNode::registryRoot(const QDBusConnection& bus)
{
    return AtSpiNode(bus, QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("/org/a11y/atspi/accessible/root"));
}

// A successful reply without values gives an empty list, not nullopt, so callers check for both
// before they take the first value.
std::optional<QVariantList> AtSpiNode::call(const char* interface, const char* method,
                                            const QVariantList& arguments) const
{
    QDBusMessage message =
        QDBusMessage::createMethodCall(m_service, m_path, interfaceName(interface), QString::fromLatin1(method));
    message.setArguments(arguments);
    const QDBusMessage reply = m_bus.call(message, QDBus::Block, callTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage)
        return std::nullopt;
    return reply.arguments();
}

QVariant AtSpiNode::property(const char* interface, const char* name) const
{
    QDBusMessage message = QDBusMessage::createMethodCall(
        m_service, m_path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    message << interfaceName(interface) << QString::fromLatin1(name);
    const QDBusMessage reply = m_bus.call(message, QDBus::Block, callTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    // Get wraps the property's value in a D-Bus variant, which is taken off here so that callers
    // can convert the plain value.
    return reply.arguments().first().value<QDBusVariant>().variant();
}

QString AtSpiNode::name() const
{
    return property("Accessible", "Name").toString();
}

QString AtSpiNode::description() const
{
    return property("Accessible", "Description").toString();
}

QString AtSpiNode::roleName() const
{
    const auto answer = call("Accessible", "GetRoleName");
    return answer && !answer->isEmpty() ? answer->first().toString() : QString();
}

bool AtSpiNode::hasState(State state) const
{
    const auto answer = call("Accessible", "GetState");
    if (!answer || answer->isEmpty())
        return false;
    QList<uint> words;
    const auto argument = answer->first().value<QDBusArgument>();
    argument >> words;
    // The states come as a bit set in 32-bit words: Visible, 30, is bit 30 of word 0, while a
    // state 33 would be bit 1 of word 1. A state past the end of the answer counts as not set.
    const int word = state / 32;
    return word < words.size() && (words.at(word) & (1u << (state % 32))) != 0;
}

QList<AtSpiNode> AtSpiNode::children() const
{
    const auto answer = call("Accessible", "GetChildren");
    QList<AtSpiNode> nodes;
    if (!answer || answer->isEmpty())
        return nodes;
    // The service is taken from the reference, not from this node, because a child can live in
    // another process: the registry root's children are applications with bus names of their own.
    for (const ObjectReference& reference : references(answer->first()))
        nodes << AtSpiNode(m_bus, reference.service, reference.path.path());
    return nodes;
}

QList<AtSpiNode> AtSpiNode::descendants() const
{
    QList<AtSpiNode> nodes;
    // A child goes in ahead of its own subtree: for children A and B, where A holds A1, the list
    // is A, A1, B.
    for (const AtSpiNode& child : children())
        nodes << child << child.descendants();
    return nodes;
}

QString AtSpiNode::describe() const
{
    return QStringLiteral("%1 '%2'").arg(roleName(), name());
}

QStringList AtSpiNode::actionNames() const
{
    // A node without the Action interface yields an invalid value, which toInt() makes 0, so the
    // list is empty.
    const int count = property("Action", "NActions").toInt();
    QStringList names;
    for (int index = 0; index < count; ++index) {
        const auto answer = call("Action", "GetName", {index});
        // A name that cannot be read still takes its place as an empty string: keyBinding() and
        // doAction() use the position in this list as the action's index on the bus.
        names << (answer && !answer->isEmpty() ? answer->first().toString() : QString());
    }
    return names;
}

std::optional<QString> AtSpiNode::keyBinding(const QString& action) const
{
    // The match is exact and case-sensitive; of two actions with the same name, the first is
    // taken.
    const int index = static_cast<int>(actionNames().indexOf(action));
    if (index < 0)
        return std::nullopt;
    const auto answer = call("Action", "GetKeyBinding", {index});
    if (!answer || answer->isEmpty())
        return std::nullopt;
    return answer->first().toString();
}

bool AtSpiNode::doAction(const QString& action) const
{
    const int index = static_cast<int>(actionNames().indexOf(action));
    if (index < 0)
        return false;
    const auto answer = call("Action", "DoAction", {index});
    return answer && !answer->isEmpty() && answer->first().toBool();
}

std::optional<double> AtSpiNode::value(const char* property) const
{
    // The parameter hides the method of the same name, hence `this->`. The validity check keeps a
    // failed read apart from a real value of 0.
    const QVariant answer = this->property("Value", property);
    if (!answer.isValid())
        return std::nullopt;
    return answer.toDouble();
}

} // namespace gaugewell::test
