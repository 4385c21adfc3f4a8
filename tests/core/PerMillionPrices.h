#pragma once

#include "core/ModelPricing.h"

#include <gtest/gtest.h>

namespace gaugewell {

// The dollars of a million tokens of each kind, read back through a row's cost, so that a row reads as the
// per-million list prices are published in.
struct PerMillion
{
    double input, output, write5m, write1h, read;
};

inline PerMillion perMillion(const PriceRow& row, bool isFast = false)
{
    // A thousand tokens, well under any tier's threshold, scaled up.
    const auto each = [&](std::int64_t in, std::int64_t out, std::int64_t writes, std::int64_t reads,
                          std::int64_t oneHour) {
        return row.cost(TokenUsage{in, out, writes, reads, oneHour, isFast}) * 1000;
    };
    return {each(1000, 0, 0, 0, 0), each(0, 1000, 0, 0, 0), each(0, 0, 1000, 0, 0), each(0, 0, 1000, 0, 1000),
            each(0, 0, 0, 1000, 0)};
}

inline void expectPerMillion(const PriceRow& row, const PerMillion& expected, bool isFast = false)
{
    const PerMillion got = perMillion(row, isFast);
    EXPECT_NEAR(got.input, expected.input, 1e-12);
    EXPECT_NEAR(got.output, expected.output, 1e-12);
    EXPECT_NEAR(got.write5m, expected.write5m, 1e-12);
    EXPECT_NEAR(got.write1h, expected.write1h, 1e-12);
    EXPECT_NEAR(got.read, expected.read, 1e-12);
}

} // namespace gaugewell
