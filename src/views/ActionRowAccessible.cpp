/*
 * Presents an ActionRow to assistive tools as a single push button without children. Nothing is
 * cached: each query reads the live row through row(), so label, shortcut, focus and geometry are
 * current when asked for. Tools reach the press and focus actions through interface_cast(), and a
 * press emits the row's own triggered() signal.
 */
#include "views/ActionRowAccessible.h"

#include "views/ActionRow.h"

#include <QQuickWindow>

namespace gaugewell {

ActionRowAccessible::ActionRowAccessible(ActionRow* row) : QAccessibleObject(row) {}

// The cast holds because the constructor accepts only an ActionRow; the result is null once the
// row is destroyed.
ActionRow* ActionRowAccessible::row() const
{
    return static_cast<ActionRow*>(object());
}

QWindow* ActionRowAccessible::window() const
{
    return row()->window();
}

QRect ActionRowAccessible::rect() const
{
    const QQuickWindow* window = row()->window();
    if (!window || !row()->isVisible())
        return {};
    const QPointF topLeft = row()->mapToScene(QPointF(0, 0));
    // A row at scene (12, 40) in a window whose content starts at screen (100, 200) gets its top
    // left at (112, 240).
    return QRect(window->mapToGlobal(topLeft.toPoint()), row()->size().toSize());
}

QAccessibleInterface* ActionRowAccessible::parent() const
{
    // The nearest accessible item above, or the window where the row hangs from its content item.
    const QQuickWindow* window = row()->window();
    for (QQuickItem* item = row()->parentItem(); item; item = item->parentItem()) {
        if (window && item == window->contentItem())
            return QAccessible::queryAccessibleInterface(row()->window());
        // Items without an interface are skipped, so purely visual containers do not appear in the
        // tree.
        if (QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(item))
            return accessible;
    }
    return nullptr;
}

// A button is read as one thing: its icon and texts are not offered on their own.
QAccessibleInterface* ActionRowAccessible::child(int) const
{
    return nullptr;
}

// Must agree with child() and indexOfChild(), which find nothing.
int ActionRowAccessible::childCount() const
{
    return 0;
}

int ActionRowAccessible::indexOfChild(const QAccessibleInterface*) const
{
    return -1;
}

QAccessibleInterface* ActionRowAccessible::childAt(int, int) const
{
    return nullptr;
}

QString ActionRowAccessible::text(QAccessible::Text type) const
{
    switch (type) {
    case QAccessible::Name:
        return row()->label();
    case QAccessible::Accelerator:
        return row()->shortcut();
    default:
        return {};
    }
}

QAccessible::Role ActionRowAccessible::role() const
{
    return QAccessible::PushButton;
}

QAccessible::State ActionRowAccessible::state() const
{
    QAccessible::State state;
    const QQuickWindow* window = row()->window();
    state.invisible = !window || !window->isVisible() || !row()->isVisible();
    state.focusable = row()->activeFocusOnTab() && row()->isEnabled();
    state.focused = row()->hasActiveFocus();
    state.disabled = !row()->isEnabled();
    return state;
}

void* ActionRowAccessible::interface_cast(QAccessible::InterfaceType type)
{
    // Cast before the conversion to void*, since the action base may lie at a different address
    // than the object.
    if (type == QAccessible::ActionInterface)
        return static_cast<QAccessibleActionInterface*>(this);
    return nullptr;
}

QStringList ActionRowAccessible::actionNames() const
{
    return {pressAction(), setFocusAction()};
}

void ActionRowAccessible::doAction(const QString& actionName)
{
    if (actionName == pressAction())
        Q_EMIT row()->triggered();
    else if (actionName == setFocusAction())
        row()->forceActiveFocus(Qt::OtherFocusReason);
}

QStringList ActionRowAccessible::keyBindingsForAction(const QString& actionName) const
{
    // An empty shortcut gives an empty list, not a list holding one blank binding.
    if (actionName != pressAction() || row()->shortcut().isEmpty())
        return {};
    return {row()->shortcut()};
}

} // namespace gaugewell
