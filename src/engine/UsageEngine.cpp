#include "engine/UsageEngine.h"

#include "core/DistinctReplies.h"
#include "engine/FileWatcher.h"
#include "engine/LogDirectoryScan.h"
#include "engine/LogDirectoryState.h"
#include "prefs/SettingsStore.h"

#include <QCoreApplication>
#include <QThreadPool>

#include <algorithm>
#include <cstdio>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace gaugewell {
namespace {

// Refreshes get threads of their own at nice 10, so re-reading gigabytes of logs never competes with the
// desktop; the shared global pool is left alone. The application owns the pool, so jobs still running at exit
// are waited for before the application is gone.
QThreadPool& refreshPool()
{
    static auto* const pool = new QThreadPool(QCoreApplication::instance());
    return *pool;
}

void lowerThisThreadsPriority()
{
    thread_local const bool isLowered = [] {
        // On Linux this nice value applies to the calling thread only.
        return ::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), 10) == 0;
    }();
    (void)isLowered;
}

} // namespace

/// What refreshes keep between them; used by one refresh at a time.
struct UsageEngine::ReadingState
{
    explicit ReadingState(std::filesystem::path logsDirectory) : logs(std::move(logsDirectory)) {}

    LogDirectoryState logs;
    std::optional<std::chrono::steady_clock::time_point> lastFullRead;
    /// How far back the last refresh's limit messages wanted replies read.
    TimePoint limitReadStart = TimePoint::max();
};

UsageEngine::UsageEngine(QObject* parent) : UsageEngine(defaultLogsDirectory(), Intervals{}, parent) {}

UsageEngine::UsageEngine(std::filesystem::path logsDirectory, Intervals intervals, QObject* parent)
    : QObject(parent), m_usage(WindowUsage::empty(currentTime())),
      m_readingState(std::make_shared<ReadingState>(logsDirectory)),
      m_watcher(std::make_unique<FileWatcher>(intervals.watcherLatency)),
      m_prices(PricesFileSource::defaultPath(), intervals.watcherLatency), m_claudeDir(std::move(logsDirectory)),
      m_intervals(intervals), m_defaultCostCapUSD(SettingsStore::defaultCostCapUSD)
{
    // A coarse timer lets the system group wake-ups (5 % of the interval); the window only needs minutes.
    m_countdownTimer.setTimerType(Qt::CoarseTimer);
    m_countdownTimer.setInterval(m_intervals.countdown);
    // The timer's refresh also looks at every file, for changes no event told of (writes through a mapping,
    // logs in a linked folder outside the tree).
    connect(&m_countdownTimer, &QTimer::timeout, this, &UsageEngine::refreshEverything);

    m_debounceTimer.setSingleShot(true);
    m_debounceTimer.setInterval(m_intervals.debounce);
    connect(&m_debounceTimer, &QTimer::timeout, this, &UsageEngine::refresh);
    connect(&m_prices, &PricesFileSource::changed, this, &UsageEngine::notePricesChange);
}

UsageEngine::~UsageEngine()
{
    stop();
    m_lifetime.reset();
}

void UsageEngine::setSettings(SettingsStore* settings)
{
    disconnect(m_settingsConnection);
    m_settings = settings;
    if (settings)
        m_settingsConnection = connect(settings, &SettingsStore::changed, this, &UsageEngine::refresh);
}

void UsageEngine::start()
{
    if (m_isRunning)
        return;
    // Read before the first refresh, which uses its prices.
    m_prices.start();
    m_isRunning = true;
    // Runs on the watcher's thread; the watcher is stopped (and its thread joined) before this engine goes.
    m_watcher->setOnChange([this](const TreeChanges& changes) { scheduleRefresh(changes); });
    m_watcher->start(m_claudeDir);
    m_countdownTimer.start();
    refreshEverything();
}

void UsageEngine::stop()
{
    m_isRunning = false;
    m_watcher->stop();
    m_prices.stop();
    m_countdownTimer.stop();
    disconnect(m_settingsConnection);
    m_debounceTimer.stop();
    m_isRefreshWanted = false;
}

void UsageEngine::scheduleRefresh(const TreeChanges& changes)
{
    // Restarting the single-shot timer is the debounce: reports closer than its interval give one refresh.
    QMetaObject::invokeMethod(
        this,
        [this, changes] {
            if (!m_isRunning)
                return;
            m_pendingChanges.add(changes);
            m_debounceTimer.start();
        },
        Qt::QueuedConnection);
}

void UsageEngine::notePricesChange()
{
    Q_EMIT pricesFileChanged();
    if (m_isRunning)
        refresh();
}

QString UsageEngine::ignoredPricesReason() const
{
    return QString::fromStdString(m_prices.file().reason);
}

void UsageEngine::setHistoryDays(int dayCount)
{
    if (dayCount == m_historyDays)
        return;
    m_historyDays = dayCount;
    if (dayCount <= 0) {
        m_history.reset();
        m_historyReplies.reset();
        return;
    }
    refresh();
}

void UsageEngine::setLimitSuggestionWanted(bool isWanted)
{
    if (isWanted == m_isLimitSuggestionWanted)
        return;
    m_isLimitSuggestionWanted = isWanted;
    // Before start, the first refresh brings it.
    if (isWanted && m_isRunning)
        refresh();
}

