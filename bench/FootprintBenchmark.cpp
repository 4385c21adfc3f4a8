// gaugewell-footprint-bench: the tray application's weight on a private desktop (Xvfb, a private session bus,
// lxqt-panel as the tray host) with an empty logs folder, or one given: memory, threads, wake-ups and CPU never opened
// (once the tray has settled after launch), with the card open, just after it closed and once its views are released;
// and the time from an activation to the card's first frame, cold and warm. Not a test: it only prints figures.
#include "ProcessFootprint.h"
#include "support/PrivateSessionBus.h"
#include "support/ProcessStop.h"
#include "support/TrayAppTestData.h"
#include "support/TrayHosts.h"
#include "support/XvfbDisplay.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <optional>
#include <string_view>
#include <sys/prctl.h>
#include <vector>

using namespace gaugewell;
using namespace gaugewell::bench;
using namespace gaugewell::test;

namespace {

constexpr int startMs = 30000;
constexpr int frameMs = 10000;
// The views go a minute after the card closed; the release is waited for a while longer.
constexpr int releaseMs = 150000;

struct Options
{
    int seconds = 60;
    int warmOpens = 5;
    int mappings = 0;
    QString logs; // empty: an empty logs folder
};

constexpr const char* usageText =
    "Usage: gaugewell-footprint-bench [--seconds N] [--warm-opens N] [--mappings N] [--logs DIR]\n"
    "  --seconds N     how long each state is watched for wake-ups and CPU (60)\n"
    "  --warm-opens N  openings of the card timed while its views are built (5)\n"
    "  --mappings N    also list the N mappings holding the most private memory in each state (0)\n"
    "  --logs DIR      the logs folder the application reads, instead of an empty one (the refresh benchmark's\n"
    "                  tree: its .claude/projects)\n";

std::optional<Options> parseOptions(int argc, char* argv[])
{
    Options options;
    for (int index = 1; index < argc; ++index) {
        const std::string_view flag = argv[index];
        if (index + 1 >= argc)
            return std::nullopt;
        const std::string_view text = argv[++index];
        if (flag == "--logs") {
            options.logs =
                QDir(QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size()))).absolutePath();
            continue;
        }
        int value = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (error != std::errc() || end != text.data() + text.size() || value < 0)
            return std::nullopt;
        if (flag == "--seconds" && value > 0)
            options.seconds = value;
        else if (flag == "--warm-opens")
            options.warmOpens = value;
        else if (flag == "--mappings")
            options.mappings = value;
        else
            return std::nullopt;
    }
    return options;
}

long long monotonicMicroseconds()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

/// The tray application as a child process, with the lines it logs about its views.
class TrayApp
{
public:
    struct FirstFrame
    {
        double inAppMs = 0;
        long long monotonicMicroseconds = 0;
    };

    ~TrayApp() { stopProcess(m_process, startMs); }

    bool start(QProcessEnvironment environment)
    {
        // The application's own choice of renderer is what is measured.
        environment.remove(QStringLiteral("QT_QUICK_BACKEND"));
        environment.insert(QStringLiteral("QT_LOGGING_RULES"),
                           QStringLiteral("gaugewell.timing.debug=true;gaugewell.views.debug=true;"
                                          "gaugewell.memory.debug=true"));
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        QObject::connect(&m_process, &QProcess::readyRead, [this] { m_output += m_process.readAll(); });
        m_process.start(QStringLiteral(GAUGEWELL_APP), {});
        return m_process.waitForStarted(startMs);
    }

    pid_t pid() const { return static_cast<pid_t>(m_process.processId()); }
    bool isRunning() const { return m_process.state() == QProcess::Running; }
    QByteArray output() const { return m_output; }

    /// The next first frame the application logs.
    std::optional<FirstFrame> waitForFirstFrame()
    {
        static const QRegularExpression pattern(
            QStringLiteral(R"(first frame (\d+) us after the activation \(\w+\), at (\d+) us of the monotonic clock)"));
        QRegularExpressionMatch match;
        const bool isFramed = waitUntil(
            [&] {
                match = pattern.match(QString::fromUtf8(m_output), m_readFrom);
                return match.hasMatch();
            },
            frameMs);
        if (!isFramed)
            return std::nullopt;
        m_readFrom = static_cast<int>(match.capturedEnd());
        return FirstFrame{match.captured(1).toDouble() / 1000, match.captured(2).toLongLong()};
    }

