/*
 * Reads and writes the small script grammar of bridge calls. Parser reads a dotted name, then
 * optionally a parenthesised, comma-separated list of literals (quoted strings, numbers, true,
 * false, null, undefined, Infinity, NaN), then one optional semicolon and nothing more. Any other
 * text gives an InvalidArgument error that names the offset. ScriptValue turns a value into
 * display text (text), a number (number) or a script literal (literal), and scriptCall joins those
 * literals into a call. String escapes are decoded into UTF-8, and unpaired surrogates become
 * U+FFFD.
 */
#include "kit/ui/web_view_script.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "kit/foundation/text_values.h"

namespace kit::ui {

namespace {

// Every parse failure shares this kind, code 1 and domain "kit.ui.script", and differs only in its
// message.
Error syntaxError(std::string message)
{
    return makeError(ErrorKind::InvalidArgument, 1, "Script not understood: " + std::move(message), "kit.ui.script");
}

// NaN and the infinities get their script spellings. Whole numbers below 1e15 in magnitude print
// with no point or exponent, e.g. 42.0 gives "42".
std::string formatNumber(double number)
{
    if (std::isnan(number))
        return "NaN";
    if (std::isinf(number))
        return number > 0 ? "Infinity" : "-Infinity";
    // Larger whole numbers take the search below instead, e.g. 1e15 gives "1e+15".
    if (number == std::floor(number) && std::fabs(number) < 1e15) {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%.0f", number);
        return buffer;
    }
    // The shortest text that reads back to the same number, as a script prints it.
    char buffer[40];
    // Tries precision 1 upwards and keeps the first text that strtod reads back to the same
    // double, e.g. 0.1 stops at 1 digit and 0.30000000000000004 at 17. Seventeen digits always
    // round-trip a double, so the loop ends on exact text.
    for (int precision = 1; precision <= 17; ++precision) {
        std::snprintf(buffer, sizeof buffer, "%.*g", precision, number);
        if (std::strtod(buffer, nullptr) == number)
            break;
    }
    return buffer;
}

// A single-pass reader with a cursor m_at into text it does not own, so the text must outlive the
// parser.
class Parser {
public:
    explicit Parser(std::string_view text) : m_text(text) { }

    // A bare name such as "document.title" also parses, with isCall left false and no arguments.
    Result<ScriptCall> parse()
    {
        ScriptCall call;
        skipSpace();
        auto name = parseName();
        if (!name)
            return name.error();
        call.function = std::move(name.value());
        skipSpace();
        if (peek() == '(') {
            ++m_at;
            call.isCall = true;
            skipSpace();
            // "f()" gives an empty list. In "f(1,)" the comma expects another value, so the ')'
            // fails as "expected a literal".
            if (peek() != ')') {
                while (true) {
                    skipSpace();
                    auto value = parseValue();
                    if (!value)
                        return value.error();
                    call.arguments.push_back(std::move(value.value()));
                    skipSpace();
                    if (peek() == ',') {
                        ++m_at;
                        continue;
                    }
                    break;
                }
            }
            if (peek() != ')')
                return syntaxError("expected ')' at " + std::to_string(m_at));
            ++m_at;
            skipSpace();
        }
        // Only one semicolon is taken; a second one is unexpected text.
        if (peek() == ';') {
            ++m_at;
            skipSpace();
        }
        // Trailing text is rejected, e.g. "f(1) g" fails at offset 5.
        if (m_at != m_text.size())
            return syntaxError("unexpected text at " + std::to_string(m_at));
        return call;
    }

private:
    // Answers '\0' past the end, which matches no quote, digit or name character.
    char peek() const { return m_at < m_text.size() ? m_text[m_at] : '\0'; }
    bool atEnd() const { return m_at >= m_text.size(); }

    // Only space, tab, line feed and carriage return count as space.
    void skipSpace()
    {
        while (!atEnd() && (m_text[m_at] == ' ' || m_text[m_at] == '\t' || m_text[m_at] == '\n' || m_text[m_at] == '\r'))
            ++m_at;
    }

    static bool isNameStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$'; }
    static bool isNamePart(char c) { return isNameStart(c) || (c >= '0' && c <= '9'); }

    // Each segment must start with a letter, '_' or '$', so "a." and "a..b" fail where the next
    // segment should start.
    Result<std::string> parseName()
    {
        std::string name;
        while (true) {
            if (!isNameStart(peek()))
                return syntaxError("expected a name at " + std::to_string(m_at));
            while (isNamePart(peek()))
                name += m_text[m_at++];
            if (peek() != '.')
                return name;
            name += m_text[m_at++];
        }
    }

