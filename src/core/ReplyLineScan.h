#pragma once

#include <cstddef>
#include <functional>
#include <vector>

namespace gaugewell {

/// Called with a line (without its line feed) and the first token in it.
using ReplyLineVisitor = std::function<void(const char* line, std::size_t length, const char* token)>;

/// Hands `visit` each line of [text, end) that holds a text a line needs before it can count as a reply: the
/// literal `assistant`, or an escape `\u006?`/`\u007?` (the only escapes that can stand for a letter of it). A
/// line holding neither can never have the role "assistant". Lines end at line feeds; the last needs none.
/// Returns whether every byte of the range is valid UTF-8, which is checked in the same pass where the processor
/// allows, so each byte is loaded once; lines may have been handed on before a bad byte was seen.
/// Note: reads nothing outside [text, end); `text` must not fall inside a UTF-8 sequence.
bool scanReplyLines(const char* text, const char* end, const ReplyLineVisitor& visit);

using ReplyLineScanner = bool (*)(const char* text, const char* end, const ReplyLineVisitor& visit);

/// Every way of scanning that this processor can run, the one scanReplyLines uses first, so that tests cover each.
std::vector<ReplyLineScanner> availableReplyLineScanners();

} // namespace gaugewell
