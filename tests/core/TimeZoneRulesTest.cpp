#include "core/TimeZoneRules.h"

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>

namespace gaugewell {
namespace {

using namespace std::chrono;

// Sets TZ (or TZDIR) for one test and puts it back.
class ScopedVariable
{
public:
    ScopedVariable(const char* name, const std::string& value) : m_name(name)
    {
        if (const char* old = std::getenv(name))
            m_old = old;
        ::setenv(name, value.c_str(), 1);
        ::tzset();
    }
    ~ScopedVariable()
    {
        if (m_old)
            ::setenv(m_name, m_old->c_str(), 1);
        else
            ::unsetenv(m_name);
        ::tzset();
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

sys_seconds utc(int y, unsigned m, unsigned d, int hour = 0)
{
    return sys_seconds{sys_days{year{y} / month{m} / day{d}}} + hours{hour};
}

// The C library reads the same zone files: every offset, every six hours over years with zone changes, and a few
// years past the files' tables, where their rules take over.
TEST(TimeZoneRulesTest, AgreesWithTheCLibraryOverTheYears)
{
    for (const char* name : {"America/Los_Angeles", "Europe/Berlin", "Australia/Sydney", "Europe/Dublin",
                             "America/St_Johns", "Asia/Kolkata", "Pacific/Chatham", "America/Sao_Paulo", "UTC"}) {
        SCOPED_TRACE(name);
        const auto rules = TimeZoneRules::load(name);
        ASSERT_TRUE(rules);
        const ScopedVariable zone("TZ", name);
        for (const auto& [from, to] :
             {std::pair(utc(2005, 1, 1), utc(2008, 1, 1)), std::pair(utc(2024, 1, 1), utc(2027, 1, 1)),
              std::pair(utc(2088, 1, 1), utc(2091, 1, 1))}) {
            for (sys_seconds instant = from; instant < to; instant += hours{6}) {
                const std::time_t second = instant.time_since_epoch().count();
                std::tm local{};
                ::localtime_r(&second, &local);
                ASSERT_EQ(rules->offsetAt(instant).count(), local.tm_gmtoff) << second;
            }
        }
    }
}

TEST(TimeZoneRulesTest, LocalTimesOnSkippedAndRepeatedHours)
{
    const auto losAngeles = TimeZoneRules::load("America/Los_Angeles");
    ASSERT_TRUE(losAngeles);
    const auto local = [](int y, unsigned m, unsigned d, int hour, int minute) {
        return local_days{year{y} / month{m} / day{d}} + hours{hour} + minutes{minute};
    };
    // 2:30 on March 8, 2026 does not exist; 1:30 on November 2, 2025 comes twice.
    EXPECT_TRUE(losAngeles->instantsAt(local(2026, 3, 8, 2, 30)).empty());
    EXPECT_EQ(losAngeles->instantOf(local(2026, 3, 8, 2, 30)), utc(2026, 3, 8, 10) + minutes{30});
    const auto repeated = losAngeles->instantsAt(local(2025, 11, 2, 1, 30));
    ASSERT_EQ(repeated.size(), 2u);
    EXPECT_EQ(repeated[0], utc(2025, 11, 2, 8) + minutes{30});
    EXPECT_EQ(repeated[1], utc(2025, 11, 2, 9) + minutes{30});
    EXPECT_EQ(losAngeles->instantOf(local(2025, 11, 2, 1, 30)), repeated[0]);
    EXPECT_EQ(losAngeles->instantsAt(local(2025, 6, 1, 12, 0)), std::vector{utc(2025, 6, 1, 19)});
}

TEST(TimeZoneRulesTest, OnlyZoneShapedNamesAreLookedUp)
{
    const struct
    {
        const char* name;
        bool isZoneName;
    } cases[] = {
        {"America/Los_Angeles", true},
        {"Etc/GMT+5", true},
        {"America/Port-au-Prince", true},
        {"UTC", true},
        {"", false},
        {"/etc/passwd", false},
        {"../etc/passwd", false},
        {"Europe/../UTC", false},
        {"Europe/Berlin ", false},
        {"Europe\\Berlin", false},
        {"Zürich", false},
        {"Europe/Berlin.bak", false},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        EXPECT_EQ(TimeZoneRules::isZoneName(testCase.name), testCase.isZoneName);
    }
    EXPECT_FALSE(TimeZoneRules::load("Mars/Olympus_Mons"));
    EXPECT_FALSE(TimeZoneRules::load("America")); // a folder
}

TEST(TimeZoneRulesTest, HonoursTZDIR)
{
    const auto folder = std::filesystem::temp_directory_path() / ("gaugewell-zones-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder / "Test");
    std::filesystem::copy_file("/usr/share/zoneinfo/Asia/Kolkata", folder / "Test" / "Zone");
    std::ofstream(folder / "Test" / "Broken") << "TZif2 but nothing else";
    {
        const ScopedVariable zoneFolder("TZDIR", folder.string());
        const auto rules = TimeZoneRules::load("Test/Zone");
        ASSERT_TRUE(rules);
        EXPECT_EQ(rules->offsetAt(utc(2025, 6, 1)), hours{5} + minutes{30});
        EXPECT_FALSE(TimeZoneRules::load("Test/Broken"));
        EXPECT_FALSE(TimeZoneRules::load("Asia/Kolkata"));
    }
    std::filesystem::remove_all(folder);
}

TEST(TimeZoneRulesTest, ReadsPosixRules)
{
    const auto offset = [](const char* rule, sys_seconds instant) {
        const auto parsed = PosixZoneRule::parse(rule);
        return parsed ? std::optional(parsed->offsetAt(instant).count()) : std::nullopt;
    };
    const struct
    {
        const char* rule;
        sys_seconds instant;
        std::optional<long long> offsetSeconds;
    } cases[] = {
        {"PST8PDT,M3.2.0,M11.1.0", utc(2090, 7, 1), -7 * 3600},
        {"PST8PDT,M3.2.0,M11.1.0", utc(2090, 1, 1), -8 * 3600},
        // Southern zones: daylight time across the new year.
        {"AEST-10AEDT,M10.1.0,M4.1.0/3", utc(2090, 1, 1), 11 * 3600},
        {"AEST-10AEDT,M10.1.0,M4.1.0/3", utc(2090, 7, 1), 10 * 3600},
        // Negative daylight saving: winter is the "daylight" part.
        {"IST-1GMT0,M10.5.0,M3.5.0/1", utc(2090, 1, 15), 0},
        {"IST-1GMT0,M10.5.0,M3.5.0/1", utc(2090, 7, 15), 3600},
        {"<+0530>-5:30", utc(2090, 7, 1), 5 * 3600 + 1800},
        {"<-03>3", utc(2090, 7, 1), -3 * 3600},
        // Changes at hours past 24 and by Julian days.
        {"IST-2IDT,M3.4.4/26,M10.5.0", utc(2090, 7, 1), 3 * 3600},
        {"EST5EDT4,J60/2,J300/2", utc(2090, 6, 1), -4 * 3600},
        {"EST5EDT4,J60/2,J300/2", utc(2090, 12, 1), -5 * 3600},
        {"XX", utc(2090, 1, 1), std::nullopt},
        {"EST5EDT,M3.2.0", utc(2090, 1, 1), std::nullopt},
        {"", utc(2090, 1, 1), std::nullopt},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.rule);
        EXPECT_EQ(offset(testCase.rule, testCase.instant), testCase.offsetSeconds);
    }
}

} // namespace
} // namespace gaugewell
