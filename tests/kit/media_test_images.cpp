/*
 * Writes test pictures with the real codec libraries. rgbRows builds a packed 8-bit RGB buffer
 * whose left half is one colour and right half another. The PNG writer passes that buffer to
 * libpng's simplified write API, and the JPEG writer feeds it to libjpeg one scanline at a time.
 * The GIF writer builds a four-entry colour map and two full-canvas frames with giflib, with index
 * 3 as the transparent colour.
 */
#include "media_test_images.h"

#include <cstdio>
#include <vector>

#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>

namespace {

std::vector<std::uint8_t> rgbRows(int width, int height, std::uint32_t left, std::uint32_t right)
{
    std::vector<std::uint8_t> rgb;
    rgb.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // With an odd width the middle column goes to the right colour; for width 5, columns 0
            // and 1 are left and columns 2 to 4 are right.
            std::uint32_t colour = x < width / 2 ? left : right;
            // The byte cast keeps the low 8 bits of each shift; for example, 0xE01010 >> 16 gives
            // 0xE0 for red.
            rgb.push_back(static_cast<std::uint8_t>(colour >> 16));
            rgb.push_back(static_cast<std::uint8_t>(colour >> 8));
            rgb.push_back(static_cast<std::uint8_t>(colour));
        }
    }
    return rgb;
}

}

bool writeTestPng(const std::string& path, int width, int height, std::uint32_t left, std::uint32_t right)
{
    png_image image {};
    // The simplified API requires a zeroed png_image with its version set before writing.
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGB;
    auto rgb = rgbRows(width, height, left, right);
    // A row stride of 0 means rows are packed at width × 3 bytes; libpng returns nonzero on
    // success.
    return png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr) != 0;
}

bool writeTestJpeg(const std::string& path, int width, int height, std::uint32_t left, std::uint32_t right)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    jpeg_compress_struct info {};
    jpeg_error_mgr errors {};
    // libjpeg requires the error manager to be installed before jpeg_create_compress, and
    // jpeg_set_defaults to follow in_color_space because the defaults depend on it.
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, file);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    // Quality 95 keeps the lossy error small enough for the tests' colour tolerance of 16.
    jpeg_set_quality(&info, 95, TRUE);
    jpeg_start_compress(&info, TRUE);
    auto rgb = rgbRows(width, height, left, right);
    while (info.next_scanline < info.image_height) {
        // Each row points into the packed buffer at next_scanline × width × 3 bytes.
        JSAMPROW row = rgb.data() + static_cast<std::size_t>(info.next_scanline) * static_cast<std::size_t>(width) * 3;
        jpeg_write_scanlines(&info, &row, 1);
    }
    // Finishing flushes the remaining compressed data to the file, so it must come before fclose.
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::fclose(file);
    return true;
}

bool writeTestGif(const std::string& path, int width, int height, std::uint32_t first, std::uint32_t second)
{
    int error = 0;
    // Passing false for the existence test means an existing file at the path is overwritten.
    GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
    if (!gif)
        return false;
    // The map has four entries: index 0 stays black from the zero initialisation, indexes 1 and 2
    // hold the two colours, and 3 is the transparent index.
    GifColorType colors[4] {};
    auto setColor = [&](int index, std::uint32_t rgb) {
        colors[index].Red = static_cast<GifByteType>(rgb >> 16);
        colors[index].Green = static_cast<GifByteType>(rgb >> 8);
        colors[index].Blue = static_cast<GifByteType>(rgb);
    };
    setColor(1, first);
    setColor(2, second);
    ColorMapObject* map = GifMakeMapObject(4, colors);
    // This selects GIF89, which the graphics control extensions written for each frame require.
    EGifSetGifVersion(gif, true);
    // Colour resolution is 8 and the background colour index is 0.
    bool ok = map && EGifPutScreenDesc(gif, width, height, 8, 0, map) == GIF_OK; // the map is copied
    GifFreeMapObject(map);
    auto putFrame = [&](int fill, int transparentFrom, int disposal) {
        GraphicsControlBlock control {};
        control.DisposalMode = disposal;
        control.DelayTime = 10;
        control.TransparentColor = 3;
        GifByteType extension[4];
        // The control block becomes the 4-byte extension that precedes each frame's image.
        std::size_t length = EGifGCBToExtension(&control, extension);
        if (EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension) != GIF_OK)
            return false;
        // Each frame covers the whole canvas at 0,0, is not interlaced and uses the global map.
        if (EGifPutImageDesc(gif, 0, 0, width, height, false, nullptr) != GIF_OK)
            return false;
        std::vector<GifPixelType> row(static_cast<std::size_t>(width));
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x)
                row[static_cast<std::size_t>(x)] = static_cast<GifPixelType>(x >= transparentFrom ? 3 : fill);
            if (EGifPutLine(gif, row.data(), width) != GIF_OK)
                return false;
        }
        return true;
    };
    // The first frame has transparentFrom = width, so all of it is index 1, and it stays in place.
    // The second is index 2 for x < width / 2 and transparent on the right, and is then cleared to
    // the background.
    ok = ok && putFrame(1, width, DISPOSE_DO_NOT) && putFrame(2, width / 2, DISPOSE_BACKGROUND);
    // The file is closed even after a failed frame, and the result is true only if every step and
    // the close succeeded.
    return EGifCloseFile(gif, &error) == GIF_OK && ok;
}
