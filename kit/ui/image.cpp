/*
 * Recognises PNG, JPEG and GIF data by their leading bytes and reads only enough to learn the
 * pixel size (and a GIF's frame count) when an Image is made. It decodes to RGBA only when
 * pixels() or framePixels() asks, and pixels() caches its still bitmap in m_pixels. Every decoder
 * checks width × height against Image::kMaxPixels before any pixel buffer is made; for a GIF the
 * check covers all its frames together. Image::named turns a resource name into candidate file
 * names, loads the first that the main bundle finds, and takes the scale from an @Nx suffix. Each
 * lookup is reported to an observer that setImageLookupObserver sets under a mutex.
 */
#include "kit/ui/image.h"
#include "kit/ui/image_lookup.h"

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>

#include "kit/foundation/bundle.h"

namespace kit::ui {

namespace {

// Shorter data is rejected before std::equal could read past its end; the eight bytes are the
// format's fixed signature.
bool isPng(const Data& data)
{
    static const unsigned char signature[8] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n' };
    return data.size() >= 8 && std::equal(signature, signature + 8, data.bytes());
}

// Tests only the start-of-image marker and the first byte of the next marker; readJpeg's header
// parse decides the rest.
bool isJpeg(const Data& data)
{
    return data.size() >= 3 && data.bytes()[0] == 0xFF && data.bytes()[1] == 0xD8 && data.bytes()[2] == 0xFF;
}

// libjpeg reports fatal errors through error_exit, which must not return: jump back to the
// decode call. Nothing with a destructor lives between setjmp and the jump.
struct JpegError {
    // Must stay the first member: jpegErrorExit casts the jpeg_error_mgr pointer that libjpeg
    // holds back to the whole JpegError.
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

// Installed as error_exit; it unwinds to the setjmp in readJpeg, which destroys the decompressor
// and returns false.
void jpegErrorExit(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);
}

// Warnings and trace messages are dropped instead of going to libjpeg's default output.
void jpegSilence(j_common_ptr, int) { }

// A progressive JPEG may hold any number of scans, each a pass over the whole picture.
constexpr int kMaxJpegScans = 1000;

// libjpeg calls this as it works; once a decompressor passes kMaxJpegScans input scans, the decode
// fails through the same jump as a fatal error.
void jpegProgress(j_common_ptr info)
{
    if (info->is_decompressor && reinterpret_cast<j_decompress_ptr>(info)->input_scan_number > kMaxJpegScans)
        jpegErrorExit(info);
}

// Both sides must be positive and their product within Image::kMaxPixels. The 64-bit operands keep
// the product from overflowing: 70000 × 70000 = 4.9e9 is refused instead of wrapping.
bool withinBudget(std::int64_t width, std::int64_t height)
{
    return width > 0 && height > 0 && width * height <= Image::kMaxPixels;
}

// Reads the header only (pixels == nullptr) or decodes to RGBA.
bool readJpeg(const Data& data, int& width, int& height, std::vector<std::uint8_t>* pixels)
{
    jpeg_decompress_struct info {};
    JpegError error {};
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = jpegErrorExit;
    error.manager.emit_message = jpegSilence;
    // setjmp returns nonzero only when jpegErrorExit jumps back here from any libjpeg call below;
    // the decompressor is then destroyed and the data counts as unreadable.
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    // The codec's own buffers (a progressive picture keeps every coefficient) stay within what
    // the decoded budget-sized bitmap takes.
    info.mem->max_memory_to_use = static_cast<long>(Image::kMaxPixels * 4);
    // The monitor lives on this stack frame, and every path destroys info before returning, so
    // libjpeg never holds a stale pointer to it.
    jpeg_progress_mgr progress {};
    progress.progress_monitor = jpegProgress;
    info.progress = &progress;
    jpeg_mem_src(&info, data.bytes(), static_cast<unsigned long>(data.size()));
    // A malformed header fails through the jump. When only the size is wanted, this is the last
    // read of the data.
    jpeg_read_header(&info, TRUE);
    width = static_cast<int>(info.image_width);
    height = static_cast<int>(info.image_height);
    if (!withinBudget(width, height)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    // pixels must already hold width × height × 4 bytes; pixels() sizes it from the header it read
    // when the image was made.
    if (pixels) {
        // Asks the codec for four bytes per pixel, with alpha opaque, so that whatever the source
        // colour space, rows land straight in the RGBA buffer.
        info.out_color_space = JCS_EXT_RGBA;
        jpeg_start_decompress(&info);
        std::uint8_t* out = pixels->data();
        while (info.output_scanline < info.output_height) {
            // Row y starts at y × width × 4; for example, row 2 of a 100-pixel-wide picture starts
            // at byte 800.
            JSAMPROW row = out + static_cast<std::size_t>(info.output_scanline) * info.output_width * 4;
            jpeg_read_scanlines(&info, &row, 1);
        }
        jpeg_finish_decompress(&info);
    }
    jpeg_destroy_decompress(&info);
    return width > 0 && height > 0;
}

// Uses libpng's simplified API: begin_read parses the header into image.width and image.height,
// and finish_read converts the picture.
bool readPng(const Data& data, int& width, int& height, std::vector<std::uint8_t>* pixels)
{
    png_image image {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, data.bytes(), data.size()))
        return false;
    // Checked before the size is handed back, so a refused picture leaves width and height as the
    // caller had them.
    if (!withinBudget(image.width, image.height)) {
        png_image_free(&image);
        return false;
    }
    width = static_cast<int>(image.width);
    height = static_cast<int>(image.height);
    if (!pixels) {
        png_image_free(&image);
        return true;
    }
    // Setting the format before finish_read makes libpng convert every colour type (palette, grey,
    // 16-bit) to 8-bit RGBA.
    image.format = PNG_FORMAT_RGBA;
    // A row stride of 0 means rows packed at width × 4 bytes, which matches the buffer that
    // pixels() sized. No background is given, so alpha is kept.
    bool ok = png_image_finish_read(&image, nullptr, pixels->data(), 0, nullptr) != 0;
    png_image_free(&image);
    return ok;
}

// Requires six bytes, the length of the GIF signature and version, but compares only the first
// three; giflib judges the rest.
bool isGif(const Data& data)
{
    return data.size() >= 6 && std::equal(data.bytes(), data.bytes() + 3, reinterpret_cast<const std::uint8_t*>("GIF"));
}

// Cursor into in-memory data for giflib's read callback. The data must outlive the reader that
// points at it.
struct GifSource {
    const Data* data;
    std::size_t offset { 0 };
};

// giflib's input callback copies up to length bytes from the cursor and advances it. Near the end
// it returns fewer bytes, and a negative length counts as zero.
int gifRead(GifFileType* gif, GifByteType* buffer, int length)
{
    auto* source = static_cast<GifSource*>(gif->UserData);
    std::size_t left = source->data->size() - source->offset;
    std::size_t count = std::min(left, static_cast<std::size_t>(std::max(length, 0)));
    std::copy_n(source->data->bytes() + source->offset, count, buffer);
    source->offset += count;
    return static_cast<int>(count);
}

// A GIF walked record by record, so that the screen's and every frame's size are known before
// any pixel buffer is made, and frames after the ones wanted stay undecoded. Closed when it goes.
class GifReader {
public:
    // One frame's description and graphics-control settings, as filled in by next().
    struct Frame {
        GifImageDesc desc {};
        GraphicsControlBlock control {};
    };
    // Frame means a description was read and its data waits for read() or skip(); End is the
    // trailer; Bad is any read error or a frame larger than the screen.
    enum class Next { Frame, End, Bad };

