#pragma once

#include <string>
#include <string_view>

#include "kit/foundation/geometry.h"

namespace kit {

// A rectangle from the platform's text form of one, "{{x, y}, {width, height}}" (blanks
// around the numbers allowed), as describe() writes it. Anything else gives the zero
// rectangle, as the platform's reader does.
Rect rectFromString(std::string_view text);

// The text made safe to put between HTML tags or inside a quoted attribute: & < > " ' become
// character references.
std::string htmlEscaped(std::string_view text);

}
