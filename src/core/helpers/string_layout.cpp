#include <cfloat>
#include <cmath>
#include <string_view>

#include "core/helpers/string_helpers.h"
#include "kit/ui/font.h"
#include "kit/ui/text_layout.h"

kit::Size hv_sizeWithFont(const kit::Text& text, const kit::ui::Font& font, kit::Size size)
{
    if (!text || text->empty())
        return {};
    kit::Size measured = kit::ui::measureText(*text, font, size);
    return { std::min(std::ceil(measured.width), size.width), std::min(std::ceil(measured.height), size.height) };
}

kit::Size hv_sizeWithFont(const kit::Text& text, const kit::ui::Font& font)
{
    return hv_sizeWithFont(text, font, { FLT_MAX, font.lineHeight() });
}

double hv_heightWithFont(const kit::Text& text, const kit::ui::Font& font, kit::Size size)
{
    return hv_sizeWithFont(text, font, size).height;
}

double hv_widthWithFont(const kit::Text& text, const kit::ui::Font& font, kit::Size size)
{
    return hv_sizeWithFont(text, font, size).width;
}

double hv_heightOfAttributedStringconstrainedToSize(const kit::Text& text, kit::Size size)
{
    kit::Text shown = hv_toHTMLAttributeString(text);
    if (!shown)
        return 0;
    // The line break that ends the last block opens no line of its own. Imported HTML without
    // styles is set in the importer's 12-point default font.
    std::string_view lines(*shown);
    if (lines.ends_with('\n'))
        lines.remove_suffix(1);
    return kit::ui::measureText(lines, kit::ui::Font::system(12), size).height;
}
