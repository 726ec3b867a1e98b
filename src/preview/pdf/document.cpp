#include "preview/pdf/document.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

#include <poppler-document.h>
#include <poppler-image.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>

struct HVPdfDocumentData {
    std::unique_ptr<poppler::document> document;
    int pages { 0 };
};

struct HVPdfPage::PageData {
    std::unique_ptr<poppler::page> page;
};

namespace {

// Page drawing is pure CPU work on the caller's thread; the renderer is cheap to make but is
// kept, with anti-aliasing on, so that every page and thumbnail looks the same.
const poppler::page_renderer& renderer()
{
    static const auto* instance = [] {
        auto* r = new poppler::page_renderer; // kept for the process, like the fonts it loads
        r->set_render_hint(poppler::page_renderer::antialiasing, true);
        r->set_render_hint(poppler::page_renderer::text_antialiasing, true);
        r->set_image_format(poppler::image::format_argb32);
        return r;
    }();
    return *instance;
}

}

HVPdfPage::HVPdfPage(std::shared_ptr<HVPdfDocumentData> document, int number)
    : m_document(std::move(document))
    , m_page(std::make_unique<PageData>())
    , m_number(number)
{
    m_page->page.reset(m_document->document->create_page(number - 1));
    if (m_page->page) {
        poppler::rectf box = m_page->page->page_rect(poppler::crop_box);
        m_cropSize = { std::abs(box.width()), std::abs(box.height()) };
    }
}

HVPdfPage::~HVPdfPage() = default;

kit::Rect HVPdfPage::drawingRect(kit::Size bounds) const
{
    if (m_cropSize.width <= 0 || m_cropSize.height <= 0 || bounds.width <= 0 || bounds.height <= 0)
        return {};
    double scale = std::min(bounds.width / m_cropSize.width, bounds.height / m_cropSize.height);
    kit::Size size { m_cropSize.width * scale, m_cropSize.height * scale };
    return { (bounds.width - size.width) / 2, (bounds.height - size.height) / 2, size.width, size.height };
}

namespace {

// One part of a view in its device pixels, rounded outward to whole pixels, and its share of
// the drawn page (empty when it shows none).
struct PixelPart {
    int x { 0 };
    int y { 0 };
    int width { 0 };
    int height { 0 };
    int left { 0 };
    int top { 0 };
    int right { 0 };
    int bottom { 0 };
    bool showsPage() const { return left < right && top < bottom; }
};

// Writes every byte of `part` once: the page's pixels from `sheet` (poppler's ARGB32 picture
// of the page from `sheetX`, `sheetY`) where the page lies, the background around it.
// Poppler has cleared its own bitmap already; clearing ours first as well would cost a pass.
kit::ui::Image::Pixels cutPart(const PixelPart& part, const poppler::image* sheet, int sheetX, int sheetY, std::uint8_t background)
{
    kit::ui::Image::Pixels pixels;
    pixels.width = part.width;
    pixels.height = part.height;
    const std::size_t rowBytes = std::size_t(part.width) * 4;
    pixels.rgba.resize(rowBytes * std::size_t(part.height));
    std::uint8_t* out = pixels.rgba.data();
    int top = 0;
    int bottom = 0;
    int left = 0;
    int columns = 0;
    if (sheet && part.showsPage()) {
        // The sheet may come back smaller than asked; only what it holds is copied.
        top = part.top - part.y;
        bottom = std::min(part.bottom, sheetY + sheet->height()) - part.y;
        left = part.left - part.x;
        columns = std::max(0, std::min(part.right, sheetX + sheet->width()) - part.left);
    }
    for (int row = 0; row < part.height; ++row) {
        std::uint8_t* target = out + std::size_t(row) * rowBytes;
        if (row < top || row >= bottom || columns == 0) {
            std::memset(target, background, rowBytes);
            continue;
        }
        std::memset(target, background, std::size_t(left) * 4);
        std::memset(target + std::size_t(left + columns) * 4, background, std::size_t(part.width - left - columns) * 4);
        const auto* source = reinterpret_cast<const std::uint8_t*>(sheet->const_data())
            + std::size_t(row + part.y - sheetY) * std::size_t(sheet->bytes_per_row()) + std::size_t(part.left - sheetX) * 4;
        std::uint8_t* pagePixels = target + std::size_t(left) * 4;
        // ARGB32 words (B, G, R, A in memory on this little-endian machine) to R, G, B, A: red
        // and blue change places, one word at a time, which the compiler does many at once.
        for (int column = 0; column < columns; ++column) {
            std::uint32_t word;
            std::memcpy(&word, source + std::size_t(column) * 4, 4);
            word = (word & 0xFF00FF00u) | ((word >> 16) & 0xFFu) | ((word & 0xFFu) << 16);
            std::memcpy(pagePixels + std::size_t(column) * 4, &word, 4);
        }
    }
    return pixels;
}

}

