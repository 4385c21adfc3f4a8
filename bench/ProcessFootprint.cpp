/*
 * Measures another process through Linux's /proc: memory as a whole or per mapping, and activity
 * over a span of time. Memory figures stay in the kB the kernel prints. `ActivityMeter` needs
 * `start`, then `sample` at intervals, then `finish`; it compares context switch counts per thread
 * and CPU ticks for the whole process. Most readers treat a file they cannot open as zero or
 * empty, since threads may end at any time; only `readMemoryFootprint` reports it.
 */
#include "ProcessFootprint.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace gaugewell::bench {
namespace {

std::string procPath(pid_t pid, const std::string& leaf)
{
    return "/proc/" + std::to_string(pid) + "/" + leaf;
}

// "Rss:    1234 kB" → 1234 when the line starts with `key`.
std::optional<long> fieldValue(const std::string& line, std::string_view key)
{
    // Matches at the start of the line only, so keys carry their colon: "Pss:" must not match
    // "Pss_Anon:". The unit after the number is ignored.
    if (line.compare(0, key.size(), key) != 0)
        return std::nullopt;
    std::istringstream rest(line.substr(key.size()));
    long value = 0;
    if (!(rest >> value))
        return std::nullopt;
    return value;
}

// Adds both kinds of context switch. A thread that ended before its file was opened yields 0,
// which `sample` tolerates by keeping the highest count seen.
long switchesOf(const std::filesystem::path& statusFile)
{
    std::ifstream status(statusFile);
    long switches = 0;
    for (std::string line; std::getline(status, line);) {
        for (const std::string_view key : {"voluntary_ctxt_switches:", "nonvoluntary_ctxt_switches:"}) {
            if (const auto value = fieldValue(line, key))
                switches += *value;
        }
    }
    return switches;
}

// User and system time of every thread the process had, clock ticks.
long cpuTicksOf(pid_t pid)
{
    // The process-wide stat file still includes the time of threads that have ended, so CPU needs
    // no per-thread bookkeeping as switches do.
    std::ifstream stat(procPath(pid, "stat"));
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The command name may hold spaces and parentheses: fields are counted from the last ')'.
    const auto nameEnd = text.rfind(')');
    if (nameEnd == std::string::npos)
        return 0;
    // Skips the ')' and the space after it, so the first field read is the state.
    std::istringstream fields(text.substr(nameEnd + 2));
    std::string field;
    long utime = 0;
    long stime = 0;
    // After the name: state is field 3, utime field 14 and stime field 15.
    for (int index = 3; index <= 15 && fields >> field; ++index) {
        if (index == 14)
            utime = std::stol(field);
        else if (index == 15)
            stime = std::stol(field);
    }
    return utime + stime;
}

// Tells a mapping's header from the "Rss: 12 kB" lines below it, which have no dash before their
// first space.
bool isMappingHeader(const std::string& line)
{
    // "7f2c…-7f2c… r-xp 00000000 08:01 1234   /usr/lib/…": an address range, then the permissions.
    const auto dash = line.find('-');
    const auto space = line.find(' ');
    return dash != std::string::npos && space != std::string::npos && dash < space &&
           std::all_of(line.begin(), line.begin() + static_cast<long>(dash), [](char c) { return std::isxdigit(c); });
}

// Skips range, permissions, offset, device and inode, then takes the rest of the line so that a
// path with spaces stays whole. Mappings without a name share "[anon]".
std::string mappingName(const std::string& header)
{
    std::istringstream fields(header);
    std::string field;
    for (int index = 0; index < 5; ++index)
        fields >> field;
    std::string name;
    std::getline(fields >> std::ws, name);
    return name.empty() ? "[anon]" : name;
}

} // namespace

