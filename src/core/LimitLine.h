#pragma once

#include "core/LimitHit.h"
#include "core/Time.h"

#include <cstdint>
#include <optional>
#include <string>

namespace gaugewell {

/// The keys that tell whether a line is one of the service's limit messages, as their last occurrences leave them.
/// Each is read loosely: a value of another type leaves it absent and never refuses the line.
struct LimitLine
{
    /// A limit's structured record.
    struct Record
    {
        std::optional<std::string> status;
        std::optional<std::int64_t> resetsAt; ///< when a JSON integer that fits 64 bits
        std::optional<std::string> rateLimitType;

        bool operator==(const Record&) const = default;
    };

    bool isApiErrorMessage = false; ///< "isApiErrorMessage" is true
    std::optional<std::string> error;
    std::optional<std::string> apiError;
    std::optional<TimePoint> timestamp;  ///< when it is text that parses as a reply's timestamp does
    std::optional<std::string> text;     ///< "message"."content" when text, else the "text" of its first element
    std::optional<Record> quotaLimits;   ///< when an object
    std::optional<Record> rateLimitInfo; ///< "apiErrorParams"."rate_limit_info", when both are objects

    bool operator==(const LimitLine&) const = default;

    /// The hit the line stands for when it is a limit message: "isApiErrorMessage" true, "error" "rate_limit" or
    /// "apiError" "usage_limit_reached", a timestamp, and a text that starts with "You've hit your" or holds "limit
    /// reached" in any letter case, or a structured record (quotaLimits when an object, else rateLimitInfo) whose
    /// status is "rejected". Its kind comes from the record's rateLimitType when that is text, else from the text;
    /// its reset from the record's resetsAt, else from the text ("…|1783720800", or resetInstantInText). Nullopt for
    /// any other line. Zones the text names are read from the system's zone files.
    std::optional<LimitHit> hit() const;
};

} // namespace gaugewell