    /// Waits for the application to log that it handed back the memory it does not use at rest: a minute after
    /// launch, and once its views are gone a minute after the last one closed.
    bool waitForRest()
    {
        const QByteArray handedBack = "handed back the heap's free pages";
        const bool isAtRest = waitUntil([&] { return m_output.indexOf(handedBack, m_readFrom) >= 0; }, releaseMs);
        if (isAtRest)
            m_readFrom = static_cast<int>(m_output.indexOf(handedBack, m_readFrom) + handedBack.size());
        return isAtRest;
    }

private:
    QProcess m_process;
    QByteArray m_output;
    int m_readFrom = 0;
};

/// The desktop the application runs on and the ways the benchmark drives it: lxqt-panel on Xvfb, a private bus.
class PrivateDesktop
{
public:
    /// `logs`: the logs folder the application reads; empty for an empty one.
    bool start(const QString& logs)
    {
        if (!m_display.start() || !m_bus.start() || !m_hostHome.isValid() || !m_appHome.isValid()) {
            m_errorString = m_display.errorString() + m_bus.errorString();
            return false;
        }
        m_client = m_bus.openConnection();
        if (!startLxqtPanel(m_panel, m_display.display(), m_bus.address(), m_hostHome.path())) {
            m_errorString = m_panel.errorString();
            return false;
        }
        if (!waitUntil([&] { return m_client.interface()->isServiceRegistered(watcherService).value(); }, startMs)) {
            m_errorString = QStringLiteral("lxqt-panel did not start its StatusNotifierWatcher");
            return false;
        }
        // An empty logs folder: the figures are the application's own, not those of reading logs.
        if (logs.isEmpty())
            return QDir(m_appHome.path()).mkpath(QStringLiteral(".claude/projects"));
        return QDir(m_appHome.path()).mkpath(QStringLiteral(".claude")) &&
               QFile::link(logs, m_appHome.filePath(QStringLiteral(".claude/projects")));
    }

    QString errorString() const { return m_errorString; }

    QProcessEnvironment appEnvironment() const
    {
        return desktopEnvironment(m_display.display(), m_bus.address(), m_appHome.path());
    }

    /// Waits until the application holds its bus name and the tray shows its item.
    bool waitForItem()
    {
        return waitUntil([&] { return m_client.interface()->isServiceRegistered(controlService).value(); }, startMs) &&
               waitUntil([&] { return !itemService().isEmpty(); }, startMs);
    }

    /// Asks the running instance to open its card, as a second launch does; the monotonic time of the request.
    long long requestCard()
    {
        const QDBusMessage call =
            QDBusMessage::createMethodCall(controlService, controlPath, controlService, QStringLiteral("ShowPanel"));
        const long long requestedAt = monotonicMicroseconds();
        m_client.call(call, QDBus::NoBlock);
        return requestedAt;
    }

    /// Clicks the tray item through its host's bus interface, which closes the card while it is open.
    bool closeCard()
    {
        QDBusInterface item(itemService(), QStringLiteral("/StatusNotifierItem"),
                            QStringLiteral("org.kde.StatusNotifierItem"), m_client);
        item.call(QDBus::NoBlock, QStringLiteral("Activate"), 0, 0);
        return waitUntil([&] { return !isCardVisible(); }, frameMs);
    }

    bool isCardVisible()
    {
        QDBusInterface control(controlService, controlPath, controlService, m_client);
        return control.property("PanelVisible").toBool();
    }

private:
    QString itemService()
    {
        QDBusInterface watcher(watcherService, QStringLiteral("/StatusNotifierWatcher"), watcherService, m_client);
        const QStringList items = watcher.property("RegisteredStatusNotifierItems").toStringList();
        return items.isEmpty() ? QString() : items.first().section(QLatin1Char('/'), 0, 0);
    }

