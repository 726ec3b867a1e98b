/*
 * Shows a PDF in a zoomable page-curl reader with a hideable thumbnail strip and page badge, and
 * registers that reader as the pane's PDF viewer. PDFViewController puts a page view controller
 * inside a zooming scroll view. After each scroll, zoom, turn or jump it hands the visible area to
 * the shown PDFPageView, whose HVTiledLayer keeps the tiles covering it and draws the missing ones
 * in one poppler pass. ThumbTableView is a table turned on its side whose ThumbViews each draw one
 * page; a tap on a thumb reaches the reader's selectPageView through the strip. PDFContentPage is
 * a separate zoomable page that resizes on full-screen notifications.
 */
#include "preview/pdf/pdf_reader.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "kit/foundation/dispatch.h"
#include "kit/foundation/text_values.h"
#include "kit/ui/animation.h"
#include "kit/ui/screen.h"
#include "preview/pane/viewers.h"

namespace {

using kit::ui::Color;

// Geometry of the thumbnail strip and the page-number badge, in points; the strip's height is its
// thickness once it is turned, and the badge sits kBadgeGap above the strip's top.
constexpr double kStripHeight = 120;
constexpr double kStripBottomGap = 20;
constexpr double kBadgeWidth = 100;
constexpr double kBadgeHeight = 30;
constexpr double kBadgeGap = 50;

// Takes a 0–255 grey level, as the thumbnail colours are written, and scales it to the 0–1 range
// Color::grey takes: 163 becomes about 0.64.
Color grey255(double value)
{
    return Color::grey(value / 255);
}

// Overlap of two rectangles. Rectangles that only touch or do not meet give an empty rectangle:
// (0,0,10,10) and (10,0,5,5) share only an edge, so the answer is {}.
kit::Rect intersection(kit::Rect a, kit::Rect b)
{
    double left = std::max(a.minX(), b.minX());
    double top = std::max(a.minY(), b.minY());
    double right = std::min(a.maxX(), b.maxX());
    double bottom = std::min(a.maxY(), b.maxY());
    if (right <= left || bottom <= top)
        return {};
    return { left, top, right - left, bottom - top };
}

// The strip as the table sees itself: 120 wide across, as long as the reader is wide, its
// top-left corner (the corner it is turned about) `gap` above the reader's bottom.
kit::Rect stripFrame(kit::Size reader, double gap)
{
    // For example, a reader 1024 wide and 768 high with a gap of 20 gives (0, 748, 120, 1024).
    return { 0, reader.height - gap, kStripHeight, reader.width };
}

// The strip's top on screen, once turned: its rows run upward from the turning corner.
double stripTop(const kit::ui::View& strip)
{
    // Subtracts the strip's thickness from the y of its frame, so the badge can be placed a fixed
    // gap above the strip in any reader size.
    return strip.frame().y() - kStripHeight;
}

}

// --- Tiles ---

double HVTiledLayer::detailScale(double zoom)
{
    // Starts at the coarsest level, 2^(bias − levels + 1), and doubles it until it reaches the
    // zoom or the finest level, 2^bias. The result is the smallest level not below the zoom,
    // capped at the finest. A zoom of 3 draws at 4 unless the finest level is lower, and every
    // zoom at or under the coarsest level shares that level.
    double scale = std::pow(2.0, kLevelsOfDetailBias - kLevelsOfDetail + 1);
    const double finest = std::pow(2.0, kLevelsOfDetailBias);
    while (scale < zoom && scale < finest)
        scale *= 2;
    return scale;
}

