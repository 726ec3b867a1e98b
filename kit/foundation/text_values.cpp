/*
 * Converts between text and values. Lenient readers turn the number or truth word at the start of
 * a text into int, int64, double, float or bool, saturating instead of failing, and a missing
 * input gives zero or false. One UTF-8 decoder serves validation, repair and quoting. describe()
 * renders a Value tree in the platform's property-list style, passing an indentation level down
 * through describeAt, describeArray and describeDict. formatArguments parses each printf-like
 * directive into a Directive and renders it through snprintf or pad, reading typed FormatArgument
 * records.
 */
#include "kit/foundation/text_values.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>
#include <optional>
#include <vector>

#include "kit/foundation/mutable_collections.h"
#include "kit/foundation/object.h"

namespace kit {

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Returns the index of the first non-blank character at or after i, or text.size() when only
// blanks remain.
std::size_t skipBlanks(std::string_view text, std::size_t i = 0)
{
    while (i < text.size() && isBlank(text[i]))
        ++i;
    return i;
}

// Blanks, sign, digits; stops at the first other character and saturates at the bounds.
std::int64_t readInteger(std::string_view text, std::int64_t lowest, std::int64_t highest)
{
    std::size_t i = skipBlanks(text);
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // Accumulate toward the sign's bound so that the lowest value is reachable exactly.
    std::int64_t result = 0;
    // The bound is checked before multiplying, so result never overflows. Division truncates
    // toward zero, which keeps the test exact: with lowest INT_MIN and result -214748364, the
    // digit 8 passes because (-2147483648 + 8) / 10 is -214748364, and result becomes exactly
    // INT_MIN; any further digit returns lowest.
    for (; i < text.size() && isDigit(text[i]); ++i) {
        int digit = text[i] - '0';
        if (negative) {
            if (result < (lowest + digit) / 10)
                return lowest;
            result = result * 10 - digit;
        } else {
            if (result > (highest - digit) / 10)
                return highest;
            result = result * 10 + digit;
        }
    }
    // Text with no digits, such as "abc" or "-", gives 0; "12abc" gives 12.
    return result;
}

// Finds the extent of the number by hand, then lets std::from_chars convert only that slice. The
// sign is handled here because from_chars refuses a leading '+'. Because of the scan, "inf" and
// "nan" read as 0, and "0x1p3" reads as 0.
double readDouble(std::string_view text)
{
    std::size_t i = skipBlanks(text);
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    std::size_t start = i;
    std::size_t digits = 0;
    while (i < text.size() && isDigit(text[i])) {
        ++i;
        ++digits;
    }
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && isDigit(text[i])) {
            ++i;
            ++digits;
        }
    }
    if (digits == 0)
        return 0;
    // An exponent counts only when digits follow it ("1e" reads as 1).
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-'))
            ++j;
        if (j < text.size() && isDigit(text[j])) {
            while (j < text.size() && isDigit(text[j]))
                ++j;
            i = j;
        }
    }
    std::string_view number = text.substr(start, i - start);
    double value = 0;
    auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value, std::chars_format::general);
    // from_chars leaves value unchanged on an error, so it is set here: "1e400" gives infinity and
    // "1e-400" gives 0, and either is negated afterwards if a '-' came first.
    if (error == std::errc::result_out_of_range) {
        // Too large or too small for a double: tell the two apart by the exponent's sign.
        auto e = number.find_first_of("eE");
        bool tiny = e != std::string_view::npos && e + 1 < number.size() && number[e + 1] == '-';
        value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
    } else if (error != std::errc()) {
        value = 0;
    }
    return negative ? -value : value;
}

