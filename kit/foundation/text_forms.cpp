/*
 * Parses the text form of a rectangle and escapes text for HTML. Reader is a cursor over the input
 * that skips whitespace before each token. pair() and rectFromString chain its expect and number
 * calls, and the first step that fails makes the whole parse return a default Rect.
 */
#include "kit/foundation/text_forms.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <optional>

namespace kit {

namespace {

class Reader {
public:
    explicit Reader(std::string_view text) : m_text(text) { }

    bool expect(char c)
    {
        skipBlanks();
        if (m_at >= m_text.size() || m_text[m_at] != c)
            return false;
        ++m_at;
        return true;
    }

    // std::from_chars refuses a leading '+' and reads no hex here, and "inf" is parsed but then
    // rejected by the isfinite test. The cursor moves only on success, so a failed read leaves it
    // where it was.
    std::optional<double> number()
    {
        skipBlanks();
        double value = 0;
        const char* first = m_text.data() + m_at;
        const char* last = m_text.data() + m_text.size();
        auto [end, error] = std::from_chars(first, last, value);
        if (error != std::errc() || !std::isfinite(value))
            return std::nullopt;
        m_at += static_cast<std::size_t>(end - first);
        return value;
    }

    bool atEnd()
    {
        skipBlanks();
        return m_at == m_text.size();
    }

private:
    void skipBlanks()
    {
        while (m_at < m_text.size() && std::isspace(static_cast<unsigned char>(m_text[m_at])))
            ++m_at;
    }

    std::string_view m_text;
    std::size_t m_at { 0 };
};

// "{a, b}"
std::optional<std::pair<double, double>> pair(Reader& reader)
{
    if (!reader.expect('{'))
        return std::nullopt;
    auto first = reader.number();
    if (!first || !reader.expect(','))
        return std::nullopt;
    auto second = reader.number();
    if (!second || !reader.expect('}'))
        return std::nullopt;
    return std::pair { *first, *second };
}

}

Rect rectFromString(std::string_view text)
{
    Reader reader(text);
    if (!reader.expect('{'))
        return {};
    auto origin = pair(reader);
    if (!origin || !reader.expect(','))
        return {};
    auto size = pair(reader);
    // atEnd rejects anything after the closing brace except blanks, so "{{0, 0}, {1, 1}} x" gives
    // the zero rectangle.
    if (!size || !reader.expect('}') || !reader.atEnd())
        return {};
    return Rect(origin->first, origin->second, size->first, size->second);
}

std::string htmlEscaped(std::string_view text)
{
    std::string out;
    // Reserving the input size covers text with nothing to escape; each escape only makes the
    // result longer.
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

}
