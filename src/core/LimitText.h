#pragma once

#include "core/UsageLimits.h"

#include <span>
#include <string>
#include <string_view>

namespace gaugewell {

/// "5-hour", "weekly" or "other": a kind in a sentence.
std::string_view limitKindLabel(LimitKind kind);

/// The card's and tooltip's line while blocked, in local time: "Limit reached · resets at 18:00", for the weekly
/// limit "Weekly limit reached · resets Nov 3, 20:00".
std::string limitBlockText(const LimitBlock& block);

/// The notification's sentence: "The 5-hour limit is reached: it resets at 18:00", "The weekly limit is reached: it
/// resets Nov 3, 20:00".
std::string limitNotificationText(const LimitBlock& block);

/// What the 5-hour hits say of the cap: "The 5-hour limit stopped you at $11.80–$12.40 of usage (3 times since
/// Nov 20)", "… at $12.40 of usage (once, on Nov 20)"; empty without a hit. `hits` oldest first.
std::string capSuggestionText(std::span<const LimitHitUsage> hits);

} // namespace gaugewell