    XvfbDisplay m_display;
    PrivateSessionBus m_bus;
    QDBusConnection m_client{QString()};
    QTemporaryDir m_hostHome;
    QTemporaryDir m_appHome;
    DesktopProcess m_panel;
    QString m_errorString;
};

struct StateFigures
{
    const char* name;
    MemoryFootprint memory;
    Activity activity;
};

double mebibytes(long kibibytes)
{
    return static_cast<double>(kibibytes) / 1024;
}

// Lets the event loop run for `seconds`, sampling the application's threads every second.
Activity watch(pid_t pid, int seconds)
{
    ActivityMeter meter(pid);
    meter.start();
    for (int second = 0; second < seconds; ++second) {
        waitUntil([] { return false; }, 1000);
        meter.sample();
    }
    return meter.finish();
}

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void pause(int milliseconds)
{
    waitUntil([] { return false; }, milliseconds);
}

void printMappings(pid_t pid, const char* state, int count)
{
    if (count <= 0)
        return;
    std::printf("\n%s: the mappings with the most private memory (MiB)\n%8s %8s %8s  %s\n", state, "RSS", "dirty",
                "clean", "mapping");
    const std::vector<MappingFootprint> mappings = readMappingFootprints(pid);
    for (std::size_t index = 0; index < mappings.size() && index < static_cast<std::size_t>(count); ++index) {
        const MappingFootprint& mapping = mappings[index];
        std::printf("%8.2f %8.2f %8.2f  %s\n", mebibytes(mapping.rss), mebibytes(mapping.privateDirty),
                    mebibytes(mapping.privateClean), mapping.name.c_str());
    }
}

std::optional<StateFigures> measureState(const char* name, pid_t pid, int seconds, int mappings)
{
    std::fprintf(stderr, "watching: %s for %d s\n", name, seconds);
    const Activity activity = watch(pid, seconds);
    const auto memory = readMemoryFootprint(pid);
    if (!memory)
        return std::nullopt;
    printMappings(pid, name, mappings);
    return StateFigures{name, *memory, activity};
}

void printStates(const std::vector<StateFigures>& states)
{
    std::printf("\n%-28s %7s %7s %8s %7s %7s %8s %11s %6s %7s\n", "state (MiB)", "RSS", "PSS", "private", "dirty",
                "clean", "threads", "wake-ups/s", "CPU", "over");
    for (const StateFigures& state : states) {
        const MemoryFootprint& memory = state.memory;
        std::printf("%-28s %7.1f %7.1f %8.1f %7.1f %7.1f %8d %11.2f %5.2f%% %5.0f s\n", state.name,
                    mebibytes(memory.rss), mebibytes(memory.pss), mebibytes(memory.privateTotal()),
                    mebibytes(memory.privateDirty), mebibytes(memory.privateClean), memory.threads,
                    state.activity.wakeUpsPerSecond, 100 * state.activity.cpuShare, state.activity.seconds);
    }
    std::printf("private = dirty + clean; clean private pages are library pages no other process maps right now.\n");
}

struct OpenTiming
{
    const char* name;
    double fromRequestMs = 0;
    double inAppMs = 0;
};

std::optional<OpenTiming> timeOpening(PrivateDesktop& desktop, TrayApp& app, const char* name)
{
    const long long requestedAt = desktop.requestCard();
    const auto frame = app.waitForFirstFrame();
    if (!frame)
        return std::nullopt;
    return OpenTiming{name, static_cast<double>(frame->monotonicMicroseconds - requestedAt) / 1000, frame->inAppMs};
}

void printTimings(const std::vector<OpenTiming>& timings)
{
    std::printf("\n%-34s %16s %10s\n", "activation to the card's first frame", "from the call", "in the app");
    for (const OpenTiming& timing : timings)
        std::printf("%-34s %13.1f ms %7.1f ms\n", timing.name, timing.fromRequestMs, timing.inAppMs);
}

int fail(const char* what, const TrayApp& app)
{
    std::fprintf(stderr, "gaugewell-footprint-bench: %s\n%s", what, app.output().constData());
    return 1;
}

} // namespace

