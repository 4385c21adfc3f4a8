#include "core/ReplyPricer.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace gaugewell {
namespace {

std::string replyLine(const std::string& model, const std::string& id, const std::string& requestId, int output)
{
    std::string line = R"({"type":"assistant","timestamp":"2026-03-01T10:00:00Z",)";
    if (!requestId.empty())
        line += R"("requestId":")" + requestId + "\",";
    line += R"("message":{"role":"assistant",)";
    if (!model.empty())
        line += R"("model":")" + model + "\",";
    if (!id.empty())
        line += R"("id":")" + id + "\",";
    return line + R"("usage":{"input_tokens":1000,"output_tokens":)" + std::to_string(output) + "}}}\n";
}

// One pricer over lines that repeat, alternate and drop their model and ids: each line is priced and keyed as if
// alone, whatever the line before it was.
TEST(ReplyPricerTest, RemembersNothingThatChangesALine)
{
    const std::string text =
        replyLine("claude-opus-4-7", "msg_1", "req_1", 10) + replyLine("claude-opus-4-7", "msg_1", "req_1", 20) +
        replyLine("claude-opus-4-7", "msg_1", "req_2", 20) + replyLine("claude-opus-4-7", "msg_1", "", 20) +
        replyLine("claude-sonnet-4-6", "msg_1", "", 20) + replyLine("", "msg_2", "", 5) + replyLine("", "", "", 5) +
        replyLine("<synthetic>", "msg_2", "", 5) + replyLine("claude-opus-4-7", "msg_2", "", 5) +
        replyLine("claude-opus-4-7", "msg_1", "req_1", 1);
    const auto entries = JSONLParser{}.parseText(text);
    ASSERT_EQ(entries.size(), 10U);
    ReplyPricer pricer(PriceTable::builtIn());
    std::vector<std::optional<PricedReply>> priced;
    for (std::size_t index = 0; index < entries.size(); ++index) {
        priced.push_back(pricer.price(entries[index]));
        EXPECT_EQ(priced.back(), ReplyPricer(PriceTable::builtIn()).price(entries[index])) << index;
    }
    EXPECT_NE(priced[1]->key, priced[2]->key) << "another request";
    EXPECT_NE(priced[3]->costUSD, priced[4]->costUSD) << "another model";
    EXPECT_FALSE(priced[6]->key) << "no id, no key";
}

} // namespace
} // namespace gaugewell
