#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <string_view>

#include <unicode/locid.h>
#include <unicode/regex.h>

#include "core/helpers/string_helpers.h"
#include "core/helpers/utf16.h"
#include "kit/foundation/date_formatter.h"
#include "kit/foundation/text_values.h"

namespace {

// Mobile numbers: 11 digits starting 13x, 15x (x not 4), 17x or 18x.
constexpr const char* kMobilePattern = R"(^((13[0-9])|(15[^4,\D])|(18[0,0-9])|(17[0,0-9]))\d{8}$)";
// Fixed-line numbers: trunk prefix 0, an area code, then 7 or 8 digits.
constexpr const char* kTelPattern = R"(^0(10|2[0-5789]|\d{3})\d{7,8}$)";
constexpr const char* kWebPattern = R"((http|https)://([\w.]+\/?)\S*)";

// An address of RFC 5322's addr-spec, for lower-case text: a dot-atom or a quoted string
// (with the obsolete control characters the grammar still allows), "@", then a dot-separated
// host name of letters, digits and inner hyphens, or a bracketed IPv4 literal.
const std::string& emailPattern()
{
    static const std::string pattern = [] {
        const std::string atext = R"([a-z0-9!#$%&'*+/=?^_`{|}~-])";
        const std::string dotAtom = atext + "+(?:\\." + atext + "+)*";
        const std::string qtext = R"([\x01-\x08\x0b\x0c\x0e-\x1f\x21\x23-\x5b\x5d-\x7f])";
        const std::string quotedPair = R"(\\[\x01-\x09\x0b\x0c\x0e-\x7f])";
        const std::string quoted = "\"(?:" + qtext + "|" + quotedPair + ")*\"";
        const std::string label = "[a-z0-9](?:[a-z0-9-]*[a-z0-9])?";
        const std::string hostName = "(?:" + label + "\\.)+" + label;
        const std::string octet = "(?:25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)";
        const std::string ipv4 = "\\[(?:" + octet + "\\.){3}" + octet + "\\]";
        return "(?:" + dotAtom + "|" + quoted + ")@(?:" + hostName + "|" + ipv4 + ")";
    }();
    return pattern;
}

constexpr std::array<std::string_view, 35> kRegionCodes = {
    "11", "12", "13", "14", "15", "21", "22", "23", "31", "32", "33", "34", "35", "36", "37", "41", "42", "43",
    "44", "45", "46", "50", "51", "52", "53", "54", "61", "62", "63", "64", "65", "71", "81", "82", "91",
};

constexpr int kWeights[17] = { 7, 9, 10, 5, 8, 4, 2, 1, 6, 3, 7, 9, 10, 5, 8, 4, 2 };
constexpr std::string_view kCheckCharacters = "10X98765432";

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The ISO 7064 MOD 11-2 check character of the first 17 digits.
char checkCharacter(std::string_view digits)
{
    int sum = 0;
    for (std::size_t i = 0; i < 17; ++i)
        sum += (digits[i] - '0') * kWeights[i];
    return kCheckCharacters[static_cast<std::size_t>(sum % 11)];
}

int number(std::string_view digits)
{
    int value = 0;
    for (char c : digits)
        value = value * 10 + (c - '0');
    return value;
}

// Whether the birth date exists: read by a strict formatter in the device time zone. The
// fields are zero-padded, since the strict reading takes "MM" as two digits only.
bool isCalendarDate(int year, int month, int day)
{
    kit::DateFormatter formatter("yyyy-MM-dd HH:mm:ss");
    return formatter.parse(kit::format("%04d-%02d-%02d 12:01:01", year, month, day)).has_value();
}

// The constant patterns are compiled once; a compiled pattern is safe to share between threads
// (each match makes its own matcher).
class WholeTextPattern {
public:
    explicit WholeTextPattern(const std::string& pattern)
    {
        UErrorCode status = U_ZERO_ERROR;
        UParseError parseError;
        m_pattern.reset(icu::RegexPattern::compile(hv_detail::toUnicode(pattern), 0, parseError, status));
        if (U_FAILURE(status))
            m_pattern.reset();
    }

    bool matches(const icu::UnicodeString& text) const
    {
        if (!m_pattern)
            return false;
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::RegexMatcher> matcher(m_pattern->matcher(text, status));
        if (U_FAILURE(status) || !matcher)
            return false;
        bool matched = matcher->matches(status);
        return U_SUCCESS(status) && matched;
    }

    bool matches(const kit::Text& text) const { return text && matches(hv_detail::toUnicode(*text)); }

private:
    std::unique_ptr<icu::RegexPattern> m_pattern;
};

}

bool hv_isEmailWithString(const kit::Text& text)
{
    static const WholeTextPattern pattern(emailPattern());
    if (!text)
        return false;
    return pattern.matches(hv_detail::toUnicode(*text).toLower(icu::Locale::getRoot()));
}

bool hv_isMobilePhoneWithString(const kit::Text& text)
{
    static const WholeTextPattern pattern(kMobilePattern);
    return pattern.matches(text);
}

bool hv_isTelNumberWithString(const kit::Text& text)
{
    static const WholeTextPattern pattern(kTelPattern);
    return pattern.matches(text);
}

bool hv_isWebURL(const kit::Text& text)
{
    static const WholeTextPattern pattern(kWebPattern);
    return pattern.matches(text);
}

bool _hasCodeWithProvinceCode(const kit::Text& code)
{
    return code && std::find(kRegionCodes.begin(), kRegionCodes.end(), *code) != kRegionCodes.end();
}

bool hv_isPersonIDWithString(const kit::Text& text)
{
    // Every rule below needs ASCII, so byte lengths are character lengths from here on.
    if (!text || (text->size() != 15 && text->size() != 18))
        return false;
    std::string id = *text;
    std::size_t digitCount = id.size() == 15 ? 15 : 17;
    if (!std::all_of(id.begin(), id.begin() + static_cast<std::ptrdiff_t>(digitCount), isDigit))
        return false;
    if (id.size() == 15) {
        id.insert(6, "19");
        id.push_back(checkCharacter(id));
    }
    if (!_hasCodeWithProvinceCode(id.substr(0, 2)))
        return false;
    if (!isCalendarDate(number(id.substr(6, 4)), number(id.substr(10, 2)), number(id.substr(12, 2))))
        return false;
    char last = id[17] == 'x' ? 'X' : id[17];
    if (!isDigit(last) && last != 'X')
        return false;
    return checkCharacter(id) == last;
}
