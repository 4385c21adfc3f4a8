#pragma once

namespace gaugewell {

/// Where a search for a reply's token stopped, and whether the bytes it went over are UTF-8.
struct ReplyTokenScan
{
    /// The first token in the searched range, or its end when there is none.
    const char* token = nullptr;
    /// False when a byte of the range is not valid UTF-8 (seen on its own); true when [start, token) is valid.
    /// Bytes after the token may be checked too, but only a token at the range's end vouches for them.
    bool isUtf8 = true;
};

/// The first place in [from, end) where a text starts that a line needs before it can count as a reply: the
/// literal `assistant`, or an escape `\u006?`/`\u007?` (the only escapes that can stand for a letter of it).
/// A line holding neither can never have the role "assistant". The UTF-8 check rides along in the same pass
/// where the processor allows, so each byte is loaded once.
/// Note: reads nothing outside [from, end); `from` must not fall inside a UTF-8 sequence.
ReplyTokenScan scanForReplyToken(const char* from, const char* end);

} // namespace gaugewell
