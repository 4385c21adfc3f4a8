// One log line: the strict decode must give exactly what simdjson's DOM parser gives, the quick look may only rule
// out lines the strict decode would not count, and the reply path must give exactly the strict decode's reply.
#include "DomLineDecode.h"
#include "core/JSONLParser.h"
#include "core/LineDecode.h"
#include "core/ReplyLineFilter.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <simdjson.h>
#include <string>

using namespace gaugewell;

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string line(reinterpret_cast<const char*>(data), size);
    std::replace(line.begin(), line.end(), '\n', ' '); // one line, whatever the input

    const simdjson::padded_string padded(line);
    // The strict decode is only ever handed valid UTF-8, which the reading checks for the whole file.
    if (simdjson::validate_utf8(line))
        check(decodeLine(padded.data(), padded.size()) == decodeLineWithDom(line));

    const JSONLParser parser;
    const auto entries = parser.parseText(line);
    check(entries.size() <= 1);
    std::vector<JSONLEntry> expected;
    if (!entries.empty() && JSONLParser::isReply(entries.front()))
        expected = entries;
    check(parser.parseTextReplies(line) == expected);

    static simdjson::ondemand::parser onDemand;
    check(checkReplyLine(onDemand, padded.data(), padded.size()) || expected.empty());
    return 0;
}
