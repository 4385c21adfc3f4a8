/*
 * Checks how a window's share of the cap and its activity become a state, and which colours and
 * gradient belong to the states.
 */
#include "core/UsageState.h"

#include <gtest/gtest.h>

namespace gaugewell {
namespace {

// Inactivity wins over the share, so 0.95 without activity is idle. When active, the limits belong
// to the higher state: 0.7 is already a warning and 0.9 already critical.
TEST(UsageStateTest, ClassifiesByActivityThenThresholds)
{
    const struct
    {
        double percent;
        bool isActive;
        UsageState state;
    } cases[] = {
        {0.0, true, UsageState::healthy},    {0.6999, true, UsageState::healthy}, {0.7, true, UsageState::warning},
        {0.8999, true, UsageState::warning}, {0.9, true, UsageState::critical},   {1.0, true, UsageState::critical},
        {0.95, false, UsageState::idle},     {0.0, false, UsageState::idle},      {1.0, false, UsageState::idle},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.percent);
        WindowUsage usage;
        usage.percentUsed = testCase.percent;
        usage.isActive = testCase.isActive;
        EXPECT_EQ(state(usage), testCase.state);
    }
}

TEST(UsageStateTest, ColoursOfEachState)
{
    EXPECT_EQ(color(UsageState::healthy), (RGBAColor{0.2, 0.78, 0.35, 1.0}));
    EXPECT_EQ(color(UsageState::warning), (RGBAColor{1.0, 0.62, 0.04, 1.0}));
    EXPECT_EQ(color(UsageState::critical), (RGBAColor{0.95, 0.23, 0.23, 1.0}));
    for (const UsageState coloured : {UsageState::healthy, UsageState::warning, UsageState::critical})
        EXPECT_EQ(nsColor(coloured), color(coloured));
    // Idle and resetting have no fixed values here; they only have to be told apart.
    EXPECT_NE(color(UsageState::idle), color(UsageState::resetting));
}

// The two ends share one colour and differ in opacity alone, which the fourth number holds.
TEST(UsageStateTest, GradientRunsFromThreeQuartersToFullOpacity)
{
    const LinearGradient warning = gradient(UsageState::warning);
    EXPECT_EQ(warning.leading, (RGBAColor{1.0, 0.62, 0.04, 0.75}));
    EXPECT_EQ(warning.trailing, (RGBAColor{1.0, 0.62, 0.04, 1.0}));
}

} // namespace
} // namespace gaugewell
