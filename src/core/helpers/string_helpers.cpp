/*
 * Implements the text helpers over UTF-8 std::string values, converting to ICU's UTF-16
 * UnicodeString where case folding, regular expressions, white space, reversal or unit-counted
 * ranges need it. Functions taking a kit::Text check for nil first and hand it back or answer
 * false. The numeric readers all go through hv_numberWithString and then hv_numberAs, so words,
 * hex and locale decimals follow one set of rules. URL checking, encoding and number formatting
 * work byte by byte on the UTF-8 text.
 */
#include "core/helpers/string_helpers.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <unicode/locid.h>
#include <unicode/regex.h>
#include <unicode/uchar.h>

#include "core/helpers/array_helpers.h"
#include "core/helpers/number_helpers.h"
#include "core/helpers/utf16.h"

using hv_detail::toUnicode;
using hv_detail::toUtf8;

bool hv_isEmptyWithString(const kit::Value& object)
{
    if (object.isNothing())
        return true;
    if (auto* text = object.text())
        return text->empty();
    if (auto* data = object.data())
        return data->empty();
    if (auto* array = object.array())
        return array->empty();
    if (auto* dict = object.dict())
        return dict->empty();
    // Nothing else has a length; it counts as present.
    return false;
}

bool hv_isEqualIgnoreCaseToString(const kit::Text& text, const kit::Text& other)
{
    if (!text || !other)
        return false;
    // Both sides are lower-cased with the root locale, so the result does not change with the
    // user's language, and full Unicode case mapping makes "ÄBC" equal "äbc".
    return toUnicode(*text).toLower(icu::Locale::getRoot()) == toUnicode(*other).toLower(icu::Locale::getRoot());
}

bool hv_matchWithRegular(const kit::Text& text, const kit::Text& pattern)
{
    if (!text || hv_isEmptyWithString(pattern))
        return false;
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError;
    // The compiled pattern and the matcher are owned by unique_ptr and freed on every return; a
    // syntax error in the pattern ends as false rather than an exception.
    std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(toUnicode(*pattern), 0, parseError, status));
    if (U_FAILURE(status) || !compiled)
        return false;
    icu::UnicodeString subject = toUnicode(*text);
    // The matcher reads `subject`, which is declared before it and so outlives it.
    std::unique_ptr<icu::RegexMatcher> matcher(compiled->matcher(subject, status));
    if (U_FAILURE(status) || !matcher)
        return false;
    // matches() must cover the whole text: the pattern "\d+" matches "123" but not "123a".
    bool matched = matcher->matches(status);
    return U_SUCCESS(status) && matched;
}

namespace {

bool isWhiteSpaceOrNewline(UChar32 c)
{
    return u_isUWhiteSpace(c) != 0;
}

}

bool hv_isPureInt(const kit::Text& text)
{
    if (!text)
        return false;
    icu::UnicodeString unicode = toUnicode(*text);
    int32_t i = 0;
    int32_t length = unicode.length();
    // Leading white space is any Unicode white space, not only the blank, and is stepped over by
    // code point.
    while (i < length && isWhiteSpaceOrNewline(unicode.char32At(i)))
        i = unicode.moveIndex32(i, 1);
    bool negative = false;
    if (i < length && (unicode[i] == u'+' || unicode[i] == u'-')) {
        negative = unicode[i] == u'-';
        ++i;
    }
    std::int64_t value = 0;
    int32_t digits = 0;
    while (i < length && unicode[i] >= u'0' && unicode[i] <= u'9') {
        value = value * 10 + (unicode[i] - u'0');
        // The check runs after each digit, so value stays at most 2^31 and the next value * 10 + 9
        // cannot overflow int64; 2^31 itself passes only with a minus sign, giving -2147483648,
        // while "2147483648" alone fails.
        if (value > static_cast<std::int64_t>(INT32_MAX) + 1)
            return false;
        ++digits;
        ++i;
    }
    if (digits == 0 || (!negative && value > INT32_MAX))
        return false;
    while (i < length && isWhiteSpaceOrNewline(unicode.char32At(i)))
        i = unicode.moveIndex32(i, 1);
    // Only white space may follow the digits: "12 " passes, while "12a" and "1 2" fail.
    return i == length;
}

kit::Text hv_trimLeft(const kit::Text& text)
{
    if (!text || text->empty())
        return text;
    // For "   " this keeps one space, and hv_trim then hands that to hv_trimRight, which gives the
    // empty text.
    std::size_t k = text->find_first_not_of(' ');
    // An all-space text keeps its last space.
    if (k == std::string::npos)
        k = text->size() - 1;
    return text->substr(k);
}