int main(int argc, char* argv[])
{
    const auto options = parseOptions(argc, argv);
    if (!options) {
        std::fputs(usageText, stderr);
        return 2;
    }
    // Figures and progress interleave in order when both go to a pipe.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QCoreApplication application(argc, argv);
    for (const char* program : {"Xvfb", "dbus-daemon", "lxqt-panel"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty()) {
            std::fprintf(stderr, "gaugewell-footprint-bench: %s is not installed (tools/packages.sh)\n", program);
            return 1;
        }
    }
    PrivateDesktop desktop;
    if (!desktop.start(options->logs)) {
        std::fprintf(stderr, "gaugewell-footprint-bench: %s\n", qPrintable(desktop.errorString()));
        return 1;
    }
    TrayApp app;
    if (!app.start(desktop.appEnvironment()) || !desktop.waitForItem())
        return fail("the tray application did not start", app);
    const pid_t pid = app.pid();
    const auto launchedAt = std::chrono::steady_clock::now();
    std::printf("gaugewell (pid %d) on lxqt-panel under Xvfb, %s; each state watched for %d s\n", pid,
                options->logs.isEmpty() ? "empty logs" : qPrintable(QStringLiteral("logs in ") + options->logs),
                options->seconds);
    if (!app.waitForRest())
        return fail("the application did not settle after launch", app);
    std::printf("at rest %.1f s after launch\n", secondsSince(launchedAt));
    pause(2000);

    std::vector<StateFigures> states;
    std::vector<OpenTiming> timings;
    const auto record = [&](const char* name) {
        const auto state = measureState(name, pid, options->seconds, options->mappings);
        if (state)
            states.push_back(*state);
        return state.has_value();
    };

    if (!record("never opened"))
        return fail("cannot read the process", app);
    const auto cold = timeOpening(desktop, app, "first opening (cold)");
    if (!cold)
        return fail("the card drew no frame", app);
    timings.push_back(*cold);
    if (!record("card open"))
        return fail("cannot read the process", app);

    std::vector<OpenTiming> warm;
    for (int opening = 0; opening < options->warmOpens; ++opening) {
        if (!desktop.closeCard())
            return fail("the card did not close", app);
        pause(1000);
        const auto timing = timeOpening(desktop, app, "later opening (warm)");
        if (!timing)
            return fail("the card drew no frame", app);
        warm.push_back(*timing);
    }
    if (!warm.empty()) {
        std::sort(warm.begin(), warm.end(),
                  [](const OpenTiming& a, const OpenTiming& b) { return a.fromRequestMs < b.fromRequestMs; });
        OpenTiming median = warm[warm.size() / 2];
        median.name = "later openings (warm), median";
        OpenTiming slowest = warm.back();
        slowest.name = "later openings (warm), slowest";
        timings.push_back(median);
        timings.push_back(slowest);
    }

    if (!desktop.closeCard())
        return fail("the card did not close", app);
    const auto closedAt = std::chrono::steady_clock::now();
    // Watched for less than the minute the views stay built after closing.
    const auto justClosed = measureState("just closed", pid, std::min(options->seconds, 30), options->mappings);
    if (!justClosed)
        return fail("cannot read the process", app);
    states.push_back(*justClosed);
    if (!app.waitForRest())
        return fail("the views were not released", app);
    std::printf("views released %.1f s after the card closed\n", secondsSince(closedAt));
    pause(2000);
    if (!record("released, a minute later"))
        return fail("cannot read the process", app);
    // Ticks keep refreshing and redrawing the icon: what was handed back must not creep back in.
    pause(60000);
    if (!record("three minutes after closing"))
        return fail("cannot read the process", app);

    const auto rebuilt = timeOpening(desktop, app, "opening after the release (cold)");
    if (!rebuilt)
        return fail("the card drew no frame", app);
    timings.push_back(*rebuilt);
    desktop.closeCard();

    printStates(states);
    printTimings(timings);
    return app.isRunning() ? 0 : fail("the tray application ended on its own", app);
}
