#pragma once

#include "engine/TreeChanges.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace gaugewell {

/// Reports, on its own thread, that something changed anywhere below one path, and which files when it can tell:
/// a file written to or whose attributes changed is named; names that come or go, a lost event queue, or a
/// directory it could not watch make the report say everything may have changed.
/// Note: plain C++ on Linux inotify; no Qt, so it can be reused anywhere.
class FileWatcher
{
public:
    /// `latency`: how long a batch gathers events after its first one before `onChange` is called.
    explicit FileWatcher(std::chrono::milliseconds latency = std::chrono::seconds(1));
    /// Runs stop(), then drops onChange.
    /// Note: may even run inside onChange; that call still completes, and nothing follows it.
    ~FileWatcher();
    FileWatcher(const FileWatcher&) = delete;
    FileWatcher& operator=(const FileWatcher&) = delete;

    /// Called once per batch of changes, with those changes (files relative to the watched path), on the
    /// watcher's thread. Set before start: start takes a copy.
    void setOnChange(std::function<void(const TreeChanges&)> onChange);

    /// Watches `path` and everything below it, including directories made later. A path that does not exist
    /// yet is waited for; its appearance is reported, and so is its removal, after which it is waited for
    /// again. A second start while watching does nothing. Failures leave the watcher doing what it can,
    /// silently.
    void start(const std::filesystem::path& path);
    /// Ends watching; safe when not watching. Once it returns nothing more is delivered. May be called from
    /// inside onChange.
    void stop();

private:
    struct Session;

    std::chrono::milliseconds m_latency;
    std::mutex m_mutex;
    std::function<void(const TreeChanges&)> m_onChange;
    std::shared_ptr<Session> m_session;
    std::thread m_thread;
};

} // namespace gaugewell
