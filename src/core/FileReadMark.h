#pragma once

#include <cstddef>
#include <cstdint>

namespace gaugewell {

/// What a read of a log file leaves for the next one: which file it was, how it looked when opened, where its
/// last complete line ended, and digests of the bytes that a read resuming there relies on. Logs are appended to,
/// and appending leaves every byte before the end as it was, so a file that is still the same device and inode,
/// no smaller, with both digests the same, is taken for the one read with more after it.
struct FileReadMark
{
    /// The digests cover at most this many bytes each: the first ones and those just before `lineEnd`.
    static constexpr std::size_t digestBytes = 4096;

    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0; ///< when opened; the read went no further
    std::int64_t modifiedNs = 0;
    std::int64_t changedNs = 0;
    /// Just after the last line feed read, where the next read resumes; for a void file, the end of the bytes read.
    std::uint64_t lineEnd = 0;
    std::uint64_t headDigest = 0; ///< of the first min(digestBytes, lineEnd) bytes
    std::uint64_t tailDigest = 0; ///< of the min(digestBytes, lineEnd) bytes before lineEnd
    /// A byte that is not UTF-8 lies before lineEnd: no bytes added after it can make the file count.
    bool isVoid = false;

    bool operator==(const FileReadMark&) const = default;
};

/// A 64-bit digest of `length` bytes: cheap enough to take of every file a refresh reads, and unlikely to match
/// for different bytes, though not made to withstand bytes chosen to collide.
std::uint64_t byteDigest(const char* bytes, std::size_t length);

} // namespace gaugewell