void UsageEngine::refreshEverything()
{
    m_pendingChanges.add(TreeChanges::everything());
    refresh();
}

void UsageEngine::refresh()
{
    m_isRefreshWanted = true;
    if (!m_isRefreshing)
        startRefresh();
}

void UsageEngine::startRefresh()
{
    m_isRefreshWanted = false;
    m_isRefreshing = true;
    const double costCapUSD = m_settings ? m_settings->costCapUSD() : m_defaultCostCapUSD;
    refreshPool().start([engine = std::weak_ptr(m_lifetime), state = m_readingState, logsDirectory = m_claudeDir,
                         changes = std::exchange(m_pendingChanges, {}), costCapUSD, parser = m_parser,
                         calculator = m_calculator, historyDays = m_historyDays, prices = m_prices.file().table,
                         withSuggestion = m_isLimitSuggestionWanted, fullReadInterval = m_intervals.fullRead] {
        if (engine.expired())
            return;
        lowerThisThreadsPriority();
        std::error_code error;
        const bool hasLogsDirectory = std::filesystem::is_directory(logsDirectory, error);
        // Everything is computed once the scan is done, so it starts no earlier than what is read from now.
        const TimePoint scanStart = currentTime();
        const TimePoint from = historyDays > 0
                                   ? std::min(scanStart - windowLength, UsageHistory::readStart(scanStart, historyDays))
                                   : scanStart - windowLength;
        const LimitNeeds needs{.now = scanStart,
                               .withSuggestion = withSuggestion,
                               .listedFrom = historyDays > 0 ? UsageHistory::spanStart(scanStart, historyDays)
                                                             : TimePoint::max()};
        // The limit messages may want older replies: read from where the last refresh's wanted them, and once
        // more from further back when new ones want more.
        const TimePoint readFrom = std::min(from, state->limitReadStart);
        state->logs.update(changes, readFrom, prices, parser);
        state->limitReadStart =
            limitReadStart(state->logs.reading().limitHits, needs.now, needs.withSuggestion, needs.listedFrom);
        if (state->limitReadStart < readFrom)
            state->logs.update({}, state->limitReadStart, prices, parser);
        const auto readAt = std::chrono::steady_clock::now();
        std::size_t faultCount = 0;
        if (!state->lastFullRead) {
            state->lastFullRead = readAt; // a fresh state's first update reads everything
        } else if (state->logs.hasChangedSinceFullRead() && readAt - *state->lastFullRead >= fullReadInterval) {
            // The one change no cheap look sees, a file rewritten in its middle and grown before the next look,
            // lasts no longer than this.
            for (const auto& file : state->logs.replaceByFullRead(prices, parser)) {
                std::fprintf(stderr,
                             "gaugewell: %s read in full differs from what was read of it before; the full "
                             "read counts\n",
                             (logsDirectory / file).c_str());
                ++faultCount;
            }
            state->lastFullRead = readAt;
        }
        const LogReading& scanned = state->logs.reading();
        const auto& lines = scanned.lines;
        const TimePoint now = currentTime();
        Reading reading{.usage = calculator.calculate(lines, now, costCapUSD),
                        .forecast = forecastUsage(lines, now, costCapUSD),
                        .breakdown = UsageBreakdown::ofWindow(scanned, now),
                        .history = std::nullopt,
                        .historyReplies = nullptr,
                        .limits = limitStatusAt(scanned.limitHits, lines, now, withSuggestion),
                        .hasLogsDirectory = hasLogsDirectory,
                        .readFaultCount = faultCount};
        if (historyDays > 0) {
            reading.history = UsageHistory::compute(lines, now, costCapUSD, historyDays, scanned.limitHits);
            LogReading replies{.files = scanned.files,
                               .texts = scanned.texts,
                               .lines = distinctReplies(lines, UsageHistory::readStart(now, historyDays), now),
                               .limitHits = scanned.limitHits};
            // Sorted here, off the interface thread, for the History window's look-ups by time.
            sortByTime(replies.lines);
            reading.historyReplies = std::make_shared<const LogReading>(std::move(replies));
        }
        auto* const application = QCoreApplication::instance();
        if (!application)
            return;
        QMetaObject::invokeMethod(
            application,
            [engine, reading = std::move(reading)]() mutable {
                if (const auto alive = engine.lock())
                    (*alive)->publish(std::move(reading));
            },
            Qt::QueuedConnection);
    });
}

void UsageEngine::publish(Reading reading)
{
    m_isRefreshing = false;
    m_readFaultCount += reading.readFaultCount;
    m_usage = reading.usage;
    m_forecast = reading.forecast;
    m_breakdown = std::move(reading.breakdown);
    m_limits = std::move(reading.limits);
    m_hasLogsDirectory = reading.hasLogsDirectory;
    // A history read for a span no longer wanted is dropped.
    const bool isHistoryWanted = reading.history && static_cast<int>(reading.history->days.size()) == m_historyDays;
    if (isHistoryWanted) {
        m_history = std::move(reading.history);
        m_historyReplies = std::move(reading.historyReplies);
    }
    Q_EMIT usageChanged();
    if (isHistoryWanted)
        Q_EMIT historyChanged();
    if (m_isRefreshWanted)
        startRefresh();
}

} // namespace gaugewell
