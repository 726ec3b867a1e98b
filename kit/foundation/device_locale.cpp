/*
 * Keeps the process-wide regional overrides in one mutex-guarded Settings and turns them into ICU
 * objects on each call. Setters only store an override. Getters return that override when there is
 * one, otherwise the environment's locale or the locale's own ICU value, so a change shows on the
 * next call with nothing cached to invalidate. displayDatePattern, formatDecimal and parseDecimal
 * build a fresh pattern generator or decimal format from these getters every time they run.
 */
#include "kit/foundation/device_locale.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>

#include <unicode/dcfmtsym.h>
#include <unicode/decimfmt.h>
#include <unicode/dtptngen.h>
#include <unicode/fmtable.h>
#include <unicode/locid.h>
#include <unicode/numfmt.h>
#include <unicode/parsepos.h>
#include <unicode/unistr.h>

#include "kit/foundation/thread_annotations.h"

namespace kit {

namespace {

// Each field guarded by the mutex is an override: nullopt, or FollowLocale for the clock, means
// the locale decides.
struct Settings {
    Mutex mutex;
    std::optional<std::string> identifier KIT_GUARDED_BY(mutex);
    DeviceLocale::Clock clock KIT_GUARDED_BY(mutex) { DeviceLocale::Clock::FollowLocale };
    std::optional<std::string> decimalSeparator KIT_GUARDED_BY(mutex);

    // Allocated once and never deleted, so calls made while the process exits still find the mutex
    // alive.
    static Settings& shared()
    {
        static auto* settings = new Settings; // lives with the process
        return *settings;
    }
};

// The first variable that is set and non-empty wins, with its encoding and modifier cut off:
// "de_DE.UTF-8" and "de_DE@euro" both give "de_DE".
std::string environmentLocale()
{
    for (const char* variable : { "LC_ALL", "LC_MESSAGES", "LANG" }) {
        const char* value = std::getenv(variable);
        if (!value || !*value)
            continue;
        std::string identifier(value);
        identifier = identifier.substr(0, identifier.find_first_of(".@"));
        // A "C" or "POSIX" value, such as "C.UTF-8", ends the search rather than falling through
        // to the next variable, so it gives "en_US".
        if (identifier.empty() || identifier == "C" || identifier == "POSIX")
            break;
        return identifier;
    }
    return "en_US";
}

std::string utf8(const icu::UnicodeString& text)
{
    std::string out;
    text.toUTF8String(out);
    return out;
}

// The locale's own separators, before the device settings.
struct LocaleSymbols {
    std::string decimal { "." };
    std::string grouping { "," };
};

// A locale ICU cannot build symbols for yields the defaults "." and ",".
LocaleSymbols localeSymbols(const std::string& identifier)
{
    UErrorCode status = U_ZERO_ERROR;
    icu::DecimalFormatSymbols symbols(icu::Locale(identifier.c_str()), status);
    if (U_FAILURE(status))
        return {};
    return { utf8(symbols.getSymbol(icu::DecimalFormatSymbols::kDecimalSeparatorSymbol)),
        utf8(symbols.getSymbol(icu::DecimalFormatSymbols::kGroupingSeparatorSymbol)) };
}

// A decimal format of the device locale with the device's separators.
std::unique_ptr<icu::DecimalFormat> deviceDecimalFormat()
{
    UErrorCode status = U_ZERO_ERROR;
    // The locale and both separators are read at the time of the call, so a setting changed since
    // the last call is honoured.
    icu::Locale locale(DeviceLocale::identifier().c_str());
    std::unique_ptr<icu::NumberFormat> format(icu::NumberFormat::createInstance(locale, UNUM_DECIMAL, status));
    // createInstance declares only a NumberFormat; the cast is checked because
    // setDecimalFormatSymbols exists only on DecimalFormat.
    auto* decimal = dynamic_cast<icu::DecimalFormat*>(format.get());
    if (U_FAILURE(status) || !decimal)
        return nullptr;
    // Ownership passes from `format` to `result` so the object is deleted exactly once.
    format.release();
    std::unique_ptr<icu::DecimalFormat> result(decimal);
    status = U_ZERO_ERROR;
    icu::DecimalFormatSymbols symbols(locale, status);
    if (U_FAILURE(status))
        return nullptr;
    auto decimalSeparator = icu::UnicodeString::fromUTF8(DeviceLocale::decimalSeparator());
    auto groupingSeparator = icu::UnicodeString::fromUTF8(DeviceLocale::groupingSeparator());
    // The monetary separators get the same values, so formats that use them show the device's
    // choice too.
    symbols.setSymbol(icu::DecimalFormatSymbols::kDecimalSeparatorSymbol, decimalSeparator);
    symbols.setSymbol(icu::DecimalFormatSymbols::kMonetarySeparatorSymbol, decimalSeparator);
    symbols.setSymbol(icu::DecimalFormatSymbols::kGroupingSeparatorSymbol, groupingSeparator);
    symbols.setSymbol(icu::DecimalFormatSymbols::kMonetaryGroupingSeparatorSymbol, groupingSeparator);
    result->setDecimalFormatSymbols(symbols);
    return result;
}

}

std::string DeviceLocale::identifier()
{
    {
        // The lock is dropped before environmentLocale runs, since reading the environment touches
        // no shared setting.
        auto& settings = Settings::shared();
        Locker lock(settings.mutex);
        if (settings.identifier)
            return *settings.identifier;
    }
    return environmentLocale();
}

void DeviceLocale::setIdentifier(std::optional<std::string> identifier)
{
    auto& settings = Settings::shared();
    Locker lock(settings.mutex);
    settings.identifier = std::move(identifier);
}

DeviceLocale::Clock DeviceLocale::clock()
{
    auto& settings = Settings::shared();
    Locker lock(settings.mutex);
    return settings.clock;
}

void DeviceLocale::setClock(Clock clock)
{
    auto& settings = Settings::shared();
    Locker lock(settings.mutex);
    settings.clock = clock;
}

bool DeviceLocale::usesTwentyFourHourClock()
{
    // Only FollowLocale goes on to ask the locale's pattern generator for its default hour cycle.
    switch (clock()) {
    case Clock::TwelveHour:
        return false;
    case Clock::TwentyFourHour:
        return true;
    case Clock::FollowLocale:
        break;
    }
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(icu::Locale(identifier().c_str()), status));
    // When ICU cannot answer, whether at creation or at getDefaultHourCycle, the 24-hour clock is
    // assumed.
    if (U_FAILURE(status) || !generator)
        return true;
    UDateFormatHourCycle cycle = generator->getDefaultHourCycle(status);
    return U_FAILURE(status) || cycle == UDAT_HOUR_CYCLE_23 || cycle == UDAT_HOUR_CYCLE_24;
}

