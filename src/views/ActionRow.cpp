#include "views/ActionRow.h"

#include "views/ActionRowAccessible.h"

#include <QAccessible>

namespace gaugewell {
namespace {

QAccessibleInterface* actionRowAccessible(const QString&, QObject* object)
{
    auto* row = qobject_cast<ActionRow*>(object);
    return row ? new ActionRowAccessible(row) : nullptr;
}

} // namespace

ActionRow::ActionRow(QQuickItem* parent) : QQuickItem(parent)
{
    // Installed by the first row, before any accessible interface of a row is asked for. Factories installed
    // later are asked first, so this one comes before Qt Quick's.
    static const bool isInstalled = [] {
        QAccessible::installFactory(actionRowAccessible);
        return true;
    }();
    Q_UNUSED(isInstalled);
}

void ActionRow::setLabel(const QString& label)
{
    if (label == m_label)
        return;
    m_label = label;
    Q_EMIT labelChanged();
    QAccessibleEvent event(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
}

void ActionRow::setShortcut(const QString& shortcut)
{
    if (shortcut == m_shortcut)
        return;
    m_shortcut = shortcut;
    Q_EMIT shortcutChanged();
    QAccessibleEvent event(this, QAccessible::AcceleratorChanged);
    QAccessible::updateAccessibility(&event);
}

} // namespace gaugewell
