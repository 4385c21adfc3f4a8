#include "engine/UsageEngine.h"

#include "engine/FileWatcher.h"
#include "engine/LogDirectoryScan.h"
#include "prefs/SettingsStore.h"

#include <QCoreApplication>
#include <QThreadPool>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <system_error>
#include <unistd.h>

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

UsageEngine::UsageEngine(QObject* parent) : UsageEngine(defaultLogsDirectory(), Intervals{}, parent) {}

UsageEngine::UsageEngine(std::filesystem::path logsDirectory, Intervals intervals, QObject* parent)
    : QObject(parent), m_usage(WindowUsage::empty(currentTime())),
      m_watcher(std::make_unique<FileWatcher>(intervals.watcherLatency)), m_claudeDir(std::move(logsDirectory)),
      m_intervals(intervals), m_defaultCostCapUSD(SettingsStore::defaultCostCapUSD)
{
    // A coarse timer lets the system group wake-ups (5 % of the interval); the window only needs minutes.
    m_countdownTimer.setTimerType(Qt::CoarseTimer);
    m_countdownTimer.setInterval(m_intervals.countdown);
    connect(&m_countdownTimer, &QTimer::timeout, this, &UsageEngine::refresh);

    m_debounceTimer.setSingleShot(true);
    m_debounceTimer.setInterval(m_intervals.debounce);
    connect(&m_debounceTimer, &QTimer::timeout, this, &UsageEngine::refresh);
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
    m_isRunning = true;
    // Runs on the watcher's thread; the watcher is stopped (and its thread joined) before this engine goes.
    m_watcher->setOnChange([this] { scheduleRefresh(); });
    m_watcher->start(m_claudeDir);
    m_countdownTimer.start();
    refresh();
}

void UsageEngine::stop()
{
    m_isRunning = false;
    m_watcher->stop();
    m_countdownTimer.stop();
    disconnect(m_settingsConnection);
    m_debounceTimer.stop();
}

void UsageEngine::scheduleRefresh()
{
    // Restarting the single-shot timer is the debounce: reports closer than its interval give one refresh.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_isRunning)
                m_debounceTimer.start();
        },
        Qt::QueuedConnection);
}

void UsageEngine::refresh()
{
    const double costCapUSD = m_settings ? m_settings->costCapUSD() : m_defaultCostCapUSD;
    refreshPool().start([engine = std::weak_ptr(m_lifetime), logsDirectory = m_claudeDir, costCapUSD, parser = m_parser,
                         calculator = m_calculator] {
        if (engine.expired())
            return;
        lowerThisThreadsPriority();
        std::error_code error;
        const bool hasLogsDirectory = std::filesystem::is_directory(logsDirectory, error);
        // The window is computed once the scan is done, so it starts no earlier than one computed now.
        const auto replies = collectReplies(logsDirectory, parser, currentTime() - windowLength);
        const WindowUsage result = calculator.calculate(replies, currentTime(), costCapUSD);
        auto* const application = QCoreApplication::instance();
        if (!application)
            return;
        QMetaObject::invokeMethod(
            application,
            [engine, result, hasLogsDirectory] {
                if (const auto alive = engine.lock())
                    (*alive)->publish(result, hasLogsDirectory);
            },
            Qt::QueuedConnection);
    });
}

void UsageEngine::publish(const WindowUsage& usage, bool hasLogsDirectory)
{
    m_usage = usage;
    m_hasLogsDirectory = hasLogsDirectory;
    Q_EMIT usageChanged();
}

} // namespace gaugewell
