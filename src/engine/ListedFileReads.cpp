#include "engine/ListedFileReads.h"

#include <algorithm>
#include <atomic>
#include <optional>
#include <sched.h>
#include <system_error>
#include <thread>
#include <vector>

namespace gaugewell {
namespace {

// How many threads a scan may keep busy: the cores this process may run on, at most a few, as reading from the
// page cache stops gaining from more.
std::size_t scanThreads()
{
    constexpr int most = 4;
    cpu_set_t cores;
    if (::sched_getaffinity(0, sizeof cores, &cores) != 0)
        return 1;
    return static_cast<std::size_t>(std::clamp(CPU_COUNT(&cores), 1, most));
}

// Runs `work` on the calling thread and on up to `extra` more, and returns once all are done. Fewer threads run
// when the system has none to give.
void runOnThreads(std::size_t extra, const std::function<void()>& work)
{
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < extra; ++i) {
        try {
            threads.emplace_back(work);
        } catch (const std::system_error&) {
            break;
        }
    }
    work();
    for (auto& thread : threads)
        thread.join();
}

} // namespace

void readListedFiles(const LogListing& listing, const OpenDirectory& logs, std::span<const std::size_t> places,
                     const ListedFileRead& read)
{
    std::atomic<std::size_t> next = 0;
    const std::size_t threads = std::min(scanThreads(), std::max<std::size_t>(places.size(), 1));
    runOnThreads(threads - 1, [&] {
        ListedFileScratch scratch;
        std::optional<OpenDirectory> project;
        std::size_t projectStart = 0;
        for (std::size_t index; (index = next++) < places.size();) {
            const auto& file = listing.files()[places[index]];
            if (!project || projectStart != file.project) {
                project.emplace(logs.fd(), listing.projectOf(file));
                projectStart = file.project;
            }
            read(index, project->isOpen() ? project->fd() : -1, listing.nameOf(file), scratch);
        }
    });
}

} // namespace gaugewell
