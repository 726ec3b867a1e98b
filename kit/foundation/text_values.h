#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

#include "kit/foundation/value.h"

namespace kit {

// The platform's conversions of text and values to numbers. None of them throws.
//
// Text is read as the platform reads it: leading blanks are skipped, then an optional sign and
// digits are read up to the first other character ("  -12abc" is -12, "0x1F" is 0, "" is 0).
// Integer readings saturate at the limits of their width. Numbers convert by value (a double
// truncates toward zero, a bool is 0 or 1); every other kind (absent, null, data, collections,
// objects) reads as 0 or false, and nil text as 0.
int intValue(std::string_view text);
int intValue(const char* text);
int intValue(const std::string& text);
int intValue(const Text& text);
int intValue(const Value& value);

std::int64_t integerValue(std::string_view text);
std::int64_t integerValue(const char* text);
std::int64_t integerValue(const std::string& text);
std::int64_t integerValue(const Text& text);
std::int64_t integerValue(const Value& value);

inline long long longLongValue(std::string_view text) { return integerValue(text); }
inline long long longLongValue(const char* text) { return integerValue(text); }
inline long long longLongValue(const std::string& text) { return integerValue(text); }
inline long long longLongValue(const Text& text) { return integerValue(text); }
inline long long longLongValue(const Value& value) { return integerValue(value); }

// Decimal notation only: optional sign, digits, an optional fraction and exponent. A reading too
// large for a double is an infinity of its sign.
double doubleValue(std::string_view text);
double doubleValue(const char* text);
double doubleValue(const std::string& text);
double doubleValue(const Text& text);
double doubleValue(const Value& value);

float floatValue(std::string_view text);
float floatValue(const char* text);
float floatValue(const std::string& text);
float floatValue(const Text& text);
float floatValue(const Value& value);

// True when, after blanks, an optional sign and leading zeros, the text starts with
// Y, y, T, t or a digit 1-9 ("TRUE", "yes", " +0001"); numbers are true when not zero.
bool boolValue(std::string_view text);
bool boolValue(const char* text);
bool boolValue(const std::string& text);
bool boolValue(const Text& text);
bool boolValue(const Value& value);

// The platform's "%@" of a value: absent "(null)", null "<null>", bools "1"/"0", integers in
// decimal, doubles in their shortest exact form ("0.1", "3"), text as it is, arrays as
// "(\n    a,\n    b\n)", dictionaries as "{\n    key = value;\n}", data as "<48656c6c 6f>",
// dates as "2026-12-13 08:30:00 +0000", objects by their description(). Texts inside a
// collection are quoted when they hold anything but letters, digits and "_$+/:.-".
std::string describe(const Value& value);
// Text as it is, a number by its "%@" text; anything else is nil. For fields that servers and
// stored records give either way.
Text textOrNumberText(const Value& value);
// nil is "(null)".
std::string describe(const Text& text);
inline std::string describe(std::string_view text) { return std::string(text); }
inline std::string describe(const char* text) { return text ? std::string(text) : std::string("(null)"); }
inline std::string describe(const std::string& text) { return text; }

// UTF-8 checks. Text from outside (files, network bodies) may hold bytes that are not UTF-8;
// each maximal invalid sequence becomes U+FFFD.
bool isValidUtf8(std::string_view text);
// The value of one hexadecimal digit, -1 for any other character.
constexpr int hexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}
// The text without leading and trailing spaces and tabs (the blanks of header fields).
constexpr std::string_view trimSpacesAndTabs(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}
std::string replaceInvalidUtf8(std::string_view text);
// Appends the UTF-8 form of a code point (at most U+10FFFF; the caller replaces what is not
// one, such as a lone surrogate).
void appendUtf8(std::string& out, char32_t codePoint);
// "%XX" escapes replaced by their bytes; a "%" not followed by two hexadecimal digits stays as
// it is. With `plusIsSpace` (form and query values) "+" also becomes " ".
std::string percentDecoded(std::string_view text, bool plusIsSpace = false);