// After blanks, an optional sign and any leading zeros, the first character decides: Y, y, T, t or
// a nonzero digit means true. So "yes", "007" and "-5" are true, while "000" and "no" are false.
bool readBool(std::string_view text)
{
    std::size_t i = skipBlanks(text);
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    while (i < text.size() && text[i] == '0')
        ++i;
    if (i >= text.size())
        return false;
    char c = text[i];
    return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

template<typename Int>
Int saturateDouble(double d)
{
    // NaN maps to 0, and out-of-range values clamp to the type's bounds, because casting such a
    // double to an integer type is undefined in C++.
    if (std::isnan(d))
        return 0;
    if (d <= static_cast<double>(std::numeric_limits<Int>::min()))
        return std::numeric_limits<Int>::min();
    // The maximum of a 64-bit integer rounds up as a double: compare with >=.
    if (d >= static_cast<double>(std::numeric_limits<Int>::max()))
        return std::numeric_limits<Int>::max();
    return static_cast<Int>(d);
}

int clampToInt(std::int64_t n)
{
    if (n < INT_MIN)
        return INT_MIN;
    if (n > INT_MAX)
        return INT_MAX;
    return static_cast<int>(n);
}

// A finite double beyond the range of float becomes a signed infinity here, because a plain cast
// of it is undefined in C++. Infinities and NaN go through the cast unchanged.
float toFloat(double d)
{
    if (std::isfinite(d) && std::fabs(d) > static_cast<double>(std::numeric_limits<float>::max()))
        return d > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
    return static_cast<float>(d);
}

// UTF-8 decoding: the code point at `i` and its length, or nullopt with the length of the
// maximal invalid subpart (at least 1), as the Unicode standard recommends for replacement.
struct Decoded {
    // Empty when the bytes at the position are not a valid sequence.
    std::optional<char32_t> codePoint;
    // The number of bytes to step over: the whole sequence when it is valid, otherwise the bytes
    // of the invalid prefix.
    std::size_t length { 1 };
};

// The range of the lead byte sets how many continuation bytes follow and the allowed range of the
// first one; later ones must be 80 to BF. The narrowed first ranges reject overlong forms after E0
// and F0, surrogates after ED, and values past U+10FFFF after F4. For E2 82 AC the code point
// builds up as 2, then 0x82, then 0x20AC.
Decoded decodeUtf8(std::string_view text, std::size_t i)
{
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char lead = byte(i);
    if (lead < 0x80)
        return { lead, 1 };
    std::size_t need = 0;
    char32_t cp = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
        cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2;
        cp = lead & 0x0F;
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F; // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3;
        cp = lead & 0x07;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        // C0, C1, F5 to FF and stray continuation bytes are each invalid on their own, one byte
        // long.
        return { std::nullopt, 1 };
    }
    std::size_t k = 1;
    for (; k <= need; ++k) {
        // A sequence cut off by the end of the text, or a byte out of range, fails with length k,
        // the bytes read so far. For E2 82 41 that length is 2, so 41 is decoded afresh as the
        // next character.
        if (i + k >= text.size())
            return { std::nullopt, k };
        unsigned char b = byte(i + k);
        if (b < low || b > high)
            return { std::nullopt, k };
        low = 0x80;
        high = 0xBF;
        cp = (cp << 6) | (b & 0x3F);
    }
    return { cp, need + 1 };
}

// ---- describe ----

constexpr int kMaxDescribeDepth = 100;

// std::to_chars without a format writes the shortest form that reads back as the same double, so
// 0.1 prints as "0.1" and 3.0 prints as "3".
std::string describeDouble(double d)
{
    char buffer[64];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, d);
    if (error != std::errc())
        return "0";
    return std::string(buffer, end);
}

// Two lowercase hex digits per byte, with a space before every fourth byte after the first: the
// bytes 01 02 03 04 05 give "<01020304 05>".
std::string describeData(const Data& data)
{
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out = "<";
    for (std::size_t i = 0; i < data.size(); ++i) {
        if (i > 0 && i % 4 == 0)
            out += ' ';
        out += kHex[data.bytes()[i] >> 4];
        out += kHex[data.bytes()[i] & 0x0F];
    }
    out += '>';
    return out;
}

std::string describeDate(Date date)
{
    // floor keeps dates before 1970 on the right second: -0.5 becomes -1, which is 1969-12-31
    // 23:59:59.
    double seconds = std::floor(date.secondsSince1970);
    // Beyond what a calendar date can show, fall back to the number itself.
    if (!(std::fabs(seconds) < 1e15))
        return describeDouble(date.secondsSince1970);
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm parts {};
    // gmtime_r fails for years it cannot represent, and the raw seconds are shown instead.
    if (!gmtime_r(&t, &parts))
        return describeDouble(date.secondsSince1970);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d +0000", parts.tm_year + 1900, parts.tm_mon + 1,
        parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
    return buffer;
}

