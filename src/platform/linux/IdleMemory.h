#pragma once

namespace gaugewell {

/// Memory a long-running process stops using after a burst of work (a window built, shown and dropped), handed back
/// to the system instead of being held until it runs short.
class IdleMemory
{
public:
    IdleMemory() = delete;

    /// Returns the heap's free pages, and lets the kernel reclaim the pages of mapped files (code, read-only data,
    /// fonts) that only this process holds; whatever is used again is read back on its next use. What the process
    /// wrote, in its heap or in a copy of a file's page, stays as it is.
    static void handBack();
};

} // namespace gaugewell