    // DGifOpen reads the screen descriptor at once. If it fails, m_gif stays null and valid()
    // reports false.
    explicit GifReader(const Data& data) : m_source { &data }
    {
        int error = 0;
        m_gif = DGifOpen(&m_source, gifRead, &error);
    }
    ~GifReader()
    {
        int error = 0;
        if (m_gif)
            DGifCloseFile(m_gif, &error);
    }
    // Not copyable, because two copies would close the same giflib handle.
    GifReader(const GifReader&) = delete;
    GifReader& operator=(const GifReader&) = delete;

    // The screen is within the budget on its own.
    bool valid() const
    {
        // width() and height() dereference m_gif, so they may be used only after this returns
        // true.
        return m_gif && m_gif->SWidth > 0 && m_gif->SHeight > 0
            && std::int64_t(m_gif->SWidth) * m_gif->SHeight <= Image::kMaxPixels;
    }
    int width() const { return m_gif->SWidth; }
    int height() const { return m_gif->SHeight; }

    // Reads up to the next frame's description (its extensions on the way); the frame must
    // lie on the screen's size at most.
    Next next(Frame& frame)
    {
        // Reset on each call so that a frame without its own graphics-control extension does not
        // inherit the previous frame's transparency or disposal.
        frame.control = GraphicsControlBlock {};
        frame.control.TransparentColor = NO_TRANSPARENT_COLOR;
        frame.control.DisposalMode = DISPOSAL_UNSPECIFIED;
        for (;;) {
            GifRecordType type = UNDEFINED_RECORD_TYPE;
            if (DGifGetRecordType(m_gif, &type) != GIF_OK)
                return Next::Bad;
            if (type == TERMINATE_RECORD_TYPE)
                return Next::End;
            if (type == EXTENSION_RECORD_TYPE) {
                int code = 0;
                GifByteType* block = nullptr;
                if (DGifGetExtension(m_gif, &code, &block) != GIF_OK)
                    return Next::Bad;
                // Decoded only when the block has the standard four data bytes (block[0] is its
                // length); other extensions are read through and ignored.
                if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] == 4)
                    DGifExtensionToGCB(4, block + 1, &frame.control);
                // Every sub-block must be consumed before the next record type can be read; giflib
                // sets block to null after the last one.
                while (block) {
                    if (DGifGetExtensionNext(m_gif, &block) != GIF_OK)
                        return Next::Bad;
                }
                continue;
            }
            // Any other record, including an unknown type, ends the walk as Bad.
            if (type != IMAGE_DESC_RECORD_TYPE || DGifGetImageDesc(m_gif) != GIF_OK)
                return Next::Bad;
            // Copied because m_gif->Image is overwritten when the next description is read.
            frame.desc = m_gif->Image;
            const GifImageDesc& desc = frame.desc;
            // Only the frame's size is bounded here; Left and Top may still put part of it off the
            // screen, which readGifFrames clips.
            if (desc.Width <= 0 || desc.Height <= 0 || desc.Width > m_gif->SWidth || desc.Height > m_gif->SHeight)
                return Next::Bad;
            return Next::Frame;
        }
    }