// Brings the tile set in line with what is shown at this zoom. Tiles of the same level and grid
// position are kept, new ones are drawn in one batch, and all others are dropped. A tile is
// kTileSize device pixels square, so its side in points shrinks as the detail grows.
void HVTiledLayer::update(const HVPdfPage& page, kit::Size bounds, kit::Rect visible, double zoom)
{
    // Clipped to the page view, so no tile is made beyond it; a visible rect wholly outside the
    // view leaves no tiles at all.
    visible = intersection(visible, kit::Rect(0, 0, bounds.width, bounds.height));
    const double detail = detailScale(zoom);
    const double pixelsPerPoint = kit::ui::Screen::main().scale() * detail;
    // With a screen scale of 2 and a detail of 2, for example, a tile spans a quarter of kTileSize
    // points.
    const double tilePoints = kTileSize / pixelsPerPoint;

    std::vector<Tile> kept;
    std::vector<std::size_t> missing; // of kept, the tiles still to draw
    if (visible.width() > 0 && visible.height() > 0) {
        // The columns and rows that touch the visible rect: the floor of the near edge and the
        // ceiling of the far edge minus one. A rect exactly two tiles wide from 0 therefore covers
        // columns 0 and 1 only.
        const int firstColumn = int(std::floor(visible.minX() / tilePoints));
        const int lastColumn = int(std::ceil(visible.maxX() / tilePoints)) - 1;
        const int firstRow = int(std::floor(visible.minY() / tilePoints));
        const int lastRow = int(std::ceil(visible.maxY() / tilePoints)) - 1;
        for (int row = firstRow; row <= lastRow; ++row) {
            for (int column = firstColumn; column <= lastColumn; ++column) {
                // An exact comparison of detail is enough, because each level is computed as the
                // same power of two every time.
                auto old = std::find_if(m_tiles.begin(), m_tiles.end(), [&](const Tile& tile) {
                    return tile.detail == detail && tile.column == column && tile.row == row;
                });
                if (old != m_tiles.end()) {
                    // Each grid position is visited once, so a moved-from entry is never matched
                    // again before m_tiles is replaced below.
                    kept.push_back(std::move(*old));
                    continue;
                }
                Tile tile { detail, column, row, {}, nullptr };
                // Edge tiles are cut to the view's bounds, so the last column or row may be
                // narrower than tilePoints.
                tile.rect = intersection(kit::Rect(column * tilePoints, row * tilePoints, tilePoints, tilePoints),
                    kit::Rect(0, 0, bounds.width, bounds.height));
                // Records the position in kept rather than a pointer, because kept may still
                // reallocate as tiles are added.
                missing.push_back(kept.size());
                kept.push_back(std::move(tile));
            }
        }
    }
    // The missing tiles are drawn together: poppler interprets the page once for all of them.
    // They lie within what is shown, so the one picture they are cut from does too.
    if (!missing.empty()) {
        std::vector<kit::Rect> regions;
        for (std::size_t index : missing)
            regions.push_back(kept[index].rect);
        // White fill, so the area around the page in edge tiles matches the page view's white
        // background. images has one entry per region, and the entry is nullptr for a tile poppler
        // could not draw.
        auto images = page.render(bounds, regions, pixelsPerPoint, true);
        for (std::size_t i = 0; i < missing.size(); ++i)
            kept[missing[i]].image = std::move(images[i]);
        // Counts tiles, not poppler passes: one batch of five missing tiles adds 5.
        m_drawn += int(missing.size());
    }
    // Tiles off screen or of another level are let go, so memory follows what is shown.
    m_tiles = std::move(kept);
}

// --- Page views ---

std::shared_ptr<PDFPageView> PDFPageView::initWithPage(std::shared_ptr<HVPdfPage> page, kit::Rect frame)
{
    // Only the size of frame is used; the page view always starts at the origin of its parent.
    auto view = kit::ui::makeView<PDFPageView>(kit::Rect(0, 0, frame.width(), frame.height()));
    view->page = std::move(page);
    view->setBackgroundColor(Color::white());
    return view;
}

void PDFPageView::draw(kit::Rect rect)
{
    // A plain redraw asks for the dirty rect at zoom 1. The reader instead calls drawVisible with
    // its scroll view's zoom.
    drawVisible(rect, 1);
}

void PDFPageView::drawVisible(kit::Rect visible, double zoom)
{
    // Without a page, nothing is drawn and the existing tiles are left as they are.
    if (page)
        m_layer.update(*page, bounds().size, visible, zoom);
}

std::shared_ptr<ThumbPDFPageView> ThumbPDFPageView::initWithPage(std::shared_ptr<HVPdfPage> page, kit::Rect frame)
{
    auto view = kit::ui::makeView<ThumbPDFPageView>(frame);
    view->setPage(std::move(page));
    return view;
}

void ThumbPDFPageView::setPage(std::shared_ptr<HVPdfPage> page)
{
    // Skips the redraw only when the same page already has a picture, so a page that was set
    // before its picture was made is still drawn.
    if (page == m_page && m_image)
        return;
    m_page = std::move(page);
    // The old picture is dropped first so that draw() renders the new page, and displayIfNeeded
    // draws it now rather than on a later pass.
    m_image = nullptr;
    setNeedsDisplay();
    displayIfNeeded();
}

// Renders the whole thumbnail at the screen's scale. setPage keeps the picture, so each page is
// drawn once; a null page clears the picture.
void ThumbPDFPageView::draw(kit::Rect)
{
    // No white fill: the thumbnail's own background shows around the page.
    m_image = m_page ? m_page->render(bounds().size, bounds(), kit::ui::Screen::main().scale(), false) : nullptr;
}

std::shared_ptr<PageViewController> PageViewController::initWithPage(std::shared_ptr<HVPdfPage> page, kit::Rect frame)
{
    // The page view is made here rather than in loadView. loadView installs it, or a blank view of
    // the frame when it is missing.
    auto controller = kit::ui::makeController<PageViewController>();
    controller->m_frame = frame;
    controller->m_pageView = PDFPageView::initWithPage(std::move(page), frame);
    return controller;
}

