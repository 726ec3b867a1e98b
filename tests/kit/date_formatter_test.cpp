/*
 * Tests DateFormatter pattern formatting and strict parsing in UTC and Asia/Shanghai. It checks
 * how the device time zone is worked out from the TZ environment variable and overridden for
 * tests, how setters and copies behave, and that one formatter can be shared across threads. The
 * fixed moment kMoment anchors most expected values.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "kit/foundation/date_formatter.h"

namespace {

using kit::Date;
using kit::DateFormatter;

constexpr double kMoment = 1797150600.123; // 2026-12-13T08:30:00.123Z, a Sunday

TEST(DateFormatter, FormatsPatternsInTwoZones)
{
    struct Case {
        const char* pattern;
        double moment;
        // Each case is formatted in both zones, which differ by eight hours, so one row checks
        // both the offset and the date or day change.
        const char* utc;
        const char* shanghai;
    };
    const Case cases[] = {
        { "yyyy-MM-dd HH:mm:ss", kMoment, "2026-12-13 08:30:00", "2026-12-13 16:30:00" },
        { "yyyyMMddHHmmss", kMoment, "20261213083000", "20261213163000" },
        { "yyyy-MM-dd'T'HH:mm:ssZ", kMoment, "2026-12-13T08:30:00+0000", "2026-12-13T16:30:00+0800" },
        { "yyyy-MM-dd+HH:mm:ssZ", kMoment, "2026-12-13+08:30:00+0000", "2026-12-13+16:30:00+0800" },
        { "HH:mm:ss.SSS", kMoment, "08:30:00.123", "16:30:00.123" },
        { "EEE, dd MMM yyyy h:mm a", kMoment, "Sun, 13 Dec 2026 8:30 AM", "Sun, 13 Dec 2026 4:30 PM" },
        { "zzz", kMoment, "UTC", "GMT+8" },
        { "D", kMoment, "347", "347" },
        // The day changes in one zone only.
        { "yyyy-MM-dd", 1797120000 - 1, "2026-12-12", "2026-12-13" },
        // Week-based year against calendar year, a few days before New Year.
        { "YYYY yyyy", 1767052800, "2026 2025", "2026 2025" },
        { "yyyy-MM-dd HH:mm:ss", -1, "1969-12-31 23:59:59", "1970-01-01 07:59:59" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        EXPECT_EQ(DateFormatter(c.pattern, "UTC").format(Date::fromSeconds(c.moment)), c.utc);
        EXPECT_EQ(DateFormatter(c.pattern, "Asia/Shanghai").format(Date::fromSeconds(c.moment)), c.shanghai);
    }
}

TEST(DateFormatter, ParsesWholeTextsOnlyAndRefusesInvalidFields)
{
    struct Case {
        const char* pattern;
        const char* zone;
        std::string text;
        std::optional<double> expected;
    };
    const Case cases[] = {
        { "yyyy-MM-dd HH:mm:ss", "UTC", "2026-12-13 08:30:00", 1797150600 },
        { "yyyy-MM-dd HH:mm:ss", "Asia/Shanghai", "2026-12-13 16:30:00", 1797150600 },
        { "yyyy-MM-dd'T'HH:mm:ssZ", "UTC", "2026-12-13T16:30:00+0800", 1797150600 },
        { "yyyy-MM-dd+HH:mm:ssZ", "Asia/Shanghai", "2026-12-13+08:30:00+0000", 1797150600 },
        { "yyyyMMddHHmmss", "UTC", "20261213083000", 1797150600 },
        { "yyyy-MM-dd HH:mm:ss", "UTC", "2026-12-13", std::nullopt },
        { "yyyy-MM-dd HH:mm:ss", "UTC", "2026-12-13 08:30:00 and more", std::nullopt },
        { "yyyy-MM-dd HH:mm:ss", "UTC", "2026-02-30 00:00:00", std::nullopt },
        { "yyyy-MM-dd HH:mm:ss", "UTC", "2026-13-45 99:00:00", std::nullopt },
        { "yyyy-MM-dd HH:mm:ss", "UTC", "", std::nullopt },
        { "yyyy-MM-dd HH:mm:ss", "UTC", "2026-12-13 08:30:0\xFF", std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text + " in " + c.zone);
        auto date = DateFormatter(c.pattern, c.zone).parse(c.text);
        ASSERT_EQ(date.has_value(), c.expected.has_value());
        if (date) {
            EXPECT_EQ(date->secondsSince1970, *c.expected);
        }
    }

    // Whatever it writes, it reads back (to the second the pattern holds).
    DateFormatter formatter("yyyy-MM-dd'T'HH:mm:ssZ", "Asia/Shanghai");
    EXPECT_EQ(formatter.parse(formatter.format(Date::fromSeconds(1797150600)))->secondsSince1970, 1797150600);
}

TEST(DateFormatter, DeviceTimeZoneIsKitsOwnAndFollowsTheEnvironment)
{
    // The original TZ is saved here and restored after the loop. The checks inside use EXPECT, so
    // the restore runs even when they fail.
    const char* saved = std::getenv("TZ");
    std::string savedValue = saved ? saved : "";

    struct Case {
        const char* tz;
        const char* zone;
    };
    const Case cases[] = {
        { "Asia/Shanghai", "Asia/Shanghai" },
        { ":Europe/Berlin", "Europe/Berlin" },
        { "/usr/share/zoneinfo/America/New_York", "America/New_York" },
        { "UTC", "UTC" },
        { "CST-8", "UTC" }, // a rule, not a zone name: never guessed
        { "No/Such_Zone", "UTC" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tz);
        ::setenv("TZ", c.tz, 1);
        // The default zone is set before each check so that the new TZ value is picked up.
        DateFormatter::setDefaultTimeZoneForTesting("");
        EXPECT_EQ(DateFormatter::deviceTimeZone(), c.zone);
        EXPECT_EQ(DateFormatter("HH:mm").timeZone(), c.zone);
    }
    if (saved)
        ::setenv("TZ", savedValue.c_str(), 1);
    else
        ::unsetenv("TZ");

    DateFormatter::setDefaultTimeZoneForTesting("Asia/Shanghai");
    EXPECT_EQ(DateFormatter("HH:mm").format(Date::fromSeconds(kMoment)), "16:30");
    // An unknown zone falls back to the device zone, as no zone would.
    EXPECT_EQ(DateFormatter("HH:mm", "Mars/Olympus").format(Date::fromSeconds(kMoment)), "16:30");
    DateFormatter::setDefaultTimeZoneForTesting("UTC");
    EXPECT_EQ(DateFormatter("HH:mm").format(Date::fromSeconds(kMoment)), "08:30");

    DateFormatter changing("HH:mm", "UTC");
    // Both setters apply to the formatter, and the copy below keeps the zone and the pattern.
    changing.setTimeZone("Asia/Shanghai");
    changing.setPattern("HH:mm:ss");
    EXPECT_EQ(changing.format(Date::fromSeconds(kMoment)), "16:30:00");
    DateFormatter copy = changing;
    EXPECT_EQ(copy.format(Date::fromSeconds(kMoment)), "16:30:00");
}

TEST(DateFormatter, OneFormatterIsSafeToShareBetweenThreads)
{
    DateFormatter formatter("yyyy-MM-dd HH:mm:ss", "Asia/Shanghai");
    std::vector<std::thread> threads;
    std::atomic<int> mismatches { 0 };
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                // All values are whole seconds, so the ss pattern reads each one back exactly. The
                // 61-second step changes the seconds field on every pass, and t * 86400 gives each
                // thread its own day.
                double seconds = 1797150600 + t * 86400 + i * 61;
                auto text = formatter.format(Date::fromSeconds(seconds));
                auto back = formatter.parse(text);
                // Mismatches are counted in an atomic rather than reported with EXPECT inside the
                // workers, and checked once after the threads join.
                if (!back || back->secondsSince1970 != seconds)
                    ++mismatches;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(mismatches.load(), 0);
}

}
