#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kit/foundation/geometry.h"
#include "kit/foundation/object.h"
#include "kit/foundation/result.h"
#include "kit/foundation/value.h"

namespace kit::ui {

// A bitmap: its size is known at once (from the file's header); pixels are decoded (PNG,
// JPEG, GIF) only when asked for. A GIF may carry several frames (an animation); pixels()
// is its first, decoded without the others. A resizable image is a copy that carries cap insets.
class Image final : public Object {
public:
    struct Pixels {
        int width { 0 };
        int height { 0 };
        std::vector<std::uint8_t> rgba; // width × height × 4, rows top to bottom
    };

    // An image among the bundle's resources, found as on a scale-2 screen: "x" finds x@2x.png,
    // x.png, x.jpg, x.jpeg, x.gif; "x.png" that file, else x@2x.png; "x@2x" and "x@2x.png" the
    // scale-2 file, else x.png. The first file found answers; nullptr when it cannot be read.
    static std::shared_ptr<Image> named(std::string_view name);
    static std::shared_ptr<Image> fromFile(const std::string& path);
    static std::shared_ptr<Image> fromData(const Data& data, double scale = 1);
    // A transparent bitmap of `size` points at `scale` (drawn images, snapshots).
    static std::shared_ptr<Image> blank(Size size, double scale = 1);
    // A bitmap drawn by the program (thumbnails); nullptr when the buffer does not match the size.
    static std::shared_ptr<Image> fromPixels(Pixels pixels, double scale = 1);

    // Images come from anyone (a shared folder, a colleague, the server): decoding refuses, as
    // undecodable, an image of more pixels than this, counting every frame of a GIF (its
    // animation keeps each frame as a full picture), so that a header of a few bytes cannot
    // make it ask for gigabytes.
    static constexpr std::int64_t kMaxPixels = std::int64_t(64) * 1024 * 1024;

    std::string className() const override { return "Image"; }

    // The resource name it was loaded by, empty otherwise.
    const std::string& name() const { return m_name; }
    // In points: pixel size divided by scale.
    Size size() const { return { m_pixelSize.width / m_scale, m_pixelSize.height / m_scale }; }
    Size pixelSize() const { return m_pixelSize; }
    double scale() const { return m_scale; }

    bool isResizable() const { return m_resizable; }
    EdgeInsets capInsets() const { return m_capInsets; }
    std::shared_ptr<Image> resizable(EdgeInsets capInsets) const;

    // The decoded pixels, decoded on the first call.
    Result<Pixels> pixels() const;
    // 1 for a still image; a GIF's number of frames.
    int frameCount() const { return m_frameCount; }
    // Every frame as shown in turn (each drawn over what the previous frames left, as the
    // GIF's disposal rules say), each of the image's full pixel size.
    Result<std::vector<Pixels>> framePixels() const;

    // Public for make_shared; use the factories.
    Image() = default;

private:
    enum class Format { None, Png, Jpeg, Gif };

    std::string m_name;
    Data m_encoded;
    Format m_format { Format::None };
    Size m_pixelSize;
    int m_frameCount { 1 };
    double m_scale { 1 };
    bool m_resizable { false };
    EdgeInsets m_capInsets;
    mutable std::shared_ptr<const Pixels> m_pixels;
};

}
