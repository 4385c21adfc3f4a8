#include "engine/FileWatcher.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <optional>
#include <poll.h>
#include <string_view>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <system_error>
#include <unistd.h>
#include <unordered_map>
#include <utility>
#include <vector>

namespace gaugewell {
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// No IN_ACCESS, IN_OPEN or IN_CLOSE_NOWRITE: the refresh that a report causes reads every log, and must not
// cause the next report.
constexpr std::uint32_t treeMask = IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                   IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;
// While the path is missing only the next missing component, or the watched ancestor going away, matters.
constexpr std::uint32_t waitMask = IN_CREATE | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
constexpr std::uint32_t goneMask = IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT;
// What happens to a file's contents or attributes, its name staying.
constexpr std::uint32_t contentMask = IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB;

// Appearing and vanishing components race with the set-up; give up rather than spin.
constexpr int maxSetupAttempts = 64;

bool isWithin(const fs::path& item, const fs::path& directory)
{
    const std::string& it = item.native();
    const std::string& dir = directory.native();
    return it.starts_with(dir) && (it.size() == dir.size() || it[dir.size()] == '/');
}

bool isDirectory(const fs::path& item)
{
    std::error_code error;
    return fs::is_directory(item, error);
}

bool pathExists(const fs::path& item)
{
    std::error_code error;
    return fs::exists(item, error);
}

// Absolute, without dot components or a trailing slash, so that components compare by name.
fs::path normalized(const fs::path& path)
{
    std::error_code error;
    fs::path result = fs::absolute(path, error).lexically_normal();
    if (error)
        return {};
    if (!result.has_filename() && result != result.root_path())
        result = result.parent_path();
    return result;
}

void closeIfOpen(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

/// The inotify side: one watch per directory below the target, or one on its nearest existing ancestor
/// while the target is missing.
class WatchTree
{
public:
    explicit WatchTree(fs::path target) : m_target(std::move(target)) {}
    ~WatchTree() { closeIfOpen(m_fd); }
    WatchTree(const WatchTree&) = delete;
    WatchTree& operator=(const WatchTree&) = delete;

    /// The inotify descriptor, or -1 when there is nothing to read.
    int fd() const { return m_fd; }

    /// Starts over on a fresh inotify instance, which also drops every queued event of the old one.
    /// True once the target itself is watched.
    bool rebuild()
    {
        closeIfOpen(m_fd);
        m_watches.clear();
        m_rootWd = -1;
        m_anchorWd = -1;
        m_isWatchingTarget = false;
        m_isPartial = false;
        if (m_target.empty())
            return false;
        m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (m_fd < 0)
            return false;
        for (int attempt = 0; attempt < maxSetupAttempts; ++attempt) {
            const bool isSettled = pathExists(m_target) ? watchTarget() : waitForTarget();
            if (isSettled)
                return m_isWatchingTarget;
        }
        return false;
    }

    /// Reads one buffer of events into `changes`; true when something below the target changed or the target
    /// appeared.
    bool readEvents(TreeChanges& changes)
    {
        alignas(inotify_event) char buffer[64 * (sizeof(inotify_event) + NAME_MAX + 1)];
        ssize_t length = -1;
        do {
            length = ::read(m_fd, buffer, sizeof buffer);
        } while (length < 0 && errno == EINTR);
        if (length < 0) {
            // Anything but an empty queue cannot be recovered from; stop reading rather than spin.
            if (errno != EAGAIN)
                closeIfOpen(m_fd);
            return false;
        }
        bool hasChanged = false;
        for (const char* p = buffer; p < buffer + length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(p);
            p += sizeof(inotify_event) + event->len;
            const std::string_view name = event->len > 0 ? std::string_view(event->name) : std::string_view();
            const bool wasWatchingTarget = m_isWatchingTarget;
            switch (handle(*event, name, changes)) {
            case Outcome::Ignored:
                break;
            case Outcome::Changed:
                hasChanged = true;
                break;
            case Outcome::Rebuild:
                // The rest of the buffer belongs to the closed instance. Losing or gaining the target is a
                // change; so is a lost queue, whose events are unknown.
                changes.add(TreeChanges::everything());
                return rebuild() || wasWatchingTarget || hasChanged;
            }
        }
        return hasChanged;
    }

private:
    enum class Outcome { Ignored, Changed, Rebuild };

    Outcome handle(const inotify_event& event, std::string_view name, TreeChanges& changes)
    {
        if (event.mask & IN_Q_OVERFLOW)
            return Outcome::Rebuild;
        if (!m_isWatchingTarget) {
            if (event.wd != m_anchorWd)
                return Outcome::Ignored;
            if ((event.mask & goneMask) || ((event.mask & (IN_CREATE | IN_MOVED_TO)) && name == m_awaitedName))
                return Outcome::Rebuild;
            return Outcome::Ignored;
        }
        const auto found = m_watches.find(event.wd);
        if (found == m_watches.end())
            return Outcome::Ignored; // a watch already removed
        if (event.wd == m_rootWd && (event.mask & goneMask))
            return Outcome::Rebuild;
        if (event.mask & IN_IGNORED) {
            m_watches.erase(found);
            changes.add(TreeChanges::everything());
            return Outcome::Changed;
        }
        if ((event.mask & IN_ISDIR) && !name.empty()) {
            const fs::path child = found->second / name;
            if (event.mask & (IN_CREATE | IN_MOVED_TO))
                watchDirectories({child});
            else if (event.mask & IN_MOVED_FROM)
                unwatchBelow(child);
        }
        // A file written to, or whose attributes changed, is all that changed; any other event may have changed
        // which files there are. A directory not watched hides its changes: every report says everything then.
        const bool isFileContent = !name.empty() && !(event.mask & IN_ISDIR) && (event.mask & contentMask) &&
                                   !(event.mask & ~(contentMask | IN_ISDIR));
        if (isFileContent && !m_isPartial)
            changes.addFile((found->second / name).lexically_relative(m_target));
        else
            changes.add(TreeChanges::everything());
        return Outcome::Changed;
    }

    // False when the target vanished before its watch was added.
    bool watchTarget()
    {
        // The target itself may be a symlink (a relocated home, say); below it links are not followed.
        const int wd = ::inotify_add_watch(m_fd, m_target.c_str(), treeMask);
        if (wd < 0)
            return errno != ENOENT;
        m_rootWd = wd;
        m_isWatchingTarget = true;
        m_watches.emplace(wd, m_target);
        std::vector<fs::path> children;
        appendChildDirectories(m_target, children);
        watchDirectories(std::move(children));
        return true;
    }

    // Watches the nearest existing ancestor for the next missing component. False when that component
    // turned up meanwhile, so the set-up must look again.
    bool waitForTarget()
    {
        fs::path awaited = m_target;
        fs::path anchor = m_target.parent_path();
        while (!isDirectory(anchor)) {
            if (anchor == anchor.parent_path())
                return true; // nothing left to watch
            awaited = anchor;
            anchor = anchor.parent_path();
        }
        const int wd = ::inotify_add_watch(m_fd, anchor.c_str(), waitMask);
        if (wd < 0)
            return errno != ENOENT;
        // The component may have appeared before the watch existed.
        if (awaited == m_target ? pathExists(awaited) : isDirectory(awaited)) {
            ::inotify_rm_watch(m_fd, wd);
            return false;
        }
        m_anchorWd = wd;
        m_awaitedName = awaited.filename().native();
        return true;
    }

    // Each watch is added before its directory is listed, so nothing created in between goes unseen.
    void watchDirectories(std::vector<fs::path> pending)
    {
        while (!pending.empty()) {
            fs::path directory = std::move(pending.back());
            pending.pop_back();
            const int wd = ::inotify_add_watch(m_fd, directory.c_str(), treeMask | IN_ONLYDIR | IN_DONT_FOLLOW);
            // A failed watch (per-user limit, permissions) leaves that part unwatched; a directory gone meanwhile
            // is reported by its parent. A known watch means the directory was listed already, or is reached
            // twice through a bind mount.
            if (wd < 0 && errno != ENOENT && errno != ENOTDIR)
                m_isPartial = true;
            if (wd < 0 || !m_watches.try_emplace(wd, directory).second)
                continue;
            appendChildDirectories(directory, pending);
        }
    }

    // A directory moved away keeps its watches; drop them, since it is no longer below the target.
    void unwatchBelow(const fs::path& directory)
    {
        std::erase_if(m_watches, [&](const auto& watch) {
            if (watch.first == m_rootWd || !isWithin(watch.second, directory))
                return false;
            ::inotify_rm_watch(m_fd, watch.first);
            return true;
        });
    }

    static void appendChildDirectories(const fs::path& directory, std::vector<fs::path>& to)
    {
        std::error_code error;
        fs::directory_iterator it(directory, error);
        for (; !error && it != fs::directory_iterator(); it.increment(error)) {
            std::error_code statusError;
            if (it->symlink_status(statusError).type() == fs::file_type::directory)
                to.push_back(it->path());
        }
    }

    fs::path m_target;
    int m_fd = -1;
    std::unordered_map<int, fs::path> m_watches;
    int m_rootWd = -1;
    int m_anchorWd = -1;
    std::string m_awaitedName;
    bool m_isWatchingTarget = false;
    bool m_isPartial = false; // some directory below the target could not be watched
};

} // namespace

/// One watching run: from a start to the stop that ends it. Shared with its thread, which may outlive the
/// watcher when the watcher is destroyed from inside onChange.
struct FileWatcher::Session
{
    Session(const fs::path& target, std::chrono::milliseconds latencyMs,
            std::function<void(const TreeChanges&)> callback)
        : m_tree(normalized(target)), m_latency(latencyMs), m_onChange(std::move(callback))
    {
    }
    ~Session() { closeIfOpen(m_wakeFd); }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Watches are in place before start returns, so that every later change counts.
    bool open()
    {
        m_wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (m_wakeFd < 0)
            return false;
        m_tree.rebuild();
        return m_tree.fd() >= 0;
    }

