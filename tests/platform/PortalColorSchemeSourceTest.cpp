#include "platform/linux/PortalColorSchemeSource.h"

#include "support/PortalStandIn.h"
#include "support/PrivateSessionBus.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace gaugewell {
namespace {

using ColorScheme = ColorSchemeSource::ColorScheme;
using test::PortalStandIn;
using test::PrivateSessionBus;

// Generous: the machine running the tests may be slow and busy.
constexpr int answerTimeoutMs = 10'000;

class PortalColorSchemeSourceTest : public ::testing::Test
{
protected:
    // A fatal failure here makes GoogleTest skip the test body, so no test runs without its bus.
    void SetUp() override { ASSERT_TRUE(m_bus.start()) << m_bus.errorString().toStdString(); }

    PrivateSessionBus m_bus;
};

TEST_F(PortalColorSchemeSourceTest, ReadsThePreferenceAtStart)
{
    // 1 is dark and 2 is light; 0 and a number outside that range, here 7, both mean no
    // preference.
    const struct
    {
        uint portalValue;
        ColorScheme colorScheme;
    } cases[] = {{1, ColorScheme::dark},
                 {2, ColorScheme::light},
                 {0, ColorScheme::noPreference},
                 {7, ColorScheme::noPreference}};
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.portalValue);
        PortalStandIn portal(m_bus.openConnection(), testCase.portalValue);
        ASSERT_TRUE(portal.isRegistered());
        PortalColorSchemeSource source(m_bus.openConnection());
        QSignalSpy changed(&source, &ColorSchemeSource::colorSchemeChanged);
        // No preference is also the value before an answer, so no signal marks it. A fixed wait
        // gives the reply time to arrive and be misread.
        if (testCase.colorScheme != ColorScheme::noPreference)
            ASSERT_TRUE(changed.wait(answerTimeoutMs));
        else
            QTest::qWait(300);
        EXPECT_EQ(source.colorScheme(), testCase.colorScheme);
    }
}

TEST_F(PortalColorSchemeSourceTest, FollowsChangesLive)
{
    PortalStandIn portal(m_bus.openConnection(), 2);
    PortalColorSchemeSource source(m_bus.openConnection());
    QSignalSpy changed(&source, &ColorSchemeSource::colorSchemeChanged);
    ASSERT_TRUE(changed.wait(answerTimeoutMs));
    EXPECT_EQ(source.colorScheme(), ColorScheme::light);

    portal.setColorScheme(1);
    ASSERT_TRUE(changed.wait(answerTimeoutMs));
    EXPECT_EQ(source.colorScheme(), ColorScheme::dark);
    portal.setColorScheme(0);
    ASSERT_TRUE(changed.wait(answerTimeoutMs));
    EXPECT_EQ(source.colorScheme(), ColorScheme::noPreference);
    // Three signals: light from the first read, then dark, then no preference. The spy was
    // attached before the first answer was delivered, so it counts too.
    EXPECT_EQ(changed.count(), 3);
}

TEST_F(PortalColorSchemeSourceTest, WithoutAPortalThereIsNoPreferenceUntilOneStarts)
{
    PortalColorSchemeSource source(m_bus.openConnection());
    QSignalSpy changed(&source, &ColorSchemeSource::colorSchemeChanged);
    QTest::qWait(500);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(source.colorScheme(), ColorScheme::noPreference);

    // A portal that starts later is heard from at its first change.
    PortalStandIn portal(m_bus.openConnection(), 0);
    ASSERT_TRUE(portal.isRegistered());
    portal.setColorScheme(1);
    ASSERT_TRUE(changed.wait(answerTimeoutMs));
    EXPECT_EQ(source.colorScheme(), ColorScheme::dark);
}

// The number may come bare, in one variant or in a variant within a variant. A value of another
// type gives no preference, even the text "dark".
TEST(PortalColorSchemeValue, UnwrapsOneOrTwoVariants)
{
    EXPECT_EQ(PortalColorSchemeSource::fromPortalValue(QVariant::fromValue(1u)), ColorScheme::dark);
    EXPECT_EQ(PortalColorSchemeSource::fromPortalValue(QVariant::fromValue(QDBusVariant(2u))), ColorScheme::light);
    EXPECT_EQ(PortalColorSchemeSource::fromPortalValue(
                  QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(1u))))),
              ColorScheme::dark);
    EXPECT_EQ(PortalColorSchemeSource::fromPortalValue(QVariant::fromValue(QStringLiteral("dark"))),
              ColorScheme::noPreference);
}

} // namespace
} // namespace gaugewell
