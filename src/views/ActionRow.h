#pragma once

#include <QQuickItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace gaugewell {

/// The base of a card's action row: what it is called, the key that runs it, and the signal that runs it.
/// Assistive tools see it as a push button whose press action carries the shortcut as its key binding, which
/// Qt Quick's own accessibility leaves empty.
class ActionRow : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString label READ label WRITE setLabel NOTIFY labelChanged)
    Q_PROPERTY(QString shortcut READ shortcut WRITE setShortcut NOTIFY shortcutChanged)

public:
    explicit ActionRow(QQuickItem* parent = nullptr);

    QString label() const { return m_label; }
    void setLabel(const QString& label);
    /// As the row shows it, "Ctrl+O".
    QString shortcut() const { return m_shortcut; }
    void setShortcut(const QString& shortcut);

Q_SIGNALS:
    void labelChanged();
    void shortcutChanged();
    void triggered();

private:
    QString m_label;
    QString m_shortcut;
};

} // namespace gaugewell
