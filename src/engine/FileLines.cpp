/*
 * Gathers one log stretch's priced lines, which name their model and cwd by number in a small text
 * table instead of holding the strings. Numbers count from 1 and mean something only beside their
 * own table, so joining two stretches or filling a reading translates each line's numbers, and
 * comparing goes through the texts themselves.
 */
#include "engine/FileLines.h"

#include <algorithm>

namespace gaugewell {

// Gives the number of `text`, searching from the newest text back and adding it at the end when it
// is new.
std::uint32_t FileLines::place(std::string_view text)
{
    // Lines of one file mostly repeat the text of the line before.
    for (std::size_t index = texts.size(); index-- > 0;) {
        if (texts[index] == text)
            return static_cast<std::uint32_t>(index + 1);
    }
    texts.emplace_back(text);
    return static_cast<std::uint32_t>(texts.size());
}

// The view points into `texts`, so it must not be kept across a call that adds or clears texts.
std::optional<std::string_view> FileLines::textAt(std::uint32_t place) const
{
    if (place == 0 || place > texts.size())
        return std::nullopt;
    return texts[place - 1];
}

void FileLines::add(const JSONLEntry& entry, ReplyPricer& pricer)
{
    auto line = pricer.price(entry);
    if (!line)
        return;
    // Placed only once the line is known to count, so a skipped entry leaves no text behind.
    line->model = placeIfAny(entry.message->model);
    line->cwd = placeIfAny(entry.cwd);
    lines.push_back(*line);
}

void FileLines::clear()
{
    lines.clear();
    texts.clear();
    limitHits.clear();
}

void FileLines::append(const FileLines& later)
{
    // Maps later's numbers to ours; slot 0 keeps absent texts absent. With {a, b} here and {b, c}
    // in `later` it becomes {0, 2, 3}.
    std::vector<std::uint32_t> renumbered{0};
    for (const auto& text : later.texts)
        renumbered.push_back(place(text));
    for (PricedReply line : later.lines) {
        line.model = renumbered[line.model];
        line.cwd = renumbered[line.cwd];
        lines.push_back(line);
    }
    limitHits.insert(limitHits.end(), later.limitHits.begin(), later.limitHits.end());
}

void FileLines::dropBefore(TimePoint from)
{
    // A line stamped exactly `from` stays. As `texts` is untouched, the remaining lines' numbers
    // still hold.
    std::erase_if(lines, [from](const PricedReply& line) { return line.timestamp < from; });
}

void FileLines::appendTo(LogReading& reading, std::uint32_t file, TextPlaces& places, TimePoint from) const
{
    // Placed as the lines name them, model before cwd, so a reading's table comes out the same however its
    // lines were gathered. Most files have no line in a window: they cost nothing here.
    std::vector<std::uint32_t> inReading; // by place here, plus one; 0 while not placed yet
    const auto placed = [&](std::uint32_t local) -> std::uint32_t {
        if (local == 0)
            return 0;
        // Takes memory at the first text placed; later calls change nothing.
        inReading.resize(texts.size() + 1);
        if (inReading[local] != 0)
            return inReading[local] - 1;
        const auto [found, isNew] =
            places.try_emplace(texts[local - 1], static_cast<std::uint32_t>(reading.texts.size()));
        if (isNew)
            reading.texts.push_back(texts[local - 1]);
        // Places in the reading start at 0, so one is added to keep 0 for "not placed yet".
        inReading[local] = found->second + 1;
        return found->second;
    };
    for (PricedReply line : lines) {
        if (line.timestamp < from)
            continue;
        line.file = file;
        line.model = placed(line.model);
        line.cwd = placed(line.cwd);
        reading.lines.push_back(line);
    }
    for (LimitHit hit : limitHits) {
        hit.file = file;
        reading.limitHits.push_back(hit);
    }
}

bool FileLines::isSameAs(const FileLines& other) const
{
    return limitHits == other.limitHits &&
           std::equal(lines.begin(), lines.end(), other.lines.begin(), other.lines.end(),
                      [&](const PricedReply& mine, const PricedReply& theirs) {
                          // Borrowing our numbers lets == compare all other fields; the texts are
                          // then compared by content.
                          PricedReply named = theirs;
                          named.model = mine.model;
                          named.cwd = mine.cwd;
                          return named == mine && textAt(mine.model) == other.textAt(theirs.model) &&
                                 textAt(mine.cwd) == other.textAt(theirs.cwd);
                      });
}

} // namespace gaugewell
