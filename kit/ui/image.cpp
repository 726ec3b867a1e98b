#include "kit/ui/image.h"

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <fstream>
#include <iterator>

#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>

#include "kit/foundation/bundle.h"

namespace kit::ui {

namespace {

bool isPng(const Data& data)
{
    static const unsigned char signature[8] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n' };
    return data.size() >= 8 && std::equal(signature, signature + 8, data.bytes());
}

bool isJpeg(const Data& data)
{
    return data.size() >= 3 && data.bytes()[0] == 0xFF && data.bytes()[1] == 0xD8 && data.bytes()[2] == 0xFF;
}

// libjpeg reports fatal errors through error_exit, which must not return: jump back to the
// decode call. Nothing with a destructor lives between setjmp and the jump.
struct JpegError {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

void jpegErrorExit(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);
}

void jpegSilence(j_common_ptr, int) { }

// Reads the header only (pixels == nullptr) or decodes to RGBA.
bool readJpeg(const Data& data, int& width, int& height, std::vector<std::uint8_t>* pixels)
{
    jpeg_decompress_struct info {};
    JpegError error {};
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = jpegErrorExit;
    error.manager.emit_message = jpegSilence;
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data.bytes(), static_cast<unsigned long>(data.size()));
    jpeg_read_header(&info, TRUE);
    width = static_cast<int>(info.image_width);
    height = static_cast<int>(info.image_height);
    if (pixels) {
        info.out_color_space = JCS_EXT_RGBA;
        jpeg_start_decompress(&info);
        std::uint8_t* out = pixels->data();
        while (info.output_scanline < info.output_height) {
            JSAMPROW row = out + static_cast<std::size_t>(info.output_scanline) * info.output_width * 4;
            jpeg_read_scanlines(&info, &row, 1);
        }
        jpeg_finish_decompress(&info);
    }
    jpeg_destroy_decompress(&info);
    return width > 0 && height > 0;
}

bool readPng(const Data& data, int& width, int& height, std::vector<std::uint8_t>* pixels)
{
    png_image image {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, data.bytes(), data.size()))
        return false;
    width = static_cast<int>(image.width);
    height = static_cast<int>(image.height);
    if (!pixels) {
        png_image_free(&image);
        return width > 0 && height > 0;
    }
    image.format = PNG_FORMAT_RGBA;
    bool ok = png_image_finish_read(&image, nullptr, pixels->data(), 0, nullptr) != 0;
    png_image_free(&image);
    return ok;
}

bool isGif(const Data& data)
{
    return data.size() >= 6 && std::equal(data.bytes(), data.bytes() + 3, reinterpret_cast<const std::uint8_t*>("GIF"));
}

struct GifSource {
    const Data* data;
    std::size_t offset { 0 };
};

int gifRead(GifFileType* gif, GifByteType* buffer, int length)
{
    auto* source = static_cast<GifSource*>(gif->UserData);
    std::size_t left = source->data->size() - source->offset;
    std::size_t count = std::min(left, static_cast<std::size_t>(std::max(length, 0)));
    std::copy_n(source->data->bytes() + source->offset, count, buffer);
    source->offset += count;
    return static_cast<int>(count);
}

// A GIF read whole by giflib; closed when it goes.
class GifFile {
public:
    explicit GifFile(const Data& data) : m_source { &data }
    {
        int error = 0;
        m_gif = DGifOpen(&m_source, gifRead, &error);
        if (m_gif && DGifSlurp(m_gif) != GIF_OK) {
            DGifCloseFile(m_gif, &error);
            m_gif = nullptr;
        }
    }
    ~GifFile()
    {
        int error = 0;
        if (m_gif)
            DGifCloseFile(m_gif, &error);
    }
    GifFile(const GifFile&) = delete;
    GifFile& operator=(const GifFile&) = delete;

    GifFileType* get() const { return m_gif; }
    bool valid() const { return m_gif && m_gif->SWidth > 0 && m_gif->SHeight > 0 && m_gif->ImageCount > 0; }

private:
    GifSource m_source;
    GifFileType* m_gif { nullptr };
};

