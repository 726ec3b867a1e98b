/*
 * Reads and writes property lists in XML through libxml2, and hands any input that starts with the
 * binary header, and any request for the binary format, to plist_detail. Parsing builds a libxml2
 * tree with network access and entity substitution off, then walks it recursively: readValue
 * dispatches on the element name, readDict and readArray collect element children, and leaves go
 * through the Base64, date and number helpers. Serializing drives an xmlTextWriter over a doubling
 * buffer with the Writer class, which recurses over the Value and names a path such as "/items/3"
 * for anything the format refuses. Both directions count depth against PropertyList::kMaxDepth,
 * and libxml2 is initialised once through a shared once_flag.
 */
#include "kit/foundation/property_list.h"

#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <memory>
#include <mutex>
#include <unistd.h>

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlwriter.h>

#include "kit/foundation/file_system.h"
#include "kit/foundation/property_list_binary.h"

namespace kit {

// Every property-list error, from the XML or the binary side, is built here, so each carries the
// kit.plist domain with one of the PropertyList error codes.
Error plist_detail::plistError(int code, std::string message)
{
    return makeError(code, std::move(message), PropertyList::kErrorDomain);
}

namespace {

using plist_detail::plistError;

Error malformed(const xmlNode* node, std::string message)
{
    long line = node ? xmlGetLineNo(node) : -1;
    if (line > 0)
        message += " (line " + std::to_string(line) + ")";
    return plistError(PropertyList::Malformed, std::move(message));
}

// ---- Base64 (standard alphabet, padded) ----

constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Encodes each three input bytes as four characters and pads the last group with '='. For the two
// bytes 0x4D 0x61 the group is 0x4D6100, whose 6-bit slices 19, 22 and 4 give "TWE". The missing
// third byte then adds "=", so the result is "TWE=". An empty Data gives an empty string.
std::string base64Encode(const Data& data)
{
    const std::uint8_t* bytes = data.bytes();
    std::size_t size = data.size();
    std::string out;
    // (size + 2) / 3 * 4 is the exact padded length, so the string never has to grow.
    out.reserve((size + 2) / 3 * 4);
    for (std::size_t i = 0; i < size; i += 3) {
        // Bytes past the end stay zero in the group; the two conditions below turn their
        // characters into '=' instead of alphabet letters.
        std::uint32_t group = std::uint32_t(bytes[i]) << 16;
        if (i + 1 < size)
            group |= std::uint32_t(bytes[i + 1]) << 8;
        if (i + 2 < size)
            group |= bytes[i + 2];
        out += kBase64Alphabet[(group >> 18) & 63];
        out += kBase64Alphabet[(group >> 12) & 63];
        out += i + 1 < size ? kBase64Alphabet[(group >> 6) & 63] : '=';
        out += i + 2 < size ? kBase64Alphabet[group & 63] : '=';
    }
    return out;
}

// Maps one character of the standard alphabet back to its 6-bit value. Any other character gives
// -1, including '=' and the URL-safe '-' and '_'.
int base64Digit(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

// White space anywhere is skipped (writers wrap long data); padding may only end the text.
std::optional<Data> base64Decode(std::string_view text)
{
    std::vector<std::uint8_t> out;
    // The reserve is an estimate, and padding or white space only makes it larger than needed.
    out.reserve(text.size() / 4 * 3);
    std::uint32_t group = 0;
    int count = 0;
    // Padding is only counted in the loop; the check after the loop decides whether that amount
    // fits the digits seen.
    int padding = 0;
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r')
            continue;
        if (c == '=') {
            ++padding;
            continue;
        }
        int digit = base64Digit(c);
        // A digit that follows any '=' fails. This is what keeps padding at the end of the text.
        if (digit < 0 || padding > 0)
            return std::nullopt;
        // Digits accumulate six bits at a time. After four, the group holds 24 bits, which go out
        // as three bytes, high byte first.
        group = (group << 6) | std::uint32_t(digit);
        if (++count == 4) {
            out.push_back(std::uint8_t(group >> 16));
            out.push_back(std::uint8_t(group >> 8));
            out.push_back(std::uint8_t(group));
            group = 0;
            count = 0;
        }
    }
    // A single leftover digit carries only six bits, less than a byte, so it is refused. With
    // padding, the digits and '=' must fill exactly one group: "TWE=" leaves count 3 and padding
    // 1. Text with no padding and two or three leftover digits is still accepted.
    if (count == 1 || padding > 2 || (padding > 0 && count + padding != 4))
        return std::nullopt;
    // Two leftover digits hold 12 bits; the top 8 form one byte and the low 4 padding bits are
    // dropped. Three digits hold 18 bits, which give two bytes with 2 bits dropped.
    if (count == 2) {
        out.push_back(std::uint8_t(group >> 4));
    } else if (count == 3) {
        out.push_back(std::uint8_t(group >> 10));
        out.push_back(std::uint8_t(group >> 2));
    }
    return Data(std::move(out));
}

// ---- Dates: "YYYY-MM-DDTHH:MM:SSZ", UTC, years 1 to 9999 ----

bool isLeapYear(std::int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// month must be 1 to 12, because kDays is indexed by month - 1; parseDate checks the range before
// calling.
int daysInMonth(std::int64_t year, int month)
{
    static constexpr std::array<int, 12> kDays { 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
    return month == 2 && isLeapYear(year) ? 29 : kDays[std::size_t(month - 1)];
}

// Days from 1970-01-01 to the first of January of `year` (year >= 1).
std::int64_t daysBeforeYear(std::int64_t year)
{
    // leapsThrough(y) counts Gregorian leap years from year 1 to y. For year 1971 the result is 1
    // * 365 + 477 - 477 = 365. For years before 1970 the result is negative: 1969 gives -365.
    auto leapsThrough = [](std::int64_t y) { return y / 4 - y / 100 + y / 400; };
    return (year - 1970) * 365 + leapsThrough(year - 1) - leapsThrough(1969);
}

// Adds the lengths of the months before `month` to the start of the year. 1970-03-01 gives 0 + 31
// + 28 + 0 = 59.
std::int64_t daysFromCivil(std::int64_t year, int month, int day)
{
    std::int64_t days = daysBeforeYear(year);
    for (int m = 1; m < month; ++m)
        days += daysInMonth(year, m);
    return days + day - 1;
}

constexpr double kFirstSupportedSecond = -62135596800.0; // 0001-01-01T00:00:00Z
constexpr double kEndOfSupportedSeconds = 253402300800.0; // 10000-01-01T00:00:00Z

// Whole seconds in UTC; a fraction is read but never written.
std::optional<std::string> formatDate(Date date)
{
    double seconds = date.secondsSince1970;
    // NaN, infinities and seconds outside years 1 to 9999 are refused before the cast below, so
    // the int64 conversion stays in range.
    if (!std::isfinite(seconds) || seconds < kFirstSupportedSecond || seconds >= kEndOfSupportedSeconds)
        return std::nullopt;
    // Whole seconds: other readers refuse a fraction in an XML date.
    auto total = static_cast<std::int64_t>(std::floor(seconds));
    // Floor division by 86400 keeps secondOfDay between 0 and 86399. total = -1 gives days = -1
    // and secondOfDay = 86399, which is 1969-12-31T23:59:59Z.
    std::int64_t days = total >= 0 ? total / 86400 : -((-total + 86399) / 86400);
    std::int64_t secondOfDay = total - days * 86400;

    // The mean Gregorian year of 365.2425 days gives a first guess, and the two loops move it to
    // the year whose span holds `days`.
    std::int64_t year = 1970 + static_cast<std::int64_t>(std::floor(double(days) / 365.2425));
    while (daysBeforeYear(year) > days)
        --year;
    while (daysBeforeYear(year + 1) <= days)
        ++year;
    // Holds the computed year to four digits, so the %04d field below never widens.
    if (year < 1 || year > 9999)
        return std::nullopt;
    std::int64_t dayOfYear = days - daysBeforeYear(year);
    int month = 1;
    // Subtracts whole months until the remainder falls inside `month`. dayOfYear is then
    // zero-based, hence the + 1 when printing.
    while (dayOfYear >= daysInMonth(year, month)) {
        dayOfYear -= daysInMonth(year, month);
        ++month;
    }
    char buffer[48];
    // The format always produces 20 characters, well inside the 48-byte buffer.
    int length = std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02dZ", int(year), month,
        int(dayOfYear + 1), int(secondOfDay / 3600), int(secondOfDay / 60 % 60), int(secondOfDay % 60));
    return std::string(buffer, std::size_t(length));
}

// Accepts exactly "YYYY-MM-DDTHH:MM:SS", then an optional '.' with at least one digit, then a
// final 'Z'. Offsets, missing fields and trailing text are refused; leading and trailing blanks
// must be trimmed by the caller.
std::optional<Date> parseDate(std::string_view text)
{
    // Reads `width` decimal digits at `at`. It fails if the text ends early or a character is not
    // a digit, so signs and spaces never pass.
    auto number = [&](std::size_t at, std::size_t width) -> std::optional<int> {
        if (at + width > text.size())
            return std::nullopt;
        int value = 0;
        for (std::size_t i = at; i < at + width; ++i) {
            if (text[i] < '0' || text[i] > '9')
                return std::nullopt;
            value = value * 10 + (text[i] - '0');
        }
        return value;
    };
    auto separator = [&](std::size_t at, char c) { return at < text.size() && text[at] == c; };

    auto year = number(0, 4);
    auto month = number(5, 2);
    auto day = number(8, 2);
    auto hour = number(11, 2);
    auto minute = number(14, 2);
    auto second = number(17, 2);
    if (!year || !month || !day || !hour || !minute || !second || !separator(4, '-') || !separator(7, '-')
        || !separator(10, 'T') || !separator(13, ':') || !separator(16, ':'))
        return std::nullopt;
    // Seconds above 59 are refused, so a leap second such as ":60Z" does not parse. The day is
    // checked against its own month: 2023-02-29 fails and 2024-02-29 passes.
    if (*year < 1 || *month < 1 || *month > 12 || *day < 1 || *day > daysInMonth(*year, *month) || *hour > 23
        || *minute > 59 || *second > 59)
        return std::nullopt;

    double fraction = 0;
    std::size_t at = 19;
    // The fraction is summed digit by digit in double, so very long fractions only add rounding
    // noise.
    if (separator(at, '.')) {
        double scale = 0.1;
        std::size_t digits = 0;
        for (++at; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at, ++digits) {
            fraction += (text[at] - '0') * scale;
            scale /= 10;
        }
        if (digits == 0)
            return std::nullopt;
    }
    if (!separator(at, 'Z') || at + 1 != text.size())
        return std::nullopt;
    std::int64_t days = daysFromCivil(*year, *month, *day);
    // The whole seconds are summed as int64 before becoming a double. For 1970-01-02T00:00:01.5Z,
    // days = 1 and the result is 86401.5.
    double seconds = double(days * 86400 + *hour * 3600 + *minute * 60 + *second) + fraction;
    return Date::fromSeconds(seconds);
}

// ---- Numbers ----

std::string_view trimmed(std::string_view text)
{
    // Strips only the four ASCII white-space characters from both ends and returns a view into the
    // same text.
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

// from_chars takes no '+', so one leading plus is dropped first. A value outside int64 gives
// result_out_of_range and so nullopt. Trailing text such as "12abc" fails, and so does an empty or
// all-blank string.
std::optional<std::int64_t> parseInteger(std::string_view text)
{
    text = trimmed(text);
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// Has the same shape as parseInteger. from_chars for double also accepts "nan" and "infinity", so
// formatReal's "nan", "+infinity" and "-infinity" read back.
std::optional<double> parseReal(std::string_view text)
{
    text = trimmed(text);
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    double value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::string formatReal(double value)
{
    if (std::isnan(value))
        return "nan";
    if (std::isinf(value))
        return value > 0 ? "+infinity" : "-infinity";
    char buffer[64];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return error == std::errc() ? std::string(buffer, end) : std::string("0");
}

// ---- Reading ----

std::once_flag g_xmlInit;

// DocFree and ContextFree are unique_ptr deleters, so every return path in parse frees the libxml2
// document and parser context.
struct DocFree {
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
struct ContextFree {
    void operator()(xmlParserCtxt* context) const { xmlFreeParserCtxt(context); }
};

// The view points into libxml2's node, so it lives only as long as the document.
std::string_view nodeName(const xmlNode* node) { return reinterpret_cast<const char*>(node->name); }

// A null content pointer counts as blank.
bool isBlank(const xmlChar* content)
{
    for (const xmlChar* p = content; p && *p; ++p) {
        if (*p != ' ' && *p != '\t' && *p != '\n' && *p != '\r')
            return false;
    }
    return true;
}

// The element children of a container; text between them must be white space.
Result<std::vector<const xmlNode*>> elementChildren(const xmlNode* parent)
{
    // Collects elements in document order and skips comments and processing instructions. Because
    // parsing leaves entities unexpanded, an entity reference shows up as its own node and is
    // refused here; any other node kind is refused as well.
    std::vector<const xmlNode*> children;
    for (const xmlNode* child = parent->children; child; child = child->next) {
        switch (child->type) {
        case XML_ELEMENT_NODE:
            children.push_back(child);
            break;
        case XML_TEXT_NODE:
        case XML_CDATA_SECTION_NODE:
            if (!isBlank(child->content))
                return malformed(child, "unexpected text inside <" + std::string(nodeName(parent)) + ">");
            break;
        case XML_COMMENT_NODE:
        case XML_PI_NODE:
            break;
        case XML_ENTITY_REF_NODE:
            return malformed(child, "entity references are not allowed");
        default:
            return malformed(child, "unexpected node inside <" + std::string(nodeName(parent)) + ">");
        }
    }
    return children;
}

// The text content of a leaf element; an element inside it is an error.
Result<std::string> leafText(const xmlNode* node)
{
    // Concatenates text and CDATA pieces in order, so text split by a comment joins up:
    // "a<!--x-->b" gives "ab".
    std::string text;
    for (const xmlNode* child = node->children; child; child = child->next) {
        switch (child->type) {
        case XML_TEXT_NODE:
        case XML_CDATA_SECTION_NODE:
            if (child->content)
                text += reinterpret_cast<const char*>(child->content);
            break;
        case XML_COMMENT_NODE:
        case XML_PI_NODE:
            break;
        case XML_ENTITY_REF_NODE:
            return malformed(child, "entity references are not allowed");
        default:
            return malformed(child, "unexpected element inside <" + std::string(nodeName(node)) + ">");
        }
    }
    return text;
}

Result<Value> readValue(const xmlNode* node, int depth);

// The element children are taken in pairs: items[i] must be a <key>, and items[i + 1] is its
// value, which may not itself be a <key>.
Result<Value> readDict(const xmlNode* node, int depth)
{
    auto children = elementChildren(node);
    if (!children)
        return children.error();
    Dict dict;
    const auto& items = children.value();
    for (std::size_t i = 0; i < items.size(); i += 2) {
        if (nodeName(items[i]) != "key")
            return malformed(items[i], "expected <key> in <dict>, found <" + std::string(nodeName(items[i])) + ">");
        auto key = leafText(items[i]);
        if (!key)
            return key.error();
        // A key at the end of the dict, or one followed by another key, has no value; the error
        // quotes the key's text.
        if (i + 1 >= items.size() || nodeName(items[i + 1]) == "key")
            return malformed(items[i], "<key> \"" + key.value() + "\" has no value");
        auto value = readValue(items[i + 1], depth + 1);
        if (!value)
            return value.error();
        // Keys are passed to Dict::set in document order.
        dict.set(key.value(), std::move(value).value());
    }
    return Value(std::move(dict));
}

Result<Value> readArray(const xmlNode* node, int depth)
{
    auto children = elementChildren(node);
    if (!children)
        return children.error();
    Array array;
    // Each item is read one level deeper than the array, so the depth limit counts arrays and
    // dicts alike.
    for (const xmlNode* child : children.value()) {
        auto value = readValue(child, depth + 1);
        if (!value)
            return value.error();
        array.append(std::move(value).value());
    }
    return Value(std::move(array));
}

Result<Value> readValue(const xmlNode* node, int depth)
{
    // depth is 1 for the element directly under <plist>, so kMaxDepth levels are accepted and the
    // next one is refused.
    if (depth > PropertyList::kMaxDepth)
        return malformed(node, "property list nested too deeply");
    std::string_view name = nodeName(node);
    if (name == "dict")
        return readDict(node, depth);
    if (name == "array")
        return readArray(node, depth);
    // <true/> and <false/> may hold comments or white space, but no element; text that is not
    // blank is refused by elementChildren.
    if (name == "true" || name == "false") {
        auto children = elementChildren(node);
        if (!children)
            return children.error();
        if (!children.value().empty())
            return malformed(node, std::string("<").append(name).append("> must be empty"));
        return Value(name == "true");
    }

    auto text = leafText(node);
    if (!text)
        return text.error();
    const std::string& content = text.value();
    // <string> keeps its text exactly, white space included. integer, real and date trim theirs
    // first.
    if (name == "string")
        return Value(content);
    if (name == "integer") {
        if (auto value = parseInteger(content))
            return Value(*value);
        return malformed(node, "bad <integer> \"" + content + "\"");
    }
    if (name == "real") {
        if (auto value = parseReal(content))
            return Value(*value);
        return malformed(node, "bad <real> \"" + content + "\"");
    }
    if (name == "date") {
        if (auto value = parseDate(trimmed(content)))
            return Value(*value);
        return malformed(node, "bad <date> \"" + content + "\"");
    }
    if (name == "data") {
        // base64Decode skips white space itself, so wrapped data needs no trimming here.
        if (auto value = base64Decode(content))
            return Value(std::move(*value));
        return malformed(node, "bad Base64 in <data>");
    }
    // A <key> can only reach here outside readDict's pairing, so it gets its own message.
    if (name == "key")
        return malformed(node, "<key> outside a <dict>");
    return malformed(node, "unknown element <" + std::string(name) + ">");
}

// ---- Writing ----

struct BufferFree {
    // BufferFree and WriterFree are unique_ptr deleters, so serialize releases the writer and
    // buffer on every return.
    void operator()(xmlBuffer* buffer) const { xmlBufferFree(buffer); }
};
struct WriterFree {
    void operator()(xmlTextWriter* writer) const { xmlFreeTextWriter(writer); }
};

const xmlChar* xml(const char* text) { return reinterpret_cast<const xmlChar*>(text); }

// Names the kinds that neither format writes, for the Unsupported message. Any other kind that
// reaches the default reads as "this value".
const char* kindName(Value::Kind kind)
{
    switch (kind) {
    case Value::Kind::Absent:
        return "an absent value";
    case Value::Kind::Null:
        return "null";
    case Value::Kind::Rect:
        return "a rect";
    case Value::Kind::IndexPath:
        return "an index path";
    case Value::Kind::Object:
        return "an object";
    default:
        return "this value";
    }
}

// Writes one Value as nested elements on an xmlTextWriter that is already inside <plist>. `where`
// is the slash path to the value and is used only in error messages.
class Writer {
public:
    explicit Writer(xmlTextWriter* writer) : m_writer(writer) { }

    Status write(const Value& value, const std::string& where, int depth)
    {
        if (depth > PropertyList::kMaxDepth)
            return unsupported("nesting deeper than the limit", where);
        switch (value.kind()) {
        case Value::Kind::Bool:
            // A Bool becomes an empty element closed by end(), so it can come out as <true/>.
            // leaf() closes with a full end tag instead.
            if (!check(xmlTextWriterStartElement(m_writer, xml(value.boolOr() ? "true" : "false"))))
                return failed();
            return end();
        case Value::Kind::Integer:
            return leaf("integer", std::to_string(*value.integer()));
        case Value::Kind::Double:
            return leaf("real", formatReal(value.doubleOr()));
        case Value::Kind::Text:
            // Text that XML 1.0 cannot hold is refused here, instead of being escaped into
            // something a reader would reject.
            if (!PropertyList::canCarryText(*value.text()))
                return unsupported("text XML cannot carry", where);
            return leaf("string", *value.text());
        case Value::Kind::Data:
            return leaf("data", base64Encode(*value.data()));
        case Value::Kind::Date:
            if (auto text = formatDate(*value.date()))
                return leaf("date", *text);
            return unsupported("a date outside the years 1 to 9999", where);
        case Value::Kind::Array: {
            if (!check(xmlTextWriterStartElement(m_writer, xml("array"))))
                return failed();
            std::size_t index = 0;
            // Each item's path gets its position, so the third item of "/list" is named "/list/2".
            for (const Value& item : *value.array()) {
                if (auto status = write(item, where + "/" + std::to_string(index++), depth + 1); !status)
                    return status;
            }
            return end();
        }
        case Value::Kind::Dict: {
            if (!check(xmlTextWriterStartElement(m_writer, xml("dict"))))
                return failed();
            // Each key is checked and written as <key> just before its value, in the Dict's own
            // iteration order.
            for (const auto& [key, item] : *value.dict()) {
                if (!PropertyList::canCarryText(key))
                    return unsupported("a key XML cannot carry", where);
                if (auto status = leaf("key", key); !status)
                    return status;
                if (auto status = write(item, where + "/" + key, depth + 1); !status)
                    return status;
            }
            return end();
        }
        default:
            return unsupported(kindName(value.kind()), where);
        }
    }

private:
    // libxml2's writer calls return a negative number on failure and a byte count otherwise.
    static bool check(int result) { return result >= 0; }
    static Error failed() { return plistError(PropertyList::Io, "cannot write the property list"); }
    static Error unsupported(const std::string& what, const std::string& where)
    {
        return plistError(PropertyList::Unsupported,
            "a property list cannot hold " + what + " (at " + (where.empty() ? "/" : where) + ")");
    }

    Status end() { return check(xmlTextWriterEndElement(m_writer)) ? Status() : Status(failed()); }

    // The full end tag means an empty string is written as <string></string>.
    Status leaf(const char* name, const std::string& text)
    {
        // WriteString escapes <, >, & and carriage return (which a reader would fold otherwise).
        if (!check(xmlTextWriterStartElement(m_writer, xml(name)))
            || !check(xmlTextWriterWriteString(m_writer, xml(text.c_str())))
            || !check(xmlTextWriterFullEndElement(m_writer)))
            return failed();
        return {};
    }

    xmlTextWriter* m_writer;
};

// The strerror text is appended, as in "cannot open /x: Permission denied".
Error ioError(const std::string& what, const std::string& path, int error)
{
    return plistError(PropertyList::Io, what + " " + path + ": " + std::strerror(error));
}

}

Result<Value> PropertyList::parse(std::string_view text)
{
    // Binary input is recognised by its header alone and never reaches libxml2.
    if (plist_detail::isBinary(text))
        return plist_detail::parseBinary(text);
    std::call_once(g_xmlInit, [] { xmlInitParser(); });
    // xmlCtxtReadMemory takes an int length, so larger input is refused here instead of being cut
    // short.
    if (text.size() > std::size_t(std::numeric_limits<int>::max()))
        return plistError(Malformed, "property list too large");
    std::unique_ptr<xmlParserCtxt, ContextFree> context(xmlNewParserCtxt());
    if (!context)
        return plistError(Io, "cannot make an XML parser");
    // No NOENT (entities stay references, which we refuse), no DTD loading, no network.
    int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NOCDATA;
    // "plist.xml" is only the name libxml2 uses in its messages. A null encoding leaves the choice
    // to the document's declaration and bytes.
    std::unique_ptr<xmlDoc, DocFree> doc(
        xmlCtxtReadMemory(context.get(), text.data(), int(text.size()), "plist.xml", nullptr, options));
    if (!doc) {
        // With the NOERROR and NOWARNING options nothing is printed, so the context's last error
        // is the only source of a message.
        const xmlError* error = xmlCtxtGetLastError(context.get());
        std::string message = error && error->message ? error->message : "not well-formed";
        // libxml2 messages end with a newline, which would break the single-line error text.
        while (!message.empty() && (message.back() == '\n' || message.back() == ' '))
            message.pop_back();
        if (error && error->line > 0)
            message += " (line " + std::to_string(error->line) + ")";
        return plistError(Malformed, "malformed XML: " + message);
    }
    const xmlNode* root = xmlDocGetRootElement(doc.get());
    // A missing root reaches malformed with null, which then adds no line number.
    if (!root || nodeName(root) != "plist")
        return malformed(root, "the root element is not <plist>");
    auto children = elementChildren(root);
    if (!children)
        return children.error();
    // Comments and blank text around the value are allowed, but there must be exactly one element.
    if (children.value().size() != 1)
        return malformed(root, "<plist> must hold exactly one value");
    return readValue(children.value().front(), 1);
}

Result<Value> PropertyList::readFile(const std::string& path)
{
    // O_CLOEXEC keeps the descriptor out of any child process started meanwhile.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        int error = errno;
        // A missing file gets its own NotFound code, so a caller can tell "no settings yet" from a
        // failure.
        if (error == ENOENT)
            return plistError(NotFound, "no file " + path);
        return ioError("cannot open", path, error);
    }
    std::string bytes;
    char buffer[16384];
    for (;;) {
        // A read interrupted by a signal is retried; any other error closes the descriptor before
        // returning.
        ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0) {
            int error = errno;
            ::close(fd);
            return ioError("cannot read", path, error);
        }
        if (count == 0)
            break;
        bytes.append(buffer, std::size_t(count));
    }
    ::close(fd);
    // Binary or XML is decided by parse. On failure the path is prefixed to the message while the
    // error code is kept.
    auto value = parse(bytes);
    if (!value)
        return plistError(value.error().code, path + ": " + value.error().message);
    return value;
}

Result<std::string> PropertyList::serialize(const Value& value, Format format)
{
    if (format == Format::Binary)
        return plist_detail::serializeBinary(value);
    // Both parse and serialize use the same once_flag, so libxml2 is set up once, whichever runs
    // first.
    std::call_once(g_xmlInit, [] { xmlInitParser(); });
    std::unique_ptr<xmlBuffer, BufferFree> buffer(xmlBufferCreate());
    if (!buffer)
        return plistError(Io, "cannot make an XML buffer");
    // Grown by doubling: grown to fit each piece, a large list costs time in its size squared.
    xmlBufferSetAllocationScheme(buffer.get(), XML_BUFFER_ALLOC_DOUBLEIT);
    std::unique_ptr<xmlTextWriter, WriterFree> writer(xmlNewTextWriterMemory(buffer.get(), 0));
    if (!writer)
        return plistError(Io, "cannot make an XML writer");
    // Indents with one tab per level.
    xmlTextWriterSetIndent(writer.get(), 1);
    xmlTextWriterSetIndentString(writer.get(), xml("\t"));
    // Writes the XML declaration, opens <plist> and gives it version="1.0".
    if (xmlTextWriterStartDocument(writer.get(), "1.0", "UTF-8", nullptr) < 0
        || xmlTextWriterStartElement(writer.get(), xml("plist")) < 0
        || xmlTextWriterWriteAttribute(writer.get(), xml("version"), xml("1.0")) < 0)
        return plistError(Io, "cannot write the property list");
    // Starts at depth 1, as parse does, so any list that writes within the limit also reads back.
    if (auto status = Writer(writer.get()).write(value, "", 1); !status)
        return status.error();
    // EndDocument closes <plist> and any other element still open.
    if (xmlTextWriterEndDocument(writer.get()) < 0)
        return plistError(Io, "cannot write the property list");
    writer.reset(); // flushes into the buffer
    // xmlBufferLength gives the byte count, so the copy does not rely on a terminating zero.
    return std::string(reinterpret_cast<const char*>(xmlBufferContent(buffer.get())),
        std::size_t(xmlBufferLength(buffer.get())));
}

Status PropertyList::writeFile(const std::string& path, const Value& value, Format format)
{
    // The whole text is built before the file is touched, so a refused value leaves any existing
    // file as it was.
    auto text = serialize(value, format);
    if (!text)
        return text.error();
    // The file system's atomic write: a short temporary name, so that any name that fits can be
    // written.
    if (auto written = FileSystem::current().writeFileAtomically(path, text.value(), 0600); !written)
        return plistError(Io, "cannot write " + path + ": " + written.error().message);
    return {};
}

// Decodes UTF-8 by hand. It refuses control characters other than tab, LF and CR; stray
// continuation bytes and lead bytes from 0xF8 up; sequences cut short; and overlong forms, such as
// 0xC0 0x80, which decodes to 0, below the two-byte minimum 0x80. It also refuses values above
// U+10FFFF, UTF-16 surrogates, and U+FFFE and U+FFFF, which XML 1.0 excludes.
bool PropertyList::canCarryText(std::string_view text)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        std::uint32_t c = *p;
        int extra = 0;
        std::uint32_t minimum = 0;
        if (c < 0x80) {
            if (c < 0x20 && c != '\t' && c != '\n' && c != '\r')
                return false;
            ++p;
            continue;
        }
        if ((c & 0xE0) == 0xC0) {
            extra = 1;
            c &= 0x1F;
            minimum = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            c &= 0x0F;
            minimum = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            c &= 0x07;
            minimum = 0x10000;
        } else {
            return false;
        }
        // end - p counts the lead byte too, so it must exceed `extra`: a two-byte sequence needs
        // end - p to be at least 2.
        if (end - p <= extra)
            return false;
        for (int i = 1; i <= extra; ++i) {
            if ((p[i] & 0xC0) != 0x80)
                return false;
            // Each continuation byte adds six bits below the lead byte's masked bits.
            c = (c << 6) | (p[i] & 0x3F);
        }
        if (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF) || c == 0xFFFE || c == 0xFFFF)
            return false;
        p += extra + 1;
    }
    return true;
}

}