    Result<ScriptValue> parseValue()
    {
        char c = peek();
        if (c == '\'' || c == '"')
            return parseString(c);
        // A leading '.' starts a number, e.g. ".5".
        if (c == '-' || c == '+' || c == '.' || (c >= '0' && c <= '9'))
            return parseNumber();
        // The whole word is read before it is compared, so "trueish" fails instead of reading as
        // true.
        if (isNameStart(c)) {
            std::string word;
            while (isNamePart(peek()))
                word += m_text[m_at++];
            if (word == "true")
                return ScriptValue(true);
            if (word == "false")
                return ScriptValue(false);
            if (word == "null" || word == "undefined")
                return ScriptValue();
            // What literal() writes for the numbers that have no digits.
            if (word == "Infinity")
                return ScriptValue(std::numeric_limits<double>::infinity());
            if (word == "NaN")
                return ScriptValue(std::numeric_limits<double>::quiet_NaN());
            return syntaxError("'" + word + "' is not a literal");
        }
        return syntaxError("expected a literal at " + std::to_string(m_at));
    }

    // Scans an optional sign, "Infinity", or digits with an optional fraction and exponent. At
    // least one digit is needed, so "1." passes but "." fails, and an exponent needs a digit, so
    // "1e" fails.
    Result<ScriptValue> parseNumber()
    {
        std::size_t start = m_at;
        if (peek() == '-' || peek() == '+')
            ++m_at;
        // "Infinity" counts only when no name character follows it, so "-Infinity" gives minus
        // infinity while "Infinityx" is rejected.
        if (m_text.substr(m_at, 8) == "Infinity" && !isNamePart(m_at + 8 < m_text.size() ? m_text[m_at + 8] : ' ')) {
            m_at += 8;
            return ScriptValue(m_text[start] == '-' ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity());
        }
        bool digits = false;
        while (peek() >= '0' && peek() <= '9') {
            ++m_at;
            digits = true;
        }
        if (peek() == '.') {
            ++m_at;
            while (peek() >= '0' && peek() <= '9') {
                ++m_at;
                digits = true;
            }
        }
        if (!digits)
            return syntaxError("bad number at " + std::to_string(start));
        if (peek() == 'e' || peek() == 'E') {
            ++m_at;
            if (peek() == '-' || peek() == '+')
                ++m_at;
            if (!(peek() >= '0' && peek() <= '9'))
                return syntaxError("bad exponent at " + std::to_string(start));
            while (peek() >= '0' && peek() <= '9')
                ++m_at;
        }
        std::string text(m_text.substr(start, m_at - start));
        // Only the scanned slice is converted; an out-of-range value such as "1e999" comes back
        // from strtod as infinity.
        return ScriptValue(std::strtod(text.c_str(), nullptr));
    }

    // Reads exactly count hex digits of either case, e.g. "4F" gives 79, and fails at the first
    // non-hex character or at the end of the text.
    Result<unsigned> hexDigits(std::size_t count)
    {
        unsigned value = 0;
        for (std::size_t i = 0; i < count; ++i) {
            char c = peek();
            unsigned digit;
            if (c >= '0' && c <= '9')
                digit = static_cast<unsigned>(c - '0');
            else if (c >= 'a' && c <= 'f')
                digit = static_cast<unsigned>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                digit = static_cast<unsigned>(c - 'A' + 10);
            else
                return syntaxError("bad hex escape at " + std::to_string(m_at));
            value = value * 16 + digit;
            ++m_at;
        }
        return value;
    }

    Result<ScriptValue> parseString(char quote)
    {
        ++m_at;
        std::string out;
        // A high surrogate that is not followed straight away by a low one is written as U+FFFD.
        std::uint32_t pendingHigh = 0; // a high surrogate waiting for its low half
        auto flushHigh = [&] {
            if (pendingHigh) {
                appendUtf8(out, 0xFFFD);
                pendingHigh = 0;
            }
        };
        while (true) {
            if (atEnd())
                return syntaxError("unterminated string");
            char c = m_text[m_at++];
            if (c == quote)
                break;
            // Raw line breaks are refused; a backslash before a line feed is a continuation and
            // adds nothing.
            if (c == '\n' || c == '\r')
                return syntaxError("line break inside a string");
            if (c != '\\') {
                flushHigh();
                out += c;
                continue;
            }
            if (atEnd())
                return syntaxError("unterminated string");
            char e = m_text[m_at++];
            std::uint32_t code = 0;
            switch (e) {
            case 'n': flushHigh(); out += '\n'; continue;
            case 'r': flushHigh(); out += '\r'; continue;
            case 't': flushHigh(); out += '\t'; continue;
            case 'b': flushHigh(); out += '\b'; continue;
            case 'f': flushHigh(); out += '\f'; continue;
            case 'v': flushHigh(); out += '\v'; continue;
            // "\0" stands for NUL only when no digit follows it, so "\01" is refused.
            case '0':
                if (peek() >= '0' && peek() <= '9')
                    return syntaxError("octal escapes are not taken");
                flushHigh();
                out += '\0';
                continue;
            case '\n': flushHigh(); continue; // a line continuation
            // The two digits name a code point up to U+00FF, written as UTF-8, e.g. "\xE9" gives
            // the bytes C3 A9.
            case 'x': {
                auto value = hexDigits(2);
                if (!value)
                    return value.error();
                code = value.value();
                break;
            }
            case 'u': {
                if (peek() == '{') {
                    ++m_at;
                    std::uint32_t value = 0;
                    std::size_t count = 0;
                    while (peek() != '}') {
                        auto digit = hexDigits(1);
                        if (!digit)
                            return digit.error();
                        value = value * 16 + digit.value();
                        if (++count > 6 || value > 0x10FFFF)
                            return syntaxError("code point out of range");
                    }
                    ++m_at;
                    if (count == 0)
                        return syntaxError("empty code point");
                    code = value;
                } else {
                    auto value = hexDigits(4);
                    if (!value)
                        return value.error();
                    code = value.value();
                }
                break;
            }
            default:
                // Digits 1 to 9 after a backslash are refused as octal, 8 and 9 included.
                if (static_cast<unsigned char>(e) >= '1' && e <= '9')
                    return syntaxError("octal escapes are not taken");
                flushHigh();
                out += e; // \' \" \\ and any other character stand for themselves
                continue;
            }
            // A second high surrogate in a row writes the first one as U+FFFD.
            if (code >= 0xD800 && code <= 0xDBFF) {
                flushHigh();
                pendingHigh = code;
                continue;
            }
            if (code >= 0xDC00 && code <= 0xDFFF) {
                if (pendingHigh) {
                    appendUtf8(out, 0x10000 + ((pendingHigh - 0xD800) << 10) + (code - 0xDC00));
                    pendingHigh = 0;
                } else {
                    appendUtf8(out, 0xFFFD);
                }
                continue;
            }
            flushHigh();
            appendUtf8(out, code);
        }
        // A high surrogate still held at the closing quote becomes U+FFFD.
        flushHigh();
        return ScriptValue(std::move(out));
    }

