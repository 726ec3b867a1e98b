/*
 * Drives the destination picker end to end for copy, move, upload and select modes. The setup is a
 * real window with a recording file list as root, the real handlers and transfer engine, and a
 * fake server that the tests seed and inspect. A test dispatches an action number with parameters,
 * waits for the presented navigation controller and taps rows page by page. After each tap,
 * settle() pumps the main run loop until no external or pending work is left, so listings and
 * requests have landed before anything is checked. Results are read back from the fake server's
 * request log and node tree, and from labels shown in the window.
 */
#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "api/hv_net_work.h"
#include "app/handlers/destination.h"
#include "app/handlers/file_list.h"
#include "app/handlers/hv_ui_application_engine.h"
#include "app/handlers/test_support.h"
#include "app/life/app_seams.h"
#include "app/life/push_notifications.h"
#include "browser/main_window/name_dialog.h"
#include "browser/pickers/destination_picker.h"
#include "browser/transfers/transfer_list.h"
#include "browser/transfers/transfer_rows.h"
#include "core/interface/hv_unity_interface.h"
#include "engine/transfer_manager_test_support.h"
#include "kit/foundation/json.h"
#include "kit/foundation/text_values.h"
#include "kit/net/reachability.h"
#include "kit/testing/screen_driver.h"
#include "kit/ui/alert_view.h"
#include "kit/ui/button.h"
#include "kit/ui/label.h"
#include "kit/ui/navigation_controller.h"
#include "kit/ui/text_field.h"
#include "kit/ui/window.h"

namespace {

using handlers_test::RecordingScreen;
using kit::testing::pumpUntil;

// 0x7ff is the low eleven bits; a folder given this mask shows the confirm footer, while folders
// left without it keep the footer hidden.
constexpr std::int64_t kAllRights = 0x7ff;

// The picker over the real handlers, the fake server and the real transfer engine, opened from a
// file list that stands in for the real one (it records what the handlers hand it).
class DestinationPicker : public TransferManagerTest {
protected:
    void SetUp() override
    {
        TransferManagerTest::SetUp();
        // Points the network facade at the fake server with the fixture's session, so every
        // request the handlers send is answered and logged there.
        auto facade = HVNetWork::shardstance();
        facade->setHostUrl(m_server.baseUrl());
        facade->setFileHostUrl(m_server.baseUrl());
        facade->setSessionid(m_param->sessionId());

        window = kit::ui::Window::create();
        window->makeKeyAndVisible();
        // The source closure keeps only a weak pointer, so it does not keep the window alive after
        // TearDown drops it.
        std::weak_ptr<kit::ui::Window> weakWindow = window;
        HVUnity::setApplicationWindowSource([weakWindow] { return weakWindow.lock(); });
        // RecordingScreen stands in for the file list and detail screens and logs each call made
        // to it, which tests read with count() and lastArgument(); the list's current folder is
        // the root "/".
        fileList = RecordingScreen::make("HVFileListViewController");
        fileList->currentFolder = handlers_test::record("/", true);
        window->setRootViewController(fileList);
        detailPane = RecordingScreen::make("HVDetailViewController");
        // The handlers reach these two screens through the shared application object, so they are
        // set before any action is dispatched.
        auto app = HVUIApplication::shardStance();
        app->fileListViewController = fileList;
        app->detailViewController = detailPane;

        // Each register call installs a group of action handlers on the shared application, and
        // onAction() reaches only handlers installed here.
        HVTransferManagerInstallFacadeServices();
        HVRegisterEngineActions();
        HVRegisterTransferList();
        HVRegisterFileListHandlers();
        HVRegisterPushAndDialogs();
        HVRegisterNameDialog();
        HVRegisterDestinationHandlers();
        HVRegisterDestinationPicker();
        // The transfer pane is fetched after registration; the upload test reads its rows and
        // network flag.
        transferPane = HVTransformView::transformViewInstance();
    }
    void TearDown() override
    {
        // Work still in flight finishes first; then alerts and the presented picker close and the
        // root is detached. The loop is settled again so closing work runs while the window still
        // exists. Only then are the seams, window source and forced reachability reset, the base
        // fixture torn down and the handlers removed.
        settle();
        for (auto& alert : kit::ui::AlertView::visibleAlerts())
            alert->dismissWithClickedButtonIndex(0, false);
        if (fileList->presentedViewController())
            fileList->dismissViewController(false);
        window->setRootViewController(nullptr);
        settle();
        HVAppSeams::reset();
        HVUnity::setApplicationWindowSource({});
        kit::net::Reachability::setStatusForTesting(std::nullopt);
        TransferManagerTest::TearDown();
        HVUIApplication::shardStance()->removeAllHandlers();
        window = nullptr;
    }

