#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "kit/foundation/value.h"

namespace kit {

// Dates to text and back by a date pattern (the letters ICU knows: yyyy MM dd HH mm ss SSS
// EEE MMM a zzz Z YYYY D ...) in one locale, Gregorian calendar unless the locale names
// another, and one time zone. Parsing is strict: the whole text must match the pattern.
// Safe to share between threads.
//
// kit fixes ICU's own defaults once, at first use: locale "en_US_POSIX" and the device time
// zone ($TZ, else /etc/localtime, else UTC), so that the machine's settings don't leak in.
class DateFormatter {
public:
    static constexpr const char* kPosixLocale = "en_US_POSIX";

    enum class Style { None, Short, Medium, Long };

    // An empty (or unknown) time zone means the device time zone at the time of creation.
    explicit DateFormatter(std::string pattern, std::string_view timeZone = {}, std::string locale = kPosixLocale);
    // Dates and times for people to read, as the device shows them now: the device locale's
    // order, words and punctuation, the device's 12- or 24-hour clock (see DeviceLocale).
    // Short: "M/d/yy" and "h:mm a" in en_US; Medium: "MMM d, y" and "h:mm:ss a"; Long:
    // "MMMM d, y" and "h:mm:ss a z".
    static DateFormatter forDisplay(Style date, Style time, std::string_view timeZone = {});
    // The same for the fields of an ICU skeleton ("yMMMd", "jmm"; see displayDatePattern).
    static DateFormatter forDisplay(std::string_view skeleton, std::string_view timeZone = {});
    DateFormatter(const DateFormatter& other);
    DateFormatter& operator=(const DateFormatter& other);
    ~DateFormatter();

    // "" when the pattern is invalid.
    std::string format(Date date) const;
    // nullopt unless the whole text matches the pattern with valid fields.
    std::optional<Date> parse(std::string_view text) const;

    std::string pattern() const;
    std::string timeZone() const; // the zone in use ("Asia/Shanghai", "UTC", ...)
    std::string locale() const;
    // False when ICU refused the pattern or the locale.
    bool isValid() const;

    void setPattern(std::string pattern);
    void setTimeZone(std::string_view timeZone);

    // The device time zone as kit sees it.
    static std::string deviceTimeZone();
    // Replaces the device time zone for formatters made afterwards; "" reads the machine's
    // setting again ($TZ, /etc/localtime).
    static void setDefaultTimeZoneForTesting(std::string_view timeZone);

private:
    struct State;
    std::unique_ptr<State> m_state;
};

}