    std::string_view m_text;
    std::size_t m_at { 0 };
};

}

// The display form: strings come back unquoted, and booleans, which keep their value in m_number,
// print as "true" when that value is nonzero.
std::string ScriptValue::text() const
{
    switch (m_kind) {
    case Kind::Null:
        return "null";
    case Kind::Bool:
        return m_number != 0 ? "true" : "false";
    case Kind::Number:
        return formatNumber(m_number);
    case Kind::String:
        return m_text;
    }
    return {};
}

// Null gives 0. Strings are trimmed of space, tab and line breaks: a blank string gives 0, " 12 "
// gives 12, and any text strtod leaves over, as in "12px", gives NaN.
double ScriptValue::number() const
{
    switch (m_kind) {
    case Kind::Null:
        return 0;
    case Kind::Bool:
    case Kind::Number:
        return m_number;
    case Kind::String: {
        auto first = m_text.find_first_not_of(" \t\n\r");
        if (first == std::string::npos)
            return 0;
        auto last = m_text.find_last_not_of(" \t\n\r");
        std::string trimmed = m_text.substr(first, last - first + 1);
        char* end = nullptr;
        double value = std::strtod(trimmed.c_str(), &end);
        if (end != trimmed.c_str() + trimmed.size())
            return std::numeric_limits<double>::quiet_NaN();
        return value;
    }
    }
    return 0;
}

// Values other than strings are written as text(), so NaN and Infinity come out in the spellings
// parseValue reads back.
std::string ScriptValue::literal() const
{
    if (m_kind != Kind::String)
        return text();
    std::string out = "\"";
    for (std::size_t i = 0; i < m_text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(m_text[i]);
        char buffer[8];
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '<': out += "\\u003C"; break; // no "</script>" can close a surrounding element
        case '>': out += "\\u003E"; break;
        case '\'': out += "\\u0027"; break;
        default:
            if (c < 0x20 || c == 0x7F) {
                std::snprintf(buffer, sizeof buffer, "\\u%04X", c);
                out += buffer;
            } else if (c == 0xE2 && i + 2 < m_text.size() && static_cast<unsigned char>(m_text[i + 1]) == 0x80
                && (static_cast<unsigned char>(m_text[i + 2]) == 0xA8 || static_cast<unsigned char>(m_text[i + 2]) == 0xA9)) {
                // U+2028 and U+2029 end a line inside older script engines' strings.
                out += static_cast<unsigned char>(m_text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
                i += 2;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    out += '"';
    return out;
}

Result<ScriptCall> parseScriptCall(std::string_view script)
{
    return Parser(script).parse();
}

// The function name is written unchecked, and arguments are joined by commas with no spaces, e.g.
// the string a"b and the number 2 under "RE.insert" give RE.insert("a\"b",2).
std::string scriptCall(std::string_view function, const std::vector<ScriptValue>& arguments)
{
    std::string out(function);
    out += '(';
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (i)
            out += ',';
        out += arguments[i].literal();
    }
    out += ')';
    return out;
}

std::string scriptCall(std::string_view function, std::initializer_list<ScriptValue> arguments)
{
    return scriptCall(function, std::vector<ScriptValue>(arguments));
}

}
