#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "kit/foundation/value.h"

namespace kit {

// The device's regional settings: its locale, and two choices a user may make that override
// what the locale would pick, the clock (12 or 24 hours) and the decimal separator. Texts for
// display (DateFormatter::forDisplay, formatDecimal) follow them; fixed patterns and the
// POSIX locale, used for texts that machines read, do not. Thread-safe.
class DeviceLocale {
public:
    enum class Clock { FollowLocale, TwelveHour, TwentyFourHour };

    // The locale set, else $LC_ALL, $LC_MESSAGES or $LANG without encoding and modifier
    // ("zh_CN.UTF-8" gives "zh_CN"), else "en_US".
    static std::string identifier();
    // nullopt goes back to the environment.
    static void setIdentifier(std::optional<std::string> identifier);

    static Clock clock();
    static void setClock(Clock clock);
    // The clock in effect: the setting, else the locale's own habit.
    static bool usesTwentyFourHourClock();

    // nullopt follows the locale.
    static std::optional<std::string> decimalSeparatorSetting();
    static void setDecimalSeparator(std::optional<std::string> separator);
    // The separator in effect: the setting, else the locale's.
    static std::string decimalSeparator();
    // The locale's digit-grouping separator, moved out of the way ("." becomes ",", otherwise
    // ".") when the decimal separator setting has taken it.
    static std::string groupingSeparator();

    // Back to the machine's locale, the locale's clock and separator.
    static void reset();
};

// The date pattern the device uses for the fields of `skeleton` (ICU skeleton letters: "yMMMd",
// "jmm"; "j" is the hour in the device's clock, "h" and "H" force one), ordered and punctuated
// as the device locale does. "" when ICU refuses the skeleton.
std::string displayDatePattern(std::string_view skeleton);

// A number as the device writes it for display: the device locale's grouping, the device's
// decimal separator, between `minimumFractionDigits` and `maximumFractionDigits` digits after
// it (rounded half to even). "NaN" and "∞" signs as the locale writes them.
std::string formatDecimal(double value, int minimumFractionDigits = 0, int maximumFractionDigits = 3);
// A number the user typed, read as the device writes them: an integer when it has no fraction
// and fits 64 bits, else a double; absent unless the whole text is a number.
Value parseDecimal(std::string_view text);

}
