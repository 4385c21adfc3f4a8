#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QPointer>
#include <QString>

namespace gaugewell {

class AppDelegate;

/// The running instance on the session bus: io.github.gaugewell.Gaugewell at /io/github/gaugewell/Gaugewell.
/// A second launch finds the name taken and asks this object to open the usage panel.
class AppControl : public QObject
{
    Q_OBJECT

public:
    static QString serviceName() { return QStringLiteral("io.github.gaugewell.Gaugewell"); }
    static QString objectPath() { return QStringLiteral("/io/github/gaugewell/Gaugewell"); }
    static QString interfaceName() { return serviceName(); }

    enum class Claim { claimed, heldByAnother, noBus };

    explicit AppControl(QDBusConnection connection, QObject* parent = nullptr);
    ~AppControl() override;

    /// Exports the object and asks for the well-known name without queueing for it.
    Claim claim();
    /// Asks the instance holding the name to open its panel; false when it did not answer.
    static bool askRunningInstanceToShowPanel(QDBusConnection connection);

    /// Requests that arrive before the delegate is attached wait for it.
    void attach(AppDelegate* delegate);

    void showPanel();
    QString title() const;
    bool isPanelVisible() const;

private:
    QDBusConnection m_connection;
    QPointer<AppDelegate> m_delegate;
    bool m_isExported = false;
    bool m_isShowPending = false;
};

} // namespace gaugewell
