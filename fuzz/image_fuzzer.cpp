// Any bytes as an image: the header is read, then the first frame and the whole animation are
// decoded. Nothing may crash, and nothing may be allocated past the pixel budget (the script
// runs this with -malloc_limit_mb).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "kit/ui/image.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    auto image = kit::ui::Image::fromData(kit::Data(std::vector<std::uint8_t>(data, data + size)));
    if (!image)
        return 0;
    auto pixels = image->pixels();
    if (pixels.ok() && pixels.value().rgba.size() != std::size_t(pixels.value().width) * std::size_t(pixels.value().height) * 4)
        __builtin_trap();
    (void)image->framePixels();
    return 0;
}
