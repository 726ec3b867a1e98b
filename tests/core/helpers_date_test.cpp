/*
 * Checks the date helpers against one fixed instant, with the default zone pinned to Shanghai
 * before each test. Calendar fields, day boundaries and formatted text therefore do not depend on
 * the machine that runs them. Tests that swap the clock or the zone rely on TearDown to reinstall
 * the real clock and clear the zone override, so the next test starts from the real clock. Cases
 * sit in tables walked under SCOPED_TRACE, so a failure names its row.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "core/helpers/date_helpers.h"
#include "kit/foundation/clock.h"
#include "kit/foundation/date_formatter.h"

namespace {

// Dates read in a fixed zone: Shanghai has no daylight saving, New York has.
class DateHelpers : public ::testing::Test {
protected:
    // Runs before each test; the New York test overrides this zone itself, and TearDown's reset
    // undoes that too.
    void SetUp() override { kit::DateFormatter::setDefaultTimeZoneForTesting("Asia/Shanghai"); }
    // Reinstalling the real clock undoes installManual from the today/yesterday test, and the
    // empty zone name clears the testing override.
    void TearDown() override
    {
        kit::Clock::installReal();
        kit::DateFormatter::setDefaultTimeZoneForTesting("");
    }

    // 2018-05-04 10:20:30.25 in Shanghai (02:20:30.25 UTC), a Friday.
    static constexpr kit::Date kMay4 { 1525400430.25 };
};

TEST_F(DateHelpers, CalendarFieldsInTheDeviceZone)
{
    struct Case {
        const char* name;
        std::int64_t value;
        std::int64_t expected;
    };
    // The expected values follow from the instant: 0.25 s is 250000000 ns, and May falls in months
    // 4 to 6, so quarter 2. Friday reads 6, so Sunday counts as 1. The 4th shares a
    // Sunday-to-Saturday week with 1 May, hence week 1 of the month.
    const Case cases[] = {
        { "year", hv_year(kMay4), 2018 },
        { "month", hv_month(kMay4), 5 },
        { "day", hv_day(kMay4), 4 },
        { "hour", hv_hour(kMay4), 10 },
        { "minute", hv_minute(kMay4), 20 },
        { "second", hv_second(kMay4), 30 },
        { "nanosecond", hv_nanosecond(kMay4), 250000000 },
        { "weekday (Friday)", hv_weekday(kMay4), 6 },
        { "weekday ordinal (first Friday)", hv_weekdayOrdinal(kMay4), 1 },
        { "week of month", hv_weekOfMonth(kMay4), 1 },
        { "week of year", hv_weekOfYear(kMay4), 18 },
        { "year for week of year", hv_yearForWeekOfYear(kMay4), 2018 },
        { "quarter", hv_quarter(kMay4), 2 },
    };
    // Values are computed when the table is built, so the loop only compares them; SCOPED_TRACE
    // tags each failure with the row's name.
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.value, c.expected);
    }
    // A Gregorian date has no leap months, so false is expected.
    EXPECT_FALSE(hv_isLeapMonth(kMay4));
    // Late on 31 December in UTC is already New Year in Shanghai.
    EXPECT_EQ(hv_year(kit::Date { 1546297200 }), 2019); // 2018-12-31 23:00 UTC
}

TEST_F(DateHelpers, LeapYearsFollowTheGregorianRule)
{
    struct Case {
        const char* date;
        bool leap;
    };
    // 1900 is divisible by 100 but not by 400, so it is not leap; 2000 is divisible by 400, so it
    // is.
    const Case cases[] = {
        { "2000-06-01", true }, { "2016-06-01", true }, { "1900-06-01", false }, { "2015-06-01", false },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.date);
        auto date = hv_dateWithString(c.date, "yyyy-MM-dd");
        // The parser returns an empty optional on failure, and ASSERT_TRUE stops here before the
        // dereference below.
        ASSERT_TRUE(date);
        EXPECT_EQ(hv_isLeapYear(*date), c.leap);
    }
}

TEST_F(DateHelpers, TodayIsWithinADayAndOnTheSameDayOfTheMonth)
{
    // Freezes now at kMay4, 10:20:30.25 in Shanghai, so today stretches from 10 h 20 m 30.25 s
    // earlier to 13 h 39 m 29.75 s later.
    kit::Clock::installManual(kMay4);
    struct Case {
        const char* name;
        double offset;
        bool today;
        bool yesterday;
    };
    // 10 hours back is 00:20:30 on 4 May, still today; 11 hours back is 23:20:30 on 3 May,
    // yesterday. Two days back is 2 May, which is neither, and 24 hours ahead is 5 May, which
    // neither helper accepts.
    const Case cases[] = {
        { "now", 0, true, false },
        { "24 hours ahead", 86400, false, false },
        { "10 hours earlier, same day", -10 * 3600, true, false },
        { "11 hours earlier, the day before", -11 * 3600, false, true },
        { "a day earlier", -86400, false, true },
        { "two days earlier", -2 * 86400, false, false },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        kit::Date date = kMay4.addingSeconds(c.offset);
        EXPECT_EQ(hv_isToday(date), c.today);
        EXPECT_EQ(hv_isYesterday(date), c.yesterday);
    }
}

TEST_F(DateHelpers, FixedCountsOfSecondsAndCalendarSteps)
{
    // Day, hour, minute and second steps move by fixed counts of seconds; Shanghai has no
    // daylight-saving change that could shorten a day.
    EXPECT_EQ(hv_dateByAddingDays(kMay4, -1).secondsSince1970, kMay4.secondsSince1970 - 86400);
    EXPECT_EQ(hv_dateByAddingHours(kMay4, 5).secondsSince1970, kMay4.secondsSince1970 + 18000);
    EXPECT_EQ(hv_dateByAddingMinutes(kMay4, -2).secondsSince1970, kMay4.secondsSince1970 - 120);
    EXPECT_EQ(hv_dateByAddingSeconds(kMay4, 7).secondsSince1970, kMay4.secondsSince1970 + 7);
    // Beyond 24855 days a 32-bit product would wrap; the step still goes forward.
    EXPECT_EQ(hv_dateByAddingDays(kMay4, 30000).secondsSince1970, kMay4.secondsSince1970 + 30000.0 * 86400);

    // Month, year and week steps keep the wall-clock time, including the fraction that SS shows.
    EXPECT_EQ(hv_stringWithFormat(hv_dateByAddingMonths(kMay4, 1), "yyyy-MM-dd HH:mm:ss.SS"), "2018-06-04 10:20:30.25");
    EXPECT_EQ(hv_stringWithFormat(hv_dateByAddingYears(kMay4, -2), "yyyy-MM-dd"), "2016-05-04");
    EXPECT_EQ(hv_stringWithFormat(hv_dateByAddingWeeks(kMay4, 2), "yyyy-MM-dd"), "2018-05-18");
    // 31 January plus one month clamps to the last day of February; 2018 is not a leap year, so
    // the result is the 28th.
    auto january31 = hv_dateWithString("2018-01-31", "yyyy-MM-dd");
    ASSERT_TRUE(january31);
    EXPECT_EQ(hv_stringWithFormat(hv_dateByAddingMonths(*january31, 1), "yyyy-MM-dd"), "2018-02-28");

    // Strictly earlier: a date is not earlier than itself.
    EXPECT_TRUE(hv_earlierThanDate(kMay4, hv_dateByAddingSeconds(kMay4, 1)));
    EXPECT_FALSE(hv_earlierThanDate(kMay4, kMay4));
}

TEST_F(DateHelpers, CalendarStepsKeepTheWallClockAcrossDaylightSaving)
{
    // Switches the zone for this test only; TearDown clears it afterwards.
    kit::DateFormatter::setDefaultTimeZoneForTesting("America/New_York");
    auto before = hv_dateWithString("2018-03-10 12:00", "yyyy-MM-dd HH:mm"); // the day before the change
    ASSERT_TRUE(before);
    // A week later by the calendar is 23 hours short of 7 × 86400 seconds.
    EXPECT_EQ(hv_dateByAddingWeeks(*before, 1).secondsSince(*before), 7 * 86400 - 3600);
    // A day step is a fixed 86400 seconds, unlike the week step. 24 hours after noon crosses the
    // spring-forward hour, so the clock reads 13:00.
    EXPECT_EQ(hv_stringWithFormat(hv_dateByAddingDays(*before, 1), "HH:mm"), "13:00");
}

TEST_F(DateHelpers, TextByFormatAndIso)
{
    // Whole seconds, so no fraction is printed; the ISO text carries the Shanghai offset +0800.
    kit::Date instant { 1525400430 };
    EXPECT_EQ(hv_stringWithISOFormat(instant), "2018-05-04T10:20:30+0800");
    EXPECT_EQ(hv_stringWithFormat(instant, "yyyy/MM/dd EEE"), "2018/05/04 Fri");

    struct Case {
        const char* text;
        const char* format;
        std::optional<double> seconds;
    };
    // With a Z offset the text fixes the instant, so 10:20 at +0800 and 02:20 at +0000 give the
    // same seconds. Without an offset the device zone applies. Empty text, month 13 and text left
    // over after the format all give no date.
    const Case cases[] = {
        { "2018-05-04+10:20:30+0800", "yyyy-MM-dd+HH:mm:ssZ", 1525400430 },
        { "2018-05-04+02:20:30+0000", "yyyy-MM-dd+HH:mm:ssZ", 1525400430 },
        { "2018-05-04 10:20:30", "yyyy-MM-dd HH:mm:ss", 1525400430 }, // in the device zone
        { "", "yyyy-MM-dd", std::nullopt },
        { "2018-13-04", "yyyy-MM-dd", std::nullopt },
        { "2018-05-04 trailing", "yyyy-MM-dd", std::nullopt },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto date = hv_dateWithString(c.text, c.format);
        // Presence must match first; seconds are compared only when both sides exist.
        EXPECT_EQ(date.has_value(), c.seconds.has_value());
        if (date && c.seconds) {
            EXPECT_EQ(date->secondsSince1970, *c.seconds);
        }
    }
    // A nil text gives no date instead of being parsed.
    EXPECT_EQ(hv_dateWithString(std::nullopt, "yyyy"), std::nullopt);

    auto iso = hv_dateWithISOFormatString("2018-05-04T10:20:30+0800");
    ASSERT_TRUE(iso);
    EXPECT_EQ(iso->secondsSince1970, 1525400430);
    // The ISO reader needs the T separator and the offset, so space-separated text fails.
    EXPECT_EQ(hv_dateWithISOFormatString("2018-05-04 10:20:30"), std::nullopt);
}

}
