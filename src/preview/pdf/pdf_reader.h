#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "kit/foundation/notification_center.h"
#include "kit/ui/gesture_recognizer.h"
#include "kit/ui/label.h"
#include "kit/ui/page_view_controller.h"
#include "kit/ui/scroll_view.h"
#include "kit/ui/table_view.h"
#include "kit/ui/view_controller.h"
#include "preview/pdf/document.h"

// Where a page's tiles come from: pages are drawn on demand in square tiles of 1024 pixels, at
// the level of detail the zoom needs (1, 2, 4 or 8 times the screen's pixels), so that a page
// zoomed five times stays sharp without drawing all of it at that size. Only the tiles that
// cover what is on screen are kept.
class HVTiledLayer {
public:
    static constexpr int kTileSize = 1024;
    static constexpr int kLevelsOfDetail = 4;
    static constexpr int kLevelsOfDetailBias = 3;
    static constexpr double kFadeDuration = 0;

    struct Tile {
        double detail { 1 };
        int column { 0 };
        int row { 0 };
        kit::Rect rect; // in the view's points
        std::shared_ptr<kit::ui::Image> image;
    };

    // The smallest level at or above `zoom`, within the levels the layer offers.
    static double detailScale(double zoom);
    // Draws the missing tiles over `visible` (the view's points) at `zoom`, forgets the others.
    void update(const HVPdfPage& page, kit::Size bounds, kit::Rect visible, double zoom);
    const std::vector<Tile>& tiles() const { return m_tiles; }
    // How many tiles were drawn so far (kept tiles are not drawn again).
    int drawnTiles() const { return m_drawn; }

private:
    std::vector<Tile> m_tiles;
    int m_drawn { 0 };
};

// Draws one page, white, fitted into its bounds.
class PDFPageView : public kit::ui::View {
public:
    static std::shared_ptr<PDFPageView> initWithPage(std::shared_ptr<HVPdfPage> page, kit::Rect frame);
    std::string className() const override { return "PDFPageView"; }

    std::shared_ptr<HVPdfPage> page;
    HVTiledLayer& tiledLayer() { return m_layer; }
    const HVTiledLayer& tiledLayer() const { return m_layer; }

    // The tiles of the whole page at scale 1.
    void draw(kit::Rect rect) override;
    // The tiles of `visible` (own points) at `zoom`.
    void drawVisible(kit::Rect visible, double zoom);

private:
    HVTiledLayer m_layer;
};

// The small picture of a page inside a thumbnail; redrawn only when its page changes.
class ThumbPDFPageView : public kit::ui::View {
public:
    static std::shared_ptr<ThumbPDFPageView> initWithPage(std::shared_ptr<HVPdfPage> page, kit::Rect frame);
    std::string className() const override { return "ThumbPDFPageView"; }

    std::shared_ptr<HVPdfPage> page() const { return m_page; }
    void setPage(std::shared_ptr<HVPdfPage> page);
    const std::shared_ptr<kit::ui::Image>& image() const { return m_image; }
    void draw(kit::Rect rect) override;

private:
    std::shared_ptr<HVPdfPage> m_page;
    std::shared_ptr<kit::ui::Image> m_image;
};

// One page of the page turner.
class PageViewController : public kit::ui::ViewController {
public:
    static std::shared_ptr<PageViewController> initWithPage(std::shared_ptr<HVPdfPage> page, kit::Rect frame);
    std::string className() const override { return "PageViewController"; }
    void loadView() override;

    int indexPage { 0 };
    std::shared_ptr<PDFPageView> pageView() const { return m_pageView; }

private:
    std::shared_ptr<PDFPageView> m_pageView;
    kit::Rect m_frame;
};

// A zoomable page on its own (zoom 1 to 10), for a screen that shows a single page. It follows
// the pane's full-screen changes.
class PDFContentPage : public kit::ui::ScrollView, public kit::ui::ScrollViewDelegate {
public:
    static constexpr long long kPageViewTag = 123456;

