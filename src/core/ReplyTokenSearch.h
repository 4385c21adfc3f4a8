#pragma once

namespace gaugewell {

/// The first place in [from, end) where a text starts that a line needs before it can count as a reply: the
/// literal `assistant`, or an escape `\u006?`/`\u007?` (the only escapes that can stand for a letter of it);
/// `end` when there is none. A line holding neither can never have the role "assistant".
/// Note: reads nothing outside [from, end).
const char* findReplyToken(const char* from, const char* end);

} // namespace gaugewell
