#pragma once

#include <QDBusConnection>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

namespace gaugewell::test {

/// One accessible object as an assistive tool reads it: through the AT-SPI D-Bus interfaces (Accessible, Action,
/// Value) on the accessibility bus. Every read is a call; a node whose application has gone reads empty.
class AtSpiNode
{
public:
    /// Bits of GetState's answer, numbered as AtspiStateType numbers them.
    enum State {
        Checked = 4,
        Enabled = 8,
        Focusable = 11,
        Focused = 12,
        Showing = 25,
        Visible = 30,
    };

    AtSpiNode(QDBusConnection bus, QString service, QString path);

    /// The registry's root, whose children are the applications that registered.
    static AtSpiNode registryRoot(const QDBusConnection& bus);

    QString name() const;
    QString description() const;
    /// As the toolkit names the role: "push button", "label", "slider", "check box", "frame", …
    QString roleName() const;
    bool hasState(State state) const;
    QList<AtSpiNode> children() const;
    /// Every node below this one, depth first in the tree's order.
    QList<AtSpiNode> descendants() const;
    /// "push button 'Settings'", for failure messages.
    QString describe() const;

    /// The actions' names, in their order.
    QStringList actionNames() const;
    /// The key binding of the action named `action`; nullopt when there is no such action.
    std::optional<QString> keyBinding(const QString& action) const;
    /// Runs the action named `action`; false when there is none or it failed.
    bool doAction(const QString& action) const;

    /// A property of the Value interface: CurrentValue, MinimumValue, MaximumValue or MinimumIncrement.
    std::optional<double> value(const char* property) const;

private:
    QVariant property(const char* interface, const char* name) const;
    std::optional<QVariantList> call(const char* interface, const char* method,
                                     const QVariantList& arguments = {}) const;

    QDBusConnection m_bus;
    QString m_service;
    QString m_path;
};

} // namespace gaugewell::test