void PageViewController::loadView()
{
    setView(m_pageView ? std::static_pointer_cast<kit::ui::View>(m_pageView) : kit::ui::View::create(m_frame));
}

// Builds a scroll view that is its own delegate and zooms between 1 and 10, with content ten times
// its size. Scrolling stays off until the user zooms in, and the page view inside is found again
// through kPageViewTag.
std::shared_ptr<PDFContentPage> PDFContentPage::initWithPage(std::shared_ptr<HVPdfPage> page, kit::Rect frame)
{
    const kit::Rect own(0, 0, frame.width(), frame.height());
    auto view = kit::ui::makeView<PDFContentPage>(own);
    view->setDelegate(std::static_pointer_cast<kit::ui::ScrollViewDelegate>(view));
    view->setScrollEnabled(false);
    view->setContentSize({ own.width() * 10, own.height() * 10 });
    view->setMinimumZoomScale(1);
    view->setMaximumZoomScale(10);
    view->setShowsHorizontalScrollIndicator(false);
    view->setShowsVerticalScrollIndicator(false);
    view->setBackgroundColor(Color::white());
    view->pageView = PDFPageView::initWithPage(std::move(page), own);
    view->pageView->setTag(kPageViewTag);
    view->addSubview(view->pageView);
    std::weak_ptr<PDFContentPage> weak = view;
    // Resizes the page on every full-screen change. The weak capture keeps the observer from
    // holding the view alive, and the destructor removes it under the same observer pointer.
    kit::NotificationCenter::defaultCenter().addObserver(view.get(), "kFullScreenNotification", [weak](const kit::Notification& notification) {
        if (auto self = weak.lock())
            self->fullScreen(notification);
    });
    return view;
}

PDFContentPage::~PDFContentPage()
{
    kit::NotificationCenter::defaultCenter().removeObserver(this);
}

void PDFContentPage::fullScreen(const kit::Notification& notification)
{
    if (!pageView)
        return;
    // The zoom is reset first, so the new frame is set at scale 1.
    setZoomScale(1);
    const double screenWidth = kit::ui::Screen::main().bounds().width();
    const bool isFullScreen = kit::boolValue(notification.userInfo["isfullscreen"]);
    // In full screen the page takes the screen's width, otherwise 394 points less; the height
    // stays the content page's own.
    pageView->setFrame(kit::Rect(0, 0, isFullScreen ? screenWidth : screenWidth - 394, frame().height()));
    pageView->setBackgroundColor(Color::white());
    pageView->setNeedsDisplay();
    pageView->displayIfNeeded();
}

void PDFContentPage::centerScrollViewContent()
{
    const kit::Size content = contentSize();
    // Pads each side by half the spare room, so content smaller than the view sits centred.
    // Content 800 wide in a view 1000 wide gets 100 on the left and right, and content larger than
    // the view gets no inset.
    const double horizontal = std::max(0.0, (bounds().width() - content.width) / 2);
    const double vertical = std::max(0.0, (bounds().height() - content.height) / 2);
    setContentInset({ vertical, horizontal, vertical, horizontal });
}

bool PDFContentPage::scrollViewDidZoom(kit::ui::ScrollView& scrollView)
{
    // Dragging is on only above zoom 1; at zoom 1 the content cannot be dragged.
    scrollView.setScrollEnabled(scrollView.zoomScale() > 1);
    centerScrollViewContent();
    return true;
}

// --- Thumbnails ---

std::shared_ptr<ThumbView> ThumbView::initWithIndex(int index, kit::Rect frame)
{
    auto view = kit::ui::makeView<ThumbView>(frame);
    view->build(index);
    return view;
}

std::shared_ptr<ThumbView> ThumbView::initWithIndex(int index, std::shared_ptr<HVPdfPage> page, kit::Rect frame)
{
    // The page is set after build() so that the label switches from the index to the page's own
    // number.
    auto view = initWithIndex(index, frame);
    view->setPage(page);
    return view;
}

void ThumbView::build(int index)
{
    pageIndex = index;
    const kit::Size size = frame().size;
    // The picture fills the frame except the bottom 15 points, where a centred label 100 wide
    // shows the number.
    pdfPageView = ThumbPDFPageView::initWithPage(nullptr, kit::Rect(0, 0, size.width, size.height - 15));
    pdfPageView->setBackgroundColor(Color::white());
    addSubview(pdfPageView);
    pageIndexLabel = kit::ui::Label::create(kit::Rect((size.width - 100) / 2, size.height - 15 + 2, 100, 15));
    pageIndexLabel->setBackgroundColor(Color::clear());
    pageIndexLabel->setTextAlignment(kit::ui::TextAlignment::Center);
    pageIndexLabel->setFont(kit::ui::Font::system(12));
    // Shows the index given until setPage replaces it with the page's number.
    pageIndexLabel->setText(std::to_string(index));
    addSubview(pageIndexLabel);
    setIsSelected(false);

    auto tap = kit::ui::TapGestureRecognizer::create();
    // Weak capture, so the tap handler does not keep its own view alive.
    std::weak_ptr<ThumbView> weak = sharedAs<ThumbView>();
    tap->addHandler([weak](const std::shared_ptr<kit::ui::GestureRecognizer>&) {
        if (auto self = weak.lock())
            self->handleSingleTap();
    });
    addGestureRecognizer(tap);
}

