#pragma once

#include "kit/foundation/result.h"
#include "kit/foundation/value.h"
#include "kit/ui/image.h"

namespace kit::ui {

// The image's pixels encoded as a PNG file (RGBA, 8 bits a channel). Fails when the image
// does not decode or the encoder refuses it.
Result<Data> pngRepresentation(const Image& image);
// The same as a baseline JPEG at `quality` (0 to 1); transparency is dropped.
Result<Data> jpegRepresentation(const Image& image, double quality);

}