    static std::shared_ptr<PDFContentPage> initWithPage(std::shared_ptr<HVPdfPage> page, kit::Rect frame);
    ~PDFContentPage() override;
    std::string className() const override { return "PDFContentPage"; }

    std::shared_ptr<PDFPageView> pageView;

    void fullScreen(const kit::Notification& notification);
    void centerScrollViewContent();
    bool scrollViewDidZoom(kit::ui::ScrollView& scrollView) override;
    std::shared_ptr<kit::ui::View> viewForZoomingInScrollView(kit::ui::ScrollView&) override { return pageView; }
};

class ThumbViewDelegate {
public:
    virtual ~ThumbViewDelegate() = default;
    virtual bool selectThumbViewDelegate(int pageIndex) = 0;
};

// One thumbnail of the strip: the page's picture with a border, its number below.
class ThumbView : public kit::ui::View {
public:
    static std::shared_ptr<ThumbView> initWithIndex(int index, kit::Rect frame);
    static std::shared_ptr<ThumbView> initWithIndex(int index, std::shared_ptr<HVPdfPage> page, kit::Rect frame);
    std::string className() const override { return "ThumbView"; }

    std::shared_ptr<ThumbPDFPageView> pdfPageView;
    std::shared_ptr<kit::ui::Label> pageIndexLabel;
    int pageIndex { 0 };
    std::weak_ptr<ThumbViewDelegate> thumbViewDelegate;

    bool isSelected() const { return m_selected; }
    void setIsSelected(bool selected);
    std::shared_ptr<HVPdfPage> page() const { return pdfPageView ? pdfPageView->page() : nullptr; }
    void setPage(const std::shared_ptr<HVPdfPage>& page);
    void handleSingleTap();

private:
    void build(int index);
    bool m_selected { false };
};

class ThumbTableViewDelegate {
public:
    virtual ~ThumbTableViewDelegate() = default;
    virtual bool selectPageView(int pageIndex) = 0;
};

// The strip of thumbnails, one row per page. Rows run along the table's own height; the table
// is turned by −90° about its top-left corner (its frame's origin), so that on screen it is a
// horizontal strip whose rows run from left to right.
class ThumbTableView : public kit::ui::TableView,
                       public kit::ui::TableViewDataSource,
                       public kit::ui::TableViewDelegate,
                       public ThumbViewDelegate {
public:
    static constexpr const char* kCellIdentifier = "ThumbTableViewCellKey";
    static constexpr long long kThumbTag = 20150730;
    static constexpr double kRowLength = 87;

    static std::shared_ptr<ThumbTableView> initWithPDF(std::shared_ptr<HVPdfDocument> pdf, int pafPageCount, kit::Rect frame);
    static std::shared_ptr<ThumbTableView> initWithFilePath(const std::string& path, kit::Rect frame);
    std::string className() const override { return "ThumbTableView"; }

    std::shared_ptr<HVPdfDocument> pdf;
    int pdfPageCount { 0 };
    int selectPageIndex { 0 };
    std::weak_ptr<ThumbTableViewDelegate> thumbTableViewDelegate;

    void scrollToRowAtIndex(int pageIndex);
    void selectThumbView(int pageIndex);
    bool selectThumbViewDelegate(int pageIndex) override;
    void setCellContent(kit::ui::TableViewCell& cell, long long row);
    void test(int pageIndex);
    // The thumbnails of the rows on screen.
    std::vector<std::shared_ptr<ThumbView>> visibleThumbs();

    long long tableViewNumberOfRowsInSection(kit::ui::TableView&, long long) override;
    std::shared_ptr<kit::ui::TableViewCell> tableViewCellForRowAtIndexPath(kit::ui::TableView&, kit::IndexPath path) override;
    std::optional<double> tableViewHeightForRowAtIndexPath(kit::ui::TableView&, kit::IndexPath) override { return kRowLength; }

private:
    void viewInit();
};