    // Passes over the frame's compressed data without decoding it.
    bool skip()
    {
        int codeSize = 0;
        GifByteType* block = nullptr;
        if (DGifGetCode(m_gif, &codeSize, &block) != GIF_OK)
            return false;
        while (block) {
            if (DGifGetCodeNext(m_gif, &block) != GIF_OK)
                return false;
        }
        return true;
    }

    // The frame's color indexes, rows top to bottom (an interlaced frame is stored in four passes).
    bool read(const GifImageDesc& desc, std::vector<GifPixelType>& raster)
    {
        const auto width = static_cast<std::size_t>(desc.Width);
        // Zero-filled to Width × Height. desc has passed next()'s check, so this is at most the
        // screen's size.
        raster.assign(width * static_cast<std::size_t>(desc.Height), 0);
        if (!desc.Interlace)
            return DGifGetLine(m_gif, raster.data(), static_cast<int>(raster.size())) == GIF_OK;
        // Pass p stores rows kOffsets[p], then every kSteps[p] rows after it. For 10 rows the
        // order is 0, 8, then 4, then 2, 6, then 1, 3, 5, 7, 9.
        static constexpr int kOffsets[] = { 0, 4, 2, 1 };
        static constexpr int kSteps[] = { 8, 8, 4, 2 };
        for (int pass = 0; pass < 4; ++pass) {
            for (int y = kOffsets[pass]; y < desc.Height; y += kSteps[pass]) {
                if (DGifGetLine(m_gif, raster.data() + static_cast<std::size_t>(y) * width, desc.Width) != GIF_OK)
                    return false;
            }
        }
        return true;
    }

    // The frame's own colors, else the screen's; valid until the next frame is read.
    const ColorMapObject* colors() const { return m_gif->Image.ColorMap ? m_gif->Image.ColorMap : m_gif->SColorMap; }

private:
    GifSource m_source;
    // Null when DGifOpen failed; otherwise owned here and closed by the destructor.
    GifFileType* m_gif { nullptr };
};