kit::Text hv_trimRight(const kit::Text& text)
{
    if (!text || text->empty())
        return text;
    std::size_t last = text->find_last_not_of(' ');
    return last == std::string::npos ? std::string() : text->substr(0, last + 1);
}

kit::Text hv_trim(const kit::Text& text)
{
    return hv_trimRight(hv_trimLeft(text));
}

kit::Text hv_trimAll(const kit::Text& text)
{
    if (!text)
        return text;
    std::string result = *text;
    std::erase(result, ' ');
    return result;
}

kit::Text hv_removeTheString(const kit::Text& text, const kit::Text& removed)
{
    if (!text || hv_isEmptyWithString(removed))
        return text;
    std::string result;
    std::size_t from = 0;
    // Matches are removed left to right without overlap, the search resuming after each match, so
    // removing "aa" from "aaa" leaves "a".
    for (std::size_t at; (at = text->find(*removed, from)) != std::string::npos; from = at + removed->size())
        result.append(*text, from, at - from);
    result.append(*text, from);
    return result;
}

kit::Text hv_reversedString(const kit::Text& text)
{
    if (!text)
        return text;
    icu::UnicodeString unicode = toUnicode(*text);
    unicode.reverse(); // keeps surrogate pairs in order
    return toUtf8(unicode);
}

kit::Text hv_reversedStringWithString(const kit::Text& text)
{
    return hv_reversedString(text);
}

kit::Text hv_substringWithString(const kit::Text& text, std::int64_t index, std::int64_t length)
{
    if (!text)
        return text;
    icu::UnicodeString unicode = toUnicode(*text);
    std::int64_t size = unicode.length();
    // Both ends are clamped in UTF-16 units: on "hello", index -3 with length 5 gives "hello",
    // index 3 with length 10 gives "lo", and index 9 gives the empty text.
    std::int64_t start = std::clamp<std::int64_t>(index, 0, size);
    std::int64_t count = std::clamp<std::int64_t>(length, 0, size - start);
    return toUtf8(unicode.tempSubString(static_cast<int32_t>(start), static_cast<int32_t>(count)));
}

kit::Text hv_substringFromIndex(const kit::Text& text, std::int64_t index, std::int64_t length)
{
    return hv_substringWithString(text, index, length);
}

kit::Text hv_pathExtension(const kit::Text& text)
{
    if (!text)
        return text;
    std::size_t slash = text->rfind('/');
    // A name ending in "/" is empty and gives nil; a name with no dot makes one part and also
    // gives nil.
    std::string name = slash == std::string::npos ? *text : text->substr(slash + 1);
    if (name.empty())
        return std::nullopt;
    kit::Array parts;
    std::size_t from = 0;
    for (std::size_t dot; (dot = name.find('.', from)) != std::string::npos; from = dot + 1)
        parts.append(name.substr(from, dot - from));
    parts.append(name.substr(from));
    if (parts.size() < 2)
        return std::nullopt;
    // The part before the last when there are three or more ("a.tar.gz" gives "tar").
    std::size_t index = parts.size() == 2 ? 1 : parts.size() - 2;
    // The chosen index always lies inside `parts`, which holds at least two names here; ".bashrc"
    // splits into "" and "bashrc" and gives "bashrc".
    return hv_objectOrNilAtIndex(parts, index).optionalText();
}

