/*
 * Checks how a JSON prices file is laid over the built-in price table, with prices given in
 * dollars per million tokens. Parsing ends in one of two ways here: the file is used and its rows
 * replace or join the built-in ones, or it is ignored with a reason and the table stays wholly
 * built-in. Reading from disk adds a third state for a file that does not exist. Rows are mostly
 * checked through the cost of small token counts, so the tests cover the derived cache prices as
 * well as the written ones.
 */
#include "core/PricesFile.h"

#include "PerMillionPrices.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

namespace gaugewell {
namespace {

namespace fs = std::filesystem;

TEST(PricesFileTest, RowsReplaceOrAddModelsAndTheDefault)
{
    const PricesFile file = PricesFile::parse(R"({
  "models": {
    "claude-opus-6": {"input": 7, "output": 35, "fastInput": 14, "fastOutput": 70},
    "claude-haiku-5-5": {"input": 0.2, "output": 1, "cacheWrite5m": 0.3, "cacheWrite1h": 0.5, "cacheRead": 0.02}
  },
  "default": {"input": 4, "output": 8}
})");
    ASSERT_EQ(file.state, PricesFile::State::used) << file.reason;
    EXPECT_EQ(file.reason, "");
    const PriceTable& table = file.table;

    // Added, found by its dated form too; missing cache prices by the published multipliers.
    expectPerMillion(table.forModel("claude-opus-6-20270101"), {7, 35, 8.75, 14, 0.7});
    // Fast cache prices scale by fast input over input, here 14 / 7 = 2, so 8.75, 14 and 0.7
    // become 17.5, 28 and 1.4.
    expectPerMillion(table.forModel("claude-opus-6"), {14, 70, 17.5, 28, 1.4}, true);
    EXPECT_FALSE(table.forModel("claude-opus-6").isBuiltIn);
    // Replaced, upper tier and all: a file row has one price for every prompt.
    const PriceRow& haiku = table.forModel("claude-haiku-5-5");
    // The written cache prices win over the derived ones: a 5-minute write costs 0.3, where 1.25
    // times the input would give 0.25.
    expectPerMillion(haiku, {0.2, 1, 0.3, 0.5, 0.02});
    EXPECT_FALSE(haiku.upperTier);
    // The per-million helper prices only a thousand tokens at a time and would not notice an upper
    // tier, so a prompt of 200,000 tokens is costed directly.
    EXPECT_NEAR(haiku.cost(TokenUsage{200'000, 0, 0, 0, std::nullopt, false}), 200'000 * 0.2e-6, 1e-15);
    // The default, for unknown and absent models alike.
    expectPerMillion(table.forModel("gpt-x"), {4, 8, 5, 8, 0.4});
    // The default row fills in its cache prices as model rows do: from an input of 4 come 4 × 1.25
    // = 5, 4 × 2 = 8 and 4 × 0.1 = 0.4.
    expectPerMillion(table.forModel(std::optional<std::string>{}), {4, 8, 5, 8, 0.4});
    EXPECT_FALSE(table.defaultRow().isBuiltIn);
    // Everything else stays as published.
    EXPECT_EQ(table.forModel("claude-opus-4-7"), PriceTable::builtIn().forModel("claude-opus-4-7"));
    EXPECT_TRUE(table.forModel("claude-opus-4-7").isBuiltIn);
}

// Fast cache prices grow by fast input ÷ input, which a free input leaves without meaning.
TEST(PricesFileTest, FastPricesOverAFreeInputLeaveTheCachePricesAsTheyAre)
{
    const PricesFile file = PricesFile::parse(
        R"({"models": {"m": {"input": 0, "output": 1, "cacheWrite5m": 0.5, "fastInput": 2, "fastOutput": 3}}})");
    ASSERT_EQ(file.state, PricesFile::State::used) << file.reason;
    // The written 5-minute price stays 0.5, while the 1-hour and read prices, derived from an
    // input of 0, stay 0.
    expectPerMillion(file.table.forModel("m"), {2, 3, 0.5, 0, 0}, true);
}

TEST(PricesFileTest, AcceptsWhatJSONAllowsOfThatShape)
{
    // An empty object counts as used, not ignored, and leaves the built-in prices in place. In the
    // repeated case the second "models" replaces the first and the second "input" replaces 1 with
    // 3, which also moves the derived prices: 3 × 1.25 = 3.75.
    const struct
    {
        const char* name;
        std::string text;
        std::string_view model;
        PerMillion expected;
    } cases[] = {
        {"nothing to change", "{}", "claude-sonnet-4-6", {3, 15, 3.75, 6, 0.3}},
        {"no models", R"({"models": {}})", "claude-sonnet-4-6", {3, 15, 3.75, 6, 0.3}},
        {"free", R"({"models": {"m": {"input": 0, "output": -0}}})", "m", {0, 0, 0, 0, 0}},
        {"exponents and integers beyond 64 bits",
         R"({"models": {"m": {"input": 2.5E+0, "output": 1e1, "cacheRead": 100000000000000000000e-20}}})",
         "m",
         {2.5, 10, 3.125, 5, 1}},
        {"escaped identifier",
         R"({"models": {"claude-\u006fpus-6": {"input": 1, "output": 2}}})",
         "claude-opus-6",
         {1, 2, 1.25, 2, 0.1}},
        {"repeated members: the last counts",
         R"({"models": {"m": {"input": 9, "output": 9}}, "models": {"m": {"input": 1, "output": 2, "input": 3}}})",
         "m",
         {3, 2, 3.75, 6, 0.3}},
        {"a byte order mark",
         "\xEF\xBB\xBF{\"models\": {\"m\": {\"input\": 1, \"output\": 2}}}",
         "m",
         {1, 2, 1.25, 2, 0.1}},
        {"white space of every kind",
         " \r\n\t{\"models\":\n{\"m\":{\"input\":1,\"output\":2}}}\r\n",
         "m",
         {1, 2, 1.25, 2, 0.1}},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const PricesFile file = PricesFile::parse(testCase.text);
        ASSERT_EQ(file.state, PricesFile::State::used) << file.reason;
        expectPerMillion(file.table.forModel(testCase.model), testCase.expected);
    }
}

TEST(PricesFileTest, IgnoresTheWholeFileForTheFirstFaultWithItsLine)
{
    // The reasons are compared in full, so rewording a message means changing it here. A missing
    // member is reported at the line where its object opens, and an unclosed brace at the line of
    // that brace, not at the end of the text. A number too large for a double is "not a finite
    // number" even when negative, ahead of the check for negative prices. An empty file has no
    // line to name.
    const struct
    {
        std::string text;
        std::string reason;
    } cases[] = {
        {"{\n  \"models\": {\n    \"claude-opus-6\": {\"input\": 7}\n  }\n}", R"(line 3: "output" is missing)"},
        {"{\"models\": {\"m\": {\"output\": 7}}}", R"(line 1: "input" is missing)"},
        {"{\n\"default\": {\"input\": 7,\n\"output\": 1, \"fastInput\": 2}}",
         R"(line 2: "fastOutput" is missing (fast prices come as a pair))"},
        {"{\"models\": {\"m\": {\"input\": 1, \"output\": 2, \"fastOutput\": 2}}}",
         R"(line 1: "fastInput" is missing (fast prices come as a pair))"},
        {"{\n\"model\": {}\n}", R"(line 2: unknown member "model")"},
        {"{\"models\": {\"m\": {\"input\": 1,\n\"output\": 2,\n\"promptTokensAbove\": 100000}}}",
         R"(line 3: unknown member "promptTokensAbove")"},
        {"{\"models\": {\"m\": {\"input\": \"5\", \"output\": 2}}}", R"(line 1: "input" is not a number)"},
        {"{\"models\": {\"m\": {\"input\": 5, \"output\": null}}}", R"(line 1: "output" is not a number)"},
        {"{\"models\": {\"m\": {\"input\": 5, \"output\": 2,\n \"cacheRead\": -0.1}}}",
         R"(line 2: "cacheRead" is negative)"},
        {"{\"models\": {\"m\": {\"input\": 1e999, \"output\": 2}}}", R"(line 1: "input" is not a finite number)"},
        {"{\"models\": {\"m\": {\"input\": -1e999, \"output\": 2}}}", R"(line 1: "input" is not a finite number)"},
        {"{\"models\": {\"m\": {\"input\": NaN, \"output\": 2}}}", R"(line 1: "input" is not a number)"},
        {"{\"models\": {\"m\": {\"input\": true, \"output\": 2}}}", R"(line 1: "input" is not a number)"},
        {"{\"models\": {\"m\": {\"input\": 01, \"output\": 2}}}", "line 1: not valid JSON (a malformed number)"},
        {"{\"models\": []}", R"(line 1: "models" is not an object)"},
        {"{\"models\": {\"m\": 5}}", R"(line 1: "m" is not an object)"},
        {"{\"default\": \"cheap\"}", R"(line 1: "default" is not an object)"},
        {"\n[{\"models\": {}}]", "line 2: the file is not a JSON object"},
        {"{\n\"models\": {\"m\": {\"input\": 1 \"output\": 2}}}", "line 2: not valid JSON"},
        {"{\"models\": {\"m\": {\"input\": 1, \"output\": 2},\n}}", "line 2: not valid JSON"},
        {"{\"models\": {\n\"m\": {\"input\": 1, \"output\": 2}\n}",
         R"(line 1: not valid JSON (a "{" is never closed))"},
        {"{\"models\": {}}\n}", R"(line 2: not valid JSON (text after the closing "}"))"},
        {"{\"models\": {\"m\": {\"input\": 1, \"output\": 2]}}", R"(line 1: not valid JSON (an unmatched "]"))"},
        {"{\"models\": {}}\n{}", R"(line 2: not valid JSON (text after the closing "}"))"},
        {"{\"models\": {\n\"m: {\"input\": 1, \"output\": 2}}}", "line 2: a text is not closed (a quote is missing)"},
        {"{\"models\": {\n\"m\tn\": {\"input\": 1, \"output\": 2}}}",
         "line 2: a text holds a control character (write it as an escape)"},
        {"{\"models\": {\n\"caf\xE9\": {\"input\": 1, \"output\": 2}}}", "line 2: not valid UTF-8"},
        {"", "the file is empty"},
        {" \n ", "the file is empty"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.text);
        const PricesFile file = PricesFile::parse(testCase.text);
        EXPECT_EQ(file.state, PricesFile::State::ignored);
        EXPECT_EQ(file.reason, testCase.reason);
        // No row read before the fault may survive: the case with a trailing comma holds a
        // complete row for "m", yet the table must equal the built-in one.
        EXPECT_EQ(file.table, PriceTable::builtIn());
    }
}

TEST(PricesFileTest, ReadsTheFileOrNoneWhenThereIsNone)
{
    // mkdtemp overwrites the six X characters in place, so it needs a writable string.
    std::string pattern = (fs::temp_directory_path() / "gaugewell-prices-XXXXXX").string();
    const fs::path folder = ::mkdtemp(pattern.data());
    const fs::path path = folder / "prices.json";

    // Nothing has been written yet, and a missing file must equal a default-constructed result. A
    // missing parent folder is no fault either.
    EXPECT_EQ(PricesFile::read(path), PricesFile{});
    EXPECT_EQ(PricesFile::read(folder / "missing" / "prices.json").state, PricesFile::State::none);

    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is read below.
    std::ofstream(path) << R"({"models": {"m": {"input": 1, "output": 2}}})";
    const PricesFile used = PricesFile::read(path);
    EXPECT_EQ(used.state, PricesFile::State::used);
    EXPECT_FALSE(used.table.forModel("m").isBuiltIn);

    // The file has to go first, since a directory cannot be created over it. Something that exists
    // but cannot be read is ignored with the system's error text, unlike a missing file, which
    // gives no fault.
    fs::remove(path);
    fs::create_directory(path);
    const PricesFile folderInstead = PricesFile::read(path);
    EXPECT_EQ(folderInstead.state, PricesFile::State::ignored);
    EXPECT_EQ(folderInstead.reason, "the file cannot be read (Is a directory)");
    fs::remove_all(folder);
}

} // namespace
} // namespace gaugewell
