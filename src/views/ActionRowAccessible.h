#pragma once

#include <QAccessibleObject>

namespace gaugewell {

class ActionRow;

/// An action row as assistive tools see it: a push button named by its label, whose press action runs the row
/// and has the row's shortcut as its key binding.
class ActionRowAccessible : public QAccessibleObject, public QAccessibleActionInterface
{
public:
    explicit ActionRowAccessible(ActionRow* row);

    QWindow* window() const override;
    QRect rect() const override;
    QAccessibleInterface* parent() const override;
    QAccessibleInterface* child(int index) const override;
    int childCount() const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    QString text(QAccessible::Text type) const override;
    QAccessible::Role role() const override;
    QAccessible::State state() const override;
    void* interface_cast(QAccessible::InterfaceType type) override;

    QStringList actionNames() const override;
    void doAction(const QString& actionName) override;
    QStringList keyBindingsForAction(const QString& actionName) const override;

private:
    ActionRow* row() const;
};

} // namespace gaugewell