std::optional<std::string> DeviceLocale::decimalSeparatorSetting()
{
    auto& settings = Settings::shared();
    Locker lock(settings.mutex);
    return settings.decimalSeparator;
}

void DeviceLocale::setDecimalSeparator(std::optional<std::string> separator)
{
    auto& settings = Settings::shared();
    Locker lock(settings.mutex);
    // An empty separator is stored as nullopt, so it means "follow the locale" rather than "no
    // separator".
    settings.decimalSeparator = separator && !separator->empty() ? std::move(separator) : std::nullopt;
}

std::string DeviceLocale::decimalSeparator()
{
    // decimalSeparatorSetting takes the lock itself; the ICU lookup below runs without it.
    if (auto setting = decimalSeparatorSetting())
        return *setting;
    return localeSymbols(identifier()).decimal;
}

std::string DeviceLocale::groupingSeparator()
{
    auto symbols = localeSymbols(identifier());
    auto setting = decimalSeparatorSetting();
    // A clash is resolved by swapping: with a locale grouping of "," and a decimal setting of ",",
    // grouping becomes "."; with a setting of "." it becomes ",".
    if (setting && *setting == symbols.grouping)
        return *setting == "." ? "," : ".";
    return symbols.grouping;
}

void DeviceLocale::reset()
{
    auto& settings = Settings::shared();
    Locker lock(settings.mutex);
    settings.identifier.reset();
    settings.clock = Clock::FollowLocale;
    settings.decimalSeparator.reset();
}

std::string displayDatePattern(std::string_view skeleton)
{
    // The clock setting travels as the locale's hour-cycle keyword, which the pattern
    // generator honours for "j".
    std::string locale = DeviceLocale::identifier();
    switch (DeviceLocale::clock()) {
    case DeviceLocale::Clock::TwelveHour:
        locale += "@hours=h12";
        break;
    case DeviceLocale::Clock::TwentyFourHour:
        locale += "@hours=h23";
        break;
    case DeviceLocale::Clock::FollowLocale:
        break;
    }
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(icu::Locale(locale.c_str()), status));
    // The 256-character bound also keeps the int32_t cast below in range.
    if (U_FAILURE(status) || !generator || skeleton.size() > 256)
        return {};
    auto skeleton16 = icu::UnicodeString::fromUTF8(icu::StringPiece(skeleton.data(), static_cast<int32_t>(skeleton.size())));
    icu::UnicodeString pattern = generator->getBestPattern(skeleton16, status);
    if (U_FAILURE(status))
        return {};
    return utf8(pattern);
}

std::string formatDecimal(double value, int minimumFractionDigits, int maximumFractionDigits)
{
    auto format = deviceDecimalFormat();
    // Without a device format the number is written by std::to_string, which ignores the digit
    // limits and always uses "." and six fraction digits.
    if (!format)
        return std::to_string(value);
    format->setMinimumFractionDigits(minimumFractionDigits);
    format->setMaximumFractionDigits(maximumFractionDigits);
    icu::UnicodeString text;
    format->format(value, text);
    return utf8(text);
}

Value parseDecimal(std::string_view text)
{
    auto format = deviceDecimalFormat();
    // The size is checked before it is narrowed to int32_t for ICU.
    if (!format || text.size() > std::size_t(INT32_MAX))
        return {};
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    icu::Formattable result;
    icu::ParsePosition position(0);
    format->parse(unicode, result, position);
    // The text is rejected unless the parse consumed every character; "12abc" stops at index 2 and
    // gives an empty Value, as does empty text.
    if (position.getErrorIndex() >= 0 || position.getIndex() != unicode.length() || unicode.isEmpty())
        return {};
    UErrorCode status = U_ZERO_ERROR;
    // A whole number such as "1,234" in en_US comes back from ICU as a long or int64 and is
    // returned as an integer; "1.5" becomes a double.
    if (result.getType() == icu::Formattable::kLong || result.getType() == icu::Formattable::kInt64) {
        std::int64_t n = result.getInt64(status);
        return U_SUCCESS(status) ? Value(n) : Value();
    }
    double d = result.getDouble(status);
    return U_SUCCESS(status) ? Value(d) : Value();
}

}
