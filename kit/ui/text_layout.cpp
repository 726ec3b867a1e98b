/*
 * Implements a fixed-metric text model: fonts give a rounded line height and a per-character
 * advance, decode turns UTF-8 into glyphs, and layoutText splits the glyphs into words at spaces,
 * tabs and line feeds. It feeds them to a LineBuilder, which wraps them greedily within the width.
 * measureText and textWidth reuse these pieces.
 */
#include "kit/ui/text_layout.h"

#include <cmath>
#include <limits>

namespace kit::ui {

double Font::lineHeight() const
{
    // Line height is 1.1875 times the size, rounded: size 17 gives 20 and size 12 gives 14.
    return std::round(1.1875 * m_size);
}

double Font::advance(char32_t character) const
{
    // ASCII advances half the size and everything else the full size: at size 10, a is 5 wide and
    // U+FFFD is 10.
    return character < 0x80 ? 0.5 * m_size : m_size;
}

namespace {

struct Glyph {
    char32_t character;
    std::string_view bytes;
};

// Decodes UTF-8; a malformed byte stands for itself as one non-ASCII character.
std::vector<Glyph> decode(std::string_view text)
{
    std::vector<Glyph> glyphs;
    glyphs.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        auto lead = static_cast<unsigned char>(text[i]);
        // The lead byte alone fixes the sequence length; a continuation byte or an unexpected lead
        // gives 0, which marks it invalid.
        std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
        // A sequence cut off by the end of the text, or with a bad continuation byte, yields only
        // its lead byte as U+FFFD, and decoding resumes at the next byte.
        bool valid = length > 0 && i + length <= text.size();
        char32_t code = length == 1 ? lead : length == 2 ? (lead & 0x1F) : length == 3 ? (lead & 0x0F) : (lead & 0x07);
        for (std::size_t k = 1; valid && k < length; ++k) {
            auto next = static_cast<unsigned char>(text[i + k]);
            valid = (next & 0xC0) == 0x80;
            code = (code << 6) | (next & 0x3F);
        }
        if (!valid) {
            glyphs.push_back({ 0xFFFD, text.substr(i, 1) });
            ++i;
            continue;
        }
        glyphs.push_back({ code, text.substr(i, length) });
        i += length;
    }
    return glyphs;
}

// Spaces are held as pending and are written only when another word follows on the same line, so
// they vanish at wraps and at the start of a line.
class LineBuilder {
public:
    LineBuilder(const Font& font, double width) : m_font(font), m_width(width) { }

    void addWord(const std::vector<Glyph>& word)
    {
        double wordWidth = 0;
        for (auto& g : word)
            wordWidth += m_font.advance(g.character);
        // Example at size 10 and width 30: abc (15), a space (5) and def (15) would reach 35, so
        // def starts a new line.
        if (!m_current.empty() && m_currentWidth + m_pendingSpaceWidth + wordWidth > m_width)
            finishLine();
        if (!m_current.empty()) {
            m_current += m_pendingSpaces;
            m_currentWidth += m_pendingSpaceWidth;
        }
        m_pendingSpaces.clear();
        m_pendingSpaceWidth = 0;
        for (auto& g : word) {
            double advance = m_font.advance(g.character);
            // A word wider than the whole line breaks between characters.
            if (!m_current.empty() && m_currentWidth + advance > m_width)
                finishLine();
            m_current += g.bytes;
            m_currentWidth += advance;
            m_hasContent = true;
        }
    }

    void addSpace(const Glyph& space)
    {
        m_pendingSpaces += space.bytes;
        m_pendingSpaceWidth += m_font.advance(space.character);
        // Setting m_hasContent means text of only spaces still produces one empty line, of width
        // 0.
        m_hasContent = true;
    }

    void finishLine()
    {
        // The line is pushed even when empty, which is how consecutive line feeds make blank
        // lines.
        m_layout.lines.push_back(m_current);
        m_layout.size.width = std::max(m_layout.size.width, m_currentWidth);
        m_current.clear();
        m_currentWidth = 0;
        m_pendingSpaces.clear();
        m_pendingSpaceWidth = 0;
    }

    TextLayout finish(int maxLines)
    {
        if (m_hasContent)
            finishLine();
        // The widest line was tracked over every line, so after lines are dropped the width is
        // measured again from the kept ones.
        if (maxLines > 0 && m_layout.lines.size() > static_cast<std::size_t>(maxLines)) {
            m_layout.lines.resize(static_cast<std::size_t>(maxLines));
            m_layout.size.width = 0;
            for (auto& line : m_layout.lines)
                m_layout.size.width = std::max(m_layout.size.width, textWidth(line, m_font));
        }
        m_layout.size.height = static_cast<double>(m_layout.lines.size()) * m_font.lineHeight();
        // Moving the layout out empties the builder, so finish is called once per builder.
        return std::move(m_layout);
    }

    void startParagraph() { m_hasContent = true; }

private:
    const Font& m_font;
    double m_width;
    TextLayout m_layout;
    std::string m_current;
    double m_currentWidth { 0 };
    std::string m_pendingSpaces;
    double m_pendingSpaceWidth { 0 };
    bool m_hasContent { false };
};

}

TextLayout layoutText(std::string_view text, const Font& font, double width, int maxLines)
{
    if (text.empty())
        return {};
    // Zero, negative, NaN or infinite widths all become infinity, so no comparison against the
    // width ever breaks a line.
    if (!(width > 0) || std::isinf(width))
        width = std::numeric_limits<double>::infinity();

    LineBuilder builder(font, width);
    std::vector<Glyph> word;
    for (auto& glyph : decode(text)) {
        if (glyph.character == U' ' || glyph.character == U'\t' || glyph.character == U'\n') {
            if (!word.empty())
                builder.addWord(word);
            word.clear();
            if (glyph.character == U'\n') {
                builder.finishLine();
                // After a line feed the next paragraph counts as content, so "a\n" lays out as two
                // lines, the second one empty.
                builder.startParagraph();
            } else {
                builder.addSpace(glyph);
            }
            continue;
        }
        word.push_back(glyph);
    }
    if (!word.empty())
        builder.addWord(word);
    return builder.finish(maxLines);
}

Size measureText(std::string_view text, const Font& font, Size constraint)
{
    int maxLines = 0;
    if (constraint.height > 0 && !std::isinf(constraint.height))
        maxLines = std::max(1, static_cast<int>(std::floor(constraint.height / font.lineHeight())));
    return layoutText(text, font, constraint.width, maxLines).size;
}

double textWidth(std::string_view text, const Font& font)
{
    double width = 0;
    for (auto& glyph : decode(text))
        width += font.advance(glyph.character);
    return width;
}

}
