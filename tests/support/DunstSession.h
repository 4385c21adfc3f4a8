#pragma once

#include "support/PrivateSessionBus.h"
#include "support/XvfbDisplay.h"

#include <QByteArray>
#include <QDBusConnection>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace gaugewell::test {

/// A real notification service: dunst on a virtual display and a private bus, read back with dunstctl.
class DunstSession
{
public:
    /// Summary and body of a notification in dunst's history.
    using Shown = std::vector<std::pair<std::string, std::string>>;

    DunstSession();
    ~DunstSession();
    DunstSession(const DunstSession&) = delete;
    DunstSession& operator=(const DunstSession&) = delete;

    /// Starts the display and the bus; false with errorString() when a program or the display is missing.
    bool start();
    /// Starts dunst with only `settings` in its [global] section, nothing from the machine's or the user's files,
    /// and waits until it owns the notification service.
    bool startDunst(const QByteArray& settings);
    void stopDunst();

    /// A connection to the private bus, for the notifier under test.
    QDBusConnection client() const { return m_client; }
    QString errorString() const { return m_error; }

    /// Closes every notification on screen, which moves it to the history; false when dunstctl fails.
    bool closeAll();
    /// Waits until the history holds at least `count` notifications, and returns it sorted.
    Shown waitForHistory(std::size_t count);

private:
    std::optional<QByteArray> dunstctl(const QStringList& arguments) const;
    Shown history() const;

    QTemporaryDir m_folder;
    XvfbDisplay m_display;
    PrivateSessionBus m_bus;
    QDBusConnection m_client{QString()};
    QProcess m_dunst;
    QString m_error;
};

} // namespace gaugewell::test
