/*
 * Tests the detail-pane handlers. Action 2061 either sends a record to a previewer chosen by its
 * file kind or pushes a folder page onto the request's navigation controller. Other actions
 * forward their parameters to the pane unchanged or open a dialog in the shared pop-over. SetUp
 * registers the handlers and installs a RecordingScreen as the detail view controller, so every
 * pane call is logged. The assertions run straight after the call returns, with no loop pumping,
 * except when the dialog's pop-over is being dismissed.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/widgets/hv_popover_controller.h"
#include "kit/testing/testing.h"
#include "kit/ui/navigation_controller.h"
#include "kit/ui/popover.h"
#include "kit/ui/view.h"
#include "test_support.h"

namespace {

using handlers_test::RecordingScreen;
using handlers_test::record;

class PreviewHandlers : public kit::testing::KitTest {
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        HVRegisterFileListHandlers();
        pane = RecordingScreen::make("HVDetailViewController");
        HVUIApplication::shardStance()->detailViewController = pane;
    }
    void TearDown() override
    {
        handlers_test::resetController();
        KitTest::TearDown();
    }

    static void send(int action, const kit::Dict& params) { HVUIApplication::shardStance()->onAction(action, params); }

    std::shared_ptr<RecordingScreen> pane;
};

// The previewer is chosen from the extension, ignoring case, as .JPG shows. A name without an
// extension falls through to showOtherTypeFile:. The text and note previewers receive the whole
// request dictionary, and the others receive only the record.
TEST_F(PreviewHandlers, EachKindOfFileReachesItsPreviewerInTheTestsOrder)
{
    enum class Argument { Record, WholeRequest };
    struct Case {
        const char* name;
        const char* selector;
        Argument argument;
    };
    const Case cases[] = {
        { "/a/photo.JPG", "showImages:withFirstIndex:", Argument::Record },
        { "/a/report.pdf", "showDocument:", Argument::Record },
        { "/a/sheet.xlsx", "showDocument:", Argument::Record },
        { "/a/notes.txt", "showText:", Argument::WholeRequest },
        { "/a/clip.mov", "showMovie:", Argument::Record },
        { "/a/song.mp3", "showMovie:", Argument::Record },
        { "/a/talk.3gp", "showMovie:", Argument::Record },
        { "/a/film.mkv", "showMovie:", Argument::Record },
        { "/a/idea.riradozuz", "showNotePage:", Argument::WholeRequest },
        { "/a/archive.zip", "showOtherTypeFile:", Argument::Record },
        { "/a/Makefile", "showOtherTypeFile:", Argument::Record },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared so that selectorsCalled holds exactly the one call this case makes.
        pane->calls.clear();
        auto model = record(c.name);
        kit::Dict request { { "kDetailPreviewModel", kit::Value(model) }, { "currentModel", kit::Value(model) },
            { "isEnable", true }, { "kDetailPreviewImageModels", kit::Array { kit::Value(model) } } };
        send(2061, request);

        ASSERT_EQ(pane->selectorsCalled(), (std::vector<std::string> { c.selector }));
        const kit::Value& argument = pane->lastArgument(c.selector);
        // With a single image row, the images array holds only that record and the first index is
        // 0.
        if (std::string(c.selector) == "showImages:withFirstIndex:")
            EXPECT_EQ(argument, kit::Value(kit::Array { kit::Value(kit::Array { kit::Value(model) }), kit::Value(0) }));
        else if (c.argument == Argument::WholeRequest)
            EXPECT_EQ(argument, kit::Value(request));
        else
            EXPECT_EQ(argument, kit::Value(model));
    }
}

// The images are the rows whose extensions are images, kept in row order. For rows a.png, b.pdf,
// a.JPG, c.txt, d.gif, that gives [a.png, a.JPG, d.gif]. The first index is the requested record's
// position in that list, so a.JPG gives 1.
TEST_F(PreviewHandlers, TheImagePreviewerPagesThroughTheListsImagesFromTheRequestedOne)
{
    auto first = record("/p/a.png");
    auto document = record("/p/b.pdf");
    auto requested = record("/p/a.JPG");
    auto text = record("/p/c.txt");
    auto last = record("/p/d.gif");
    kit::Array rows { kit::Value(first), kit::Value(document), kit::Value(requested), kit::Value(text), kit::Value(last) };
    auto stranger = record("/elsewhere/e.bmp");

    struct Case {
        const char* name;
        std::shared_ptr<HVFileListModel> model;
        kit::Array images;
        int index;
    };
    const Case cases[] = {
        { "among the rows", requested, { kit::Value(first), kit::Value(requested), kit::Value(last) }, 1 },
        { "first of the rows", first, { kit::Value(first), kit::Value(requested), kit::Value(last) }, 0 },
        // Not among the rows: it goes first, so that the image asked for is the one shown.
        { "not among the rows", stranger,
            { kit::Value(stranger), kit::Value(first), kit::Value(requested), kit::Value(last) }, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pane->calls.clear();
        send(2061, { { "kDetailPreviewModel", kit::Value(c.model) }, { "kDetailPreviewImageModels", kit::Value(rows) } });
        EXPECT_EQ(pane->lastArgument("showImages:withFirstIndex:"),
            kit::Value(kit::Array { kit::Value(c.images), kit::Value(c.index) }));
    }
}

// A folder record opens a page instead of a preview. The offline state gives
// HVOffLineViewController initialised with initWithFileModel:. The normal and download states give
// HVCollectFilelistViewController initialised with initWithFilelistModel:. The page is pushed onto
// the nav passed in, and the pane is not called.
TEST_F(PreviewHandlers, AFolderOpensItsPageOnTheRequestsNavigation)
{
    handlers_test::ScreenDoubles doubles({ "HVOffLineViewController", "HVCollectFilelistViewController" });
    auto list = RecordingScreen::make("HVFileListViewController");
    auto navigation = kit::ui::NavigationController::create(list);

    struct Case {
        const char* name;
        int fileState;
        const char* page;
        const char* initialiser;
    };
    const Case cases[] = {
        { "offline folder", HVFileStateOffline, "HVOffLineViewController", "initWithFileModel:" },
        { "folder", HVFileStateNormal, "HVCollectFilelistViewController", "initWithFilelistModel:" },
        { "folder being downloaded", HVFileStateDownload, "HVCollectFilelistViewController", "initWithFilelistModel:" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared per case so that made[0] is the page this case created.
        doubles.made.clear();
        auto folder = record("/Documents", true, c.fileState);
        send(2061, { { "kDetailPreviewModel", kit::Value(folder) }, { "nav", kit::Value(navigation) } });

        ASSERT_EQ(doubles.made.size(), 1u);
        auto page = doubles.made[0];
        EXPECT_EQ(page->className(), c.page);
        EXPECT_EQ(page->selectorsCalled(), (std::vector<std::string> { c.initialiser }));
        EXPECT_EQ(page->lastArgument(c.initialiser), kit::Value(folder));
        EXPECT_EQ(navigation->topViewController(), page);
        EXPECT_TRUE(pane->calls.empty());
    }

    // A request without a record previews nothing.
    send(2061, { { "nav", kit::Value(navigation) } });
    EXPECT_TRUE(pane->calls.empty());
}

// Each action forwards to one pane selector. For 2063, the prompt flag is false when the key is
// absent, and text "0" also reads as false. The pane receives the record and the flag as a
// two-element array.
TEST_F(PreviewHandlers, ThePaneReceivesItsRequests)
{
    auto model = record("/a/report.pdf");
    struct Case {
        const char* name;
        int action;
        kit::Dict params;
        const char* selector;
        kit::Value argument;
    };
    // Values put in these dictionaries must come back as the exact argument of the matching pane
    // call.
    const kit::Dict note { { "parentModel", kit::Value(record("/a", true)) }, { "notename", "Ideas" } };
    const kit::Dict picked { { "model", kit::Value(record("/a/p.png")) } };
    const kit::Dict text { { "filename", "todo.txt" } };
    const Case cases[] = {
        { "default page", 2062, {}, "showDefaultPage:", kit::Value(kit::Dict {}) },
        { "new note", 4000, note, "createNewNote:", kit::Value(note) },
        { "picked picture", 4002, picked, "SelectImageFinished:", kit::Value(picked) },
        { "new text", 5000, text, "createNewText:", kit::Value(text) },
        { "open elsewhere without the key", 2063, { { "model", kit::Value(model) } }, "openFileByOtherApp:needPrompt:",
            kit::Value(kit::Array { kit::Value(model), kit::Value(false) }) },
        { "open elsewhere, asking", 2063, { { "model", kit::Value(model) }, { kHVDictionaryNeedPromptKey, true } },
            "openFileByOtherApp:needPrompt:", kit::Value(kit::Array { kit::Value(model), kit::Value(true) }) },
        { "open elsewhere, flag as text", 2063, { { "model", kit::Value(model) }, { kHVDictionaryNeedPromptKey, "0" } },
            "openFileByOtherApp:needPrompt:", kit::Value(kit::Array { kit::Value(model), kit::Value(false) }) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pane->calls.clear();
        send(c.action, c.params);
        ASSERT_EQ(pane->selectorsCalled(), (std::vector<std::string> { c.selector }));
        EXPECT_EQ(pane->lastArgument(c.selector), c.argument);
    }
}

// Action 6001 builds the file dialog from its nib, passes it the delegate, title, content and
// folder type 3, and shows it in the shared pop-over. The anchor is a zero-size rectangle at the
// centre of the main view, with no arrow. A 700 × 500 main view gives an anchor at (350, 250).
TEST_F(PreviewHandlers, TheNoteNameDialogOpensCentredOverTheMainWindow)
{
    handlers_test::ScreenDoubles doubles({ "HVFileDialogViewController" });
    auto main = RecordingScreen::make("HVMainViewController");
    main->mainView = kit::ui::View::create(kit::Rect(0, 0, 700, 500));
    main->view()->addSubview(main->mainView);
    HVUIApplication::shardStance()->mainViewController = main;
    auto earlier = RecordingScreen::make();
    // An earlier pop-over is shown first so that the test can check that opening the dialog
    // dismisses it.
    HVPopoverController::popoverController()->popViewController(earlier, kit::Rect(1, 1, 1, 1), main->view(), 1, false);
    auto delegate = RecordingScreen::make();

    send(6001, { { "delegate", kit::Value(delegate) }, { "title", "New note" }, { "content", "Untitled" } });

    ASSERT_EQ(doubles.made.size(), 1u);
    auto dialog = doubles.made[0];
    EXPECT_EQ(dialog->nibName(), "HVFileDialogView");
    EXPECT_EQ(dialog->selectorsCalled(),
        (std::vector<std::string> { "setFileDialogViewDelegate:", "setDialogTitle:", "setDialogContent:", "setFolderType:" }));
    EXPECT_EQ(dialog->lastArgument("setFileDialogViewDelegate:"), kit::Value(delegate));
    EXPECT_EQ(dialog->lastArgument("setDialogTitle:"), kit::Value("New note"));
    EXPECT_EQ(dialog->lastArgument("setDialogContent:"), kit::Value("Untitled"));
    EXPECT_EQ(dialog->lastArgument("setFolderType:"), kit::Value(3));

    auto shared = HVPopoverController::popoverController();
    EXPECT_EQ(shared->contentViewController(), dialog);
    EXPECT_TRUE(shared->isPopoverVisible());
    EXPECT_EQ(shared->popoverContentSize(), dialog->view()->frame().size);
    EXPECT_EQ(shared->popover()->presentingView(), main->mainView);
    EXPECT_EQ(shared->popover()->presentingRect(), kit::Rect(350, 250, 0, 0));
    EXPECT_EQ(shared->popover()->permittedArrowDirections(), 0u);
    EXPECT_EQ(kit::ui::Popover::visiblePopovers().size(), 1u) << "the earlier pop-over was dismissed";

    // The dialog is dismissed and the loop pumped until no pop-over is visible, so none is left
    // over for the next test.
    shared->dismissPopoverAnimated(false);
    ASSERT_TRUE(kit::testing::pumpUntil([] { return kit::ui::Popover::visiblePopovers().empty(); }));
}

}