// Draws the frames in turn on one canvas, keeping a copy after each.
bool readGifFrames(const Data& data, std::vector<Image::Pixels>& frames)
{
    GifFile file(data);
    if (!file.valid())
        return false;
    GifFileType* gif = file.get();
    const int width = gif->SWidth;
    const int height = gif->SHeight;
    std::vector<std::uint8_t> canvas(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4, 0);
    for (int index = 0; index < gif->ImageCount; ++index) {
        const SavedImage& frame = gif->SavedImages[index];
        const GifImageDesc& desc = frame.ImageDesc;
        const ColorMapObject* colors = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
        GraphicsControlBlock control {};
        control.TransparentColor = NO_TRANSPARENT_COLOR;
        control.DisposalMode = DISPOSAL_UNSPECIFIED;
        DGifSavedExtensionToGCB(gif, index, &control);
        std::vector<std::uint8_t> before;
        if (control.DisposalMode == DISPOSE_PREVIOUS)
            before = canvas;
        if (!colors || !frame.RasterBits || desc.Width <= 0 || desc.Height <= 0)
            return false;
        for (int y = 0; y < desc.Height; ++y) {
            int cy = desc.Top + y;
            if (cy < 0 || cy >= height)
                continue;
            for (int x = 0; x < desc.Width; ++x) {
                int cx = desc.Left + x;
                if (cx < 0 || cx >= width)
                    continue;
                int colorIndex = frame.RasterBits[static_cast<std::size_t>(y) * static_cast<std::size_t>(desc.Width) + static_cast<std::size_t>(x)];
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
        frames.push_back(Image::Pixels { width, height, canvas });
        if (control.DisposalMode == DISPOSE_BACKGROUND) {
            for (int y = std::max(0, desc.Top); y < std::min(height, desc.Top + desc.Height); ++y) {
                for (int x = std::max(0, desc.Left); x < std::min(width, desc.Left + desc.Width); ++x)
                    std::fill_n(canvas.data() + (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 4, 4, 0);
            }
        } else if (control.DisposalMode == DISPOSE_PREVIOUS) {
            canvas = std::move(before);
        }
    }
    return true;
}

Data readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    return Data(std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
}

// "icon@2x.png" is drawn at scale 2.
double scaleOfPath(std::string_view path)
{
    auto slash = path.find_last_of('/');
    auto file = slash == std::string_view::npos ? path : path.substr(slash + 1);
    auto dot = file.find_last_of('.');
    auto stem = file.substr(0, dot);
    if (stem.size() > 3 && stem[stem.size() - 3] == '@' && stem.back() == 'x') {
        char digit = stem[stem.size() - 2];
        if (digit >= '1' && digit <= '9')
            return digit - '0';
    }
    return 1;
}

}

std::shared_ptr<Image> Image::named(std::string_view name)
{
    if (name.empty())
        return nullptr;
    auto& bundle = Bundle::main();
    Text path;
    auto dot = name.find_last_of('.');
    if (dot != std::string_view::npos && dot > 0 && name.find('/', dot) == std::string_view::npos) {
        path = bundle.pathForResource(name);
    } else {
        for (const char* suffix : { "@2x.png", ".png", ".jpg", ".jpeg", ".gif" }) {
            path = bundle.pathForResource(std::string(name) + suffix);
            if (path)
                break;
        }
    }
    if (!path)
        return nullptr;
    auto image = fromFile(*path);
    if (image)
        image->m_name = std::string(name);
    return image;
}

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
        GifFile file(data);
        if (!file.valid())
            return nullptr;
        width = file.get()->SWidth;
        height = file.get()->SHeight;
        image->m_frameCount = file.get()->ImageCount;
        image->m_format = Format::Gif;
    } else
        return nullptr;
    image->m_encoded = data;
    image->m_pixelSize = { static_cast<double>(width), static_cast<double>(height) };
    image->m_scale = scale > 0 ? scale : 1;
    return image;
}

std::shared_ptr<Image> Image::fromFile(const std::string& path)
{
    auto data = readFile(path);
    if (data.empty())
        return nullptr;
    return fromData(data, scaleOfPath(path));
}

std::shared_ptr<Image> Image::blank(Size size, double scale)
{
    auto image = std::make_shared<Image>();
    image->m_scale = scale > 0 ? scale : 1;
    image->m_pixelSize = { std::max(0.0, std::round(size.width * image->m_scale)), std::max(0.0, std::round(size.height * image->m_scale)) };
    return image;
}

std::shared_ptr<Image> Image::fromPixels(Pixels pixels, double scale)
{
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
    auto copy = std::make_shared<Image>(*this);
    copy->m_resizable = true;
    copy->m_capInsets = capInsets;
    return copy;
}

Result<Image::Pixels> Image::pixels() const
{
    if (!m_pixels) {
        auto decoded = std::make_shared<Pixels>();
        decoded->width = static_cast<int>(m_pixelSize.width);
        decoded->height = static_cast<int>(m_pixelSize.height);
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
            ok = readGifFrames(m_encoded, frames) && !frames.empty();
            if (ok)
                decoded->rgba = std::move(frames.front().rgba);
        }
        if (!ok)
            return makeError(1, "The image data could not be decoded", "kit.ui.image");
        m_pixels = decoded;
    }
    return *m_pixels;
}

Result<std::vector<Image::Pixels>> Image::framePixels() const
{
    if (m_format != Format::Gif) {
        auto first = pixels();
        if (!first)
            return first.error();
        return std::vector<Pixels> { first.value() };
    }
    std::vector<Pixels> frames;
    if (!readGifFrames(m_encoded, frames))
        return makeError(1, "The image data could not be decoded", "kit.ui.image");
    return frames;
}

}
