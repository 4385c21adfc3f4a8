#include "cli/UsageWatch.h"

#include "cli/StatusReport.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdio>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace gaugewell {

UsageWatch::UsageWatch(ReportFormat format, double costCapUSD, QObject* parent)
    : QObject(parent), m_format(format), m_costCapUSD(costCapUSD)
{
    m_engine.setDefaultCostCapUSD(costCapUSD);
    // The JSON object carries the suggested cap, as status's does.
    m_engine.setLimitSuggestionWanted(format == ReportFormat::json);
    connect(&m_engine, &UsageEngine::usageChanged, this, &UsageWatch::printIfChanged);
    connect(&m_engine, &UsageEngine::pricesFileChanged, this, &UsageWatch::notePricesFile);
}

UsageWatch::~UsageWatch()
{
    m_engine.stop();
    if (m_wakeFd >= 0) {
        const std::uint64_t one = 1;
        // GCC still warns of a (void) result under _FORTIFY_SOURCE, which Debian's package build sets.
        [[maybe_unused]] const ssize_t written = ::write(m_wakeFd, &one, sizeof one);
    }
    if (m_outputWatcher.joinable())
        m_outputWatcher.join();
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
    if (m_signalFd >= 0)
        ::close(m_signalFd);
}

void UsageWatch::start()
{
    watchSignals();
    watchStandardOutput();
    m_engine.start();
}

void UsageWatch::printIfChanged()
{
    std::string line = formatStatusReport(m_engine.usage(), m_engine.forecast(), m_engine.breakdown(), m_costCapUSD,
                                          m_format, m_engine.limits());
    if (line == m_lastLine)
        return;
    m_lastLine = std::move(line);
    // Status bars read line by line: flush each one, and stop once nobody reads any more.
    if (std::fprintf(stdout, "%s\n", m_lastLine.c_str()) < 0 || std::fflush(stdout) != 0)
        QCoreApplication::quit();
}

// Each fault of the prices file is told once, however often the file is read.
void UsageWatch::notePricesFile()
{
    std::string note = PricesFileSource::rejectionNote(m_engine.pricesFile(), m_engine.pricesFilePath());
    if (!note.empty() && note != m_lastPricesNote)
        std::fprintf(stderr, "%s\n", note.c_str());
    m_lastPricesNote = std::move(note);
}

namespace {

sigset_t terminationSignals()
{
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    return signals;
}

} // namespace

void UsageWatch::blockTerminationSignals()
{
    const sigset_t signals = terminationSignals();
    ::pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

// SIGINT and SIGTERM arrive through a signalfd on the event loop, so quitting runs the normal shutdown.
void UsageWatch::watchSignals()
{
    const sigset_t signals = terminationSignals();
    m_signalFd = ::signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK);
    if (m_signalFd < 0)
        return;
    m_signalNotifier = new QSocketNotifier(m_signalFd, QSocketNotifier::Read, this);
    connect(m_signalNotifier, &QSocketNotifier::activated, this, [] { QCoreApplication::quit(); });
}

// A reader that goes away (the bar reloads or exits) should end the watch at once, not at the next change.
void UsageWatch::watchStandardOutput()
{
    std::signal(SIGPIPE, SIG_IGN);
    m_wakeFd = ::eventfd(0, EFD_CLOEXEC);
    if (m_wakeFd < 0)
        return;
    m_outputWatcher = std::thread([this, wakeFd = m_wakeFd] {
        pollfd watched[2] = {{STDOUT_FILENO, 0, 0}, {wakeFd, POLLIN, 0}};
        while (::poll(watched, 2, -1) < 0) {
            if (errno != EINTR)
                return;
        }
        if (watched[0].revents & (POLLERR | POLLHUP))
            QMetaObject::invokeMethod(
                this, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
    });
}

} // namespace gaugewell
