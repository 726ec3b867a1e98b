#pragma once

#include "kit/foundation/geometry.h"
#include "kit/ui/image.h"

namespace kit::media {

using Pixels = ui::Image::Pixels;

// Resamples RGBA pixels to width × height (each at least 1). Shrinking averages every source
// pixel a target pixel covers, in parts at the edges, so fine detail fades instead of
// flickering; enlarging interpolates linearly. Colours are weighted by their opacity, so
// transparent pixels do not darken their neighbours. An empty source gives an empty result.
Pixels resample(const Pixels& source, int width, int height);

// Fills width × height with the source scaled to cover it, keeping its proportions, and
// keeps the middle (a square thumbnail of a wide photo shows its centre).
Pixels scaleToFill(const Pixels& source, int width, int height);

// The largest size with `size`'s proportions that fits in `bounds`, never larger than `size`
// itself; whole pixels, at least 1 × 1 for a non-empty size.
Size fittingSize(Size size, Size bounds);

}