// A selected thumb gets a 2-point blue border and a blue label; any other thumb gets a 1-point
// grey border and a dark grey label.
void ThumbView::setIsSelected(bool selected)
{
    m_selected = selected;
    if (selected) {
        pdfPageView->layer().borderWidth = 2;
        pdfPageView->layer().borderColor = Color::rgb(100.0 / 255, 133.0 / 255, 252.0 / 255);
        pageIndexLabel->setTextColor(Color::rgb(0, 0, 1));
    } else {
        pdfPageView->layer().borderWidth = 1;
        pdfPageView->layer().borderColor = grey255(163);
        pageIndexLabel->setTextColor(grey255(55));
    }
}

void ThumbView::setPage(const std::shared_ptr<HVPdfPage>& page)
{
    // A null page, or the page already shown, leaves the thumb and its label unchanged.
    if (!page || page == pdfPageView->page())
        return;
    pdfPageView->setPage(page);
    pageIndexLabel->setText(std::to_string(page->pageNumber()));
}

void ThumbView::handleSingleTap()
{
    // Toggles this thumb's own highlight, then reports pageIndex. When the delegate is the strip,
    // it re-highlights every visible thumb by that index, so a tap on an already selected thumb
    // turns it off and back on at once.
    setIsSelected(!m_selected);
    if (auto d = thumbViewDelegate.lock())
        d->selectThumbViewDelegate(pageIndex);
}

std::shared_ptr<ThumbTableView> ThumbTableView::initWithPDF(std::shared_ptr<HVPdfDocument> pdf, int pafPageCount, kit::Rect frame)
{
    auto table = kit::ui::makeView<ThumbTableView>(frame);
    table->pdf = std::move(pdf);
    // The count is taken as given; the strip shows that many rows whatever the document holds.
    table->pdfPageCount = pafPageCount;
    table->viewInit();
    return table;
}

std::shared_ptr<ThumbTableView> ThumbTableView::initWithFilePath(const std::string& path, kit::Rect frame)
{
    auto pdf = HVPdfDocument::open(path);
    // A file that does not open gives a strip with no rows and no document.
    return initWithPDF(pdf, pdf ? pdf->pageCount() : 0, frame);
}

void ThumbTableView::viewInit()
{
    // Each reusable cell holds one thumb, which is found again through kThumbTag. Row selection is
    // off; a page is chosen through the thumb's own tap handler instead.
    setBackgroundColor(Color::lightGray().withAlpha(0.5));
    setShowsHorizontalScrollIndicator(false);
    setShowsVerticalScrollIndicator(false);
    setSeparatorStyle(kit::ui::TableViewSeparatorStyle::None);
    setAllowsSelection(false);
    setRowHeight(kRowLength);
    std::weak_ptr<ThumbTableView> weak = sharedAs<ThumbTableView>();
    registerCell(kCellIdentifier, [weak]() -> std::shared_ptr<kit::ui::TableViewCell> {
        auto self = weak.lock();
        if (!self)
            return nullptr;
        auto cell = kit::ui::TableViewCell::create(kit::ui::TableViewCellStyle::Default, kCellIdentifier);
        cell->setBackgroundColor(Color::clear());
        // Made with index 1 and no page; setCellContent gives the thumb its page and index when
        // the cell is shown.
        auto thumb = ThumbView::initWithIndex(1, kit::Rect(10, -10, 77, 112));
        thumb->setTag(kThumbTag);
        thumb->thumbViewDelegate = std::static_pointer_cast<ThumbViewDelegate>(self);
        // Turned back upright inside the turned strip, then moved clear of the row's edge.
        thumb->setTransform(kit::ui::AffineTransform::rotation(std::numbers::pi / 2));
        // Shifted 10 points after turning, so the offset applies in the turned frame.
        auto frame = thumb->frame();
        frame.origin.x += 10;
        thumb->setFrame(frame);
        cell->contentView()->addSubview(thumb);
        return cell;
    });
    setDataSource(std::static_pointer_cast<kit::ui::TableViewDataSource>(sharedAs<ThumbTableView>()));
    setDelegate(std::static_pointer_cast<kit::ui::TableViewDelegate>(sharedAs<ThumbTableView>()));
}

long long ThumbTableView::tableViewNumberOfRowsInSection(kit::ui::TableView&, long long)
{
    // One row per page.
    return pdfPageCount;
}