bool isPlainCharacter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || isDigit(c) || c == '_' || c == '$' || c == '+' || c == '/'
        || c == ':' || c == '.' || c == '-';
}

// A text inside a collection: bare when plain, otherwise quoted with escapes, characters
// outside ASCII as \Uxxxx of their UTF-16 units, as the platform's collection descriptions show them.
std::string quoteInCollection(std::string_view text)
{
    // A text is plain only if it has at least one character, so an empty text is shown as a pair
    // of quotes.
    bool plain = !text.empty();
    for (char c : text) {
        if (!isPlainCharacter(c)) {
            plain = false;
            break;
        }
    }
    if (plain)
        return std::string(text);
    std::string out = "\"";
    char buffer[16];
    for (std::size_t i = 0; i < text.size();) {
        auto decoded = decodeUtf8(text, i);
        // Invalid bytes show as U+FFFD, one for each maximal invalid subpart.
        char32_t cp = decoded.codePoint.value_or(0xFFFD);
        i += decoded.length;
        switch (cp) {
        case '"':
            out += "\\\"";
            continue;
        case '\\':
            out += "\\\\";
            continue;
        case '\n':
            out += "\\n";
            continue;
        case '\t':
            out += "\\t";
            continue;
        case '\r':
            out += "\\r";
            continue;
        default:
            break;
        }
        // Printable ASCII is kept as is. Other control characters and DEL become \U escapes; for
        // example, 0x01 becomes \U0001.
        if (cp >= 0x20 && cp < 0x7F) {
            out += static_cast<char>(cp);
        } else if (cp < 0x10000) {
            std::snprintf(buffer, sizeof buffer, "\\U%04x", static_cast<unsigned>(cp));
            out += buffer;
        } else {
            // A code point above U+FFFF is split into a UTF-16 surrogate pair: for U+1F600, v is
            // 0xF600, which gives \Ud83d followed by \Ude00.
            char32_t v = cp - 0x10000;
            std::snprintf(buffer, sizeof buffer, "\\U%04x", static_cast<unsigned>(0xD800 + (v >> 10)));
            out += buffer;
            std::snprintf(buffer, sizeof buffer, "\\U%04x", static_cast<unsigned>(0xDC00 + (v & 0x3FF)));
            out += buffer;
        }
    }
    out += '"';
    return out;
}

std::string describeAt(const Value& value, int level, bool inCollection);

std::string describeArray(const Array& array, int level)
{
    std::string prefix(static_cast<std::size_t>(level) * 4, ' ');
    // Past the depth limit the contents are replaced by "(...)", which bounds the recursion on
    // very deep nesting.
    if (level > kMaxDescribeDepth)
        return prefix + "(...)";
    std::string out = prefix + "(\n";
    bool first = true;
    for (auto& item : array) {
        if (!first)
            out += ",\n";
        first = false;
        out += prefix + "    ";
        out += describeAt(item, level + 1, true);
    }
    // Only a non-empty array gets a newline after its last item, so an empty array prints as "("
    // and ")" on two lines.
    if (!first)
        out += '\n';
    out += prefix + ")";
    return out;
}

std::string describeDict(const Dict& dict, int level)
{
    std::string prefix(static_cast<std::size_t>(level) * 4, ' ');
    if (level > kMaxDescribeDepth)
        return prefix + "{...}";
    std::string out = prefix + "{\n";
    // Unlike array items, every entry ends with ";" and a newline, so an empty dict prints as "{"
    // and "}" on two lines.
    for (auto& [key, item] : dict) {
        out += prefix + "    ";
        out += quoteInCollection(key);
        out += " = ";
        out += describeAt(item, level + 1, true);
        out += ";\n";
    }
    out += prefix + "}";
    return out;
}

