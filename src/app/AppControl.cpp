#include "app/AppControl.h"

#include "app/AppDelegate.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>

namespace gaugewell {

// The instance's interface: one method for a second launch, and what the indicator and the panel show, so that
// scripts and tests can see the state of the tray without reading the screen.
class AppControlAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "io.github.gaugewell.Gaugewell")
    Q_PROPERTY(QString Title READ title)
    Q_PROPERTY(bool PanelVisible READ isPanelVisible)

public:
    explicit AppControlAdaptor(AppControl* control) : QDBusAbstractAdaptor(control), m_control(control) {}

    QString title() const { return m_control->title(); }
    bool isPanelVisible() const { return m_control->isPanelVisible(); }

public Q_SLOTS:
    void ShowPanel() { m_control->showPanel(); }

private:
    AppControl* m_control;
};

AppControl::AppControl(QDBusConnection connection, QObject* parent)
    : QObject(parent), m_connection(std::move(connection))
{
    new AppControlAdaptor(this);
}

AppControl::~AppControl()
{
    if (m_isExported)
        m_connection.unregisterObject(objectPath());
}

AppControl::Claim AppControl::claim()
{
    if (!m_connection.isConnected() || !m_connection.interface())
        return Claim::noBus;
    // Exported before the name is taken, so a second launch never finds the name without the object.
    m_isExported = m_connection.registerObject(objectPath(), this, QDBusConnection::ExportAdaptors);
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply = m_connection.interface()->registerService(
        serviceName(), QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
    if (!reply.isValid())
        return Claim::noBus;
    return reply.value() == QDBusConnectionInterface::ServiceRegistered ? Claim::claimed : Claim::heldByAnother;
}

bool AppControl::askRunningInstanceToShowPanel(QDBusConnection connection)
{
    const QDBusMessage call =
        QDBusMessage::createMethodCall(serviceName(), objectPath(), interfaceName(), QStringLiteral("ShowPanel"));
    return connection.call(call, QDBus::Block, 10000).type() == QDBusMessage::ReplyMessage;
}

void AppControl::attach(AppDelegate* delegate)
{
    m_delegate = delegate;
    if (m_delegate && m_isShowPending) {
        m_isShowPending = false;
        m_delegate->showPopover();
    }
}

void AppControl::showPanel()
{
    if (m_delegate)
        m_delegate->showPopover();
    else
        m_isShowPending = true;
}

QString AppControl::title() const
{
    return m_delegate ? m_delegate->statusTitle() : QString();
}

bool AppControl::isPanelVisible() const
{
    return m_delegate && m_delegate->isPopoverShown();
}

} // namespace gaugewell

#include "AppControl.moc"