std::shared_ptr<kit::ui::Image> HVPdfPage::render(kit::Size bounds, kit::Rect region, double pixelsPerPoint, bool fillWhite) const
{
    return render(bounds, std::vector<kit::Rect> { region }, pixelsPerPoint, fillWhite).front();
}

std::vector<std::shared_ptr<kit::ui::Image>> HVPdfPage::render(
    kit::Size bounds, const std::vector<kit::Rect>& regions, double pixelsPerPoint, bool fillWhite) const
{
    std::vector<std::shared_ptr<kit::ui::Image>> images(regions.size());
    const kit::Rect drawn = drawingRect(bounds);
    if (!m_page->page || pixelsPerPoint <= 0 || drawn.width() <= 0)
        return images;

    // Everything in device pixels of the view.
    const int pageX = int(std::lround(drawn.x() * pixelsPerPoint));
    const int pageY = int(std::lround(drawn.y() * pixelsPerPoint));
    const int pageWidth = int(std::lround(drawn.width() * pixelsPerPoint));
    const int pageHeight = int(std::lround(drawn.height() * pixelsPerPoint));
    std::vector<PixelPart> parts(regions.size());
    // The smallest rectangle holding every part's share of the page: the one poppler draws.
    int sheetLeft = pageX + pageWidth;
    int sheetTop = pageY + pageHeight;
    int sheetRight = pageX;
    int sheetBottom = pageY;
    for (std::size_t i = 0; i < regions.size(); ++i) {
        const kit::Rect& region = regions[i];
        if (region.width() <= 0 || region.height() <= 0)
            continue;
        PixelPart& part = parts[i];
        part.x = int(std::floor(region.x() * pixelsPerPoint));
        part.y = int(std::floor(region.y() * pixelsPerPoint));
        part.width = std::max(1, int(std::ceil((region.x() + region.width()) * pixelsPerPoint)) - part.x);
        part.height = std::max(1, int(std::ceil((region.y() + region.height()) * pixelsPerPoint)) - part.y);
        part.left = std::max(part.x, pageX);
        part.top = std::max(part.y, pageY);
        part.right = std::min(part.x + part.width, pageX + pageWidth);
        part.bottom = std::min(part.y + part.height, pageY + pageHeight);
        if (part.showsPage()) {
            sheetLeft = std::min(sheetLeft, part.left);
            sheetTop = std::min(sheetTop, part.top);
            sheetRight = std::max(sheetRight, part.right);
            sheetBottom = std::max(sheetBottom, part.bottom);
        }
    }

    std::optional<poppler::image> sheet;
    if (sheetLeft < sheetRight && sheetTop < sheetBottom) {
        const double dpi = 72.0 * drawn.width() / m_cropSize.width * pixelsPerPoint;
        ++m_drawings;
        sheet = renderer().render_page(
            m_page->page.get(), dpi, dpi, sheetLeft - pageX, sheetTop - pageY, sheetRight - sheetLeft, sheetBottom - sheetTop);
        if (!sheet->is_valid())
            sheet.reset();
    }
    const std::uint8_t background = fillWhite ? 0xFF : 0x00;
    for (std::size_t i = 0; i < regions.size(); ++i) {
        // A part of the page poppler could not draw has no picture, rather than a blank one.
        if (parts[i].width == 0 || (parts[i].showsPage() && !sheet))
            continue;
        images[i] = kit::ui::Image::fromPixels(
            cutPart(parts[i], sheet ? &*sheet : nullptr, sheetLeft, sheetTop, background), pixelsPerPoint);
    }
    return images;
}

HVPdfDocument::HVPdfDocument(std::shared_ptr<HVPdfDocumentData> data) : m_data(std::move(data)) { }

std::shared_ptr<HVPdfDocument> HVPdfDocument::open(const std::string& path)
{
    auto data = std::make_shared<HVPdfDocumentData>();
    data->document.reset(poppler::document::load_from_file(path));
    if (!data->document || data->document->is_locked())
        return nullptr;
    data->pages = data->document->pages();
    if (data->pages < 1)
        return nullptr;
    return std::make_shared<HVPdfDocument>(std::move(data));
}

int HVPdfDocument::pageCount() const
{
    return m_data->pages;
}

std::shared_ptr<HVPdfPage> HVPdfDocument::page(int number) const
{
    if (number < 1 || number > m_data->pages)
        return nullptr;
    return std::make_shared<HVPdfPage>(m_data, number);
}