// The number of frames, when the GIF is whole and its frames together stay within the budget
// (every frame is kept as a full canvas when the animation is asked for); 0 otherwise.
int countGifFrames(const Data& data, int& width, int& height)
{
    GifReader reader(data);
    if (!reader.valid())
        return 0;
    width = reader.width();
    height = reader.height();
    // Each frame counts as one full canvas, since framePixels keeps every frame at the screen's
    // size.
    const std::int64_t canvas = std::int64_t(width) * height;
    int count = 0;
    GifReader::Frame frame;
    for (;;) {
        auto next = reader.next(frame);
        // A GIF with no frames ends here with 0 and so counts as undecodable.
        if (next == GifReader::Next::End)
            return count;
        // With a 1000 × 1000 screen, a 68th frame would bring the total to 68,000,000, past
        // kMaxPixels (67,108,864), so the GIF is refused. skip() passes each frame without
        // decoding it.
        if (next == GifReader::Next::Bad || std::int64_t(count + 1) * canvas > Image::kMaxPixels || !reader.skip())
            return 0;
        ++count;
    }
}

// Draws the first `wanted` frames in turn on one canvas, keeping a copy after each; the
// frames after them are not decoded.
bool readGifFrames(const Data& data, std::size_t wanted, std::vector<Image::Pixels>& frames)
{
    GifReader reader(data);
    if (!reader.valid())
        return false;
    const int width = reader.width();
    const int height = reader.height();
    // The canvas starts fully transparent; pixels that no frame covers stay 0, 0, 0, 0.
    std::vector<std::uint8_t> canvas(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4, 0);
    std::vector<GifPixelType> raster;
    GifReader::Frame frame;
    while (frames.size() < wanted) {
        auto next = reader.next(frame);
        if (next == GifReader::Next::End)
            break;
        if (next == GifReader::Next::Bad || !reader.read(frame.desc, raster))
            return false;
        const GifImageDesc& desc = frame.desc;
        const GraphicsControlBlock& control = frame.control;
        const ColorMapObject* colors = reader.colors();
        // A frame with neither its own colour map nor a global one cannot be drawn.
        if (!colors)
            return false;
        std::vector<std::uint8_t> before;
        // Restore-to-previous disposal needs the canvas as it was before this frame is drawn.
        if (control.DisposalMode == DISPOSE_PREVIOUS)
            before = canvas;
        for (int y = 0; y < desc.Height; ++y) {
            int cy = desc.Top + y;
            // Rows and columns that fall off the screen are clipped one pixel at a time.
            if (cy < 0 || cy >= height)
                continue;
            for (int x = 0; x < desc.Width; ++x) {
                int cx = desc.Left + x;
                if (cx < 0 || cx >= width)
                    continue;
                int colorIndex = raster[static_cast<std::size_t>(y) * static_cast<std::size_t>(desc.Width) + static_cast<std::size_t>(x)];
                // A transparent index leaves the pixel below as it was, and an index beyond the
                // map's colours is skipped.
                if (colorIndex == control.TransparentColor || colorIndex >= colors->ColorCount)
                    continue;
                const GifColorType& color = colors->Colors[colorIndex];
                std::uint8_t* out = canvas.data() + (static_cast<std::size_t>(cy) * static_cast<std::size_t>(width) + static_cast<std::size_t>(cx)) * 4;
                out[0] = color.Red;
                out[1] = color.Green;
                out[2] = color.Blue;
                out[3] = 255;
            }
        }
        // The last wanted frame's canvas is moved instead of copied, and disposal is skipped
        // because nothing is drawn after it.
        if (frames.size() + 1 == wanted) {
            frames.push_back(Image::Pixels { width, height, std::move(canvas) });
            break;
        }
        // The copy records the frame as shown; the disposal below then prepares the canvas for the
        // next frame.
        frames.push_back(Image::Pixels { width, height, canvas });
        // Restore-to-background clears the frame's rectangle, clipped to the screen, to
        // transparent.
        if (control.DisposalMode == DISPOSE_BACKGROUND) {
            for (int y = std::max(0, desc.Top); y < std::min(height, desc.Top + desc.Height); ++y) {
                for (int x = std::max(0, desc.Left); x < std::min(width, desc.Left + desc.Width); ++x)
                    std::fill_n(canvas.data() + (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 4, 4, 0);
            }
        } else if (control.DisposalMode == DISPOSE_PREVIOUS) {
            canvas = std::move(before);
        }
    }
    // Fails only when no frame was drawn; data that ends with fewer than `wanted` frames still
    // succeeds.
    return !frames.empty();
}

// A file that cannot be opened gives empty Data, which fromFile treats as not found; an empty file
// looks the same.
Data readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    return Data(std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
}

// The files that may hold the picture asked for as `name`, in the order looked for, as the
// platform looks on a scale-2 screen: "x" finds x@2x.png before x.png (then x.jpg, x.jpeg,
// x.gif); "x.png" is the file of that name, else x@2x.png; "x@2x" and "x@2x.png" name the
// scale-2 file, and the plain one stands in for it when it is all there is.
std::vector<std::string> filesForName(std::string_view name)
{
    std::string_view stem = name;
    std::string_view extension;
    auto dot = name.find_last_of('.');
    // The dot counts only if it is not the first character and no '/' follows it, so ".hidden" and
    // "dir.v2/icon" have no extension.
    if (dot != std::string_view::npos && dot > 0 && name.find('/', dot) == std::string_view::npos) {
        stem = name.substr(0, dot);
        extension = name.substr(dot);
    }
    constexpr std::string_view kScaled = "@2x";
    // "@2x" alone is not a scaled name; something must come before the suffix.
    const bool scaled = stem.size() > kScaled.size() && stem.ends_with(kScaled);
    const std::string plain(scaled ? stem.substr(0, stem.size() - kScaled.size()) : stem);
    if (!extension.empty())
        return { std::string(name), (scaled ? plain : plain + std::string(kScaled)) + std::string(extension) };
    constexpr std::string_view kExtensions[] = { ".png", ".jpg", ".jpeg", ".gif" };
    std::vector<std::string> files;
    auto addEvery = [&](const std::string& base) {
        for (std::string_view suffix : kExtensions)
            files.push_back(base + std::string(suffix));
    };
    if (scaled)
        addEvery(std::string(name));
    else
        files.push_back(plain + std::string(kScaled) + ".png");
    addEvery(plain);
    return files;
}

std::mutex& lookupObserverMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Guarded by lookupObserverMutex().
std::function<void(const std::string&, bool)>& lookupObserverSlot()
{
    static auto* observer = new std::function<void(const std::string&, bool)>(); // read until exit
    return *observer;
}

// Hands back a copy taken under the lock, so named() calls the observer without holding the mutex,
// and a replacement set meanwhile does not affect a call already made.
std::function<void(const std::string&, bool)> lookupObserver()
{
    std::lock_guard lock(lookupObserverMutex());
    return lookupObserverSlot();
}

// "icon@2x.png" is drawn at scale 2.
double scaleOfPath(std::string_view path)
{
    // Only the file name counts, so an "@2x" in a folder name is ignored.
    auto slash = path.find_last_of('/');
    auto file = slash == std::string_view::npos ? path : path.substr(slash + 1);
    auto dot = file.find_last_of('.');
    // With no dot, substr(0, npos) keeps the whole name.
    auto stem = file.substr(0, dot);
    if (stem.size() > 3 && stem[stem.size() - 3] == '@' && stem.back() == 'x') {
        char digit = stem[stem.size() - 2];
        if (digit >= '1' && digit <= '9')
            return digit - '0';
    }
    return 1;
}

}

