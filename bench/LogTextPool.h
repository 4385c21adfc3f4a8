#pragma once

#include "SeededRandom.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace gaugewell {

/// One long run of escaped JSON string content (code, paths, quotes, backslashes, colour codes, two- to
/// four-byte UTF-8, escaped surrogate pairs) to cut text from. Slices start and end only between tokens,
/// so each is valid JSON string content and valid UTF-8.
class LogTextPool
{
public:
    explicit LogTextPool(std::uint64_t seed);

    /// About `length` bytes from a random place.
    std::string_view slice(SeededRandom& random, std::size_t length) const;

private:
    std::string m_text;
    std::vector<std::uint32_t> m_cuts;
};

} // namespace gaugewell
