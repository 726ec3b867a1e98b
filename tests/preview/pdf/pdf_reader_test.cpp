/*
 * Tests for the PDF reader. A fixture writes generated PDFs with a chosen number of pages, opens
 * each in a PDFViewController placed in a key window, and then drives page turns, taps, pinches
 * and relayouts. The tests check page indexes, badge text, thumbnail selection, tile drawing and
 * zoom limits. Helpers read back tile and thumbnail pixels so that pages can be compared by what
 * was drawn, not only by index. Some tests open HVPdfDocument directly: they check that malformed
 * files are rejected, and that rendering several regions in one call gives the same pixels as
 * rendering each region alone. TearDown detaches the view, drops the reader and window, and then
 * runs the event loop until pending animations and the strip's delayed work are done.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/testing/screen_driver.h"
#include "kit/testing/testing.h"
#include "kit/ui/animation.h"
#include "kit/ui/label.h"
#include "kit/ui/window.h"
#include "preview/pane/viewers.h"
#include "preview/pdf/pdf_reader.h"
#include "preview/pdf/test_files.h"

namespace {

using kit::testing::pumpUntil;

// The detail area of the main window, below the pane's title bar.
const kit::Rect kReaderFrame(0, 64, 630, 704);

// Returns true as soon as any pixel has a red, green or blue value under 200, that is, anything
// darker than near-white; the alpha byte is ignored. A pixel of 255,255,190,255 counts as ink
// because its blue is under 200. Pixels that cannot be read count as blank.
bool hasInk(const kit::ui::Image& image)
{
    auto pixels = image.pixels();
    if (!pixels.ok())
        return false;
    const auto& rgba = pixels.value().rgba;
    // The i + 3 bound stops at the last whole four-byte pixel, so a trailing partial pixel is
    // never read.
    for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
        if (rgba[i] < 200 || rgba[i + 1] < 200 || rgba[i + 2] < 200)
            return true;
    }
    return false;
}

// Stands in for the preview pane, which is told whether the strip has just been hidden.
class RecordingPdfDelegate : public kit::Object {
public:
    // The table chains onto Object's table, so that selectors it does not name still resolve
    // there. Its one entry records the hidden flag and falls back to false when the value holds no
    // bool.
    const kit::SelectorTable& selectors() const override
    {
        // The table is static: it is built on the first call and shared by every instance. The
        // lambda casts self, so it fits only RecordingPdfDelegate objects.
        static const kit::SelectorTable table(&Object::selectors(),
            { { "PDFPageCilckToHiddenTopView:", [](kit::Object& self, const kit::Value& hidden) {
                   static_cast<RecordingPdfDelegate&>(self).told.push_back(hidden.boolOr(false));
                   return kit::Value();
               } } });
        return table;
    }
    // Flags in the order the reader sent them; a show followed by a hide reads as false then true.
    std::vector<bool> told;
};

class PdfReader : public kit::testing::KitTest {
protected:
    // The view is detached before the references are dropped. The first pump waits up to 2 seconds
    // for animations to reach zero. The second pump has a condition that never holds, so it simply
    // runs the loop for its whole 0.4 seconds.
    void TearDown() override
    {
        if (reader)
            reader->view()->removeFromSuperview();
        reader = nullptr;
        window = nullptr;
        pumpUntil([] { return kit::ui::Animation::pending() == 0; }, 2);
        pumpUntil([] { return false; }, 0.4); // the strip's delayed selection
        KitTest::TearDown();
    }

    std::string writePdf(const std::string& name, const std::string& bytes)
    {
        // Files go under the test's home path, and a repeated name overwrites the earlier file.
        std::string path = homePath() + "/" + name;
        pdf_test::writeFile(path, bytes);
        return path;
    }
    // Opens the file in a reader shown in a key window.
    std::shared_ptr<PDFViewController> open(int pages)
    {
        // A second call within one test replaces both the reader and the window, which lets a test
        // reopen a document with a different page count.
        reader = PDFViewController::initWithFilePath(writePdf("doc.pdf", pdf_test::makePdf(pages)), kReaderFrame);
        if (!reader)
            return nullptr;
        window = kit::ui::Window::create();
        window->addSubview(reader->view());
        window->makeKeyAndVisible();
        return reader;
    }
    std::string badge() const
    {
        // The badge text is read from a label found by tag inside the page number view. A missing
        // label or unset text reads as an empty string.
        auto label = std::dynamic_pointer_cast<kit::ui::Label>(reader->pageNumberView()->viewWithTag(PDFViewController::kBadgeLabelTag));
        return label && label->text() ? *label->text() : "";
    }
    std::shared_ptr<ThumbView> thumb(int page) const
    {
        // Only visible thumbnails are searched, so a page scrolled off the strip gives nullptr
        // even though the document has it.
        for (auto& view : reader->thumbTableView()->visibleThumbs()) {
            if (view->pageIndex == page)
                return view;
        }
        return nullptr;
    }
    // The pixels of the tiles drawn for the shown page, in tile order.
    std::vector<std::uint8_t> shownPixels() const
    {
        std::vector<std::uint8_t> all;
        // Joining all tiles means two pages compare equal only if their tile layouts and every
        // byte match. Tiles whose pixels cannot be read are skipped.
        for (auto& tile : reader->shownPage()->pageView()->tiledLayer().tiles()) {
            auto pixels = tile.image->pixels();
            if (pixels.ok())
                all.insert(all.end(), pixels.value().rgba.begin(), pixels.value().rgba.end());
        }
        return all;
    }
    bool turnForward()
    {
        // Because && short-circuits, completeTransition runs only after a swipe has started. A
        // swipe refused at the last page returns false without completing anything.
        return reader->pageViewController()->swipeForward() && reader->pageViewController()->completeTransition();
    }

    std::shared_ptr<PDFViewController> reader;
    std::shared_ptr<kit::ui::Window> window;
};

TEST_F(PdfReader, OpensADocumentAndDrawsEachPageOnItsOwn)
{
    ASSERT_TRUE(open(3));
    EXPECT_EQ(reader->pdfPageCount(), 3);
    // Page indexes start at 1, so a new reader shows page 1.
    EXPECT_EQ(reader->currentPageIndex(), 1);

    auto& first = reader->shownPage()->pageView()->tiledLayer();
    ASSERT_FALSE(first.tiles().empty());
    bool inked = false;
    for (auto& tile : first.tiles()) {
        ASSERT_TRUE(tile.image);
        inked = inked || hasInk(*tile.image);
    }
    EXPECT_TRUE(inked) << "the first page came out blank";
    auto firstPixels = shownPixels();

    ASSERT_TRUE(turnForward());
    EXPECT_EQ(reader->currentPageIndex(), 2);
    EXPECT_EQ(reader->shownPage()->indexPage, 2);
    auto secondPixels = shownPixels();
    // The sizes must match first, so that a difference found below comes from content and not from
    // a different tile layout.
    ASSERT_EQ(firstPixels.size(), secondPixels.size());
    EXPECT_NE(firstPixels, secondPixels) << "page 2 looks like page 1";
}

TEST_F(PdfReader, PagesKeepTheirAspectInsideTheTurner)
{
    ASSERT_TRUE(open(1));
    // The turner is 11/16 as wide as high and centred in the zoom container.
    kit::Rect turner = reader->pageViewController()->view()->frame();
    EXPECT_DOUBLE_EQ(turner.height(), kReaderFrame.height());
    // With a height of 704, the turner is 704 × 11 / 16 = 484 wide and sits at x = (630 − 484) / 2
    // = 73.
    EXPECT_DOUBLE_EQ(turner.width(), kReaderFrame.height() * 11 / 16);
    EXPECT_DOUBLE_EQ(turner.x(), (kReaderFrame.width() - turner.width()) / 2);
    // A letter page fitted into it keeps 612 : 792.
    auto page = reader->shownPage()->pageView()->page;
    // The turner's 484:704 is narrower than 612:792, so width limits the fit. The page is drawn
    // 484 wide and about 626.4 high, which leaves bands of about 38.8 above and below, and x is 0.
    kit::Rect drawn = page->drawingRect(turner.size);
    EXPECT_NEAR(drawn.width() / drawn.height(), 612.0 / 792.0, 1e-9);
    EXPECT_NEAR(drawn.x() * 2 + drawn.width(), turner.width(), 1e-9);
}

TEST_F(PdfReader, ThePaneMakesItByNameAndGetsNothingForAFileThatDoesNotOpen)
{
    // The viewer has to be registered before make can find it by name. Unregistering at the end
    // leaves the registry as it was for other tests.
    HVRegisterPdfReader();
    auto made = HVPreviewViewers::make(kHVViewerPDFReader,
        kit::Dict { { "filePath", writePdf("made.pdf", pdf_test::makePdf(2)) }, { "frame", kit::Value(kReaderFrame) } });
    auto madeReader = std::dynamic_pointer_cast<PDFViewController>(made);
    ASSERT_TRUE(madeReader);
    EXPECT_EQ(madeReader->pdfPageCount(), 2);
    EXPECT_EQ(madeReader->view()->frame(), kReaderFrame);
    EXPECT_FALSE(HVPreviewViewers::make(kHVViewerPDFReader,
        kit::Dict { { "filePath", writePdf("text.pdf", "not a PDF") }, { "frame", kit::Value(kReaderFrame) } }));
    HVPreviewViewers::unregisterViewer(kHVViewerPDFReader);
}

TEST_F(PdfReader, FilesWithoutPagesDoNotOpen)
{
    const std::string whole = pdf_test::makePdf(3);
    struct Case {
        const char* what;
        std::optional<std::string> bytes; // nullopt: no file at all
    };
    const std::vector<Case> cases = {
        { "missing file", std::nullopt },
        { "empty file", std::string() },
        { "plain text", std::string("just some words, no PDF here\n") },
        { "no pages", pdf_test::makePdf(0) },
        { "cut before its pages", whole.substr(0, whole.find("3 0 obj")) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = homePath() + "/case.pdf";
        // The file is removed first, so bytes from the previous case cannot linger, and the
        // missing-file case really has no file.
        std::remove(path.c_str());
        if (c.bytes)
            pdf_test::writeFile(path, *c.bytes);
        // Both the controller and the bare document must reject each case.
        EXPECT_EQ(PDFViewController::initWithFilePath(path, kReaderFrame), nullptr);
        EXPECT_EQ(HVPdfDocument::open(path), nullptr);
    }
}

TEST_F(PdfReader, ATruncatedFileFailsCleanlyWhereverItIsCut)
{
    // Cut anywhere, a file either does not open or opens with pages that can be drawn.
    const std::string whole = pdf_test::makePdf(3);
    // The step is a twelfth of the file, so cuts run from 0, an empty file, to just under the full
    // length.
    for (std::size_t cut = 0; cut < whole.size(); cut += whole.size() / 12) {
        SCOPED_TRACE(cut);
        std::string path = writePdf("cut.pdf", whole.substr(0, cut));
        auto document = HVPdfDocument::open(path);
        if (!document)
            continue;
        ASSERT_GE(document->pageCount(), 1);
        for (int number = 1; number <= document->pageCount(); ++number) {
            auto page = document->page(number);
            ASSERT_TRUE(page);
            // Renders a 77 by 97 surface in full at scale 2 with a white fill. The test asks only
            // that each page reports a page object and that the render returns.
            page->render({ 77, 97 }, { 0, 0, 77, 97 }, 2, true);
        }
    }
}

TEST_F(PdfReader, TurnsStopAtBothEndsAndAOnePageDocumentDoesNotTurn)
{
    ASSERT_TRUE(open(1));
    EXPECT_FALSE(reader->pageViewController()->swipeForward());
    EXPECT_FALSE(reader->pageViewController()->swipeBack());
    EXPECT_FALSE(reader->pageIsAnimating());
    EXPECT_EQ(reader->currentPageIndex(), 1);

    ASSERT_TRUE(open(2));
    EXPECT_FALSE(reader->pageViewController()->swipeBack());
    ASSERT_TRUE(turnForward());
    EXPECT_FALSE(reader->pageViewController()->swipeForward());
    EXPECT_EQ(reader->currentPageIndex(), 2);
    // Valid indexes run from 1 to the page count, so 0 and 3 fall outside a two-page document.
    EXPECT_EQ(reader->viewControllerAtIndex(0), nullptr);
    EXPECT_EQ(reader->viewControllerAtIndex(3), nullptr);
}

TEST_F(PdfReader, NoSecondTurnWhileOneAnimatesAndTheBadgeFollowsTheShownPage)
{
    ASSERT_TRUE(open(3));
    auto turner = reader->pageViewController();
    ASSERT_TRUE(turner->swipeForward());
    EXPECT_TRUE(reader->pageIsAnimating());
    // The neighbour is made ahead of the turn; the shown page is still the first.
    EXPECT_EQ(reader->currentPageIndex(), 1);
    EXPECT_FALSE(turner->swipeForward());
    EXPECT_FALSE(turner->swipeBack());

    // true finishes the turn. The false used below gives the turn up and leaves the shown page
    // unchanged.
    ASSERT_TRUE(turner->completeTransition(true));
    EXPECT_FALSE(reader->pageIsAnimating());
    EXPECT_EQ(reader->currentPageIndex(), 2);

    // A turn given up half-way leaves the page where it was and allows the next turn.
    ASSERT_TRUE(turner->swipeForward());
    ASSERT_TRUE(turner->completeTransition(false));
    EXPECT_FALSE(reader->pageIsAnimating());
    EXPECT_EQ(reader->currentPageIndex(), 2);
    EXPECT_EQ(reader->shownPage()->indexPage, 2);
    ASSERT_TRUE(turner->swipeBack());
    ASSERT_TRUE(turner->completeTransition());
    EXPECT_EQ(reader->currentPageIndex(), 1);
}

TEST_F(PdfReader, ATapShowsTheStripAndBadgeAndASecondTapHidesThem)
{
    ASSERT_TRUE(open(3));
    auto delegate = std::make_shared<RecordingPdfDelegate>();
    // The delegate is set through the selector mechanism; it records each show or hide of the
    // strip.
    reader->perform("setPdfViewControllerDelegate:", kit::Value(delegate));
    ASSERT_TRUE(turnForward());
    EXPECT_TRUE(reader->thumbTableView()->isHidden());
    EXPECT_TRUE(reader->pageNumberView()->isHidden());

    ASSERT_TRUE(kit::testing::tap(reader->view()));
    EXPECT_FALSE(reader->thumbTableView()->isHidden());
    EXPECT_FALSE(reader->pageNumberView()->isHidden());
    EXPECT_EQ(badge(), "2/3");
    ASSERT_TRUE(thumb(2));
    EXPECT_TRUE(thumb(2)->isSelected());
    EXPECT_FALSE(thumb(1)->isSelected());
    // The current page's row sits in the middle of the strip.
    auto strip = reader->thumbTableView();
    // Section 0, row 1 holds page 2, so rows are numbered from 0. The row need not be centred when
    // the strip is already scrolled to its minimum offset and cannot move further.
    kit::Rect row = strip->rectForRowAtIndexPath({ 0, 1 });
    double middle = strip->contentOffset().y + strip->bounds().height() / 2;
    EXPECT_TRUE((row.minY() <= middle && middle <= row.maxY()) || strip->contentOffset().y == strip->minimumContentOffset().y);

    ASSERT_TRUE(kit::testing::tap(reader->view()));
    EXPECT_TRUE(reader->thumbTableView()->isHidden());
    EXPECT_TRUE(reader->pageNumberView()->isHidden());
    // The first tap showed the strip, which was reported as false. The second tap hid it, reported
    // as true.
    EXPECT_EQ(delegate->told, (std::vector<bool> { false, true }));

    // Every turn hides the strip.
    ASSERT_TRUE(kit::testing::tap(reader->view()));
    ASSERT_TRUE(turnForward());
    EXPECT_TRUE(reader->thumbTableView()->isHidden());
}

TEST_F(PdfReader, TappingAThumbnailShowsItsPageAtOnce)
{
    ASSERT_TRUE(open(3));
    ASSERT_TRUE(kit::testing::tap(reader->view()));
    EXPECT_EQ(badge(), "1/3");
    ASSERT_TRUE(thumb(2));
    kit::ui::Animation::clearRecorded();

    ASSERT_TRUE(kit::testing::tap(thumb(2)));
    EXPECT_EQ(reader->currentPageIndex(), 2);
    EXPECT_EQ(reader->shownPage()->indexPage, 2);
    // With no turn animating, the page was swapped in directly.
    EXPECT_FALSE(reader->pageIsAnimating()) << "a thumbnail shows its page without a turn";
    EXPECT_EQ(badge(), "2/3");
    EXPECT_EQ(reader->thumbTableView()->selectPageIndex, 2);
    EXPECT_TRUE(thumb(2)->isSelected());
    EXPECT_FALSE(thumb(1)->isSelected());
    EXPECT_FALSE(thumb(3)->isSelected());
    // The strip stays up for another choice.
    EXPECT_FALSE(reader->thumbTableView()->isHidden());
}

TEST_F(PdfReader, ThumbnailsShowTheirOwnPages)
{
    ASSERT_TRUE(open(3));
    ASSERT_TRUE(kit::testing::tap(reader->view()));
    std::vector<std::vector<std::uint8_t>> pictures;
    for (int page = 1; page <= 3; ++page) {
        SCOPED_TRACE(page);
        auto view = thumb(page);
        ASSERT_TRUE(view);
        // Each thumbnail must carry its own page number and a matching label; only neighbouring
        // pictures are compared for difference.
        EXPECT_EQ(view->page()->pageNumber(), page);
        EXPECT_EQ(view->pageIndexLabel->text(), std::to_string(page));
        auto image = view->pdfPageView->image();
        ASSERT_TRUE(image);
        EXPECT_TRUE(hasInk(*image));
        pictures.push_back(image->pixels().value().rgba);
    }
    EXPECT_NE(pictures[0], pictures[1]);
    EXPECT_NE(pictures[1], pictures[2]);
}

TEST_F(PdfReader, ZoomStaysWithinOneToFiveAndPansOnlyWhenZoomedIn)
{
    ASSERT_TRUE(open(2));
    auto container = reader->contentScrollView();
    auto turner = reader->pageViewController()->view();
    const kit::Rect start = turner->frame();
    EXPECT_FALSE(container->isScrollEnabled());

    struct Case {
        double pinch;
        double zoom;
        bool pans;
    };
    // The cases run in sequence, and each pinch multiplies the current zoom, clamped to 1 to 5.
    // The zoom goes 1 × 2 = 2, then 2 × 10 = 20 clamped to 5, then 5 × 0.5 = 2.5, then 2.5 × 0.01
    // = 0.025 clamped to 1. Panning is on only above 1.
    const std::vector<Case> cases = { { 2, 2, true }, { 10, 5, true }, { 0.5, 2.5, true }, { 0.01, 1, false } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pinch);
        ASSERT_TRUE(container->pinch(c.pinch));
        EXPECT_DOUBLE_EQ(container->zoomScale(), c.zoom);
        EXPECT_EQ(container->isScrollEnabled(), c.pans);
        EXPECT_DOUBLE_EQ(turner->frame().width(), start.width() * c.zoom);
        // Only a turner narrower than the reader is centred; a wider one is placed by scrolling.
        if (turner->frame().width() < reader->view()->bounds().width()) {
            EXPECT_DOUBLE_EQ(turner->frame().x(), (reader->view()->bounds().width() - turner->frame().width()) / 2);
        }
    }
    EXPECT_EQ(turner->frame(), start) << "back at 1 the page is centred where it began";
}

TEST_F(PdfReader, ZoomedPagesAreDrawnFinerOnlyWhereVisible)
{
    ASSERT_TRUE(open(1));
    auto& layer = reader->shownPage()->pageView()->tiledLayer();
    for (auto& tile : layer.tiles())
        EXPECT_EQ(tile.detail, 1);
    const auto tilesAtOne = layer.tiles().size();

    ASSERT_TRUE(reader->contentScrollView()->pinch(5));
    ASSERT_FALSE(layer.tiles().empty());
    for (auto& tile : layer.tiles()) {
        // At zoom 5 the tiles are drawn at detail 8, yet no tile image exceeds kTileSize pixels on
        // either side.
        EXPECT_EQ(tile.detail, 8);
        ASSERT_TRUE(tile.image);
        EXPECT_LE(tile.image->pixelSize().width, HVTiledLayer::kTileSize);
        EXPECT_LE(tile.image->pixelSize().height, HVTiledLayer::kTileSize);
    }
    // Only what the container shows is drawn: a fifth of the page each way, not all of it.
    double area = 0;
    for (auto& tile : layer.tiles())
        area += tile.rect.width() * tile.rect.height();
    kit::Size page = reader->shownPage()->pageView()->bounds().size;
    // A fifth of the page each way is a twenty-fifth of its area. The quarter bound leaves room
    // for whole tiles that reach past the visible part.
    EXPECT_LT(area, page.width * page.height / 4);

    ASSERT_TRUE(reader->contentScrollView()->pinch(0.2));
    // Pinching back by 0.2 returns to zoom 1 and to the same tile count as before.
    EXPECT_EQ(layer.tiles().size(), tilesAtOne);

    struct Case {
        double zoom;
        double detail;
    };
    // The cases give the smallest power of two that is not below the zoom, capped at 8. For
    // example, 3 gives 4 and 12 gives 8.
    for (const auto& c : std::vector<Case> { { 1, 1 }, { 1.5, 2 }, { 2, 2 }, { 3, 4 }, { 5, 8 }, { 12, 8 } })
        EXPECT_EQ(HVTiledLayer::detailScale(c.zoom), c.detail) << c.zoom;
}

TEST_F(PdfReader, ARedrawDrawsThePageOnceForAllItsTiles)
{
    ASSERT_TRUE(open(1));
    auto pageView = reader->shownPage()->pageView();
    auto& layer = pageView->tiledLayer();
    ASSERT_GE(layer.tiles().size(), 2u) << "the shown page should take more than one tile";
    // drawings counts page renders: opening drew every initial tile from one render.
    EXPECT_EQ(pageView->page->drawings(), 1) << "poppler drew the page once per tile";

    // Zoomed in, the whole page takes six tiles: still one drawing for all of them.
    const int drawnBefore = layer.drawnTiles();
    // Drawing the whole bounds at scale 2 fills six tiles and adds exactly one render, which
    // brings the count to 2.
    pageView->drawVisible(pageView->bounds(), 2);
    EXPECT_EQ(layer.drawnTiles() - drawnBefore, 6);
    EXPECT_EQ(pageView->page->drawings(), 2);
    for (auto& tile : layer.tiles())
        EXPECT_TRUE(tile.image);
}

TEST_F(PdfReader, PartsDrawnTogetherMatchEachDrawnAlone)
{
    auto document = HVPdfDocument::open(writePdf("doc.pdf", pdf_test::makePdf(2)));
    ASSERT_TRUE(document);
    auto page = document->page(2);
    ASSERT_TRUE(page);
    // The turner's size: the page fills its width, with bands above and below it.
    const kit::Size bounds { 484, 704 };
    struct Case {
        const char* what;
        kit::Rect region;
    };
    const std::vector<Case> cases {
        { "the band above and the page's top", { 0, 0, 484, 256 } },
        { "inside the page", { 100, 300, 200, 100 } },
        { "across the page's bottom edge", { 0, 600, 484, 104 } },
        { "below the page only", { 0, 680, 484, 24 } },
        { "not on whole pixels", { 10.3, 20.7, 99.5, 50.2 } },
        { "empty", { 10, 10, 0, 10 } },
    };
    std::vector<kit::Rect> regions;
    for (const auto& c : cases)
        regions.push_back(c.region);
    for (bool fillWhite : { true, false }) {
        // One call with all the regions must give, for each region, the same image as a call for
        // that region alone, byte for byte, with both white and clear surroundings.
        auto together = page->render(bounds, regions, 2, fillWhite);
        ASSERT_EQ(together.size(), cases.size());
        for (std::size_t i = 0; i < cases.size(); ++i) {
            SCOPED_TRACE(std::string(cases[i].what) + (fillWhite ? ", white around" : ", clear around"));
            auto alone = page->render(bounds, cases[i].region, 2, fillWhite);
            // Presence is compared before pixels, because an empty region yields no image either
            // way.
            ASSERT_EQ(bool(together[i]), bool(alone));
            if (!alone)
                continue;
            EXPECT_EQ(together[i]->pixelSize(), alone->pixelSize());
            EXPECT_TRUE(together[i]->pixels().value().rgba == alone->pixels().value().rgba);
        }
    }
    EXPECT_FALSE(page->render(bounds, regions, 2, true).back()) << "an empty part has no picture";
}

TEST_F(PdfReader, PagesTurnedAwayAreLetGo)
{
    ASSERT_TRUE(open(3));
    std::weak_ptr<PageViewController> first = reader->shownPage();
    ASSERT_TRUE(turnForward());
    std::weak_ptr<PageViewController> second = reader->shownPage();
    ASSERT_TRUE(turnForward());
    EXPECT_TRUE(first.expired());
    EXPECT_TRUE(second.expired());
    // After two turns neither earlier page survives. Only the shown page's controller is held, not
    // the neighbour made ahead of a turn.
    EXPECT_EQ(reader->pageViewController()->viewControllers().size(), 1u);
}

TEST_F(PdfReader, ANewWidthResetsTheZoomAndLaysTheStripOut)
{
    ASSERT_TRUE(open(3));
    ASSERT_TRUE(reader->contentScrollView()->pinch(3));
    kit::ui::Animation::clearRecorded();
    reader->view()->setFrame(kit::Rect(0, 64, 1024, 704));
    reader->layoutViewIfNeeded();

    // The new width puts the zoom back to 1, undoing the pinch to 3.
    EXPECT_DOUBLE_EQ(reader->contentScrollView()->zoomScale(), 1);
    EXPECT_EQ(reader->contentScrollView()->frame(), kit::Rect(0, 0, 1024, 704));
    // The strip, turned: 120 high, its lower edge 20 above the bottom, as long as the reader is wide.
    EXPECT_EQ(reader->thumbTableView()->frame(), kit::Rect(0, 704 - 20, 120, 1024));
    // The badge is centred, at x = (1024 − 100) / 2 = 462 and y = 704 − 20 − 120 − 50 = 514, which
    // places it above the strip.
    EXPECT_EQ(reader->pageNumberView()->frame(), kit::Rect((1024 - 100) / 2.0, 704 - 20 - 120 - 50, 100, 30));
    kit::Rect turner = reader->pageViewController()->view()->frame();
    // The turner keeps its 484 width and centres at x = (1024 − 484) / 2 = 270.
    EXPECT_DOUBLE_EQ(turner.x(), (1024 - 704 * 11 / 16.0) / 2);
    auto animations = kit::ui::Animation::recorded();
    ASSERT_FALSE(animations.empty());
    // The relayout was animated, and its last recorded animation lasts 0.3 seconds.
    EXPECT_DOUBLE_EQ(animations.back().duration, 0.3);
}

}

namespace {

TEST_F(PdfReader, ASinglePageZoomsUpToTenAndFollowsFullScreen)
{
    auto document = HVPdfDocument::open(writePdf("one.pdf", pdf_test::makePdf(1)));
    ASSERT_TRUE(document);
    auto page = PDFContentPage::initWithPage(document->page(1), kit::Rect(30, 40, 600, 700));
    // The page takes its size from the frame passed in but sits at the origin, not at 30, 40.
    EXPECT_EQ(page->frame(), kit::Rect(0, 0, 600, 700));
    EXPECT_EQ(page->viewWithTag(PDFContentPage::kPageViewTag), page->pageView);
    EXPECT_FALSE(page->isScrollEnabled());

    // A single page clamps at 10, so a pinch of 20 stops there and panning is switched on.
    ASSERT_TRUE(page->pinch(20));
    EXPECT_DOUBLE_EQ(page->zoomScale(), 10);
    EXPECT_TRUE(page->isScrollEnabled());
    EXPECT_EQ(page->contentInset(), kit::EdgeInsets()) << "a page larger than the view needs no inset";

    struct Case {
        const char* flag;
        double width;
    };
    // A flag of "1" widens the page view to 1024. A flag of "0" gives 1024 − 394 = 630, the width
    // of kReaderFrame.
    for (const auto& c : std::vector<Case> { { "1", 1024 }, { "0", 1024 - 394 } }) {
        SCOPED_TRACE(c.flag);
        // Each case zooms to 3 first, so that the check below shows the notification putting the
        // zoom back to 1 and redrawing the tiles.
        ASSERT_TRUE(page->pinch(3));
        kit::NotificationCenter::defaultCenter().post("kFullScreenNotification", {}, { { "isfullscreen", c.flag } });
        EXPECT_DOUBLE_EQ(page->zoomScale(), 1);
        EXPECT_EQ(page->pageView->frame(), kit::Rect(0, 0, c.width, 700));
        EXPECT_FALSE(page->pageView->tiledLayer().tiles().empty());
    }
}

}