// A collection nested at `level` starts with its own indentation, as the platform prints it
// ("key =     (" and, in an array, "        {").
std::string describeAt(const Value& value, int level, bool inCollection)
{
    switch (value.kind()) {
    case Value::Kind::Absent:
        return "(null)";
    case Value::Kind::Null:
        return "<null>";
    case Value::Kind::Bool:
        return *value.boolean() ? "1" : "0";
    case Value::Kind::Integer:
        return std::to_string(*value.integer());
    case Value::Kind::Double:
        return describeDouble(*value.number());
    case Value::Kind::Text:
        // A text is bare at the top level and quoted only inside a collection.
        return inCollection ? quoteInCollection(*value.text()) : *value.text();
    case Value::Kind::Data:
        return describeData(*value.data());
    case Value::Kind::Date:
        return describeDate(*value.date());
    case Value::Kind::Rect: {
        auto r = *value.rect();
        return "{{" + describeDouble(r.x()) + ", " + describeDouble(r.y()) + "}, {" + describeDouble(r.width()) + ", "
            + describeDouble(r.height()) + "}}";
    }
    case Value::Kind::IndexPath: {
        auto p = *value.indexPath();
        return "{length = 2, path = " + std::to_string(p.section) + " - " + std::to_string(p.row) + "}";
    }
    case Value::Kind::Array:
        // A collection at the top level starts at level 0 whatever level was passed. A nested one
        // keeps its level, and its own prefix is added to the parent's indentation, which gives
        // the doubled indentation described above.
        return describeArray(*value.array(), inCollection ? level : 0);
    case Value::Kind::Dict:
        return describeDict(*value.dict(), inCollection ? level : 0);
    case Value::Kind::Object: {
        auto object = value.object();
        // Mutable arrays and dicts are described by their contents, in the same way as immutable
        // ones; any other object supplies its own description.
        if (auto array = std::dynamic_pointer_cast<MutableArray>(object))
            return describeArray(array->array(), inCollection ? level : 0);
        if (auto dict = std::dynamic_pointer_cast<MutableDict>(object))
            return describeDict(dict->dict(), inCollection ? level : 0);
        return object->description();
    }
    }
    return "(null)";
}

// ---- format ----

using detail::FormatArgument;

// Caps widths and precisions, whether written in the format or taken from '*' arguments, which
// bounds the size of each padded field.
constexpr int kMaxFieldWidth = 4096;

// A missing argument (null) gives 0, and so does any kind not listed, such as text. Doubles
// saturate instead of overflowing.
std::int64_t argumentAsSigned(const FormatArgument* argument)
{
    if (!argument)
        return 0;
    switch (argument->kind()) {
    case FormatArgument::Kind::Signed:
        return argument->signedValue();
    case FormatArgument::Kind::Unsigned:
        return static_cast<std::int64_t>(argument->unsignedValue());
    case FormatArgument::Kind::Floating:
        return saturateDouble<std::int64_t>(argument->doubleValue());
    case FormatArgument::Kind::Value:
        return argument->value().isNumber() ? argument->value().integerOr() : 0;
    default:
        return 0;
    }
}

// Unsigned arguments are read directly, so values above INT64_MAX keep all their bits.
std::uint64_t argumentAsUnsigned(const FormatArgument* argument)
{
    if (argument && argument->kind() == FormatArgument::Kind::Unsigned)
        return argument->unsignedValue();
    return static_cast<std::uint64_t>(argumentAsSigned(argument));
}

double argumentAsDouble(const FormatArgument* argument)
{
    if (!argument)
        return 0;
    switch (argument->kind()) {
    case FormatArgument::Kind::Signed:
        return static_cast<double>(argument->signedValue());
    case FormatArgument::Kind::Unsigned:
        return static_cast<double>(argument->unsignedValue());
    case FormatArgument::Kind::Floating:
        return argument->doubleValue();
    case FormatArgument::Kind::Value:
        return argument->value().number().value_or(0);
    default:
        return 0;
    }
}

