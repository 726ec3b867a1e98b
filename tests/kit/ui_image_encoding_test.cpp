/*
 * Checks that an image survives being encoded and decoded again. A synthetic gradient becomes an
 * image through Image::fromPixels, is encoded as PNG or JPEG, and is read back through
 * Image::fromData and pixels(). PNG must return every byte unchanged. JPEG only has to keep the
 * size and stay close on each channel.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "kit/ui/image.h"
#include "kit/ui/image_encoding.h"

namespace {

// Fills RGBA bytes, four per pixel in row-major order, with red rising along x, green rising along
// y, and blue and alpha fixed. For a width of 17, the pixel at x = 16 gets red 16 * 255 / 17 = 240
// by integer division, so neighbouring pixels differ and a lossy codec has detail to lose.
kit::ui::Image::Pixels gradient(int width, int height)
{
    kit::ui::Image::Pixels pixels { width, height, std::vector<std::uint8_t>(std::size_t(width) * std::size_t(height) * 4) };
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // The byte offset is (y * width + x) * 4, computed in size_t so large images cannot
            // overflow int.
            std::uint8_t* p = &pixels.rgba[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4];
            p[0] = std::uint8_t(x * 255 / width);
            p[1] = std::uint8_t(y * 255 / height);
            p[2] = 128;
            p[3] = 255;
        }
    }
    return pixels;
}

TEST(ImageEncoding, PngGivesThePixelsBackExactly)
{
    auto source = gradient(17, 9);
    auto png = kit::ui::pngRepresentation(*kit::ui::Image::fromPixels(source));
    ASSERT_TRUE(png);
    auto decoded = kit::ui::Image::fromData(png.value());
    ASSERT_TRUE(decoded);
    auto pixels = decoded->pixels();
    ASSERT_TRUE(pixels);
    EXPECT_EQ(pixels.value().width, 17);
    EXPECT_EQ(pixels.value().height, 9);
    // Comparing the whole byte vector also proves that the alpha channel and the row order came
    // back unchanged.
    EXPECT_EQ(pixels.value().rgba, source.rgba);
}

TEST(ImageEncoding, JpegKeepsTheSizeAndCloseColours)
{
    auto source = gradient(32, 16);
    auto jpeg = kit::ui::jpegRepresentation(*kit::ui::Image::fromPixels(source), 1.0);
    ASSERT_TRUE(jpeg);
    auto decoded = kit::ui::Image::fromData(jpeg.value());
    ASSERT_TRUE(decoded);
    auto pixels = decoded->pixels();
    ASSERT_TRUE(pixels);
    ASSERT_EQ(pixels.value().rgba.size(), source.rgba.size());
    // Holds the largest absolute difference of any single byte over the whole image, so one bad
    // channel anywhere fails the test.
    int worst = 0;
    for (std::size_t i = 0; i < source.rgba.size(); ++i)
        worst = std::max(worst, std::abs(int(pixels.value().rgba[i]) - int(source.rgba[i])));
    EXPECT_LE(worst, 12);
}

}
