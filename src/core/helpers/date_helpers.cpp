/*
 * Reads calendar fields from a date, adds calendar or fixed spans to it, and formats or parses it
 * as text. Each field read or calendar add builds a fresh ICU Gregorian calendar in the device
 * time zone through calendarAt, so no calendar is shared between calls. If the calendar cannot be
 * built, a field read gives 0 and an add returns the date unchanged. The ISO formatter and parser
 * are the only shared objects, each built once on first use.
 */
#include "core/helpers/date_helpers.h"

#include <cmath>
#include <memory>

#include <unicode/calendar.h>
#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include "kit/foundation/clock.h"
#include "kit/foundation/date_formatter.h"

namespace {

constexpr const char* kIsoFormat = "yyyy-MM-dd'T'HH:mm:ssZ";

// A Gregorian calendar in the device time zone, set to `date`. Week rules (first weekday
// Sunday) come from the POSIX locale.
std::unique_ptr<icu::Calendar> calendarAt(kit::Date date)
{
    std::string zone = kit::DateFormatter::deviceTimeZone();
    // The GregorianCalendar constructor below adopts this zone object, so it is not deleted here.
    icu::TimeZone* timeZone = icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zone));
    UErrorCode status = U_ZERO_ERROR;
    auto calendar = std::make_unique<icu::GregorianCalendar>(timeZone, icu::Locale("en_US_POSIX"), status);
    if (U_FAILURE(status))
        return nullptr;
    // ICU takes milliseconds since 1970, while kit::Date holds seconds.
    calendar->setTime(date.secondsSince1970 * 1000.0, status);
    return U_SUCCESS(status) ? std::move(calendar) : nullptr;
}

std::int64_t field(kit::Date date, UCalendarDateFields which)
{
    auto calendar = calendarAt(date);
    if (!calendar)
        return 0;
    UErrorCode status = U_ZERO_ERROR;
    int32_t value = calendar->get(which, status);
    // A field that ICU cannot compute reads 0, the same as when the calendar could not be made.
    return U_SUCCESS(status) ? value : 0;
}

kit::Date addByCalendar(kit::Date date, UCalendarDateFields which, std::int32_t amount)
{
    auto calendar = calendarAt(date);
    if (!calendar)
        return date;
    // The calendar works in whole milliseconds; the rest of the instant is carried over.
    double fraction = date.secondsSince1970 * 1000.0 - std::floor(date.secondsSince1970 * 1000.0);
    UErrorCode status = U_ZERO_ERROR;
    calendar->add(which, amount, status);
    UDate moved = calendar->getTime(status);
    if (U_FAILURE(status))
        return date;
    return kit::Date::fromSeconds((std::floor(moved) + fraction) / 1000.0);
}

}

std::int64_t hv_year(kit::Date date) { return field(date, UCAL_YEAR); }
// ICU counts months from 0, so January reads 0 before the +1.
std::int64_t hv_month(kit::Date date) { return field(date, UCAL_MONTH) + 1; }
std::int64_t hv_day(kit::Date date) { return field(date, UCAL_DATE); }
std::int64_t hv_hour(kit::Date date) { return field(date, UCAL_HOUR_OF_DAY); }
std::int64_t hv_minute(kit::Date date) { return field(date, UCAL_MINUTE); }
std::int64_t hv_second(kit::Date date) { return field(date, UCAL_SECOND); }
std::int64_t hv_weekday(kit::Date date) { return field(date, UCAL_DAY_OF_WEEK); }
std::int64_t hv_weekdayOrdinal(kit::Date date) { return field(date, UCAL_DAY_OF_WEEK_IN_MONTH); }
std::int64_t hv_weekOfMonth(kit::Date date) { return field(date, UCAL_WEEK_OF_MONTH); }
std::int64_t hv_weekOfYear(kit::Date date) { return field(date, UCAL_WEEK_OF_YEAR); }
std::int64_t hv_yearForWeekOfYear(kit::Date date) { return field(date, UCAL_YEAR_WOY); }
// For May, month 5: (5 - 1) / 3 + 1 gives quarter 2.
std::int64_t hv_quarter(kit::Date date) { return (hv_month(date) - 1) / 3 + 1; }
bool hv_isLeapMonth(kit::Date date) { return field(date, UCAL_IS_LEAP_MONTH) != 0; }

