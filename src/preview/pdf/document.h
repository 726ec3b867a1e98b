#pragma once

#include <memory>
#include <string>
#include <vector>

#include "kit/foundation/geometry.h"
#include "kit/foundation/object.h"
#include "kit/ui/image.h"

struct HVPdfDocumentData;

// One page of an open PDF document. It keeps the document open while it lives.
class HVPdfPage final : public kit::Object {
public:
    HVPdfPage(std::shared_ptr<HVPdfDocumentData> document, int number); // use HVPdfDocument::page()
    ~HVPdfPage() override;

    std::string className() const override { return "HVPdfPage"; }

    // 1-based.
    int pageNumber() const { return m_number; }
    // The page's crop box in points (origin 0).
    kit::Size cropBoxSize() const { return m_cropSize; }
    // Where the page is drawn in a view of `bounds`: its crop box scaled to fit, aspect ratio
    // kept, centred, not rotated.
    kit::Rect drawingRect(kit::Size bounds) const;
    // The part `region` (in the view's points) of a view of `bounds` showing the page as
    // drawingRect() places it, at `pixelsPerPoint`. Outside the page the picture is white when
    // `fillWhite`, else transparent. nullptr when the region is empty or the page cannot be drawn.
    std::shared_ptr<kit::ui::Image> render(kit::Size bounds, kit::Rect region, double pixelsPerPoint, bool fillWhite) const;
    // The pictures of several parts at once, each as render() draws it, in the order given:
    // poppler interprets the page once for all of them (the tiles of one redraw), drawing only
    // the smallest rectangle that holds their share of the page.
    std::vector<std::shared_ptr<kit::ui::Image>> render(
        kit::Size bounds, const std::vector<kit::Rect>& regions, double pixelsPerPoint, bool fillWhite) const;

    // How many times poppler drew this page so far (one for all the parts of one call).
    int drawings() const { return m_drawings; }

private:
    struct PageData;
    std::shared_ptr<HVPdfDocumentData> m_document;
    std::unique_ptr<PageData> m_page;
    int m_number { 0 };
    kit::Size m_cropSize;
    mutable int m_drawings { 0 };
};

// A PDF file opened for reading, through poppler. Used on one thread at a time.
class HVPdfDocument final : public kit::Object {
public:
    // nullptr when the file is missing, is no PDF, is locked with a password or has no page.
    static std::shared_ptr<HVPdfDocument> open(const std::string& path);
    explicit HVPdfDocument(std::shared_ptr<HVPdfDocumentData> data); // use open()

    std::string className() const override { return "HVPdfDocument"; }

    int pageCount() const;
    // 1-based; nullptr outside 1 to pageCount().
    std::shared_ptr<HVPdfPage> page(int number) const;

private:
    std::shared_ptr<HVPdfDocumentData> m_data;
};
