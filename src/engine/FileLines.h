#pragma once

#include "core/JSONLParser.h"
#include "core/LogReading.h"
#include "core/ReplyPricer.h"
#include "core/UsageCalculator.h"

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace gaugewell {

/// The places texts have been given in one reading's table, by text.
using TextPlaces = std::unordered_map<std::string, std::uint32_t>;

/// The counted lines and the limit messages read from one stretch of one log file, in file order, with the texts
/// the lines name, numbered from 1 in the order first seen (0 is an absent text).
struct FileLines
{
    std::vector<PricedReply> lines;
    std::vector<std::string> texts;
    std::vector<LimitHit> limitHits; ///< whatever their time

    /// Adds the line `entry` stands for when it can count, priced by `pricer`.
    void add(const JSONLEntry& entry, ReplyPricer& pricer);

    /// Empty again, keeping the room it had for the next file.
    void clear();

    /// Adds `later`'s lines and limit messages after these, its texts placed among these.
    void append(const FileLines& later);

    /// Drops the lines stamped before `from`; their texts stay, as they are few and mostly named again, and so do
    /// the limit messages.
    void dropBefore(TimePoint from);

    /// Adds the lines stamped from `from` on, and every limit message, to `reading` as those of its file `file`,
    /// each text placed in the reading's table (new texts at its end, in the order first named); `places` holds
    /// that table's places.
    void appendTo(LogReading& reading, std::uint32_t file, TextPlaces& places, TimePoint from) const;

    /// The same lines naming the same texts, wherever each table has them, and the same limit messages.
    bool isSameAs(const FileLines& other) const;

private:
    std::uint32_t place(std::string_view text);
    std::uint32_t placeIfAny(const std::optional<std::string>& text) { return text ? place(*text) : 0; }
    std::optional<std::string_view> textAt(std::uint32_t place) const;
};

} // namespace gaugewell
