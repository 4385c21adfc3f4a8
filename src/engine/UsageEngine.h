#pragma once

#include "core/JSONLParser.h"
#include "core/LogReading.h"
#include "core/UsageBreakdown.h"
#include "core/UsageCalculator.h"
#include "core/UsageForecast.h"
#include "core/UsageHistory.h"
#include "core/UsageLimits.h"
#include "engine/PricesFileSource.h"
#include "engine/TreeChanges.h"
#include "engine/WindowUsageValue.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>

namespace gaugewell {

class FileWatcher;
class SettingsStore;

/// Keeps the current window usage and its forecast up to date: recomputed at start, on a 60-s timer, 0.5 s
/// after log changes settle and on every settings assignment; computed on a thread pool, one refresh at a time,
/// published on the main thread. While a history is wanted, the same read also computes it.
///
/// Refreshes read only what changed: the engine keeps each log's reading state between them, and a refresh looks
/// at the files the watcher named, or at every file on the timer and when the watcher cannot tell. At most every
/// 10 minutes, and only when something was read since, a refresh reads everything again in full and uses that.
class UsageEngine : public QObject
{
    Q_OBJECT
    Q_PROPERTY(gaugewell::WindowUsageValue usage READ usageValue NOTIFY usageChanged)
    Q_PROPERTY(QString ignoredPricesReason READ ignoredPricesReason NOTIFY pricesFileChanged)

public:
    /// Timings; tests shorten them.
    struct Intervals
    {
        std::chrono::milliseconds watcherLatency{1000};
        std::chrono::milliseconds debounce{500};
        std::chrono::milliseconds countdown{60'000};
        std::chrono::milliseconds fullRead{600'000};
    };

    explicit UsageEngine(QObject* parent = nullptr);
    UsageEngine(std::filesystem::path logsDirectory, Intervals intervals, QObject* parent = nullptr);
    ~UsageEngine() override;

    /// The published usage; main thread only.
    const WindowUsage& usage() const { return m_usage; }
    /// Where the window is going, published with every usage.
    const UsageForecast& forecast() const { return m_forecast; }
    /// Where the window's money went, published with every usage.
    const UsageBreakdown& breakdown() const { return m_breakdown; }
    /// What the service's limit messages say, published with every usage.
    const LimitStatus& limits() const { return m_limits; }
    WindowUsageValue usageValue() const
    {
        return WindowUsageValue(m_usage, m_forecast, m_breakdown.leadingProject(), m_limits);
    }

    /// Wants the history of the last `dayCount` local days with every refresh from now on (a refresh starts at
    /// once), or, with 0, no history: refreshes then read only the window.
    void setHistoryDays(int dayCount);
    /// The history of the last refresh while one is wanted.
    const std::optional<UsageHistory>& history() const { return m_history; }
    /// The replies behind that history, each once over its span, oldest first (equal times in reading order), with
    /// their files and texts; null with no history.
    const std::shared_ptr<const LogReading>& historyReplies() const { return m_historyReplies; }

    /// Wants the cap the last 30 days' limit messages suggest with every refresh from now on (a refresh starts at
    /// once), or not: only the block is published then, which spares the read of older logs that the costs at those
    /// hits need.
    void setLimitSuggestionWanted(bool isWanted);

    /// How many files a periodic full read found held otherwise than it read them, though they looked unchanged:
    /// a fault, each told on standard error with the file.
    std::size_t readFaultCount() const { return m_readFaultCount; }

    /// The one folder whose project logs are read.
    const std::filesystem::path& logsDirectory() const { return m_claudeDir; }
    /// False when the last refresh found no logs directory (a first run, or a mistyped CLAUDE_CONFIG_DIR); true
    /// until then.
    bool hasLogsDirectory() const { return m_hasLogsDirectory; }

    /// The prices file replies are priced by, read at start and again whenever it changes.
    const PricesFile& pricesFile() const { return m_prices.file(); }
    const std::filesystem::path& pricesFilePath() const { return m_prices.path(); }
    /// Why the prices file is ignored ("line 3: \"output\" is missing"); empty while it is used or absent.
    QString ignoredPricesReason() const;

    /// The cap used while no settings store is attached; 13.6 unless set.
    void setDefaultCostCapUSD(double costCapUSD) { m_defaultCostCapUSD = costCapUSD; }

    /// Attaches (or, with nullptr, detaches) the store whose cost cap and changes drive refreshes.
    void setSettings(SettingsStore* settings);

    /// Starts the watcher, the countdown timer and a first refresh. Called once.
    void start();
    /// Stops the watcher, the timer, the settings subscription and a pending debounce. Refreshes already
    /// under way still publish.
    void stop();

Q_SIGNALS:
    /// After every assignment of usage, also when the value is equal.
    void usageChanged();
    /// After every assignment of a wanted history.
    void historyChanged();
    /// The prices file reads differently; a refresh with its prices follows at once.
    void pricesFileChanged();

private:
    /// Wants a refresh, which starts at once or after the one under way.
    void refresh();
    void refreshEverything();
    void startRefresh();
    void scheduleRefresh(const TreeChanges& changes);
    void notePricesChange();
    struct Reading
    {
        WindowUsage usage;
        UsageForecast forecast;
        UsageBreakdown breakdown;
        std::optional<UsageHistory> history;
        std::shared_ptr<const LogReading> historyReplies;
        LimitStatus limits;
        bool hasLogsDirectory;
        std::size_t readFaultCount;
    };
    void publish(Reading reading);
    struct ReadingState;

    // Refresh jobs hold this weakly: expired once the engine is gone, checked from any thread.
    std::shared_ptr<UsageEngine*> m_lifetime = std::make_shared<UsageEngine*>(this);
    WindowUsage m_usage;
    UsageForecast m_forecast;
    UsageBreakdown m_breakdown;
    std::optional<UsageHistory> m_history;
    std::shared_ptr<const LogReading> m_historyReplies;
    LimitStatus m_limits;
    int m_historyDays = 0;
    bool m_isLimitSuggestionWanted = false;
    JSONLParser m_parser;
    UsageCalculator m_calculator;
    // Shared with the refresh under way, which may outlive the engine.
    std::shared_ptr<ReadingState> m_readingState;
    TreeChanges m_pendingChanges;
    bool m_isRefreshWanted = false;
    bool m_isRefreshing = false;
    std::size_t m_readFaultCount = 0;
    std::unique_ptr<FileWatcher> m_watcher;
    PricesFileSource m_prices;
    QTimer m_countdownTimer;
    QMetaObject::Connection m_settingsConnection;
    std::filesystem::path m_claudeDir;
    QTimer m_debounceTimer;
    QPointer<SettingsStore> m_settings;
    Intervals m_intervals;
    double m_defaultCostCapUSD;
    bool m_hasLogsDirectory = true;
    bool m_isRunning = false;
};

} // namespace gaugewell

Q_DECLARE_METATYPE(gaugewell::WindowUsageValue)
