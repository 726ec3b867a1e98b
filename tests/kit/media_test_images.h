#pragma once

#include <cstdint>
#include <string>

// Pictures for the photo library's tests, written with libpng and libjpeg so that what kit
// reads back went through real codecs: the left half of the picture is `left`, the right
// half `right` (opaque RGB, 0xRRGGBB).
bool writeTestPng(const std::string& path, int width, int height, std::uint32_t left, std::uint32_t right);
bool writeTestJpeg(const std::string& path, int width, int height, std::uint32_t left, std::uint32_t right);

// A GIF of `width` × `height` with two frames, written with giflib: the first all `first`;
// the second draws `second` over the left half only (its right half is transparent) and
// asks to be cleared to the background afterwards.
bool writeTestGif(const std::string& path, int width, int height, std::uint32_t first, std::uint32_t second);
