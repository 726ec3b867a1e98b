#include "preview/pdf/document.h"

#include <algorithm>
#include <cmath>
#include <cstring>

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

std::shared_ptr<kit::ui::Image> HVPdfPage::render(kit::Size bounds, kit::Rect region, double pixelsPerPoint, bool fillWhite) const
{
    if (!m_page->page || region.width() <= 0 || region.height() <= 0 || pixelsPerPoint <= 0)
        return nullptr;
    const kit::Rect drawn = drawingRect(bounds);
    if (drawn.width() <= 0)
        return nullptr;

    // Everything in device pixels of the view, rounded outward to whole pixels.
    const int regionX = int(std::floor(region.x() * pixelsPerPoint));
    const int regionY = int(std::floor(region.y() * pixelsPerPoint));
    const int width = std::max(1, int(std::ceil((region.x() + region.width()) * pixelsPerPoint)) - regionX);
    const int height = std::max(1, int(std::ceil((region.y() + region.height()) * pixelsPerPoint)) - regionY);
    const int pageX = int(std::lround(drawn.x() * pixelsPerPoint));
    const int pageY = int(std::lround(drawn.y() * pixelsPerPoint));
    const int pageWidth = int(std::lround(drawn.width() * pixelsPerPoint));
    const int pageHeight = int(std::lround(drawn.height() * pixelsPerPoint));

    kit::ui::Image::Pixels pixels;
    pixels.width = width;
    pixels.height = height;
    const std::uint8_t background = fillWhite ? 0xFF : 0x00;

    const int left = std::max(regionX, pageX);
    const int top = std::max(regionY, pageY);
    const int right = std::min(regionX + width, pageX + pageWidth);
    const int bottom = std::min(regionY + height, pageY + pageHeight);
    if (left >= right || top >= bottom) {
        pixels.rgba.assign(std::size_t(width) * std::size_t(height) * 4, background);
        return kit::ui::Image::fromPixels(std::move(pixels), pixelsPerPoint);
    }
    const double dpi = 72.0 * drawn.width() / m_cropSize.width * pixelsPerPoint;
    poppler::image part = renderer().render_page(m_page->page.get(), dpi, dpi, left - pageX, top - pageY, right - left, bottom - top);
    if (!part.is_valid())
        return nullptr;
    const int rows = std::min(part.height(), bottom - top);
    const int columns = std::min(part.width(), right - left);

    // Every byte is written once: the page's pixels where it lies, the background around it
    // (poppler has cleared its own bitmap already; clearing ours first as well cost a pass).
    pixels.rgba.resize(std::size_t(width) * std::size_t(height) * 4);
    std::uint8_t* out = pixels.rgba.data();
    const std::size_t rowBytes = std::size_t(width) * 4;
    const int pageTop = top - regionY;
    const int pageLeft = left - regionX;
    for (int row = 0; row < height; ++row) {
        std::uint8_t* target = out + std::size_t(row) * rowBytes;
        const int sourceRow = row - pageTop;
        if (sourceRow < 0 || sourceRow >= rows) {
            std::memset(target, background, rowBytes);
            continue;
        }
        std::memset(target, background, std::size_t(pageLeft) * 4);
        std::memset(target + std::size_t(pageLeft + columns) * 4, background, std::size_t(width - pageLeft - columns) * 4);
        const auto* source = reinterpret_cast<const std::uint8_t*>(part.const_data()) + std::size_t(sourceRow) * std::size_t(part.bytes_per_row());
        std::uint8_t* pagePixels = target + std::size_t(pageLeft) * 4;
        // ARGB32 words (B, G, R, A in memory on this little-endian machine) to R, G, B, A: red
        // and blue change places, one word at a time, which the compiler does many at once.
        for (int column = 0; column < columns; ++column) {
            std::uint32_t word;
            std::memcpy(&word, source + std::size_t(column) * 4, 4);
            word = (word & 0xFF00FF00u) | ((word >> 16) & 0xFFu) | ((word & 0xFFu) << 16);
            std::memcpy(pagePixels + std::size_t(column) * 4, &word, 4);
        }
    }
    return kit::ui::Image::fromPixels(std::move(pixels), pixelsPerPoint);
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