    static bool settle()
    {
        auto& loop = kit::RunLoop::main();
        // Returns false if pumpUntil gives up before both counts reach zero; tapRow passes that
        // result on so a stalled listing fails the test.
        return pumpUntil([&] { return loop.externalWorkInFlight() == 0 && loop.pendingWorkCount() == 0; });
    }

    std::shared_ptr<kit::ui::NavigationController> picker() const
    {
        // Null when nothing is presented or the presented screen is not a navigation controller.
        return std::dynamic_pointer_cast<kit::ui::NavigationController>(fileList->presentedViewController());
    }
    std::shared_ptr<CopyMoveViewController> topPage() const
    {
        auto navigation = picker();
        // Null when no picker is open or its top screen is not a picker page.
        return navigation ? std::dynamic_pointer_cast<CopyMoveViewController>(navigation->topViewController()) : nullptr;
    }

    // The names the page's rows show, in order.
    static std::vector<std::string> rowNames(const std::shared_ptr<CopyMoveViewController>& page)
    {
        std::vector<std::string> names;
        auto& table = *page->mTableView;
        // Cells are asked from the table row by row in section 0, so the names match what would be
        // displayed; a missing cell or label reads "?", which keeps the count right and makes the
        // mismatch visible.
        for (long long row = 0; row < table.numberOfRowsInSection(0); ++row) {
            auto cell = std::dynamic_pointer_cast<CopyMoveTableViewCell>(table.cellForRowAtIndexPath({ 0, row }));
            names.push_back(cell && cell->mTextLabel ? cell->mTextLabel->text().value_or("") : "?");
        }
        return names;
    }

    // The same, sorted: a folder lists by time, which the tests do not set.
    static std::vector<std::string> sortedRowNames(const std::shared_ptr<CopyMoveViewController>& page)
    {
        auto names = rowNames(page);
        std::sort(names.begin(), names.end());
        return names;
    }

    // Taps the row showing `name` and waits until everything it started has finished.
    bool tapRow(const std::string& name)
    {
        auto page = topPage();
        // No open page gives a plain false; a page without the row also records a failure.
        if (!page)
            return false;
        auto names = rowNames(page);
        auto found = std::find(names.begin(), names.end(), name);
        if (found == names.end()) {
            ADD_FAILURE() << "no row " << name;
            return false;
        }
        // The index is the name's position in rowNames, e.g. "B" in {"A", "B"} selects row 1.
        kit::testing::selectRow(page->mTableView, { 0, found - names.begin() });
        return settle();
    }

    // Opens the picker with `action` and walks down through the rows named.
    void openAndWalk(int action, const kit::Dict& params, const std::vector<std::string>& rows)
    {
        HVUIApplication::shardStance()->onAction(action, params);
        // The first page appears on a later turn, so this polls; settle() then lets its listing
        // finish before any row is read.
        ASSERT_TRUE(pumpUntil([&] { return topPage() != nullptr; }));
        settle();
        for (const auto& row : rows) {
            auto before = topPage();
            ASSERT_TRUE(tapRow(row));
            // The same page still on top means the row did not open a folder; an empty `rows` just
            // leaves the first page open.
            ASSERT_NE(topPage(), before) << row << " opened no page";
        }
    }

