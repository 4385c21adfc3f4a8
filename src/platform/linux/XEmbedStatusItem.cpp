#include "platform/linux/XEmbedStatusItem.h"

#include <QCursor>

namespace gaugewell {

XEmbedStatusItem::XEmbedStatusItem(QObject* parent) : StatusItem(parent)
{
    // Qt reports presses (not releases) here; a right press comes as Context since there is no menu, and the
    // second press of a quick pair as DoubleClick. Each of them is one click on the indicator.
    connect(&m_trayIcon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        switch (reason) {
        case QSystemTrayIcon::Trigger:
        case QSystemTrayIcon::Context:
        case QSystemTrayIcon::DoubleClick:
            Q_EMIT activated(QCursor::pos());
            break;
        case QSystemTrayIcon::MiddleClick:
        case QSystemTrayIcon::Unknown:
            break;
        }
    });
}

void XEmbedStatusItem::setAppearance(const QIcon& icon, const QString& title)
{
    m_trayIcon.setIcon(icon);
    if (m_trayIcon.toolTip().isEmpty())
        m_trayIcon.setToolTip(toolTipText(title, {}));
    if (!m_trayIcon.isVisible())
        m_trayIcon.show();
}

void XEmbedStatusItem::setToolTip(const QString& title, const QString& body)
{
    m_trayIcon.setToolTip(toolTipText(title, body));
}

std::optional<QRect> XEmbedStatusItem::geometry() const
{
    const QRect rect = m_trayIcon.geometry();
    if (!m_trayIcon.isVisible() || rect.isEmpty())
        return std::nullopt;
    return rect;
}

bool XEmbedStatusItem::isShownByHost() const
{
    return m_trayIcon.isVisible() && QSystemTrayIcon::isSystemTrayAvailable();
}

QString XEmbedStatusItem::toolTipText(const QString& title, const QString& body)
{
    const QString heading = title.trimmed().isEmpty() ? QStringLiteral("Gaugewell") : title.trimmed();
    return body.isEmpty() ? heading : heading + QLatin1Char('\n') + body;
}

} // namespace gaugewell