// Numbers become decimal text and Values go through describe(), so %s and %@ print them the same
// way. A missing argument prints "(null)".
std::string argumentAsText(const FormatArgument* argument)
{
    if (!argument)
        return "(null)";
    switch (argument->kind()) {
    case FormatArgument::Kind::Signed:
        return std::to_string(argument->signedValue());
    case FormatArgument::Kind::Unsigned:
        return std::to_string(argument->unsignedValue());
    case FormatArgument::Kind::Floating:
        return describeDouble(argument->doubleValue());
    case FormatArgument::Kind::Text:
        return std::string(argument->text());
    case FormatArgument::Kind::NilText:
        return "(null)";
    case FormatArgument::Kind::Value:
        return describe(argument->value());
    }
    return "(null)";
}

// Whole characters only: never cut a UTF-8 sequence in two.
std::size_t utf8PrefixLength(std::string_view text, std::size_t maximum)
{
    if (maximum >= text.size())
        return text.size();
    std::size_t end = maximum;
    // Steps back over continuation bytes until the cut falls just before a lead byte. For "héllo"
    // with maximum 2, text[2] is the second byte of é, so the length becomes 1 and only "h" is
    // kept.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return end;
}

// One parsed % directive. width and precision are -1 when absent, and flags holds only characters
// that snprintf accepts.
struct Directive {
    std::string flags;
    int width { -1 };
    int precision { -1 };
    // The length modifier after q, j, z and t have been mapped to l; it is at most two characters
    // long.
    std::string length;
    char conversion { 0 };
};

// Used where the text is built here instead of by snprintf. Precision cuts the text to whole
// characters, while width counts bytes. Among the flags only '-' is read.
std::string pad(std::string text, const Directive& directive)
{
    if (directive.precision >= 0)
        text.resize(utf8PrefixLength(text, static_cast<std::size_t>(directive.precision)));
    if (directive.width > 0 && text.size() < static_cast<std::size_t>(directive.width)) {
        std::string fill(static_cast<std::size_t>(directive.width) - text.size(), ' ');
        bool left = directive.flags.find('-') != std::string::npos;
        text = left ? text + fill : fill + text;
    }
    return text;
}

// Rebuilds a printf spec from the directive plus a fixed length and conversion, so the spec always
// matches the argument type passed. Output that fits in 128 bytes is copied from the stack;
// otherwise the length snprintf reported sizes an exact second pass.
template<typename T>
std::string printfOne(const Directive& directive, const char* lengthAndConversion, T argument)
{
    std::string spec = "%" + directive.flags;
    if (directive.width >= 0)
        spec += std::to_string(directive.width);
    if (directive.precision >= 0)
        spec.append(".").append(std::to_string(directive.precision));
    spec += lengthAndConversion;
    char small[128];
    int n = std::snprintf(small, sizeof small, spec.c_str(), argument);
    // A negative result is an encoding error, and the field renders as nothing.
    if (n < 0)
        return {};
    if (static_cast<std::size_t>(n) < sizeof small)
        return std::string(small, static_cast<std::size_t>(n));
    std::string out(static_cast<std::size_t>(n) + 1, '\0');
    std::snprintf(out.data(), out.size(), spec.c_str(), argument);
    out.resize(static_cast<std::size_t>(n));
    return out;
}

// Applies the width of the length modifier the way printf would read the argument, so 300 printed
// with %hhd becomes 44. "l", "ll" and "L" keep all 64 bits.
std::int64_t narrowSigned(std::int64_t n, const std::string& length)
{
    if (length == "hh")
        return static_cast<signed char>(n);
    if (length == "h")
        return static_cast<short>(n);
    if (length.empty())
        return static_cast<int>(n);
    return n;
}

std::uint64_t narrowUnsigned(std::uint64_t n, const std::string& length)
{
    if (length == "hh")
        return static_cast<unsigned char>(n);
    if (length == "h")
        return static_cast<unsigned short>(n);
    if (length.empty())
        return static_cast<unsigned>(n);
    return n;
}

