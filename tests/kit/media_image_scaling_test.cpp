/*
 * Tests resample, which scales an RGBA pixel buffer to a new width and height, and fittingSize,
 * which shrinks a size into bounds while keeping its proportions. The row helper builds
 * one-pixel-tall images from byte lists so the expected averages can be checked by hand.
 */
#include <vector>

#include <gtest/gtest.h>

#include "kit/media/image_scaling.h"

namespace {

using kit::media::Pixels;

// Bytes are read four per pixel (red, green, blue, alpha), so the width is the byte count divided
// by 4 and the height is 1.
Pixels row(std::vector<std::uint8_t> rgba)
{
    Pixels pixels;
    pixels.width = static_cast<int>(rgba.size() / 4);
    pixels.height = 1;
    pixels.rgba = std::move(rgba);
    return pixels;
}

TEST(MediaImageScaling, ShrinkingAveragesWhatEachPixelCovers)
{
    struct Case {
        const char* what;
        Pixels source;
        int width;
        std::vector<std::uint8_t> expected;
    };
    // Stripes: 0 and 255 average 127.5, which is rounded to 128. For 3 to 2 pixels, each output
    // covers 1.5 pixels: (0 + 0.5*90)/1.5 = 30 and (0.5*90 + 180)/1.5 = 150. Colour is weighted by
    // alpha, so the transparent black adds no darkness: red stays 200 and alpha is (255+0)/2,
    // rounded to 128.
    const Case cases[] = {
        { "black and white stripes become grey", row({ 0, 0, 0, 255, 255, 255, 255, 255, 0, 0, 0, 255, 255, 255, 255, 255 }), 2,
            { 128, 128, 128, 255, 128, 128, 128, 255 } },
        // 3 → 2: the middle pixel is shared half and half.
        { "a shared middle pixel counts in both", row({ 0, 0, 0, 255, 90, 90, 90, 255, 180, 180, 180, 255 }), 2,
            { 30, 30, 30, 255, 150, 150, 150, 255 } },
        // A transparent neighbour thins the colour but does not darken it.
        { "transparency does not darken", row({ 200, 0, 0, 255, 0, 0, 0, 0 }), 1, { 200, 0, 0, 128 } },
        { "same size is a copy", row({ 1, 2, 3, 4, 5, 6, 7, 8 }), 2, { 1, 2, 3, 4, 5, 6, 7, 8 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto scaled = kit::media::resample(c.source, c.width, 1);
        EXPECT_EQ(scaled.width, c.width);
        EXPECT_EQ(scaled.height, 1);
        EXPECT_EQ(scaled.rgba, c.expected);
    }
}

TEST(MediaImageScaling, EnlargingInterpolatesBetweenNeighbours)
{
    // The two-pixel row becomes 4 by 3. Output centres fall at source x -0.25, 0.25, 0.75 and
    // 1.25. Clamped and interpolated between 0 and 200, these give 0, 50, 150 and 200 in every
    // row.
    auto scaled = kit::media::resample(row({ 0, 0, 0, 255, 200, 200, 200, 255 }), 4, 3);
    ASSERT_EQ(scaled.rgba.size(), 4u * 3u * 4u);
    // Each row: the ends keep their colours, the middle steps between them (0, 50, 150, 200).
    for (int y = 0; y < 3; ++y) {
        SCOPED_TRACE(y);
        const std::uint8_t expected[] = { 0, 50, 150, 200 };
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(scaled.rgba[static_cast<std::size_t>((y * 4 + x) * 4)], expected[x]);
    }
    // An empty image, or a buffer whose size does not match 2*2*4 bytes, gives an empty result.
    EXPECT_TRUE(kit::media::resample(Pixels {}, 4, 4).rgba.empty());
    Pixels wrongSize { 2, 2, { 1, 2, 3 } };
    EXPECT_TRUE(kit::media::resample(wrongSize, 4, 4).rgba.empty());
}

TEST(MediaImageScaling, FittingKeepsProportionsAndNeverGrows)
{
    struct Case {
        kit::Size size;
        kit::Size bounds;
        kit::Size fitted;
    };
    // The smaller scale wins. For 4000x1000, min(2048/4000, 1536/1000) = 0.512, which gives
    // 2048x512. For 1000x4000, 0.384 gives 384x1536. The size 80x40 already fits and is not
    // enlarged. The 10000x1 line keeps a height of 1. A zero side gives 0x0.
    const Case cases[] = {
        { { 4000, 1000 }, { 2048, 1536 }, { 2048, 512 } },
        { { 1000, 4000 }, { 2048, 1536 }, { 384, 1536 } },
        { { 80, 40 }, { 2048, 1536 }, { 80, 40 } },
        { { 10000, 1 }, { 100, 100 }, { 100, 1 } },
        { { 0, 10 }, { 100, 100 }, { 0, 0 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size.width);
        EXPECT_EQ(kit::media::fittingSize(c.size, c.bounds), c.fitted);
    }
}

}