    std::size_t shown(const std::string& text) const
    {
        std::size_t n = 0;
        // Counts labels anywhere in the window whose text equals `text`; tests wait for 1 to see a
        // toast appear and for 0 to see it go.
        for (const auto& label : kit::testing::findViews<kit::ui::Label>(window))
            n += label->text() == kit::Text(text);
        return n;
    }

    std::shared_ptr<HVFileListModel> source(const std::string& path)
    {
        // The path must already exist in the fake server's "self" tree; its neid goes into the
        // record. A missing node fails the test and leaves neid empty.
        auto node = m_server.state().node("self", path);
        EXPECT_TRUE(node) << path;
        auto record = handlers_test::record(path, node && node->isDir);
        record->setFrom(std::string(""));
        record->setNeid(node ? std::to_string(node->neid) : std::string());
        return record;
    }

    static kit::Dict sources(std::initializer_list<std::shared_ptr<HVFileListModel>> records)
    {
        // Packs records under the "sourceFileModels" key the actions read; an empty list is
        // allowed, as select mode uses.
        kit::Array list;
        for (const auto& record : records)
            list.append(kit::Value(record));
        return kit::Dict { { "sourceFileModels", kit::Value(list) } };
    }

    std::vector<kit::Value> batchBodies(const std::string& path) const
    {
        std::vector<kit::Value> bodies;
        for (const auto& request : m_server.received()) {
            if (request.path == path) {
                // A request without a "json" parameter parses as {}, and unparsable JSON becomes
                // an empty Value, so the result has one entry per matching request, in arrival
                // order.
                auto body = kit::parseJson(request.param("json").value_or("{}"));
                bodies.push_back(body.ok() ? body.value() : kit::Value());
            }
        }
        return bodies;
    }
    std::size_t listingsOf(const std::string& path) const
    {
        std::size_t n = 0;
        for (const auto& request : m_server.received())
            n += request.path == "/v2/metadata/nimbrel" + path;
        return n;
    }

