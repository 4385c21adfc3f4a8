/*
 * Checks the price lookup by model name and the cost of a set of token counters against prices
 * written out again here, so changing a tested price means changing both places. The three rows
 * are built first, then used both as the expected lookup results and as the input to the cost
 * checks. Lookups compare for exact equality, so the rows here must come out bit for bit the same.
 */
#include "core/ModelPricing.h"

#include <gtest/gtest.h>

namespace gaugewell {
namespace {

constexpr double million = 1'000'000.0;
const ModelPricing sonnet{3.00 / million, 15.00 / million, 3.75 / million, 0.30 / million};
const ModelPricing opus{15.00 / million, 75.00 / million, 18.75 / million, 1.50 / million};
const ModelPricing haiku{0.80 / million, 4.00 / million, 1.00 / million, 0.08 / million};

TEST(ModelPricingTest, FindsPricesByExactNamePrefixOrDefault)
{
    // A shorter name such as "claude-opus-4" still gets opus prices, yet "claude-opus-4-9" falls
    // to the default, so sharing a family is not enough. Letter case and a leading space count
    // too.
    const struct
    {
        std::optional<std::string> model;
        ModelPricing expected;
    } cases[] = {
        {std::nullopt, sonnet},
        {"claude-opus-4-7", opus},
        {"claude-opus-4-6", opus},
        {"claude-sonnet-4-6", sonnet},
        {"claude-sonnet-4-5", sonnet},
        {"claude-haiku-4-5", haiku},
        {"claude-haiku-4-5-20251001", haiku},
        {"claude-sonnet-4-6-20260101", sonnet},
        {"claude-opus-4-7[1m]", opus},
        {"claude-haiku-4-5-x", haiku},
        {"claude-opus-4", opus},
        {"claude-haiku-4", haiku},
        {"claude-opus-4-9", sonnet},
        {"Claude-Opus-4-7", sonnet},
        {" claude-opus-4-7", sonnet},
        {"gpt-x", sonnet},
        {"", sonnet},
        {"claude", sonnet},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.model.value_or("(absent)"));
        EXPECT_EQ(ModelPricing::forModel(testCase.model), testCase.expected);
    }
}

TEST(ModelPricingTest, PerTokenPricesAreThePerMillionPricesDividedInDouble)
{
    // In double, 0.80 / 1,000,000 is not the value nearest 8e-07, so a row typed as 8e-07 would
    // fail.
    EXPECT_EQ(haiku.inputPerToken, 8.000000000000001e-07);
    EXPECT_EQ(ModelPricing::defaultPricing, sonnet);
}

TEST(ModelPricingTest, CostsTheFourCounters)
{
    const TokenUsage usage{1000, 500, 2000, 10000};
    // In millionths of a dollar: 3000 + 7500 + 7500 + 3000 = 21000, or 0.021.
    EXPECT_NEAR(ModelPricing::cost(sonnet, usage), 0.021, 1e-12);
    EXPECT_NEAR(ModelPricing::cost(opus, usage), 0.105, 1e-12);
    EXPECT_NEAR(ModelPricing::cost(haiku, usage), 0.0056, 1e-12);
    EXPECT_EQ(ModelPricing::cost(opus, TokenUsage{}), 0.0);
    EXPECT_EQ(ModelPricing::cost(sonnet, TokenUsage{std::nullopt, 1000000, std::nullopt, std::nullopt}), 15.0);
    // Negative counters are used as decoded.
    EXPECT_EQ(ModelPricing::cost(sonnet, TokenUsage{std::nullopt, -1000000, std::nullopt, std::nullopt}), -15.0);
}

TEST(ModelPricingTest, AddsTheProductsInCounterOrder)
{
    // Floating-point sums depend on their order, so regrouping the terms in cost could break this
    // exact comparison.
    const TokenUsage usage{1, 3, 5, 7};
    const double expected =
        ((1 * opus.inputPerToken + 3 * opus.outputPerToken) + 5 * opus.cacheWritePerToken) + 7 * opus.cacheReadPerToken;
    EXPECT_EQ(ModelPricing::cost(opus, usage), expected);
}

} // namespace
} // namespace gaugewell