// Returns nullptr for an empty name. Otherwise it loads the first candidate the main bundle has; a
// file that exists but does not decode gives nullptr without trying the remaining candidates.
std::shared_ptr<Image> Image::named(std::string_view name)
{
    if (name.empty())
        return nullptr;
    auto& bundle = Bundle::main();
    Text path;
    for (const std::string& file : filesForName(name)) {
        path = bundle.pathForResource(file);
        if (path)
            break;
    }
    auto image = path ? fromFile(*path) : nullptr;
    if (image)
        image->m_name = std::string(name);
    // The observer hears of every non-empty lookup, found or not.
    if (auto observer = lookupObserver())
        observer(std::string(name), image != nullptr);
    return image;
}

// Replaces the observer; an empty function turns reporting off, since named() tests it before
// calling.
void setImageLookupObserver(std::function<void(const std::string& name, bool found)> observer)
{
    std::lock_guard lock(lookupObserverMutex());
    lookupObserverSlot() = std::move(observer);
}

// Reads only headers. The format is the one whose signature matches and whose header parses within
// budget, and the encoded bytes are kept for later decoding. Data that fails its format's check
// gives nullptr.
std::shared_ptr<Image> Image::fromData(const Data& data, double scale)
{
    auto image = std::make_shared<Image>();
    int width = 0;
    int height = 0;
    if (isPng(data) && readPng(data, width, height, nullptr))
        image->m_format = Format::Png;
    else if (isJpeg(data) && readJpeg(data, width, height, nullptr))
        image->m_format = Format::Jpeg;
    else if (isGif(data)) {
        image->m_frameCount = countGifFrames(data, width, height);
        if (image->m_frameCount == 0)
            return nullptr;
        image->m_format = Format::Gif;
    } else
        return nullptr;
    image->m_encoded = data;
    image->m_pixelSize = { static_cast<double>(width), static_cast<double>(height) };
    // A scale of zero or below becomes 1, so size() never divides by zero.
    image->m_scale = scale > 0 ? scale : 1;
    return image;
}