std::optional<MemoryFootprint> readMemoryFootprint(pid_t pid)
{
    std::ifstream rollup(procPath(pid, "smaps_rollup"));
    // Fails when the process is gone or may not be inspected.
    if (!rollup)
        return std::nullopt;
    MemoryFootprint footprint;
    for (std::string line; std::getline(rollup, line);) {
        if (const auto value = fieldValue(line, "Rss:"))
            footprint.rss = *value;
        else if (const auto pss = fieldValue(line, "Pss:"))
            footprint.pss = *pss;
        else if (const auto clean = fieldValue(line, "Private_Clean:"))
            footprint.privateClean = *clean;
        else if (const auto dirty = fieldValue(line, "Private_Dirty:"))
            footprint.privateDirty = *dirty;
    }
    std::ifstream status(procPath(pid, "status"));
    for (std::string line; std::getline(status, line);) {
        if (const auto threads = fieldValue(line, "Threads:"))
            footprint.threads = static_cast<int>(*threads);
    }
    return footprint;
}

// Adds up mappings of the same name, since a library is usually mapped in several pieces: 3000 kB
// of code and 200 kB of data become one entry of 3200. Sorted by private memory, largest first, so
// a caller can take the first few; empty when smaps cannot be read.
std::vector<MappingFootprint> readMappingFootprints(pid_t pid)
{
    std::map<std::string, MappingFootprint> byName;
    std::ifstream smaps(procPath(pid, "smaps"));
    MappingFootprint* current = nullptr;
    for (std::string line; std::getline(smaps, line);) {
        if (isMappingHeader(line)) {
            const std::string name = mappingName(line);
            // The pointer stays valid while further names are inserted, because `std::map` does
            // not move its elements.
            current = &byName[name];
            current->name = name;
        } else if (!current) {
            continue;
        } else if (const auto rss = fieldValue(line, "Rss:")) {
            current->rss += *rss;
        } else if (const auto clean = fieldValue(line, "Private_Clean:")) {
            current->privateClean += *clean;
        } else if (const auto dirty = fieldValue(line, "Private_Dirty:")) {
            current->privateDirty += *dirty;
        }
    }
    std::vector<MappingFootprint> mappings;
    for (auto& [name, mapping] : byName)
        mappings.push_back(std::move(mapping));
    std::sort(mappings.begin(), mappings.end(), [](const MappingFootprint& a, const MappingFootprint& b) {
        return a.privateClean + a.privateDirty > b.privateClean + b.privateDirty;
    });
    return mappings;
}

ActivityMeter::ActivityMeter(pid_t pid) : m_pid(pid) {}

void ActivityMeter::start()
{
    // Must precede `sample`, which takes an empty map to mean that this is the first sample.
    m_threads.clear();
    m_startedAt = std::chrono::steady_clock::now();
    m_startTicks = cpuTicksOf(m_pid);
    sample();
}

// Call it often: a thread that starts and ends between two samples is not counted.
void ActivityMeter::sample()
{
    const bool isFirstSample = m_threads.empty();
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator(procPath(m_pid, "task"), error)) {
        const long tid = std::stol(task.path().filename().string());
        const long switches = switchesOf(task.path() / "status");
        // Keeps the entry of a known thread, so `first` is set once. A thread at 500 switches at
        // the start and 530 later adds 30; one that first appears later with 12 adds all 12.
        const auto [entry, isNew] = m_threads.try_emplace(tid);
        // A thread born during the span switched only within it.
        if (isNew)
            entry->second.first = isFirstSample ? switches : 0;
        entry->second.last = std::max(entry->second.last, switches);
    }
}

Activity ActivityMeter::finish()
{
    sample();
    Activity activity;
    activity.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_startedAt).count();
    long switches = 0;
    // Threads that have ended are still in the map and count up to their last sample.
    for (const auto& [tid, counts] : m_threads)
        switches += counts.last - counts.first;
    if (activity.seconds > 0) {
        activity.wakeUpsPerSecond = static_cast<double>(switches) / activity.seconds;
        // Ticks become seconds through the system's tick rate: 30 ticks at 100 per second over 60
        // s give 0.3 s, a share of 0.005. The share is of one core, so several busy threads can
        // exceed 1.
        const double cpuSeconds =
            static_cast<double>(cpuTicksOf(m_pid) - m_startTicks) / static_cast<double>(::sysconf(_SC_CLK_TCK));
        activity.cpuShare = cpuSeconds / activity.seconds;
    }
    return activity;
}

} // namespace gaugewell::bench