std::shared_ptr<kit::ui::TableViewCell> ThumbTableView::tableViewCellForRowAtIndexPath(kit::ui::TableView&, kit::IndexPath path)
{
    auto cell = dequeueReusableCellWithIdentifier(kCellIdentifier);
    // No content is set when the table hands back no cell.
    if (cell)
        setCellContent(*cell, path.row);
    return cell;
}

void ThumbTableView::setCellContent(kit::ui::TableViewCell& cell, long long row)
{
    auto thumb = std::dynamic_pointer_cast<ThumbView>(cell.viewWithTag(kThumbTag));
    if (!thumb || !pdf)
        return;
    // Rows are 0-based while pages and pageIndex are 1-based, so row 0 shows page 1. The highlight
    // follows selectPageIndex so that a reused cell does not keep a stale one.
    const int number = int(row + 1);
    thumb->setPage(pdf->page(number));
    thumb->pageIndex = number;
    thumb->setIsSelected(selectPageIndex == number);
}

std::vector<std::shared_ptr<ThumbView>> ThumbTableView::visibleThumbs()
{
    std::vector<std::shared_ptr<ThumbView>> thumbs;
    // Only cells on screen; a cell without a thumb is skipped.
    for (auto& cell : visibleCells()) {
        if (auto thumb = std::dynamic_pointer_cast<ThumbView>(cell->viewWithTag(kThumbTag)))
            thumbs.push_back(thumb);
    }
    return thumbs;
}

void ThumbTableView::scrollToRowAtIndex(int pageIndex)
{
    // Indices out of range are ignored, including every index when the document did not open and
    // the count is 0.
    if (pageIndex < 1 || pageIndex > pdfPageCount)
        return;
    // Highlights the visible thumbs now, then again 0.3 seconds later, once the animated scroll
    // may have brought the row's cell on screen. This does not change selectPageIndex.
    scrollToRowAtIndexPath({ 0, pageIndex - 1 }, kit::ui::TableViewScrollPosition::Middle, true);
    selectThumbView(pageIndex);
    std::weak_ptr<ThumbTableView> weak = sharedAs<ThumbTableView>();
    kit::dispatch::main().after(0.3, [weak, pageIndex] {
        if (auto self = weak.lock())
            self->test(pageIndex);
    });
}

void ThumbTableView::test(int pageIndex)
{
    // Finds the cell only while the row is on screen; otherwise nothing is marked, and the other
    // thumbs keep their highlight.
    if (auto cell = cellForRowAtIndexPath({ 0, pageIndex - 1 })) {
        if (auto thumb = std::dynamic_pointer_cast<ThumbView>(cell->viewWithTag(kThumbTag)))
            thumb->setIsSelected(true);
    }
}

void ThumbTableView::selectThumbView(int pageIndex)
{
    // Touches only the thumbs on screen. Cells scrolled in later get their highlight from
    // selectPageIndex in setCellContent.
    for (auto& thumb : visibleThumbs())
        thumb->setIsSelected(thumb->pageIndex == pageIndex);
}

bool ThumbTableView::selectThumbViewDelegate(int pageIndex)
{
    // Stores the choice for reused cells, highlights it, and tells the reader to show that page;
    // it always answers true.
    selectPageIndex = pageIndex;
    selectThumbView(pageIndex);
    if (auto d = thumbTableViewDelegate.lock())
        d->selectPageView(pageIndex);
    return true;
}

// --- The reader ---

std::shared_ptr<PDFViewController> PDFViewController::initWithFilePath(const std::string& filePath, kit::Rect frame)
{
    auto controller = kit::ui::makeController<PDFViewController>();
    controller->m_filePath = filePath;
    controller->m_frame = frame;
    // The document is opened before any view exists, so a file that does not open leaves the
    // caller with nullptr and no controller.
    if (!controller->createPDFFromExistFile(filePath))
        return nullptr;
    return controller;
}

std::shared_ptr<HVPdfDocument> PDFViewController::createPDFFromExistFile(const std::string& path)
{
    m_pdf = HVPdfDocument::open(path);
    // A count of 0 without a document keeps every page lookup out of range.
    m_pdfPageCount = m_pdf ? m_pdf->pageCount() : 0;
    return m_pdf;
}

kit::Rect PDFViewController::pageFrame() const
{
    // The page takes the full height of the scroll view, or of the frame before the scroll view
    // exists, and 11/16 of that as its width, centred. A container of 1024 by 768 gives a page 528
    // wide at x 248.
    kit::Size container = m_contentScrollView ? m_contentScrollView->frame().size : m_frame.size;
    double height = container.height;
    double width = height * 11 / 16;
    return { (container.width - width) / 2, 0, width, height };
}

