#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "kit/foundation/value.h"

// Helpers on dates. Calendar fields and calendar arithmetic use the Gregorian calendar in the
// device time zone (kit::DateFormatter::deviceTimeZone()); "now" is kit::Clock::now().
// Callable from any thread.

// Calendar fields of the date.
std::int64_t hv_year(kit::Date date);
std::int64_t hv_month(kit::Date date); // 1 to 12
std::int64_t hv_day(kit::Date date); // day of the month, from 1
std::int64_t hv_hour(kit::Date date);
std::int64_t hv_minute(kit::Date date);
std::int64_t hv_second(kit::Date date);
std::int64_t hv_nanosecond(kit::Date date);
std::int64_t hv_weekday(kit::Date date); // 1 is Sunday
std::int64_t hv_weekdayOrdinal(kit::Date date); // the n-th such weekday of the month
std::int64_t hv_weekOfMonth(kit::Date date);
std::int64_t hv_weekOfYear(kit::Date date);
std::int64_t hv_yearForWeekOfYear(kit::Date date);
std::int64_t hv_quarter(kit::Date date); // 1 to 4
bool hv_isLeapMonth(kit::Date date); // never in the Gregorian calendar
bool hv_isLeapYear(kit::Date date);
// Less than a day from now, either way, and the same day of the month as now.
bool hv_isToday(kit::Date date);
bool hv_isYesterday(kit::Date date); // hv_isToday of the date a day later

// Years, months and weeks follow the calendar; days, hours and minutes are fixed counts of
// seconds (86400, 3600, 60), whatever daylight-saving change lies between.
kit::Date hv_dateByAddingYears(kit::Date date, std::int32_t years);
kit::Date hv_dateByAddingMonths(kit::Date date, std::int32_t months);
kit::Date hv_dateByAddingWeeks(kit::Date date, std::int32_t weeks);
kit::Date hv_dateByAddingDays(kit::Date date, std::int32_t days);
kit::Date hv_dateByAddingHours(kit::Date date, std::int32_t hours);
kit::Date hv_dateByAddingMinutes(kit::Date date, std::int32_t minutes);
kit::Date hv_dateByAddingSeconds(kit::Date date, std::int32_t seconds);
bool hv_earlierThanDate(kit::Date date, kit::Date other);

// Text by a date pattern in kit's default locale and the device time zone.
std::string hv_stringWithFormat(kit::Date date, const std::string& format);
// "yyyy-MM-dd'T'HH:mm:ssZ" in "en_US_POSIX", e.g. 2018-05-04T10:20:30+0800.
std::string hv_stringWithISOFormat(kit::Date date);
// The date the whole text gives by the pattern; nullopt when it does not fit.
std::optional<kit::Date> hv_dateWithString(const kit::Text& text, const std::string& format);
std::optional<kit::Date> hv_dateWithISOFormatString(const kit::Text& text);