std::shared_ptr<Image> Image::fromFile(const std::string& path)
{
    auto data = readFile(path);
    if (data.empty())
        return nullptr;
    // Unreadable and empty files give nullptr before any format is tried.
    return fromData(data, scaleOfPath(path));
}

// Has no encoded data, so pixels() yields a zero-filled (transparent) bitmap of its pixel size.
std::shared_ptr<Image> Image::blank(Size size, double scale)
{
    auto image = std::make_shared<Image>();
    image->m_scale = scale > 0 ? scale : 1;
    // Pixel size is points × scale, rounded and never negative: 10.3 points at scale 2 gives 21
    // pixels.
    image->m_pixelSize = { std::max(0.0, std::round(size.width * image->m_scale)), std::max(0.0, std::round(size.height * image->m_scale)) };
    return image;
}

std::shared_ptr<Image> Image::fromPixels(Pixels pixels, double scale)
{
    // The buffer must hold exactly width × height × 4 bytes; for example, 3 × 2 needs 24.
    if (pixels.width < 0 || pixels.height < 0
        || pixels.rgba.size() != static_cast<std::size_t>(pixels.width) * static_cast<std::size_t>(pixels.height) * 4)
        return nullptr;
    auto image = std::make_shared<Image>();
    image->m_scale = scale > 0 ? scale : 1;
    image->m_pixelSize = { static_cast<double>(pixels.width), static_cast<double>(pixels.height) };
    image->m_pixels = std::make_shared<const Pixels>(std::move(pixels));
    return image;
}

std::shared_ptr<Image> Image::resizable(EdgeInsets capInsets) const
{
    // A copy of the whole image, which shares any decoded pixels through m_pixels, so the original
    // keeps no cap insets.
    auto copy = std::make_shared<Image>(*this);
    copy->m_resizable = true;
    copy->m_capInsets = capInsets;
    return copy;
}

// Decodes once and stores the result in the mutable m_pixels, which later calls return. A failed
// decode stores nothing, so the next call tries again.
Result<Image::Pixels> Image::pixels() const
{
    if (!m_pixels) {
        auto decoded = std::make_shared<Pixels>();
        // Sizes come from the header read when the image was made, so the buffer matches what the
        // PNG and JPEG decoders write.
        decoded->width = static_cast<int>(m_pixelSize.width);
        decoded->height = static_cast<int>(m_pixelSize.height);
        // The GIF's frame comes with its own canvas: one bitmap of the image's size at a time.
        if (m_format != Format::Gif)
            decoded->rgba.assign(static_cast<std::size_t>(decoded->width) * static_cast<std::size_t>(decoded->height) * 4, 0);
        int width = 0;
        int height = 0;
        bool ok = true;
        if (m_format == Format::Png)
            ok = readPng(m_encoded, width, height, &decoded->rgba);
        else if (m_format == Format::Jpeg)
            ok = readJpeg(m_encoded, width, height, &decoded->rgba);
        else if (m_format == Format::Gif) {
            std::vector<Pixels> frames;
            // Only the first frame is drawn, and its canvas is moved in as the whole bitmap.
            ok = readGifFrames(m_encoded, 1, frames);
            if (ok)
                decoded->rgba = std::move(frames.front().rgba);
        }
        if (!ok)
            return makeError(1, "The image data could not be decoded", "kit.ui.image");
        m_pixels = decoded;
    }
    // Returns a copy of the cached bitmap.
    return *m_pixels;
}

// A still image gives one frame, its pixels(). A GIF is decoded again on each call, as many frames
// as countGifFrames found, and nothing is cached.
Result<std::vector<Image::Pixels>> Image::framePixels() const
{
    if (m_format != Format::Gif) {
        auto first = pixels();
        if (!first)
            return first.error();
        return std::vector<Pixels> { first.value() };
    }
    std::vector<Pixels> frames;
    if (!readGifFrames(m_encoded, static_cast<std::size_t>(m_frameCount), frames))
        return makeError(1, "The image data could not be decoded", "kit.ui.image");
    return frames;
}

}
