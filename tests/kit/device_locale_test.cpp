/*
 * Tests DeviceLocale settings (the locale identifier, the 12- or 24-hour clock choice and the
 * decimal separator override) and how they feed DateFormatter display formatting and the
 * formatDecimal and parseDecimal functions. The fixture resets DeviceLocale after each test so
 * settings do not leak into later tests.
 */
#include <string>

#include <gtest/gtest.h>

#include "kit/foundation/date_formatter.h"
#include "kit/foundation/device_locale.h"
#include "kit/testing/testing.h"

namespace {

using kit::DeviceLocale;

class DeviceLocaleSettings : public kit::testing::KitTest {
protected:
    void TearDown() override
    {
        // The reset comes before KitTest::TearDown, so the base class's teardown runs after
        // DeviceLocale is back to its defaults.
        DeviceLocale::reset();
        KitTest::TearDown();
    }
};

// 2024-03-05 15:04:09 UTC.
const kit::Date kAfternoon = kit::Date::fromSeconds(1709651049);

TEST_F(DeviceLocaleSettings, DisplayedTimesFollowTheLocaleAndTheClockSetting)
{
    struct Case {
        const char* locale;
        DeviceLocale::Clock clock;
        bool twentyFour;
        const char* shortText;
    };
    const Case cases[] = {
        { "en_US", DeviceLocale::Clock::FollowLocale, false, "3/5/24, 3:04\u202fPM" },
        { "en_US", DeviceLocale::Clock::TwentyFourHour, true, "3/5/24, 15:04" },
        { "de_DE", DeviceLocale::Clock::FollowLocale, true, "5.3.24, 15:04" },
        { "de_DE", DeviceLocale::Clock::TwelveHour, false, "5.3.24, 3:04\u202fPM" },
        { "zh_CN", DeviceLocale::Clock::TwelveHour, false, "24/3/5 \u4e0b\u53483:04" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.locale) + " " + std::to_string(static_cast<int>(c.clock)));
        DeviceLocale::setIdentifier(c.locale);
        DeviceLocale::setClock(c.clock);
        EXPECT_EQ(DeviceLocale::usesTwentyFourHourClock(), c.twentyFour);
        // The Short/Short display formatter reads both the current locale and the clock setting,
        // so every row yields a different text from the same moment.
        auto formatter = kit::DateFormatter::forDisplay(kit::DateFormatter::Style::Short, kit::DateFormatter::Style::Short, "UTC");
        EXPECT_EQ(formatter.format(kAfternoon), c.shortText);
        EXPECT_EQ(formatter.locale(), c.locale);
        // A fixed pattern is what machines read: the clock setting leaves it alone.
        EXPECT_EQ(kit::DateFormatter("yyyy-MM-dd HH:mm", "UTC", c.locale).format(kAfternoon), "2024-03-05 15:04");
    }
    DeviceLocale::setIdentifier("en_US");
    DeviceLocale::setClock(DeviceLocale::Clock::TwentyFourHour);
    // Under the TwentyFourHour setting the "j" skeleton takes the 24-hour form, and the result
    // also shows seconds.
    EXPECT_EQ(kit::DateFormatter::forDisplay("jmmss", "UTC").format(kAfternoon), "15:04:09");
    EXPECT_EQ(kit::DateFormatter::forDisplay("hmm", "UTC").format(kAfternoon), "3:04\u202fPM"); // "h" asks for 12 hours
}

TEST_F(DeviceLocaleSettings, DecimalNumbersFollowTheLocaleAndTheSeparatorSetting)
{
    struct Case {
        const char* locale;
        std::optional<std::string> separator;
        const char* written;
        const char* typed;
        double read;
    };
    const Case cases[] = {
        { "en_US", std::nullopt, "1,234.5", "2.25", 2.25 },
        { "de_DE", std::nullopt, "1.234,5", "2,25", 2.25 },
        { "en_US", ",", "1.234,5", "2,25", 2.25 }, // the grouping moves out of the way
        { "de_DE", ".", "1,234.5", "2.25", 2.25 },
        { "fr_FR", std::nullopt, "1\u202f234,5", "2,25", 2.25 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.locale) + " " + c.separator.value_or("-"));
        DeviceLocale::setIdentifier(c.locale);
        DeviceLocale::setDecimalSeparator(c.separator);
        // The written form uses both separators, so this checks the grouping character as well as
        // the decimal one.
        EXPECT_EQ(kit::formatDecimal(1234.5), c.written);
        EXPECT_EQ(kit::parseDecimal(c.typed), kit::Value(c.read));
        // Parsing the formatted text, grouping included, must give back the original 1234.5.
        EXPECT_EQ(kit::parseDecimal(c.written), kit::Value(1234.5));
    }
    DeviceLocale::setIdentifier("en_US");
    DeviceLocale::setDecimalSeparator(std::nullopt);
    EXPECT_EQ(kit::formatDecimal(2, 2, 2), "2.00");
    // With default arguments 0.12345 is rounded to three fraction digits.
    EXPECT_EQ(kit::formatDecimal(0.12345), "0.123");
    EXPECT_TRUE(kit::parseDecimal("42").isInteger());
    EXPECT_TRUE(kit::parseDecimal("4 2").isAbsent());
    EXPECT_TRUE(kit::parseDecimal("").isAbsent());
    // Any text left over after the number, or an empty string, makes the result absent instead of
    // a partial parse.
    EXPECT_TRUE(kit::parseDecimal("12abc").isAbsent());
}

TEST_F(DeviceLocaleSettings, TheLocaleSetWinsOverTheEnvironmentUntilReset)
{
    // reset first, so that machine holds the identifier taken from the environment and not one
    // left behind by an earlier setting.
    DeviceLocale::reset();
    std::string machine = DeviceLocale::identifier();
    EXPECT_FALSE(machine.empty());
    EXPECT_EQ(machine.find('.'), std::string::npos); // no encoding
    DeviceLocale::setIdentifier("zh_CN");
    EXPECT_EQ(DeviceLocale::identifier(), "zh_CN");
    DeviceLocale::setDecimalSeparator(std::string());
    EXPECT_EQ(DeviceLocale::decimalSeparatorSetting(), std::nullopt); // an empty separator is none
    DeviceLocale::reset();
    // reset drops the identifier override and also returns the clock choice to FollowLocale.
    EXPECT_EQ(DeviceLocale::identifier(), machine);
    EXPECT_EQ(DeviceLocale::clock(), DeviceLocale::Clock::FollowLocale);
}

}