std::int64_t hv_nanosecond(kit::Date date)
{
    double seconds = date.secondsSince1970;
    if (!std::isfinite(seconds))
        return 0;
    // The fraction is taken above the floor, so it is never negative: -1.25 s gives 0.75 s, which
    // is 750000000 ns. Infinite or NaN dates read 0.
    return static_cast<std::int64_t>(std::floor((seconds - std::floor(seconds)) * 1e9));
}

bool hv_isLeapYear(kit::Date date)
{
    std::int64_t year = hv_year(date);
    // 1900 is divisible by 100 but not by 400, so it is no leap year; 2000 is a leap year.
    return year % 400 == 0 || (year % 4 == 0 && year % 100 != 0);
}

bool hv_isToday(kit::Date date)
{
    kit::Date now = kit::Clock::now();
    // Both checks are needed. Only the day of the month is compared, so without the 24-hour limit
    // the same day a month ago would match.
    if (std::fabs(now.secondsSince(date)) >= 86400)
        return false;
    return hv_day(now) == hv_day(date);
}

bool hv_isYesterday(kit::Date date)
{
    // Shifts the date by a fixed 86400 s, not by a calendar day, and then applies the today test.
    return hv_isToday(hv_dateByAddingDays(date, 1));
}

kit::Date hv_dateByAddingYears(kit::Date date, std::int32_t years) { return addByCalendar(date, UCAL_YEAR, years); }
kit::Date hv_dateByAddingMonths(kit::Date date, std::int32_t months) { return addByCalendar(date, UCAL_MONTH, months); }
// A week is added as a calendar field by ICU, not as a fixed count of seconds.
kit::Date hv_dateByAddingWeeks(kit::Date date, std::int32_t weeks) { return addByCalendar(date, UCAL_WEEK_OF_YEAR, weeks); }

// Products in 64 bits: a 32-bit product would wrap beyond 24855 days.
kit::Date hv_dateByAddingDays(kit::Date date, std::int32_t days) { return date.addingSeconds(static_cast<double>(std::int64_t { days } * 86400)); }
kit::Date hv_dateByAddingHours(kit::Date date, std::int32_t hours) { return date.addingSeconds(static_cast<double>(std::int64_t { hours } * 3600)); }
kit::Date hv_dateByAddingMinutes(kit::Date date, std::int32_t minutes) { return date.addingSeconds(static_cast<double>(std::int64_t { minutes } * 60)); }
// The 32-bit count is passed as it is, with no multiplication that could overflow.
kit::Date hv_dateByAddingSeconds(kit::Date date, std::int32_t seconds) { return date.addingSeconds(seconds); }

bool hv_earlierThanDate(kit::Date date, kit::Date other)
{
    return date < other;
}

std::string hv_stringWithFormat(kit::Date date, const std::string& format)
{
    // A new formatter is built on every call, in kit's default locale, unlike the shared ISO pair
    // below.
    return kit::DateFormatter(format).format(date);
}

namespace {

// Shared by every caller (kit's formatter is safe across threads), made on first use.
const kit::DateFormatter& isoFormatter()
{
    // A function-local static is built once, on the first call, with C++ guaranteeing thread-safe
    // initialization.
    static const kit::DateFormatter formatter(kIsoFormat, {}, kit::DateFormatter::kPosixLocale);
    return formatter;
}

const kit::DateFormatter& isoParser()
{
    // Kept separate from the formatter, so parsing and formatting each use their own object.
    static const kit::DateFormatter parser(kIsoFormat, {}, kit::DateFormatter::kPosixLocale);
    return parser;
}

}

std::string hv_stringWithISOFormat(kit::Date date)
{
    return isoFormatter().format(date);
}

std::optional<kit::Date> hv_dateWithString(const kit::Text& text, const std::string& format)
{
    if (!text)
        return std::nullopt;
    // nil text answers nullopt before any formatter is built.
    return kit::DateFormatter(format).parse(*text);
}

std::optional<kit::Date> hv_dateWithISOFormatString(const kit::Text& text)
{
    if (!text)
        return std::nullopt;
    return isoParser().parse(*text);
}