std::shared_ptr<PageViewController> PDFViewController::viewControllerAtIndex(int index)
{
    // Makes a new controller on every call. Out of range or without a document it gives nullptr,
    // which the data-source methods below pass back as no further page.
    if (!m_pdf || index < 1 || index > m_pdfPageCount)
        return nullptr;
    // Page controllers get the reader's full frame size, not pageFrame.
    auto page = PageViewController::initWithPage(m_pdf->page(index), kit::Rect(0, 0, m_frame.width(), m_frame.height()));
    page->indexPage = index;
    return page;
}

int PDFViewController::indexOfViewController(const std::shared_ptr<kit::ui::ViewController>& controller) const
{
    auto page = std::dynamic_pointer_cast<PageViewController>(controller);
    // Answers 0 for a controller that is not a page of this reader.
    return page ? page->indexPage : 0;
}

std::shared_ptr<PageViewController> PDFViewController::shownPage() const
{
    if (!m_pageViewController || m_pageViewController->viewControllers().empty())
        return nullptr;
    // The shown page is the first of the turner's controllers; a controller of another type gives
    // nullptr.
    return std::dynamic_pointer_cast<PageViewController>(m_pageViewController->viewControllers().front());
}

void PDFViewController::showPageViewController(int index, bool animated)
{
    auto page = viewControllerAtIndex(index);
    // A page outside the document leaves the current page and its index unchanged.
    if (!page || !m_pageViewController)
        return;
    m_pageViewController->setViewControllers({ page }, kit::ui::PageViewControllerNavigationDirection::Forward, animated);
    m_currentPageIndex = index;
    drawShownPage();
}

void PDFViewController::loadView()
{
    // Unlike the page views, the reader's view keeps the frame's origin.
    setView(kit::ui::View::create(kit::Rect(m_frame.x(), m_frame.y(), m_frame.width(), m_frame.height())));
}

void PDFViewController::viewDidLoad()
{
    auto self = sharedAs<PDFViewController>();
    const kit::Size size = m_frame.size;

    m_contentScrollView = kit::ui::ScrollView::create(kit::Rect(0, 0, size.width, size.height));
    m_contentScrollView->setDelegate(std::static_pointer_cast<kit::ui::ScrollViewDelegate>(self));
    m_contentScrollView->setScrollEnabled(false);
    m_contentScrollView->setBackgroundColor(Color::rgb(240.0 / 255, 241.0 / 255, 242.0 / 255));
    // Room to zoom to 5 times, the maximum set below.
    m_contentScrollView->setContentSize({ size.width * 5, size.height * 5 });
    m_contentScrollView->setMinimumZoomScale(1);
    m_contentScrollView->setMaximumZoomScale(5);
    m_contentScrollView->setShowsHorizontalScrollIndicator(false);
    m_contentScrollView->setShowsVerticalScrollIndicator(false);
    view()->addSubview(m_contentScrollView);

    m_pageIsAnimating = false;

    m_pageViewController = kit::ui::PageViewController::create(kit::ui::PageViewControllerTransitionStyle::PageCurl,
        kit::ui::PageViewControllerNavigationOrientation::Horizontal, kit::ui::PageViewControllerSpineLocation::Min);
    m_pageViewController->setDataSource(std::static_pointer_cast<kit::ui::PageViewControllerDataSource>(self));
    m_pageViewController->setDelegate(std::static_pointer_cast<kit::ui::PageViewControllerDelegate>(self));
    addChildViewController(m_pageViewController);
    m_contentScrollView->addSubview(m_pageViewController->view());
    // Placed after the scroll view exists, so pageFrame measures the scroll view rather than
    // m_frame.
    m_pageViewController->view()->setFrame(pageFrame());
    // Opens at page 1; open() has already refused documents without a page, so this controller
    // exists.
    m_pageViewController->setViewControllers({ viewControllerAtIndex(1) }, kit::ui::PageViewControllerNavigationDirection::Forward, false);
    m_currentPageIndex = 1;

    viewInit();
    drawShownPage();
}

