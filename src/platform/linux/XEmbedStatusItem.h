#pragma once

#include "platform/StatusItem.h"

#include <QSystemTrayIcon>

namespace gaugewell {

/// The indicator as an XEmbed tray icon (QSystemTrayIcon), for desktops without a StatusNotifierWatcher. No
/// context menu: every button toggles the panel. Qt shows the icon once a tray appears, also a late one.
/// Note: needs a QApplication.
class XEmbedStatusItem : public StatusItem
{
    Q_OBJECT

public:
    explicit XEmbedStatusItem(QObject* parent = nullptr);

    void setAppearance(const QIcon& icon, const QString& title) override;
    void setToolTip(const QString& title, const QString& body) override;
    std::optional<QRect> geometry() const override;
    bool isShownByHost() const override;

    /// The tool tip: the title (the application's name while there is none) over the body, as plain lines.
    static QString toolTipText(const QString& title, const QString& body);

private:
    QSystemTrayIcon m_trayIcon;
};

} // namespace gaugewell