// Each reader parses with hv_numberWithString and converts with hv_numberAs: "0x1f" gives 31,
// "yes" gives 1, "-2.7" read as an int gives -2, and "12abc" gives 0.
bool hv_boolValue(const kit::Text& text) { return hv_numberAs<bool>(hv_numberWithString(text)); }
std::int8_t hv_charValue(const kit::Text& text) { return hv_numberAs<std::int8_t>(hv_numberWithString(text)); }
std::uint8_t hv_unsignedCharValue(const kit::Text& text) { return hv_numberAs<std::uint8_t>(hv_numberWithString(text)); }
std::int16_t hv_shortValue(const kit::Text& text) { return hv_numberAs<std::int16_t>(hv_numberWithString(text)); }
std::uint16_t hv_unsignedShortValue(const kit::Text& text) { return hv_numberAs<std::uint16_t>(hv_numberWithString(text)); }
std::int32_t hv_intValue(const kit::Text& text) { return hv_numberAs<std::int32_t>(hv_numberWithString(text)); }
std::uint32_t hv_unsignedIntValue(const kit::Text& text) { return hv_numberAs<std::uint32_t>(hv_numberWithString(text)); }
float hv_floatValue(const kit::Text& text) { return hv_numberAs<float>(hv_numberWithString(text)); }
double hv_doubleValue(const kit::Text& text) { return hv_numberAs<double>(hv_numberWithString(text)); }
long hv_longValue(const kit::Text& text) { return hv_numberAs<long>(hv_numberWithString(text)); }
unsigned long hv_unsignedLongValue(const kit::Text& text) { return hv_numberAs<unsigned long>(hv_numberWithString(text)); }
long long hv_longLongValue(const kit::Text& text) { return hv_numberAs<long long>(hv_numberWithString(text)); }
unsigned long long hv_unsignedLongLongValue(const kit::Text& text) { return hv_numberAs<unsigned long long>(hv_numberWithString(text)); }
std::int64_t hv_integerValue(const kit::Text& text) { return hv_numberAs<std::int64_t>(hv_numberWithString(text)); }
std::uint64_t hv_unsignedIntegerValue(const kit::Text& text) { return hv_numberAs<std::uint64_t>(hv_numberWithString(text)); }

std::string hv_stringWithBool(bool value) { return value ? "1" : "0"; }
std::string hv_stringWithShort(short value) { return std::to_string(value); }
std::string hv_stringWithUnsignedShort(unsigned short value) { return std::to_string(value); }
std::string hv_stringWithInteger(std::int64_t value) { return std::to_string(value); }
std::string hv_stringWithLong(long value) { return std::to_string(value); }
std::string hv_stringWithLongLong(long long value) { return std::to_string(value); }

namespace {

// A number object's text: as many significant digits as the type holds, no trailing zeros.
std::string printed(const char* format, double value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

}

std::string hv_stringWithFloat(float value) { return printed("%.7g", static_cast<double>(value)); }
std::string hv_stringWithDouble(double value) { return printed("%.16g", value); }

namespace {

bool isHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool isUrlCharacter(char c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    // The allowed set is RFC 3986's unreserved and reserved characters; "%" is handled by the
    // caller, and a space or any non-ASCII byte is rejected.
    return std::string_view("-._~:/?#[]@!$&'()*+,;=").find(c) != std::string_view::npos;
}

}

kit::Text hv_toURL(const kit::Text& text)
{
    if (!text || text->empty())
        return std::nullopt;
    int fragments = 0;
    for (std::size_t i = 0; i < text->size(); ++i) {
        char c = (*text)[i];
        if (c == '%') {
            // An escape needs two hex digits after "%": "%4" and "%G1" give nil, while "%41"
            // passes and the loop steps past both digits.
            if (i + 2 >= text->size() || !isHex((*text)[i + 1]) || !isHex((*text)[i + 2]))
                return std::nullopt;
            i += 2;
            continue;
        }
        if (!isUrlCharacter(c))
            return std::nullopt;
        // A second "#" is refused, so "a#b#c" gives nil.
        if (c == '#' && ++fragments > 1)
            return std::nullopt;
    }
    return text;
}

kit::Text hv_URLEncode(const kit::Text& text)
{
    if (!text)
        return text;
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string result;
    result.reserve(text->size());
    // Bytes are read as unsigned char so that c >> 4 stays within 0 to 15 for UTF-8 bytes above
    // 0x7F: a space becomes "%20" and "é" becomes "%C3%A9".
    for (unsigned char c : *text) {
        bool unreserved = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-'
            || c == '.' || c == '_' || c == '~';
        if (unreserved) {
            result.push_back(static_cast<char>(c));
        } else {
            result.push_back('%');
            result.push_back(kHex[c >> 4]);
            result.push_back(kHex[c & 0xF]);
        }
    }
    return result;
}

std::string hv_formatedStringWithBytes(std::int64_t bytes)
{
    static constexpr const char* kUnits[] = { "bytes", "KB", "MB", "GB", "TB" };
    // The count is divided by 1024 until it is below 1024 or the unit is TB: 1536 gives "1.50 KB",
    // 1023 gives "1023.00 bytes", and a negative count stays in bytes.
    float value = static_cast<float>(bytes);
    std::size_t unit = 0;
    while (value >= 1024 && unit + 1 < std::size(kUnits)) {
        value /= 1024;
        ++unit;
    }
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.2f %s", static_cast<double>(value), kUnits[unit]);
    return buffer;
}