void PDFViewController::viewInit()
{
    auto self = sharedAs<PDFViewController>();
    const kit::Size size = m_frame.size;

    // Placed by stripFrame and turned a quarter turn back. The thumbs inside are turned forward
    // again, upright.
    m_thumbTableView = ThumbTableView::initWithPDF(m_pdf, m_pdfPageCount, stripFrame(size, kStripBottomGap));
    m_thumbTableView->setTransform(kit::ui::AffineTransform::rotation(-std::numbers::pi / 2));
    m_thumbTableView->thumbTableViewDelegate = std::static_pointer_cast<ThumbTableViewDelegate>(self);
    view()->addSubview(m_thumbTableView);

    // The badge is centred across the reader, kBadgeGap above the strip's top.
    m_pageNumberView = kit::ui::View::create(
        kit::Rect((size.width - kBadgeWidth) / 2, stripTop(*m_thumbTableView) - kBadgeGap, kBadgeWidth, kBadgeHeight));
    m_pageNumberView->setBackgroundColor(Color::black());
    m_pageNumberView->layer().cornerRadius = 5;
    m_pageNumberView->setAlpha(0.6);
    auto label = kit::ui::Label::create(kit::Rect(0, 0, kBadgeWidth, kBadgeHeight));
    label->setTag(kBadgeLabelTag);
    label->setTextColor(Color::white());
    label->setTextAlignment(kit::ui::TextAlignment::Center);
    // Starts at page 1 of the count; setPageNumberTitle keeps it current.
    label->setText(kit::format("1/%d", m_pdfPageCount));
    m_pageNumberView->addSubview(label);
    view()->addSubview(m_pageNumberView);

    auto tap = kit::ui::TapGestureRecognizer::create();
    std::weak_ptr<PDFViewController> weak = self;
    tap->addHandler([weak](const std::shared_ptr<kit::ui::GestureRecognizer>&) {
        if (auto reader = weak.lock())
            reader->handleSingleTap();
    });
    view()->addGestureRecognizer(tap);

    // The strip and badge start hidden; a single tap shows them.
    isShowPageIndexTitle(false);
}

void PDFViewController::isShowPageIndexTitle(bool show)
{
    if (!m_thumbTableView || !m_pageNumberView)
        return;
    // Hiding is instant. Showing fades the strip in over half a second, refreshes the badge, and
    // scrolls the strip to the current page, which also highlights it.
    if (!show) {
        m_thumbTableView->setHidden(true);
        m_pageNumberView->setHidden(true);
        return;
    }
    m_thumbTableView->setHidden(false);
    m_thumbTableView->setAlpha(0);
    std::weak_ptr<ThumbTableView> strip = m_thumbTableView;
    kit::ui::Animation::animate(0.5, [strip] {
        if (auto view = strip.lock())
            view->setAlpha(1);
    });
    m_pageNumberView->setHidden(false);
    setPageNumberTitle();
    m_thumbTableView->scrollToRowAtIndex(m_currentPageIndex);
}

void PDFViewController::setPageNumberTitle()
{
    if (!m_pageNumberView)
        return;
    if (auto label = std::dynamic_pointer_cast<kit::ui::Label>(m_pageNumberView->viewWithTag(kBadgeLabelTag)))
        label->setText(kit::format("%d/%d", m_currentPageIndex, m_pdfPageCount));
}

void PDFViewController::handleSingleTap()
{
    // Toggles the strip and badge, then tells the delegate whether they are now hidden: a tap that
    // hid them sends true.
    const bool wasHidden = m_thumbTableView->isHidden();
    isShowPageIndexTitle(wasHidden);
    if (auto d = pdfViewControllerDelegate.lock(); d && d->respondsTo("PDFPageCilckToHiddenTopView:"))
        d->perform("PDFPageCilckToHiddenTopView:", kit::Value(!wasHidden));
}

bool PDFViewController::selectPageView(int pageIndex)
{
    // Jumps without animation, then updates the badge to the new page.
    showPageViewController(pageIndex, false);
    setPageNumberTitle();
    return true;
}

// Turns the scroll view's visible area into the page view's unzoomed points: the turner's origin
// is taken from the offset, then everything is divided by the zoom. An offset of (600, 400), a
// turner at x 248 and a zoom of 2 give an origin of (176, 200) and half the scroll view's size.
void PDFViewController::drawShownPage()
{
    auto page = shownPage();
    if (!page || !m_contentScrollView || !m_pageViewController)
        return;
    auto pageView = page->pageView();
    const double zoom = m_contentScrollView->zoomScale();
    const kit::Rect turner = m_pageViewController->view()->frame();
    const kit::Point offset = m_contentScrollView->contentOffset();
    const kit::Size visible = m_contentScrollView->bounds().size;
    pageView->drawVisible(
        kit::Rect((offset.x - turner.x()) / zoom, (offset.y - turner.y()) / zoom, visible.width / zoom, visible.height / zoom), zoom);
}

void PDFViewController::centerScrollViewContent()
{
    // The zoomed view is the scroll view's first subview, which viewDidLoad makes the page
    // turner's view.
    auto zoomed = viewForZoomingInScrollView(*m_contentScrollView);
    if (!zoomed)
        return;
    auto frame = zoomed->frame();
    const double width = view()->bounds().width();
    // Only a view narrower than the reader is moved to the centre; a wider one keeps its position.
    if (frame.width() < width) {
        frame.origin.x = (width - frame.width()) / 2;
        zoomed->setFrame(frame);
    }
}

bool PDFViewController::scrollViewDidZoom(kit::ui::ScrollView& scrollView)
{
    // Dragging is on only above zoom 1, and tiles are redrawn at the new level of detail.
    scrollView.setScrollEnabled(scrollView.zoomScale() > 1);
    centerScrollViewContent();
    drawShownPage();
    return true;
}

