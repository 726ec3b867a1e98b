/*
 * Tests the note page view on its own, added to a plain view controller that is registered as the
 * application's detail controller, over the real transfer engine and the fake server. Notes are
 * opened either by writing the page straight into the local mirror and calling `loadingFinish`, or
 * by `newNoteInDocs`, which creates "minutes" in /docs and waits for loading to end. The tests
 * check that scripts and handlers are stripped and navigation is refused. They also check how
 * pictures are named, uploaded and fetched, and that saves are held, refused, declined or blocked
 * by a full disk. The last checks cover locking, offline insertion and layout changes from
 * keyboard and full-screen notifications. `idle` (an empty task list) is the usual sign that the
 * engine work has ended.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/hv_net_work.h"
#include "app/handlers/hv_ui_application_engine.h"
#include "core/record/hv_file_list_model.h"
#include "engine/transfer_manager_test_support.h"
#include "kit/foundation/date_formatter.h"
#include "kit/foundation/file_system.h"
#include "kit/foundation/notification_center.h"
#include "kit/foundation/run_loop.h"
#include "kit/media/photo_library.h"
#include "kit/net/reachability.h"
#include "kit/testing/faulty_file_system.h"
#include "kit/testing/screen_driver.h"
#include "kit/ui/alert_view.h"
#include "kit/ui/image_encoding.h"
#include "kit/ui/keyboard.h"
#include "kit/ui/screen.h"
#include "kit/ui/view_controller.h"
#include "kit/ui/window.h"
#include "preview/note/note_editor.h"
#include "preview/note/page_bridge.h"

namespace {

using kit::testing::pumpUntil;

// The editor in a preview pane's place, over the real engine and the fake server.
class NoteEditor : public TransferManagerTest {
protected:
    void SetUp() override
    {
        TransferManagerTest::SetUp();
        // Picture names come from photo times, so the zone is fixed here to make them independent
        // of the host. TearDown sets it back to "".
        kit::DateFormatter::setDefaultTimeZoneForTesting("UTC");
        HVTransferManagerInstallFacadeServices();
        HVRegisterEngineActions();
        auto network = HVNetWork::shardstance();
        network->setHostUrl(m_server.baseUrl());
        network->setFileHostUrl(m_server.baseUrl());
        network->setSessionid(m_param->sessionId());
        HVUIApplication::shardStance()->setActionHandler(2001, [this](const kit::Dict& params) {
            // A parentpath that is not text is recorded as "" rather than skipped.
            listings.push_back(params["parentpath"].text() ? *params["parentpath"].text() : "");
        });
        m_server.state().addFolder("self", "/docs");
        pane = kit::ui::ViewController::create();
        window = kit::ui::Window::create();
        window->setRootViewController(pane);
        window->makeKeyAndVisible();
        // The editor looks up the detail controller for its alerts and actions, so it must be set
        // before the editor is made.
        HVUIApplication::shardStance()->detailViewController = pane;
        // The note name "minutes" gives minutes.riradozuz and the picture folder
        // "minutes.riradozuz images" that the tests expect.
        editor = NotePageView::createWithNoteName(std::string("minutes"));
        pane->view()->addSubview(editor);
    }
    void TearDown() override
    {
        // The editor is released before the window and controller that hold it. The date zone is
        // restored before the engine teardown.
        editor.reset();
        window.reset();
        pane.reset();
        HVUIApplication::shardStance()->removeAllHandlers();
        kit::DateFormatter::setDefaultTimeZoneForTesting("");
        TransferManagerTest::TearDown();
    }

    // Unlike a real listing row, this one carries no access mode or version.
    static std::shared_ptr<HVFileListModel> record(const std::string& path)
    {
        auto model = HVFileListModel::create();
        model->setFileName(path);
        model->setFilePath(path);
        model->setPathType(std::string("self"));
        model->setFrom(std::string(""));
        return model;
    }
    // A photo of `width` × 8 pixels in one colour, taken at `seconds`.
    std::shared_ptr<kit::media::Asset> photo(const std::string& id, double seconds, int width, std::uint8_t shade)
    {
        // Four bytes per pixel, all set to `shade`. For example, width 12 gives 12×8×4 = 384
        // bytes.
        kit::ui::Image::Pixels pixels { width, 8, std::vector<std::uint8_t>(std::size_t(width) * 8 * 4, shade) };
        auto png = kit::ui::pngRepresentation(*kit::ui::Image::fromPixels(pixels));
        std::string file = homePath() + "/" + id + ".png";
        writeFile(file, std::string(png.value().view()));
        // Assets accumulate in `m_fixture`, so each install repeats all earlier photos and they
        // stay available to look up.
        m_fixture.assets.push_back({ .id = id, .type = kit::media::AssetType::Photo, .date = kit::Date::fromSeconds(seconds), .duration = 0, .file = file, .thumbnailFile = {} });
        EXPECT_TRUE(kit::media::PhotoLibrary::installFixture(m_fixture));
        auto asset = kit::media::PhotoLibrary::lookUpAsset(kit::media::PhotoLibrary::assetURL(id, "png"));
        // Null when the library has no asset under that URL.
        return asset ? asset.value() : nullptr;
    }
    void newNoteInDocs()
    {
        editor->parentModel = record("/docs");
        editor->createNotePage(std::string("minutes"));
        // `createNotePage` loads asynchronously, so helpers and tests wait until loading has
        // ended.
        ASSERT_TRUE(pumpUntil([&] { return !editor->isLoading(); }));
    }
    // Typing in the page: the page reports the key release, which the editor notes and
    // refuses, so the page stays where it is.
    void type(const std::string& text)
    {
        // Typing must not move the page: the key-release report is handled and the navigation
        // refused. An unchanged URL shows this.
        std::string shown = editor->url();
        editor->typeText(text);
        EXPECT_EQ(editor->url(), shown);
    }
    // Read through the page bridge, in document order.
    std::vector<NotePageBridge::Picture> pictures() const { return NotePageBridge::pictures(*editor); }
    bool idle() const { return editor->taskArray.empty(); }
    std::string serverText(const std::string& path)
    {
        auto node = m_server.state().node("self", path);
        if (!node)
            return {};
        std::string bytes(std::size_t(node->size), '\0');
        m_server.state().readContent(*node, 0, bytes.data(), bytes.size());
        return bytes;
    }
    // Maps a server path into the local mirror. For example, "/docs" becomes documents +
    // "/File/self/docs".
    std::string local(const std::string& path) const { return kit::AppHome::documents() + "/File/self" + path; }

    std::shared_ptr<kit::ui::Window> window;
    std::shared_ptr<kit::ui::ViewController> pane;
    std::shared_ptr<NotePageView> editor;
    kit::media::PhotoLibraryFixture m_fixture;
    std::vector<std::string> listings;
};

TEST_F(NoteEditor, ANoteOpensWithoutItsScriptsAndHandlersAndThePageGoesNowhere)
{
    // The note is written straight into the local mirror, so opening it needs no download.
    ASSERT_TRUE(kit::FileSystem::current().createDirectories(local("/docs"), 0700));
    writeFile(local("/docs/evil.riradozuz"),
        "<head><script>steal('head')</script></head><body><div id=\"content\" contenteditable=\"true\">"
        "<p onmouseover=\"steal('attr')\">Dear team</p><script>steal('body')</script>"
        "<iframe src=\"javascript:steal('frame')\"></iframe></div></body>");
    editor->parentModel = record("/docs");
    editor->currentModel = record("/docs/evil.riradozuz");
    editor->loadingFinish();
    ASSERT_TRUE(pumpUntil([&] { return !editor->isLoading(); }));

    // The page is checked both as the page object holds it and as script inside the page sees it.
    for (const std::string& shown : { editor->page().documentInnerHTML(), editor->stringByEvaluatingJavaScript("document.documentElement.innerHTML") }) {
        EXPECT_EQ(shown.find("steal"), std::string::npos) << shown;
        EXPECT_EQ(shown.find("onmouseover"), std::string::npos) << shown;
        EXPECT_NE(shown.find("<p>Dear team</p>"), std::string::npos) << shown;
        EXPECT_NE(shown.find("var RE"), std::string::npos) << "our own bridge is the page's only script";
    }
    // The note is shown from a local file URL.
    EXPECT_TRUE(editor->url().starts_with("file://")) << editor->url();
    // Every address is refused, whether external, local, script or blank.
    for (const char* address : { "http://evil.example/", "file:///etc/passwd", "javascript:steal()", "about:blank" })
        EXPECT_FALSE(editor->navigate(address)) << address;
    // Opening alone does not count as a change.
    EXPECT_FALSE(editor->saveButton->isEnabled());
}

TEST_F(NoteEditor, SavedTextAndTwoPicturesComeBackByteForByteOnReopening)
{
    newNoteInDocs();
    // Markup characters typed as text must come back as text, not as an element.
    type("Plans für 2014 <b>not markup</b>");
    // In UTC, 1394010421 s is 2014-03-05 09:07:01, so the first photo is named 20140305090701.png.
    // The second is 60 s later, at 09:08:01. Different widths and shades make the two files
    // differ.
    editor->insertAlbumAsset(photo("first", 1394010421, 12, 0x40));
    editor->insertAlbumAsset(photo("second", 1394010481, 20, 0xC0));
    // Metadata longer than one character shows that a picture's upload has filled it in.
    ASSERT_TRUE(pumpUntil([&] {
        auto shownPictures = pictures();
        return idle() && shownPictures.size() == 2 && shownPictures[0].meta.size() > 1 && shownPictures[1].meta.size() > 1;
    }, 60));
    const std::string names[] = { "20140305090701.png", "20140305090801.png" };
    std::string folder = "/docs/riradozuz images/minutes.riradozuz images/";
    std::vector<std::string> pictureBytes;
    for (const auto& name : names) {
        SCOPED_TRACE(name);
        // Each picture's local copy must be non-empty and match the server's bytes.
        pictureBytes.push_back(readFile(local(folder + name)));
        EXPECT_FALSE(pictureBytes.back().empty());
        EXPECT_EQ(serverText(folder + name), pictureBytes.back());
    }
    EXPECT_TRUE(editor->saveButton->isEnabled());
    EXPECT_TRUE(editor->saveButton->tap());
    // The save has ended once no task remains and the button is disabled again.
    ASSERT_TRUE(pumpUntil([&] { return idle() && !editor->saveButton->isEnabled(); }, 60));
    std::string saved = readFile(local("/docs/minutes.riradozuz"));
    EXPECT_EQ(serverText("/docs/minutes.riradozuz"), saved);
    // The save leads to one listing request, for /docs.
    EXPECT_EQ(listings, std::vector<std::string> { "/docs" });
    EXPECT_TRUE(editor->buttonInsertImage->isEnabled());

    // Another device: nothing local, the note fetched as the pane fetches it, then opened.
    ASSERT_TRUE(kit::FileSystem::current().removeAll(kit::AppHome::documents() + "/File"));
    auto note = record("/docs/minutes.riradozuz");
    // Fetched through the engine in the preview direction, as the pane does. Only the finished
    // transfer record is then deleted.
    auto fetch = downloadRequest("/docs/minutes.riradozuz", HVTransferDirectionPreview);
    kit::Text fetchId = HVTransferManager::addFile(fetch);
    ASSERT_TRUE(waitForState(fetchId, HVTaskStateFinished, 60));
    HVTransferManager::deleteTransfer(fetchId, false);
    // Hidden and shown again before the new model is loaded.
    editor->hidden(true);
    editor->hidden(false);
    editor->parentModel = record("/docs");
    editor->currentModel = note;
    editor->loadingFinish();
    // The page keeps the saved local paths, so the wait also needs both files to be back on disk.
    ASSERT_TRUE(pumpUntil([&] {
        auto shownPictures = pictures();
        // The saved page names the same places: the pictures are back once their files are.
        return idle() && shownPictures.size() == 2 && shownPictures[0].source == local(folder + names[0])
            && shownPictures[1].source == local(folder + names[1]) && kit::FileSystem::current().exists(local(folder + names[0]))
            && kit::FileSystem::current().exists(local(folder + names[1]));
    }, 60));
    EXPECT_NE(NotePageBridge::contentText(*editor).find("Plans für 2014 <b>not markup</b>"), std::string::npos);
    auto shownPictures = pictures();
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(shownPictures[i].source, local(folder + names[i]));
        EXPECT_EQ(readFile(shownPictures[i].source), pictureBytes[i]);
        // The metadata names the server path in NoteFormat's encoding.
        EXPECT_NE(shownPictures[i].meta.find("path=" + NoteFormat::encodeValue(folder + names[i])), std::string::npos) << shownPictures[i].meta;
    }
}

TEST_F(NoteEditor, TwoPhotosOfTheSameSecondKeepTheirOwnNamesAndPlaceholders)
{
    newNoteInDocs();
    editor->insertAlbumAsset(photo("one", 1394010421, 10, 0x10));
    // Same second as the first photo, so the second name gets "-2": 20140305090701-2.png.
    editor->insertAlbumAsset(photo("two", 1394010421, 30, 0xF0));
    ASSERT_TRUE(pumpUntil([&] {
        auto shownPictures = pictures();
        return idle() && shownPictures.size() == 2 && shownPictures[0].meta.size() > 1 && shownPictures[1].meta.size() > 1;
    }, 60));
    std::string folder = "/docs/riradozuz images/minutes.riradozuz images/";
    // The shared "riradozuz images" parent folder is created on the server as well.
    EXPECT_TRUE(m_server.state().node("self", "/docs/riradozuz images").has_value());
    auto shownPictures = pictures();
    EXPECT_EQ(shownPictures[0].id, "IMAGE_0");
    EXPECT_EQ(shownPictures[0].source, local(folder + "20140305090701.png"));
    EXPECT_EQ(shownPictures[1].id, "IMAGE_1");
    EXPECT_EQ(shownPictures[1].source, local(folder + "20140305090701-2.png"));
    EXPECT_NE(readFile(shownPictures[0].source), readFile(shownPictures[1].source));
    for (const auto& picture : shownPictures)
        EXPECT_EQ(serverText(picture.source.substr(local("").size())), readFile(picture.source)) << picture.id;
}

TEST_F(NoteEditor, DoNotSaveKeepsTheSaveAlreadyOnItsWay)
{
    // By its whole path: the block-hash query ("/v2/commit_chunked_upload/commit/nimbrel") starts
    // the same way and goes out first, so a prefix would take it for the commit.
    const std::string commit = "/v2/commit_chunked_upload/commit/nimbrel/docs/minutes.riradozuz";
    newNoteInDocs();
    type("first draft");
    // Only the first POST to the commit path is held.
    m_server.addFault({ .kind = fake::Fault::Kind::Hold, .method = "POST", .path = commit, .times = 1 });
    EXPECT_TRUE(editor->saveButton->tap());
    // Held, not merely received: a release that comes before the server holds the commit would
    // leave it held for good, and the upload would end only at the engine's 60 s time-out.
    ASSERT_TRUE(pumpUntil([&] { return m_server.heldCount() == 1; }, 30));
    // Exactly one commit has reached the server before the second save is attempted.
    ASSERT_EQ(receivedUnder(commit).size(), 1u);
    editor->saveNote(); // refused while the first save runs
    // New changes typed after the first save make the note dirty again.
    type(" and more");

    // Disposing with unsaved changes is refused and raises the leave question.
    EXPECT_FALSE(editor->dispose());
    ASSERT_TRUE(pumpUntil([] { return !kit::ui::AlertView::visibleAlerts().empty(); }));
    auto alert = kit::ui::AlertView::visibleAlerts().back();
    EXPECT_EQ(alert->message(), "File has been modified, whether to save the file.");
    EXPECT_TRUE(kit::testing::pressAlertButton(1)); // do not save
    // Declining clears the dirty state, so the next dispose goes through.
    EXPECT_FALSE(editor->saveButton->isEnabled());
    EXPECT_TRUE(editor->dispose());

    // Once the held commit is released, the first save finishes on its own.
    m_server.releaseHeld();
    ASSERT_TRUE(pumpUntil([&] { return idle(); }, 60));
    // Neither the refused save nor "do not save" sent another upload.
    EXPECT_EQ(receivedUnder(commit).size(), 1u);
    std::string stored = serverText("/docs/minutes.riradozuz");
    EXPECT_NE(stored.find("first draft"), std::string::npos) << stored;
    EXPECT_EQ(stored.find("and more"), std::string::npos);
}

TEST_F(NoteEditor, ALockedNoteIgnoresKeyReleases)
{
    ASSERT_TRUE(kit::FileSystem::current().createDirectories(local("/docs"), 0700));
    // The content div has no contenteditable attribute.
    writeFile(local("/docs/locked.riradozuz"), "<body><div id=\"content\">read me</div></body>");
    auto note = record("/docs/locked.riradozuz");
    // Any non-empty lock uid makes the note read-only.
    note->setLock_uid(std::string("12"));
    editor->parentModel = record("/docs");
    editor->currentModel = note;
    editor->loadingFinish();
    // Waits up to 5 for loading to end and for the bridge to report the page as not editable.
    ASSERT_TRUE(pumpUntil([&] { return !editor->isLoading() && !NotePageBridge::isEditable(*editor); }, 5));
    EXPECT_FALSE(editor->isEnable);
    // The toolbar is hidden for a locked note.
    EXPECT_TRUE(editor->operationView->isHidden());
    type("x");
    EXPECT_FALSE(editor->navigate(NotePageBridge::kChangeURL)); // the page reports a key release all the same
    EXPECT_FALSE(editor->saveButton->isEnabled());
    EXPECT_TRUE(editor->dispose());
}

}

namespace {

// A full disk leaves the note saved before untouched and sends nothing to the server.
TEST_F(NoteEditor, ANoteThatCannotBeWrittenWholeIsNotUploaded)
{
    ASSERT_TRUE(kit::FileSystem::current().createDirectories(local("/docs"), 0700));
    // A copy saved earlier, which must survive the failed write.
    writeFile(local("/docs/minutes.riradozuz"), "earlier");
    newNoteInDocs();
    type("a longer text than the disk has room for");
    auto faulty = std::make_shared<kit::testing::FaultyFileSystem>();
    // 8 bytes of room is less than the typed text needs.
    faulty->setSpaceLeft(8);
    {
        // The faulty file system is in place only for this one `saveNote` call.
        kit::testing::ScopedFileSystem scoped(faulty);
        editor->saveNote();
    }
    EXPECT_EQ(readFile(local("/docs/minutes.riradozuz")), "earlier");
    // No upload task is started, and the busy indicator is not left showing.
    EXPECT_TRUE(editor->taskArray.empty());
    EXPECT_TRUE(editor->indicatorView->isHidden());
    EXPECT_TRUE(editor->saveButton->isEnabled()) << "the changes are still there to be saved";
    // Nothing under the chunked-upload paths reaches the server.
    EXPECT_TRUE(receivedUnder("/v2/chunked_upload").empty());
}

}

namespace {

// A picture chosen on the network disk stays where it is; the note gets a copy, and the
// downloaded file stays where the offline and preview lists look for it.
TEST_F(NoteEditor, ANetworkDiskPictureIsCopiedAndKeepsItsServerPath)
{
    // A 3000-byte picture outside the note's folder.
    m_server.state().addFile("self", "/pics/cat.png", 3000);
    newNoteInDocs();
    // Choosing a network-disk file passes its listing row under "model".
    editor->SelectImageFinished({ { "model", kit::Value(record("/pics/cat.png")) } });
    ASSERT_TRUE(pumpUntil([&] {
        auto shown = pictures();
        return idle() && shown.size() == 1 && shown[0].meta.size() > 1;
    }, 60));
    // The copy keeps the original file name inside the note's picture folder.
    std::string copy = local("/docs/riradozuz images/minutes.riradozuz images/cat.png");
    auto shown = pictures();
    EXPECT_EQ(shown[0].id, "IMAGE_0");
    EXPECT_EQ(shown[0].source, copy);
    // The metadata keeps the original server path, between its & separators.
    EXPECT_NE(shown[0].meta.find("&path=/pics/cat.png&"), std::string::npos) << shown[0].meta;
    EXPECT_EQ(readFile(copy), serverText("/pics/cat.png"));
    // The downloaded original also stays at its own mirror path.
    EXPECT_EQ(readFile(local("/pics/cat.png")), serverText("/pics/cat.png"));
    // The note's picture folders are made all the same, and stay empty.
    auto folder = m_server.state().node("self", "/docs/riradozuz images/minutes.riradozuz images");
    ASSERT_TRUE(folder.has_value());
    EXPECT_TRUE(folder->isDir);
    // The copy is not uploaded, so the server's picture folder has no children.
    EXPECT_TRUE(m_server.state().children("self", "/docs/riradozuz images/minutes.riradozuz images").empty());
    EXPECT_TRUE(editor->saveButton->isEnabled());
}

TEST_F(NoteEditor, OpeningANoteFetchesOnlyPicturesOfItsOwnFolder)
{
    const std::string folder = "/docs/riradozuz images/minutes.riradozuz images/";
    m_server.state().addFolder("self", "/docs/riradozuz images/minutes.riradozuz images");
    m_server.state().addFile("self", folder + "own.png", 500);
    m_server.state().addFolder("self", "/pics");
    m_server.state().addFile("self", "/pics/cat.png", 500);
    m_server.state().addFolder("self", "/Private");
    m_server.state().addFile("self", "/Private/secret.png", 500);
    auto meta = [](const std::string& path, const std::string& space) {
        // The ampersands are written as &amp; because the metadata sits inside an HTML attribute.
        return "type=pic&amp;root=nimbrel&amp;path=" + NoteFormat::encodeValue(path) + "&amp;path_type=" + space + "&amp;rev=1";
    };
    auto picture = [&](int index, const std::string& path, const std::string& space) {
        return "<img id=\"IMAGE_" + std::to_string(index) + "\" src=\"" + local(path) + "\" data-meta=\"" + meta(path, space) + "\">";
    };
    // Written by someone sharing the folder: one picture of the note's own, the rest elsewhere.
    ASSERT_TRUE(kit::FileSystem::current().createDirectories(local("/docs"), 0700));
    // Only picture 0 lies in the note's own folder and space. Picture 3 has the right path in
    // space "ent", and picture 4 climbs out of the folder with "..".
    writeFile(local("/docs/minutes.riradozuz"),
        "<html><body><div id=\"content\" contenteditable=\"true\">text" + picture(0, folder + "own.png", "self")
            + picture(1, "/pics/cat.png", "self") + picture(2, "/Private/secret.png", "self") + picture(3, folder + "own.png", "ent")
            + picture(4, folder + "../../../Private/secret.png", "self") + "</div></body></html>");
    editor->parentModel = record("/docs");
    editor->currentModel = record("/docs/minutes.riradozuz");
    editor->loadingFinish();
    ASSERT_TRUE(pumpUntil([&] {
        auto shown = pictures();
        return idle() && shown.size() == 5 && shown[0].meta.size() > 1 && kit::FileSystem::current().exists(local(folder + "own.png"));
    }, 60));
    // Every download-router request is for own.png, so none of the other four pictures is fetched.
    EXPECT_GE(downloadRequestsOf(folder + "own.png"), 1u);
    EXPECT_EQ(receivedUnder("/v2/dl_router").size(), downloadRequestsOf(folder + "own.png"));
    EXPECT_FALSE(kit::FileSystem::current().exists(local("/pics/cat.png")));
    EXPECT_FALSE(kit::FileSystem::current().exists(local("/Private/secret.png")));
    // The others are left as the note has them, metadata and all.
    auto shown = pictures();
    // The pictures that are not fetched keep their metadata and source unchanged.
    EXPECT_NE(shown[1].meta.find("path=/pics/cat.png"), std::string::npos) << shown[1].meta;
    EXPECT_EQ(shown[2].source, local("/Private/secret.png"));
}

// Without a network the placeholder stays and nothing is sent.
TEST_F(NoteEditor, WithoutNetworkAPhotoLeavesItsPlaceholder)
{
    newNoteInDocs();
    // The reachability override holds until it is reset to nullopt below.
    kit::net::Reachability::setStatusForTesting(kit::net::Reachability::kNotReachable);
    editor->insertAlbumAsset(photo("offline", 1394010421, 4, 0x80));
    // Lets the insertion run as far as it can without a network.
    kit::RunLoop::main().runUntilIdle();
    kit::net::Reachability::setStatusForTesting(std::nullopt);
    auto shown = pictures();
    ASSERT_EQ(shown.size(), 1u);
    // The image keeps its loading placeholder as its source.
    EXPECT_EQ(shown[0].source, "imageloading.gif");
    // Inserting stays disabled while the picture has not been uploaded.
    EXPECT_FALSE(editor->buttonInsertImage->isEnabled());
    EXPECT_TRUE(idle());
    // No folder creation is sent to the server.
    EXPECT_TRUE(receivedUnder("/v2/fileops/create_folder").empty());
    // The photo is still written into the note's local picture folder.
    EXPECT_FALSE(readFile(local("/docs/riradozuz images/minutes.riradozuz images/20140305090701.png")).empty());
}

TEST_F(NoteEditor, TheKeyboardAndFullScreenResizeThePageAndToolbar)
{
    newNoteInDocs();
    kit::Rect screen = kit::ui::Screen::main().bounds();
    kit::NotificationCenter::defaultCenter().post(kit::ui::kKeyboardWillShowNotification, {},
        { { kit::ui::kKeyboardFrameEndKey, kit::Value(kit::Rect({ 0, screen.size.height - 352 }, { screen.size.width, 352 })) } });
    // On a screen 768 high, with a 352-high keyboard, shown is 768 − 352 − 64 = 352. The editor is
    // then 352 − 49 = 303 high, with the toolbar directly below it, and the page's editor area
    // gets all 352.
    double shown = screen.size.height - 352 - 64;
    EXPECT_EQ(editor->frame().size.height, shown - 49);
    EXPECT_EQ(editor->operationView->frame().origin.y, editor->frame().maxY());
    EXPECT_EQ(NotePageBridge::editorHeight(*editor), shown);

    kit::NotificationCenter::defaultCenter().post(kit::ui::kKeyboardWillHideNotification);
    // On the same screen, hiding the keyboard gives 768 − 44 − 49 − 20 = 655.
    double hidden = screen.size.height - 44 - 49 - 20;
    EXPECT_EQ(editor->frame().size.height, hidden);
    EXPECT_EQ(NotePageBridge::editorHeight(*editor), hidden);

    struct Case {
        bool fullScreen;
        double width;
    };
    // In full screen the toolbar spans the whole screen width. Otherwise it is 394 narrower.
    for (const Case c : { Case { true, screen.size.width }, Case { false, screen.size.width - 394 } }) {
        SCOPED_TRACE(c.fullScreen);
        kit::NotificationCenter::defaultCenter().post("kFullScreenNotification", {}, { { "isfullscreen", kit::Value(c.fullScreen) } });
        EXPECT_EQ(editor->operationView->frame().size.width, c.width);
        // The save button's right edge ends 20 inside the editor's width. The test waits because
        // it is placed after a delay.
        ASSERT_TRUE(pumpUntil([&] { return editor->saveButton->frame().maxX() == editor->frame().size.width - 20; }));
    }
}

}

namespace {

// A save the server refuses (here: a new note whose name is taken) leaves the changes to be
// saved again, and overwrites nothing.
TEST_F(NoteEditor, ARefusedSaveKeepsTheChangesToBeSaved)
{
    // A 100-byte file already holds the new note's name, and `before` records its bytes.
    m_server.state().addFile("self", "/docs/minutes.riradozuz", 100);
    std::string before = serverText("/docs/minutes.riradozuz");
    newNoteInDocs();
    type("mine");
    editor->saveNote();
    // The indicator shows as soon as the save starts.
    EXPECT_FALSE(editor->indicatorView->isHidden());
    ASSERT_TRUE(pumpUntil([&] { return idle(); }, 60));
    EXPECT_TRUE(editor->indicatorView->isHidden());
    // After the refusal the indicator is gone and the changes remain, so saving stays enabled.
    EXPECT_TRUE(editor->saveButton->isEnabled());
    // Because the changes are still unsaved, dispose is refused and raises the question.
    EXPECT_FALSE(editor->dispose());
    EXPECT_EQ(serverText("/docs/minutes.riradozuz"), before);
    ASSERT_TRUE(pumpUntil([] { return !kit::ui::AlertView::visibleAlerts().empty(); }));
    EXPECT_TRUE(kit::testing::pressAlertButton(0)); // cancel: the editor keeps its changes
    EXPECT_TRUE(editor->saveButton->isEnabled());
}

}
