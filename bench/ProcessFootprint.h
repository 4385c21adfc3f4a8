#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace gaugewell::bench {

/// A process's memory at one instant, from /proc/<pid>/smaps_rollup and status, in KiB.
struct MemoryFootprint
{
    long rss = 0;
    long pss = 0;
    /// File pages no other process maps at this instant: they turn shared as soon as another program maps the same
    /// library.
    long privateClean = 0;
    /// Memory only this process holds whatever else runs: its heap, stacks and the library pages it changed.
    long privateDirty = 0;
    int threads = 0;

    long privateTotal() const { return privateClean + privateDirty; }
};

std::optional<MemoryFootprint> readMemoryFootprint(pid_t pid);

/// One mapped file (or [heap], [anon], [stack]) of a process, its pages summed over every mapping of it, in KiB.
struct MappingFootprint
{
    std::string name;
    long rss = 0;
    long privateClean = 0;
    long privateDirty = 0;
};

/// Every mapping of the process, largest private memory first.
std::vector<MappingFootprint> readMappingFootprints(pid_t pid);

/// What a process did over a span of time: how often its threads went to sleep and woke (their voluntary and
/// involuntary context switches) and the CPU time it used.
struct Activity
{
    double seconds = 0;
    double wakeUpsPerSecond = 0;
    /// CPU time over the span as a share of one core, 0…1 per core.
    double cpuShare = 0;
};

/// Counts a process's context switches thread by thread (/proc/<pid>/task/*/status) and its CPU time
/// (/proc/<pid>/stat, which keeps the time of threads that ended). A thread that ends between two samples keeps the
/// count of its last sample, so sample often (every second) for a short-lived thread to count.
class ActivityMeter
{
public:
    explicit ActivityMeter(pid_t pid);

    /// Starts a span from now.
    void start();
    /// Reads every thread's counts.
    void sample();
    /// The span since start(), sampled once more now.
    Activity finish();

private:
    struct ThreadCounts
    {
        long first = 0;
        long last = 0;
    };

    pid_t m_pid;
    std::chrono::steady_clock::time_point m_startedAt;
    long m_startTicks = 0;
    std::map<long, ThreadCounts> m_threads;
};

} // namespace gaugewell::bench