bool PDFViewController::scrollViewDidScroll(kit::ui::ScrollView&)
{
    // Each scroll redraws the tiles for the area that has just come into view.
    drawShownPage();
    return true;
}

std::shared_ptr<kit::ui::View> PDFViewController::viewForZoomingInScrollView(kit::ui::ScrollView& scrollView)
{
    return scrollView.subviews().empty() ? nullptr : scrollView.subviews().front();
}

std::shared_ptr<kit::ui::ViewController> PDFViewController::pageViewControllerViewControllerBeforeViewController(
    kit::ui::PageViewController&, const std::shared_ptr<kit::ui::ViewController>& shown)
{
    // No neighbour is offered while a turn is under way.
    if (m_pageIsAnimating)
        return nullptr;
    const int index = indexOfViewController(shown);
    // The first page has no page before it. Making a neighbour hides the strip and the badge.
    if (index - 1 < 1)
        return nullptr;
    isShowPageIndexTitle(false);
    return viewControllerAtIndex(index - 1);
}

std::shared_ptr<kit::ui::ViewController> PDFViewController::pageViewControllerViewControllerAfterViewController(
    kit::ui::PageViewController&, const std::shared_ptr<kit::ui::ViewController>& shown)
{
    if (m_pageIsAnimating)
        return nullptr;
    const int index = indexOfViewController(shown);
    // An unknown controller gives no neighbour; past the last page, viewControllerAtIndex answers
    // nullptr.
    if (index < 1)
        return nullptr;
    isShowPageIndexTitle(false);
    return viewControllerAtIndex(index + 1);
}

bool PDFViewController::pageViewControllerWillTransitionToViewControllers(
    kit::ui::PageViewController&, const std::vector<std::shared_ptr<kit::ui::ViewController>>&)
{
    // Set when a turn begins and cleared below, which blocks neighbours in between.
    m_pageIsAnimating = true;
    return true;
}

bool PDFViewController::pageViewControllerDidFinishAnimating(
    kit::ui::PageViewController&, bool finished, const std::vector<std::shared_ptr<kit::ui::ViewController>>&, bool completed)
{
    // Cleared once the animation has finished or the turn has completed.
    if (finished || completed)
        m_pageIsAnimating = false;
    // The badge follows the page on screen, not the neighbour made ahead of a turn.
    if (completed) {
        if (auto page = shownPage())
            m_currentPageIndex = page->indexPage;
        drawShownPage();
    }
    return true;
}

void PDFViewController::viewDidLayoutSubviews()
{
    if (!m_thumbTableView)
        return;
    // Lays out again only when the reader's width differs from the strip frame's height, which
    // stripFrame sets to the reader's width, as after a rotation or resize. Ordinary layout passes
    // return here without resetting the zoom.
    const kit::Size size = view()->bounds().size;
    if (size.width == m_thumbTableView->frame().height())
        return;
    // The zoom is reset before the frames are refitted at scale 1.
    m_contentScrollView->setZoomScale(1);
    auto weak = weakAs<PDFViewController>();
    // The new frames are animated over 0.3 seconds through a weak reference, so a closed reader is
    // not kept alive.
    kit::ui::Animation::animate(0.3, [weak, size] {
        auto self = weak.lock();
        if (!self)
            return;
        self->m_contentScrollView->setFrame(kit::Rect(0, 0, size.width, size.height));
        self->m_thumbTableView->setFrame(stripFrame(size, kStripBottomGap));
        self->m_pageNumberView->setFrame(kit::Rect(
            (size.width - kBadgeWidth) / 2, stripTop(*self->m_thumbTableView) - kBadgeGap, kBadgeWidth, kBadgeHeight));
        self->m_pageViewController->view()->setFrame(self->pageFrame());
    });
    drawShownPage();
}

const kit::SelectorTable& PDFViewController::selectors() const
{
    // Lets the pane hand over its delegate by selector; the delegate is held weakly and checked on
    // each tap.
    static const kit::SelectorTable table(&ViewController::selectors(),
        { { "setPdfViewControllerDelegate:", [](kit::Object& self, const kit::Value& delegate) {
               static_cast<PDFViewController&>(self).pdfViewControllerDelegate = delegate.object();
               return kit::Value();
           } } });
    return table;
}

void HVRegisterPdfReader()
{
    HVPreviewViewers::registerViewer(kHVViewerPDFReader, [](const kit::Dict& arguments) -> std::shared_ptr<kit::Object> {
        // A missing filePath gives empty text and a missing frame gives a zero rect, so a bad call
        // ends in nullptr from initWithFilePath.
        return PDFViewController::initWithFilePath(arguments.get("filePath").textOr(), arguments.get("frame").rect().value_or(kit::Rect()));
    });
}