namespace detail {

// One argument of kit::format, taken by value or as a view of the caller's argument (which
// lives until the end of the full expression that calls format).
class FormatArgument {
public:
    enum class Kind { Signed, Unsigned, Floating, Text, NilText, Value };

    FormatArgument(bool b) : m_kind(Kind::Signed), m_signed(b ? 1 : 0) { }
    FormatArgument(char c) : m_kind(Kind::Signed), m_signed(c) { }
    template<typename T>
        requires(std::is_integral_v<T> && std::is_signed_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char>)
    FormatArgument(T n) : m_kind(Kind::Signed), m_signed(static_cast<std::int64_t>(n)) { }
    template<typename T>
        requires(std::is_integral_v<T> && std::is_unsigned_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char>)
    FormatArgument(T n) : m_kind(Kind::Unsigned), m_unsigned(static_cast<std::uint64_t>(n)) { }
    template<typename T>
        requires(std::is_enum_v<T>)
    FormatArgument(T n) : FormatArgument(static_cast<std::underlying_type_t<T>>(n)) { }
    FormatArgument(float d) : m_kind(Kind::Floating), m_double(d) { }
    FormatArgument(double d) : m_kind(Kind::Floating), m_double(d) { }
    FormatArgument(long double d) : m_kind(Kind::Floating), m_double(static_cast<double>(d)) { }
    FormatArgument(std::nullptr_t) : m_kind(Kind::NilText) { } // nil, as "%@" of nil prints
    FormatArgument(const char* text) : m_kind(text ? Kind::Text : Kind::NilText), m_text(text ? text : "") { }
    FormatArgument(char* text) : FormatArgument(static_cast<const char*>(text)) { }
    FormatArgument(std::string_view text) : m_kind(Kind::Text), m_text(text) { }
    FormatArgument(const std::string& text) : m_kind(Kind::Text), m_text(text) { }
    FormatArgument(const Text& text) : m_kind(text ? Kind::Text : Kind::NilText), m_text(text ? std::string_view(*text) : "") { }
    FormatArgument(const kit::Value& value) : m_kind(Kind::Value), m_value(&value) { }
    // Anything else a Value can hold (a Dict, an Array, an object pointer, ...).
    template<typename T>
        requires(std::is_constructible_v<kit::Value, const T&> && !std::is_arithmetic_v<T> && !std::is_enum_v<T>
            && !std::is_convertible_v<const T&, std::string_view> && !std::is_same_v<T, Text>)
    FormatArgument(const T& value) : m_kind(Kind::Value), m_owned(std::make_shared<kit::Value>(value)), m_value(m_owned.get()) { }

    Kind kind() const { return m_kind; }
    std::int64_t signedValue() const { return m_signed; }
    std::uint64_t unsignedValue() const { return m_unsigned; }
    double doubleValue() const { return m_double; }
    std::string_view text() const { return m_text; }
    const kit::Value& value() const { return *m_value; }

private:
    Kind m_kind;
    std::int64_t m_signed { 0 };
    std::uint64_t m_unsigned { 0 };
    double m_double { 0 };
    std::string_view m_text;
    std::shared_ptr<const kit::Value> m_owned;
    const kit::Value* m_value { nullptr };
};

std::string formatArguments(std::string_view format, std::initializer_list<FormatArgument> arguments);

}

// printf-like formatting with the platform's "%@" (any value, by describe()). Supported:
// flags "-+ #0", width and precision (also "*" and positional "%1$@"), length modifiers
// (hh h l ll q j z t L), conversions d i u o x X c C s @ f F e E g G a A p and "%%".
// A length modifier narrows as printf would ("%d" prints the low 32 bits of its argument).
// Safe against mismatches: a missing argument prints "(null)" for %@ and %s and 0 for numbers,
// a number directive given text reads 0, extra arguments are ignored, "%n" writes nothing.
template<typename... Args>
std::string format(std::string_view fmt, const Args&... args)
{
    return detail::formatArguments(fmt, { detail::FormatArgument(args)... });
}

}