// The reader of one local PDF file: a page turner inside a zoom container, a strip of
// thumbnails and a page-number badge that a single tap shows or hides.
class PDFViewController : public kit::ui::ViewController,
                          public kit::ui::ScrollViewDelegate,
                          public kit::ui::PageViewControllerDataSource,
                          public kit::ui::PageViewControllerDelegate,
                          public ThumbTableViewDelegate {
public:
    static constexpr long long kBadgeLabelTag = 20150320;

    // nullptr when the file gives no document with at least one page.
    static std::shared_ptr<PDFViewController> initWithFilePath(const std::string& filePath, kit::Rect frame);
    std::string className() const override { return "PDFViewController"; }

    std::shared_ptr<HVPdfDocument> createPDFFromExistFile(const std::string& path);
    kit::Rect pageFrame() const;
    std::shared_ptr<PageViewController> viewControllerAtIndex(int index);
    int indexOfViewController(const std::shared_ptr<kit::ui::ViewController>& controller) const;
    void showPageViewController(int index, bool animated);
    void isShowPageIndexTitle(bool show);
    void setPageNumberTitle();
    void handleSingleTap();
    bool selectPageView(int pageIndex) override;
    void centerScrollViewContent();

    // The page shown now (1-based).
    int currentPageIndex() const { return m_currentPageIndex; }
    int pdfPageCount() const { return m_pdfPageCount; }
    bool pageIsAnimating() const { return m_pageIsAnimating; }
    const std::shared_ptr<HVPdfDocument>& pdf() const { return m_pdf; }
    const std::string& filePath() const { return m_filePath; }
    const std::shared_ptr<kit::ui::ScrollView>& contentScrollView() const { return m_contentScrollView; }
    const std::shared_ptr<kit::ui::PageViewController>& pageViewController() const { return m_pageViewController; }
    const std::shared_ptr<ThumbTableView>& thumbTableView() const { return m_thumbTableView; }
    const std::shared_ptr<kit::ui::View>& pageNumberView() const { return m_pageNumberView; }
    // The page controller shown by the turner.
    std::shared_ptr<PageViewController> shownPage() const;
    // Told "PDFPageCilckToHiddenTopView:" with whether the strip has just been hidden, when it
    // answers that selector (the preview pane).
    std::weak_ptr<kit::Object> pdfViewControllerDelegate;
    const kit::SelectorTable& selectors() const override;

    void loadView() override;
    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;

    // The zoom container.
    bool scrollViewDidZoom(kit::ui::ScrollView& scrollView) override;
    bool scrollViewDidScroll(kit::ui::ScrollView& scrollView) override;
    std::shared_ptr<kit::ui::View> viewForZoomingInScrollView(kit::ui::ScrollView& scrollView) override;
    // The page turner.
    std::shared_ptr<kit::ui::ViewController> pageViewControllerViewControllerBeforeViewController(
        kit::ui::PageViewController&, const std::shared_ptr<kit::ui::ViewController>& shown) override;
    std::shared_ptr<kit::ui::ViewController> pageViewControllerViewControllerAfterViewController(
        kit::ui::PageViewController&, const std::shared_ptr<kit::ui::ViewController>& shown) override;
    bool pageViewControllerWillTransitionToViewControllers(
        kit::ui::PageViewController&, const std::vector<std::shared_ptr<kit::ui::ViewController>>&) override;
    bool pageViewControllerDidFinishAnimating(kit::ui::PageViewController&, bool finished,
        const std::vector<std::shared_ptr<kit::ui::ViewController>>& previous, bool completed) override;

private:
    void viewInit();
    void drawShownPage();

    kit::Rect m_frame;
    std::shared_ptr<HVPdfDocument> m_pdf;
    int m_pdfPageCount { 0 };
    int m_currentPageIndex { 1 };
    std::shared_ptr<kit::ui::View> m_pageNumberView;
    std::shared_ptr<ThumbTableView> m_thumbTableView;
    std::string m_filePath;
    bool m_pageIsAnimating { false };
    std::shared_ptr<kit::ui::ScrollView> m_contentScrollView;
    std::shared_ptr<kit::ui::PageViewController> m_pageViewController;
};

// Registers the reader with the preview pane's viewers: made with "filePath" and "frame";
// nullptr when the file cannot be opened.
void HVRegisterPdfReader();