// Reads digits (or "N$" for a position); no more than fits a field width.
std::optional<int> readNumber(std::string_view format, std::size_t& i)
{
    if (i >= format.size() || !isDigit(format[i]))
        return std::nullopt;
    long n = 0;
    while (i < format.size() && isDigit(format[i])) {
        // Digits past the limit are consumed but ignored, so n stays below ten million and the
        // cast to int cannot overflow.
        if (n < 1000000)
            n = n * 10 + (format[i] - '0');
        ++i;
    }
    return static_cast<int>(n);
}

}

// Encodes the code point as standard UTF-8 in one to four bytes, by range; U+20AC gives E2 82 AC.
void appendUtf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Reads with the bounds of int directly, so "99999999999" saturates to INT_MAX instead of
// wrapping.
int intValue(std::string_view text)
{
    return static_cast<int>(readInteger(text, INT_MIN, INT_MAX));
}

// A null pointer reads as 0, and so does an absent Text in the overloads below.
int intValue(const char* text)
{
    return text ? intValue(std::string_view(text)) : 0;
}

int intValue(const std::string& text)
{
    return intValue(std::string_view(text));
}

int intValue(const Text& text)
{
    return text ? intValue(std::string_view(*text)) : 0;
}

// Text is parsed, a double saturates straight to int, and any other kind is read as a 64-bit
// integer and then clamped.
int intValue(const Value& value)
{
    if (auto* text = value.text())
        return intValue(std::string_view(*text));
    if (value.isDouble())
        return saturateDouble<int>(*value.number());
    return clampToInt(value.integerOr(0));
}

std::int64_t integerValue(std::string_view text)
{
    return readInteger(text, INT64_MIN, INT64_MAX);
}

std::int64_t integerValue(const char* text)
{
    return text ? integerValue(std::string_view(text)) : 0;
}

std::int64_t integerValue(const std::string& text)
{
    return integerValue(std::string_view(text));
}

std::int64_t integerValue(const Text& text)
{
    return text ? integerValue(std::string_view(*text)) : 0;
}

std::int64_t integerValue(const Value& value)
{
    if (auto* text = value.text())
        return integerValue(std::string_view(*text));
    return value.integerOr(0);
}

double doubleValue(std::string_view text)
{
    return readDouble(text);
}

double doubleValue(const char* text)
{
    return text ? readDouble(text) : 0;
}

double doubleValue(const std::string& text)
{
    return readDouble(text);
}

double doubleValue(const Text& text)
{
    return text ? readDouble(*text) : 0;
}

double doubleValue(const Value& value)
{
    if (auto* text = value.text())
        return readDouble(*text);
    return value.doubleOr(0);
}

// Every float reader goes through the double reader and then toFloat, so text such as "1e39" gives
// float infinity.
float floatValue(std::string_view text)
{
    return toFloat(doubleValue(text));
}

float floatValue(const char* text)
{
    return toFloat(doubleValue(text));
}

float floatValue(const std::string& text)
{
    return toFloat(doubleValue(text));
}

float floatValue(const Text& text)
{
    return toFloat(doubleValue(text));
}

float floatValue(const Value& value)
{
    return toFloat(doubleValue(value));
}

bool boolValue(std::string_view text)
{
    return readBool(text);
}

bool boolValue(const char* text)
{
    return text && readBool(text);
}

bool boolValue(const std::string& text)
{
    return readBool(text);
}

bool boolValue(const Text& text)
{
    return text && readBool(*text);
}

bool boolValue(const Value& value)
{
    if (auto* text = value.text())
        return readBool(*text);
    return value.boolOr(false);
}

// Numbers are rendered by describe(), so a double 0.5 becomes "0.5". Kinds that are neither text
// nor number give an absent Text.
Text textOrNumberText(const Value& value)
{
    if (const std::string* text = value.text())
        return *text;
    if (value.isNumber())
        return describe(value);
    return std::nullopt;
}

std::string describe(const Value& value)
{
    return describeAt(value, 0, false);
}

std::string describe(const Text& text)
{
    return text ? *text : std::string("(null)");
}

