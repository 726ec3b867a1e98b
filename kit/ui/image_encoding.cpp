/*
 * Encodes an Image's RGBA pixels, 4 bytes a pixel, as PNG or JPEG bytes in memory through libpng's
 * simplified API and libjpeg. A pixel-decoding error is passed through unchanged. The JPEG path
 * first packs the pixels into an RGB copy, and it turns libjpeg's fatal errors into an error
 * result through setjmp and longjmp.
 */
#include "kit/ui/image_encoding.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <vector>

#include <jpeglib.h>
#include <png.h>

namespace kit::ui {

Result<Data> pngRepresentation(const Image& image)
{
    auto pixels = image.pixels();
    if (!pixels)
        return pixels.error();
    png_image description {};
    description.version = PNG_IMAGE_VERSION;
    description.width = static_cast<png_uint_32>(pixels.value().width);
    description.height = static_cast<png_uint_32>(pixels.value().height);
    description.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    // A null buffer makes libpng only report the size it needs; a row stride of 0 means the rows
    // are packed at width × 4 bytes.
    if (!png_image_write_to_memory(&description, nullptr, &size, 0, pixels.value().rgba.data(), 0, nullptr) || size == 0)
        return makeError(-1, "the picture cannot be encoded as PNG", "kit.image");
    std::vector<std::uint8_t> bytes(size);
    if (!png_image_write_to_memory(&description, bytes.data(), &size, 0, pixels.value().rgba.data(), 0, nullptr)) {
        png_image_free(&description);
        return makeError(-1, "the picture cannot be encoded as PNG", "kit.image");
    }
    bytes.resize(size);
    return Data(std::move(bytes));
}

namespace {

struct JpegErrors {
    jpeg_error_mgr manager {};
    std::jmp_buf jump {};
};

// Replaces libjpeg's default error exit, which ends the process, with a jump back into
// jpegRepresentation. The cast holds because manager is the first member of JpegErrors.
void onJpegError(j_common_ptr info)
{
    auto* errors = reinterpret_cast<JpegErrors*>(info->err);
    std::longjmp(errors->jump, 1);
}

}

Result<Data> jpegRepresentation(const Image& image, double quality)
{
    auto pixels = image.pixels();
    if (!pixels)
        return pixels.error();
    if (pixels.value().width <= 0 || pixels.value().height <= 0)
        return makeError(-1, "the picture is empty", "kit.image");
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(pixels.value().width) * static_cast<std::size_t>(pixels.value().height) * 3);
    // i walks the RGBA source 4 bytes a pixel and j walks the RGB copy 3 bytes a pixel. A 2×1
    // picture fills 6 bytes from rgba bytes 0–2 and 4–6.
    for (std::size_t i = 0, j = 0; j < rgb.size(); i += 4, j += 3) {
        rgb[j] = pixels.value().rgba[i];
        rgb[j + 1] = pixels.value().rgba[i + 1];
        rgb[j + 2] = pixels.value().rgba[i + 2];
    }
    jpeg_compress_struct info {};
    JpegErrors errors;
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = onJpegError;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // setjmp gives 0 now and nonzero when onJpegError jumps back, so this branch is the cleanup
    // for any libjpeg failure below.
    if (setjmp(errors.jump)) {
        jpeg_destroy_compress(&info);
        std::free(buffer);
        return makeError(-1, "the picture cannot be encoded as JPEG", "kit.image");
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(pixels.value().width);
    info.image_height = static_cast<JDIMENSION>(pixels.value().height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    // Quality 0.85 gives 85.5, which truncates to 85; quality 1.2 gives 120, which is clamped to
    // 100.
    jpeg_set_quality(&info, std::clamp(static_cast<int>(quality * 100 + 0.5), 0, 100), TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = rgb.data() + static_cast<std::size_t>(info.next_scanline) * static_cast<std::size_t>(pixels.value().width) * 3;
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    Data data(std::vector<std::uint8_t>(buffer, buffer + size));
    std::free(buffer);
    return data;
}

}