    void requestStop()
    {
        m_isStopping = true;
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(m_wakeFd, &one, sizeof one);
    }

    void run()
    {
        std::optional<Clock::time_point> deadline;
        TreeChanges changes;
        while (!m_isStopping) {
            pollfd fds[2] = {{m_wakeFd, POLLIN, 0}, {m_tree.fd(), POLLIN, 0}};
            int timeoutMs = -1;
            if (deadline) {
                const auto remaining = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
                timeoutMs = static_cast<int>(std::clamp<std::int64_t>(remaining.count(), 0, INT_MAX));
            }
            const int ready = ::poll(fds, m_tree.fd() >= 0 ? 2 : 1, timeoutMs);
            if (ready < 0 && errno != EINTR)
                return;
            if (fds[0].revents != 0)
                return;
            if (ready > 0 && fds[1].revents != 0 && m_tree.readEvents(changes) && !deadline)
                deadline = Clock::now() + m_latency;
            if (deadline && Clock::now() >= *deadline) {
                deadline.reset();
                const TreeChanges batch = std::exchange(changes, {});
                if (!m_isStopping && m_onChange)
                    m_onChange(batch);
            }
        }
    }

    WatchTree m_tree;
    std::chrono::milliseconds m_latency;
    std::function<void(const TreeChanges&)> m_onChange;
    int m_wakeFd = -1;
    std::atomic<bool> m_isStopping = false;
};

FileWatcher::FileWatcher(std::chrono::milliseconds latency) : m_latency(latency) {}

FileWatcher::~FileWatcher()
{
    stop();
    // Still joinable only when destroyed from inside onChange: that thread ends on its own once it returns.
    if (m_thread.joinable())
        m_thread.detach();
    m_onChange = nullptr;
}

void FileWatcher::setOnChange(std::function<void(const TreeChanges&)> onChange)
{
    std::lock_guard lock(m_mutex);
    m_onChange = std::move(onChange);
}

void FileWatcher::start(const fs::path& path)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_session)
            return;
    }
    stop(); // joins a thread left behind by a stop() inside onChange
    std::lock_guard lock(m_mutex);
    if (m_session)
        return;
    if (m_thread.joinable())
        m_thread.detach(); // restarted from inside onChange: that is this very thread, about to end
    auto session = std::make_shared<Session>(path, m_latency, m_onChange);
    if (!session->open())
        return;
    try {
        m_thread = std::thread([session] { session->run(); });
    } catch (const std::system_error&) {
        return;
    }
    m_session = std::move(session);
}

void FileWatcher::stop()
{
    std::shared_ptr<Session> session;
    std::thread thread;
    {
        std::lock_guard lock(m_mutex);
        session = std::move(m_session);
        // A thread cannot join itself: from inside onChange the thread is left to end after the call, and
        // is joined by the next start, stop or the destructor.
        if (m_thread.get_id() != std::this_thread::get_id())
            thread = std::move(m_thread);
    }
    if (session)
        session->requestStop();
    // Outside the lock, so that an onChange still running may call stop or start.
    if (thread.joinable())
        thread.join();
}

} // namespace gaugewell