bool isValidUtf8(std::string_view text)
{
    for (std::size_t i = 0; i < text.size();) {
        // Eight ASCII bytes at once: most text the program reads (reply bodies) is ASCII.
        if (text.size() - i >= 8) {
            std::uint64_t word;
            // memcpy reads the eight bytes without assuming alignment. When no byte has its high
            // bit set, all eight are ASCII and are skipped together.
            std::memcpy(&word, text.data() + i, sizeof word);
            if ((word & 0x8080808080808080u) == 0) {
                i += 8;
                continue;
            }
        }
        auto decoded = decodeUtf8(text, i);
        if (!decoded.codePoint)
            return false;
        i += decoded.length;
    }
    return true;
}

// Valid sequences are copied as they are. Each invalid subpart, with the length decodeUtf8
// reports, becomes one three-byte replacement sequence, so E2 82 41 turns into one replacement
// followed by A.
std::string replaceInvalidUtf8(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        auto decoded = decodeUtf8(text, i);
        if (decoded.codePoint)
            out.append(text.substr(i, decoded.length));
        else
            out += "\xEF\xBF\xBD";
        i += decoded.length;
    }
    return out;
}

namespace detail {

// Walks the format once, copying ordinary text and expanding each % directive in turn. Arguments
// are kept as pointers so that a missing one can be passed on as null, which each argumentAs
// reader turns into 0 or "(null)".
std::string formatArguments(std::string_view format, std::initializer_list<FormatArgument> arguments)
{
    std::vector<const FormatArgument*> list;
    list.reserve(arguments.size());
    for (auto& argument : arguments)
        list.push_back(&argument);
    std::size_t next = 0;
    auto take = [&](std::optional<int> position) -> const FormatArgument* {
        // Positions are 1-based: %2$ takes the second argument, and %0$ or a position past the end
        // gives null. Positional takes leave next unchanged, so they do not shift the sequential
        // ones.
        std::size_t index = position ? static_cast<std::size_t>(*position > 0 ? *position - 1 : list.size()) : next++;
        return index < list.size() ? list[index] : nullptr;
    };

    std::string out;
    out.reserve(format.size() + 16 * arguments.size());
    std::size_t i = 0;
    while (i < format.size()) {
        char c = format[i];
        if (c != '%') {
            out += c;
            ++i;
            continue;
        }
        std::size_t start = i++;
        if (i < format.size() && format[i] == '%') {
            out += '%';
            ++i;
            continue;
        }

        // "%N$..." names its argument.
        std::optional<int> position;
        {
            std::size_t j = i;
            auto n = readNumber(format, j);
            if (n && j < format.size() && format[j] == '$') {
                position = *n;
                i = j + 1;
            }
        }

        Directive directive;
        // The apostrophe flag is accepted but dropped, so the spec given to snprintf holds only
        // standard flags.
        while (i < format.size() && std::string_view("-+ #0'").find(format[i]) != std::string_view::npos) {
            if (format[i] != '\'')
                directive.flags += format[i];
            ++i;
        }
        // A '*' takes an int from an argument, or from %N$ when that follows, clamped to ±4096. It
        // is taken before the value's own argument, so "%*d" with 5 and 42 prints 42 in five
        // columns.
        auto readStarOrNumber = [&](bool isPrecision) -> int {
            if (i < format.size() && format[i] == '*') {
                ++i;
                std::optional<int> starPosition;
                std::size_t j = i;
                auto n = readNumber(format, j);
                if (n && j < format.size() && format[j] == '$') {
                    starPosition = *n;
                    i = j + 1;
                }
                std::int64_t v = std::clamp<std::int64_t>(argumentAsSigned(take(starPosition)), -kMaxFieldWidth, kMaxFieldWidth);
                if (v < 0) {
                    // A negative width means left-justified; a negative precision none at all.
                    if (isPrecision)
                        return -1;
                    directive.flags += '-';
                    v = -v;
                }
                return static_cast<int>(v);
            }
            auto n = readNumber(format, i);
            // A '.' with no digits after it means precision 0, as in printf, while a missing width
            // stays -1.
            return n ? std::min(*n, kMaxFieldWidth) : (isPrecision ? 0 : -1);
        };
        directive.width = readStarOrNumber(false);
        if (i < format.size() && format[i] == '.') {
            ++i;
            directive.precision = readStarOrNumber(true);
        }
        // q, j, z and t map to l. Three or more modifier characters collapse to "ll" below.
        while (i < format.size() && std::string_view("hlqjztL").find(format[i]) != std::string_view::npos) {
            char m = format[i] == 'q' || format[i] == 'j' || format[i] == 'z' || format[i] == 't' ? 'l' : format[i];
            directive.length += m;
            ++i;
        }
        if (directive.length.size() > 2)
            directive.length = "ll";
        if (i >= format.size()) {
            out.append(format.substr(start));
            break;
        }
        directive.conversion = format[i++];

        switch (directive.conversion) {
        case 'd':
        case 'i': {
            // The value is narrowed to the length modifier and then always printed as long long,
            // so the spec and the argument agree.
            auto n = narrowSigned(argumentAsSigned(take(position)), directive.length);
            out += printfOne(directive, "lld", static_cast<long long>(n));
            break;
        }
        case 'u':
        case 'o':
        case 'x':
        case 'X': {
            auto n = narrowUnsigned(argumentAsUnsigned(take(position)), directive.length);
            const char* conversion = directive.conversion == 'u' ? "llu"
                : directive.conversion == 'o'                    ? "llo"
                : directive.conversion == 'x'                    ? "llx"
                                                                 : "llX";
            out += printfOne(directive, conversion, static_cast<unsigned long long>(n));
            break;
        }
        case 'f':
        case 'F':
        case 'e':
        case 'E':
        case 'g':
        case 'G':
        case 'a':
        case 'A': {
            const char conversion[2] = { directive.conversion, '\0' };
            out += printfOne(directive, conversion, argumentAsDouble(take(position)));
            break;
        }
        case 'c': {
            auto n = argumentAsSigned(take(position));
            out += printfOne(directive, "c", static_cast<int>(static_cast<unsigned char>(n)));
            break;
        }
        case 'C': {
            auto n = argumentAsUnsigned(take(position));
            std::string text;
            // The argument is a code point written out as UTF-8. Values past U+10FFFF and
            // surrogates become U+FFFD, and precision does not apply.
            appendUtf8(text, n > 0x10FFFF || (n >= 0xD800 && n <= 0xDFFF) ? char32_t(0xFFFD) : static_cast<char32_t>(n));
            directive.precision = -1;
            out += pad(text, directive);
            break;
        }
        case 's':
        case '@':
            // Text is padded here instead of by snprintf, so precision counts whole UTF-8
            // characters, not bytes.
            out += pad(argumentAsText(take(position)), directive);
            break;
        case 'p': {
            const FormatArgument* argument = take(position);
            std::uint64_t address = argumentAsUnsigned(argument);
            // An object Value prints the address of its object, and other arguments print their
            // unsigned value. Flags and precision do not reach snprintf; only width and '-' apply,
            // through pad.
            if (argument && argument->kind() == FormatArgument::Kind::Value && argument->value().isObject())
                address = reinterpret_cast<std::uintptr_t>(argument->value().object().get());
            directive.precision = -1;
            out += pad("0x" + printfOne(Directive {}, "llx", static_cast<unsigned long long>(address)), directive);
            break;
        }
        case 'n':
            // Writes nothing anywhere; only uses up its argument.
            take(position);
            break;
        default:
            // Not a directive: keep the text as written.
            out.append(format.substr(start, i - start));
            break;
        }
    }
    return out;
}

}

// Replaces each %XX with the byte it encodes; a '%' not followed by two hex digits is kept, so
// "%zz" stays as it is. Decoded bytes are not examined again, so with plusIsSpace, "a+b%2B" gives
// "a b+".
std::string percentDecoded(std::string_view text, bool plusIsSpace)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // The test i + 2 < size makes sure both hex digits exist, so "%4" at the end is copied
        // literally.
        if (c == '%' && i + 2 < text.size()) {
            const int high = hexDigitValue(text[i + 1]);
            const int low = hexDigitValue(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out += static_cast<char>(high * 16 + low);
                i += 2;
                continue;
            }
        }
        out += (plusIsSpace && c == '+') ? ' ' : c;
    }
    return out;
}

}
