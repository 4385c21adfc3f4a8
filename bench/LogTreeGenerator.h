#pragma once

#include "core/Time.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gaugewell {

class LogTextPool;

/// The shape of a generated log tree; equal options always give byte-identical trees.
struct LogTreeOptions
{
    std::filesystem::path root;            ///< plays the home directory: logs go to root/.claude/projects
    std::uint64_t totalBytes = 1ULL << 30; ///< the files add up to about this much
    int projectCount = 40;
    int fileCount = 2000;
    std::uint64_t seed = 1;
    TimePoint now{};              ///< a few sessions run up to it; the others lie in the 30 days before
    double toolOutputScale = 1.0; ///< below 1, assistant lines hold more of the bytes (0.12: about half)
};

/// What one write produced.
struct LogTreeStats
{
    int files = 0;
    std::uint64_t bytes = 0;
    std::uint64_t lines = 0;
};

/// Writes session logs shaped like those of an AI coding assistant's CLI: user prompts, large tool results,
/// one assistant line per content block repeating the message's usage, summary, system and progress lines,
/// several models, mixed timestamp forms, and a sprinkling of damaged lines and files.
class LogTreeGenerator
{
public:
    explicit LogTreeGenerator(LogTreeOptions options);
    ~LogTreeGenerator();

    /// Writes every file; nullopt when a directory or file cannot be written.
    std::optional<LogTreeStats> write() const;

    int fileCount() const { return static_cast<int>(m_fileBytes.size()); }

    /// Where file `index` goes, and its whole text.
    std::filesystem::path filePath(int index) const;
    std::string fileText(int index) const;

private:
    LogTreeOptions m_options;
    std::vector<std::uint64_t> m_fileBytes;
    std::vector<int> m_fileProjects;
    int m_crlfFile = -1;        ///< CR LF line ends throughout
    int m_invalidUtf8File = -1; ///< one byte that is not UTF-8
    int m_recentFile = -1;      ///< runs up to now whatever the odds
    std::unique_ptr<const LogTextPool> m_pool;
};

/// A count of bytes with an optional K, M or G (powers of 1024): "200M"; nullopt when malformed.
std::optional<std::uint64_t> parseByteSize(std::string_view text);

} // namespace gaugewell
