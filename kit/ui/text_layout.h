#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "kit/foundation/geometry.h"
#include "kit/ui/font.h"

namespace kit::ui {

enum class LineBreakMode {
    WordWrap = 0,
    CharWrap = 1,
    Clip = 2,
    TruncateHead = 3,
    TruncateTail = 4,
    TruncateMiddle = 5,
};

// Text broken into lines within a width.
struct TextLayout {
    std::vector<std::string> lines;
    Size size; // the bounding box: widest line by the number of lines times the line height
};

// Lays out text in `font` within `width`: breaks at line feeds, wraps at spaces, and breaks a
// word that alone is wider than the width between characters. A width of 0 or less (or
// infinite) means no wrapping. `maxLines` > 0 keeps only that many lines.
TextLayout layoutText(std::string_view text, const Font& font, double width, int maxLines = 0);

// The bounding box of text wrapped within constraint.width; lines that do not fit in
// constraint.height are dropped, but one line is always kept (a height of 0 or less means
// unlimited). Empty text measures 0 by 0.
Size measureText(std::string_view text, const Font& font, Size constraint);

// The width of text on one line.
double textWidth(std::string_view text, const Font& font);

}
