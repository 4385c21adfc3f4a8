#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace gaugewell {

/// Called with a line (without its line feed), the first text in it that a reply needs (null when it has none) and
/// whether it may hold the key "isApiErrorMessage" of a limit message.
using ReplyLineVisitor =
    std::function<void(const char* line, std::size_t length, const char* replyToken, bool mayHoldLimitFlag)>;

/// Hands `visit` each line of [text, end) that holds a text a line needs before it can count as a reply or as a
/// limit message, with what it holds:
/// - for a reply, the literal `assistant`, or an escape `\u006?`/`\u007?` (the only escapes that can stand for a
///   letter of it): a line holding neither can never have the role "assistant";
/// - for a limit message, the literal `ApiErrorMessage`, or an escape `\u004?` to `\u007?` (those of the letters):
///   a line holding neither can never hold the key "isApiErrorMessage".
/// Lines end at line feeds; the last needs none. Returns whether every byte of the range is valid UTF-8, which is
/// checked in the same pass where the processor allows, so each byte is loaded once; lines may have been handed on
/// before a bad byte was seen. Uses the scanner of replyLineScanner().
/// Note: reads nothing outside [text, end); `text` must not fall inside a UTF-8 sequence.
bool scanReplyLines(const char* text, const char* end, const ReplyLineVisitor& visit);

using ReplyLineScanner = bool (*)(const char* text, const char* end, const ReplyLineVisitor& visit);

/// A way of scanning, by the name GAUGEWELL_FORCE_SCANNER knows it by. All give the same lines and verdict.
struct ReplyLineScanMethod
{
    std::string_view name; // "avx512", "avx2" or "plain"
    ReplyLineScanner scan;
};

/// The variable that makes every program of this process use one scanner: for testers, not a setting.
inline constexpr const char* forceScannerVariable = "GAUGEWELL_FORCE_SCANNER";

/// Every way of scanning that this processor can run, fastest first, so that tests and the benchmark cover each.
std::vector<ReplyLineScanMethod> availableReplyLineScanners();

struct ReplyLineScanChoice
{
    ReplyLineScanMethod method;
    std::string complaint; // the line for standard error, naming the variable, when its value is not followed
};

/// The scanner named by `forced` (the value of GAUGEWELL_FORCE_SCANNER; null or empty when unset) if it is
/// among `available`, else the first of `available` (which must not be empty), with a complaint when `forced`
/// names no scanner or one the processor cannot run.
ReplyLineScanChoice chooseReplyLineScanner(const char* forced, const std::vector<ReplyLineScanMethod>& available);

/// The scanner scanReplyLines uses. Chosen on first use by chooseReplyLineScanner from GAUGEWELL_FORCE_SCANNER,
/// which is read this once per process; a complaint goes to standard error.
ReplyLineScanMethod replyLineScanner();

/// Makes scanReplyLines use `method` in this whole process from now on; returns the scanner it used. For the
/// tests and the benchmark, which run every scanner in one process.
ReplyLineScanMethod useReplyLineScanner(ReplyLineScanMethod method);

} // namespace gaugewell