    std::shared_ptr<kit::ui::Window> window;
    std::shared_ptr<RecordingScreen> fileList;
    std::shared_ptr<RecordingScreen> detailPane;
    std::shared_ptr<HVTransformView> transferPane;
};

TEST_F(DestinationPicker, ACopyWalksDownThreeLevelsAndCopiesIntoTheFolderShown)
{
    m_server.state().addFolder("self", "/A/B/C");
    // Only C gets full rights, so the footer stays hidden on the root and appears on C.
    m_server.state().setAccessMode("self", "/A/B/C", kAllRights);
    openAndWalk(2501, sources({ source("/readme.txt") }), {});

    auto home = topPage();
    // The home page lists the four spaces in this fixed order and hides both the back label and
    // the footer.
    EXPECT_EQ(rowNames(home), (std::vector<std::string> { "Company space", "personal documents", "My sharing", "Sharing Received" }));
    EXPECT_EQ(home->mPathLabel->text(), "Select Copy Location");
    EXPECT_TRUE(home->mBackLabel->isHidden());
    EXPECT_TRUE(home->mFooterView->isHidden());

    ASSERT_TRUE(tapRow("personal documents"));
    auto root = topPage();
    EXPECT_EQ(sortedRowNames(root), (std::vector<std::string> { "A", "Documents", "Photos" })) << "folders only";
    EXPECT_FALSE(root->mBackLabel->isHidden());
    EXPECT_TRUE(root->mFooterView->isHidden()) << "no upload right, no confirm";

    ASSERT_TRUE(tapRow("A"));
    ASSERT_TRUE(tapRow("B"));
    settle();
    // A tap lists the folder it opens once.
    EXPECT_EQ(listingsOf("/A"), 1u);
    EXPECT_EQ(listingsOf("/A/B"), 1u);
    // Back to a page lists it again.
    const std::size_t listedB = listingsOf("/A/B");
    ASSERT_TRUE(tapRow("C"));
    ASSERT_TRUE(kit::testing::tap(topPage()->mBackLabel));
    settle();
    EXPECT_EQ(topPage()->mPathLabel->text(), "B");
    EXPECT_EQ(listingsOf("/A/B"), listedB + 1);
    ASSERT_TRUE(tapRow("C"));

    auto target = topPage();
    EXPECT_EQ(target->mPathLabel->text(), "C");
    ASSERT_FALSE(target->mFooterView->isHidden());
    EXPECT_EQ(target->mCopyMoveButton->title(), "copy");
    ASSERT_TRUE(kit::testing::tap(target->mCopyMoveButton));
    // The picker closes before the success label appears, so the two waits run in that order.
    ASSERT_TRUE(pumpUntil([&] { return !fileList->presentedViewController(); }));
    ASSERT_TRUE(pumpUntil([&] { return shown("Copy Success") == 1; }));

    auto copies = batchBodies("/v2/fileops/batch_copy");
    ASSERT_EQ(copies.size(), 1u);
    // The single copy request names the destination folder somewhere in its JSON; the server then
    // holds both the copy and the original.
    EXPECT_NE(kit::toJson(copies[0]).value().find("/A/B/C"), std::string::npos);
    EXPECT_TRUE(m_server.state().node("self", "/A/B/C/readme.txt"));
    EXPECT_TRUE(m_server.state().node("self", "/readme.txt")) << "a copy leaves the original";
}

TEST_F(DestinationPicker, FoldersOfTheSpecialKindsShowOnlyWhenTheSourceIsOfSuchAKind)
{
    m_server.state().addFolder("self", "/K2/inner");
    m_server.state().addFolder("self", "/K2/K4");
    // K2 and inner are of kind 2 and K4 of kind 4; the source record's dir type decides which of
    // these folders the picker offers.
    m_server.state().setDirType("self", "/K2", 2);
    m_server.state().setDirType("self", "/K2/inner", 2);
    m_server.state().setDirType("self", "/K2/K4", 4);

    struct Case {
        const char* name;
        const char* source;
        std::int64_t kind;
        std::vector<std::string> firstPage;
        const char* open;
        std::vector<std::string> secondPage;
    };
    const Case cases[] = {
        { "an ordinary source", "/readme.txt", 0, { "Company space", "personal documents", "My sharing", "Sharing Received" },
            "personal documents", { "Documents", "Photos" } },
        { "a source of kind 2", "/K2/inner", 2, { "K2" }, "K2", { "K4", "inner" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto record = source(c.source);
        // A kind of 0 leaves the dir type unset, as an ordinary record has it.
        if (c.kind)
            record->setDir_type(kit::Value(c.kind));
        // Action 2502 opens the picker in the mode whose confirm button reads "mobile" in the move
        // test below.
        openAndWalk(2502, sources({ record }), {});
        EXPECT_EQ(rowNames(topPage()), c.firstPage);
        ASSERT_TRUE(tapRow(c.open));
        EXPECT_EQ(sortedRowNames(topPage()), c.secondPage);
        // Cancel closes the picker so the next case opens a fresh one from the home page.
        ASSERT_TRUE(kit::testing::tap(topPage()->mCancelButton));
        ASSERT_TRUE(pumpUntil([&] { return !fileList->presentedViewController(); }));
        settle();
    }
}

TEST_F(DestinationPicker, AMoveOfASharedFolderAsksAndGoesOnOnlyWhenConfirmed)
{
    struct Case {
        const char* button;
        bool moved;
        std::size_t moves;
    };
    // "cancel" expects only the first batch_move request, after which the prompt appears, and no
    // move. "determine" expects a second request that carries ignore_share true and a moved
    // folder.
    for (const Case& c : { Case { "cancel", false, 1 }, Case { "determine", true, 2 } }) {
        SCOPED_TRACE(c.button);
        // The log and call records are cleared so the counts below belong to this pass only.
        m_server.clearReceived();
        fileList->calls.clear();
        m_server.state().addFolder("self", "/Dest");
        m_server.state().setAccessMode("self", "/Dest", kAllRights);
        m_server.state().addFolder("self", "/Shared/x");
        m_server.state().setShared("self", "/Shared", true);

        openAndWalk(2502, sources({ source("/Shared") }), { "personal documents", "Dest" });
        EXPECT_EQ(topPage()->mCopyMoveButton->title(), "mobile");
        ASSERT_TRUE(kit::testing::tap(topPage()->mCopyMoveButton));
        // Both alerts are up at once, the waiting alert first and the prompt second; the button is
        // then pressed by its title.
        ASSERT_TRUE(pumpUntil([] { return kit::ui::AlertView::visibleAlerts().size() == 2; }));
        EXPECT_EQ(kit::ui::AlertView::visibleAlerts()[0]->message(), "Waiting");
        EXPECT_EQ(kit::ui::AlertView::visibleAlerts()[1]->title(), "prompt");
        ASSERT_TRUE(kit::testing::pressAlertButton(std::string_view(c.button)));

        ASSERT_TRUE(pumpUntil([&] { return !fileList->presentedViewController(); }));
        settle();
        EXPECT_TRUE(kit::ui::AlertView::visibleAlerts().empty()) << "the waiting alert closed";
        auto moves = batchBodies("/v2/fileops/batch_move");
        ASSERT_EQ(moves.size(), c.moves);
        EXPECT_EQ(m_server.state().node("self", "/Dest/Shared").has_value(), c.moved);
        EXPECT_EQ(shown("Move succeeded"), c.moved ? 1u : 0u);
        if (c.moved) {
            EXPECT_EQ(kit::describe(moves[1]["ignore_share"]), "true");
            // The folder that held it is listed again for the list in front, which shows it.
            EXPECT_EQ(fileList->count("reloadData:"), 1u);
        } else {
            EXPECT_EQ(fileList->count("reloadData:"), 0u);
        }
        // Waits, with a limit of 3 and no assertion, for the success label to go so it is not
        // counted in the next pass.
        pumpUntil([&] { return shown("Move succeeded") == 0; }, 3);
    }
}

TEST_F(DestinationPicker, TheWaitingAlertOfAMoveClosesWhenTheSessionExpires)
{
    m_server.state().addFolder("self", "/Dest");
    m_server.state().setAccessMode("self", "/Dest", kAllRights);
    openAndWalk(2502, sources({ source("/readme.txt") }), { "personal documents", "Dest" });
    // The fault is added after the walk, so listings still succeed and only the move request meets
    // an expired session.
    m_server.addFault({ .kind = fake::Fault::Kind::ExpireSession, .method = "POST", .path = "/v2/fileops/batch_move", .times = -1 });
    ASSERT_TRUE(kit::testing::tap(topPage()->mCopyMoveButton));
    // The waiting alert is already up when the tap returns; it must then close by itself once the
    // session error comes back.
    ASSERT_FALSE(kit::ui::AlertView::visibleAlerts().empty());
    ASSERT_TRUE(pumpUntil([] { return kit::ui::AlertView::visibleAlerts().empty(); }));
    settle();
    EXPECT_TRUE(fileList->presentedViewController()) << "the picker stays for another try";
    EXPECT_TRUE(m_server.state().node("self", "/readme.txt"));
}

TEST_F(DestinationPicker, AnUploadIntoAFolderQueuesTheFileUnderItsNameThere)
{
    struct Case {
        const char* name;
        bool reachable;
        const char* toast;
    };
    for (const Case& c : { Case { "queued", true, "It has been added to the transfer list" }, Case { "no network", false, "Network Error" } }) {
        SCOPED_TRACE(c.name);
        // Each pass starts reachable and settles, so the transfer pane sees a network before the
        // case decides whether to take it away.
        kit::net::Reachability::setStatusForTesting(kit::net::Reachability::kReachableViaWiFi);
        settle();
        m_server.state().addFolder("self", "/docs");
        m_server.state().setAccessMode("self", "/docs", kAllRights);
        const std::string local = homePath() + "/a.pdf";
        // 5000 bytes are written locally, and the size of the uploaded node is checked against
        // that number.
        writeFile(local, randomBytes(5000, 7));
        auto file = HVFileListModel::create();
        file->setFilePath(local);
        // The name carries a different folder; after the upload only its last part is kept under
        // the chosen folder, giving "/docs/a.pdf".
        file->setFileName(std::string("/Inbox/a.pdf"));
        kit::Dict params = sources({ file });
        // "1" lets the user walk away from the folder of destinationFileModel, unlike "0" in the
        // next test.
        params.set("canBrowse", kit::Value("1"));
        params.set("destinationFileModel", kit::Value(handlers_test::record("/elsewhere/a.pdf")));
        openAndWalk(2508, params, { "personal documents", "docs" });
        EXPECT_EQ(topPage()->mCopyMoveButton->title(), "Upload");
        const std::size_t rowsBefore = transferPane->rows()->dataArray.size();
        auto upload = topPage()->fileListModel; // becomes the upload's record
        if (!c.reachable) {
            kit::net::Reachability::setStatusForTesting(kit::net::Reachability::kNotReachable);
            // Waits until the transfer pane has seen the network loss before the tap.
            ASSERT_TRUE(pumpUntil([&] { return !transferPane->rows()->isNetWork; }));
        }

        ASSERT_TRUE(kit::testing::tap(topPage()->mCopyMoveButton));
        ASSERT_TRUE(pumpUntil([&] { return shown(c.toast) == 1; }));
        EXPECT_FALSE(fileList->presentedViewController());
        if (!c.reachable) {
            EXPECT_EQ(transferPane->rows()->dataArray.size(), rowsBefore);
            EXPECT_FALSE(upload->fileTaskId().has_value());
            // With no network nothing is queued and no task id is set, so the server checks are
            // skipped.
            continue;
        }
        EXPECT_EQ(upload->fileName(), "/docs/a.pdf");
        EXPECT_EQ(upload->filePath(), local);
        ASSERT_TRUE(upload->fileTaskId().has_value());
        // The transfer engine uploads on its own time, so this waits, with a limit of 30, for the
        // node to appear.
        ASSERT_TRUE(pumpUntil([&] { return m_server.state().node("self", "/docs/a.pdf").has_value(); }, 30));
        EXPECT_EQ(m_server.state().node("self", "/docs/a.pdf")->size, 5000);
        pumpUntil([&] { return shown(c.toast) == 0; }, 3);
    }
}

TEST_F(DestinationPicker, TheFixedUploadDestinationShowsTheEditedFilesFolderWithNoWayDown)
{
    m_server.state().addFolder("self", "/Documents/old");
    auto file = HVFileListModel::create();
    file->setFilePath(homePath() + "/notes.txt");
    file->setFileName(std::string("/x/notes.txt"));
    kit::Dict params = sources({ file });
    // "0" fixes the destination to the folder of destinationFileModel, here "/Documents", and rows
    // there cannot be opened.
    params.set("canBrowse", kit::Value("0"));
    params.set("destinationFileModel", kit::Value(handlers_test::record("/Documents/notes.txt")));
    openAndWalk(2508, params, {});

    auto page = topPage();
    ASSERT_TRUE(page);
    EXPECT_FALSE(page->isHome);
    EXPECT_EQ(page->mPathLabel->text(), "Documents");
    EXPECT_EQ(rowNames(page), (std::vector<std::string> { "old" }));
    auto cell = page->mTableView->cellForRowAtIndexPath({ 0, 0 });
    EXPECT_EQ(cell->selectionStyle(), kit::ui::TableViewCellSelectionStyle::None);
    kit::testing::selectRow(page->mTableView, { 0, 0 });
    settle();
    EXPECT_EQ(topPage(), page) << "rows cannot be opened";
}

TEST_F(DestinationPicker, SelectModeListsFilesAndHandsOnlyAnImageToTheNoteEditor)
{
    m_server.state().addFolder("self", "/Pics/sub");
    m_server.state().addFile("self", "/Pics/a.png", 100);
    m_server.state().addFile("self", "/Pics/b.txt", 100);
    m_server.state().setAccessMode("self", "/Pics", kAllRights);

    // The first pass installs the note editor's seam and expects the image there; the second
    // resets the seams, and the image goes to the detail pane's SelectImageFinished: call instead.
    for (const bool editorSeam : { true, false }) {
        SCOPED_TRACE(editorSeam ? "the editor's seam" : "the preview pane");
        std::vector<std::string> picked;
        HVAppSeams::reset();
        if (editorSeam)
            HVAppSeams::shared().selectImageForNote = [&](const std::shared_ptr<HVFileListModel>& image) {
                picked.push_back(image->fileName().value_or(""));
            };
        detailPane->calls.clear();
        // Action 3501 with no sources opens select mode, whose pages list files as well as
        // folders.
        openAndWalk(3501, sources({}), { "personal documents", "Pics" });
        auto page = topPage();
        EXPECT_EQ(sortedRowNames(page), (std::vector<std::string> { "a.png", "b.txt", "sub" })) << "files too";

        // Confirming picks nothing; a document is not taken.
        EXPECT_EQ(page->mCopyMoveButton->title(), "Select a document");
        // Tapping the confirm button and then a non-image row must send no request and leave the
        // same page on top.
        const std::size_t requests = m_server.received().size();
        ASSERT_TRUE(kit::testing::tap(page->mCopyMoveButton));
        ASSERT_TRUE(tapRow("b.txt"));
        EXPECT_EQ(m_server.received().size(), requests);
        EXPECT_EQ(topPage(), page);

        ASSERT_TRUE(tapRow("a.png"));
        ASSERT_TRUE(pumpUntil([&] { return !fileList->presentedViewController(); }));
        if (editorSeam) {
            EXPECT_EQ(picked, (std::vector<std::string> { "/Pics/a.png" }));
            EXPECT_EQ(detailPane->count("SelectImageFinished:"), 0u);
        } else {
            ASSERT_EQ(detailPane->count("SelectImageFinished:"), 1u);
            auto image = detailPane->lastArgument("SelectImageFinished:")["model"].objectAs<HVFileListModel>();
            ASSERT_TRUE(image);
            EXPECT_EQ(image->fileName(), "/Pics/a.png");
        }
    }
}

TEST_F(DestinationPicker, AFolderMadeInThePickerOpensAsTheNextPage)
{
    m_server.state().addFolder("self", "/Work");
    m_server.state().setAccessMode("self", "/Work", kAllRights);
    openAndWalk(2501, sources({ source("/readme.txt") }), { "personal documents", "Work" });
    auto work = topPage();
    ASSERT_TRUE(kit::testing::tap(work->mCreateNewFolder));
    ASSERT_TRUE(pumpUntil([&] { return work->presentedViewController() != nullptr; }));
    auto dialog = std::dynamic_pointer_cast<HVFileDialogViewController>(work->presentedViewController());
    ASSERT_TRUE(dialog);
    // The field is cleared first so the folder name is exactly "Fresh" whatever the dialog
    // prefilled.
    kit::testing::clearText(dialog->FileNameTextField);
    kit::testing::typeText(dialog->FileNameTextField, "Fresh");
    ASSERT_TRUE(kit::testing::tap(dialog->confirmButton));
    // Confirming creates the folder on the server and pushes it as the next page.
    ASSERT_TRUE(pumpUntil([&] { return topPage() != work; }));
    settle();
    EXPECT_FALSE(work->presentedViewController()) << "the dialog closed";
    EXPECT_EQ(topPage()->mPathLabel->text(), "Fresh");
    EXPECT_TRUE(m_server.state().node("self", "/Work/Fresh"));
}

}
