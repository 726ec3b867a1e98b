/*
 * Tests the note editor on its own, placed in a plain view controller that is set as the
 * application's detail view controller, over the transfer engine and the fixture's server. SetUp
 * installs the engine's facade services and actions, points the network at the server, and records
 * in listings every parentpath that is sent to action 2001. Helpers build records, add photos to a
 * photo-library fixture and make a new note in /docs. Tests then drive typing, picture inserts,
 * saving, reopening and closing, and compare the local copies with the server's content.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/hv_net_work.h"
#include "app/hv_ui_application_engine.h"
#include "core/record/hv_file_list_model.h"
#include "engine/transfer_manager_test_support.h"
#include "kit/foundation/date_formatter.h"
#include "kit/foundation/file_system.h"
#include "kit/media/photo_library.h"
#include "kit/testing/screen_driver.h"
#include "kit/ui/alert_view.h"
#include "kit/ui/image_encoding.h"
#include "kit/ui/screen.h"
#include "kit/ui/view_controller.h"
#include "preview/note_editor.h"

namespace {

using kit::testing::pumpUntil;

// The editor in a preview pane's place, over the real engine and the fake server.
class NoteEditor : public TransferManagerTest {
protected:
    void SetUp() override
    {
        TransferManagerTest::SetUp();
        // UTC, so that album picture names built from a photo's time match the expected strings.
        kit::DateFormatter::setDefaultTimeZoneForTesting("UTC");
        HVTransferManagerInstallFacadeServices();
        HVRegisterEngineActions();
        auto network = HVNetWork::shardstance();
        network->setHostUrl(m_server.baseUrl());
        network->setFileHostUrl(m_server.baseUrl());
        network->setSessionid(m_param->sessionId());
        // Each call's parentpath is appended, or an empty string when it has no text value.
        HVUIApplication::shardStance()->setActionHandler(2001, [this](const kit::Dict& params) {
            listings.push_back(params["parentpath"].text() ? *params["parentpath"].text() : "");
        });
        // Only /docs exists on the server at the start; the tests check that the picture folders
        // are created under it.
        m_server.state().addFolder("self", "/docs");
        pane = kit::ui::ViewController::create();
        // The pane fills the main screen and becomes the application's detail view controller
        // before the editor is made and added to it.
        pane->view()->setFrame(kit::ui::Screen::main().bounds());
        HVUIApplication::shardStance()->detailViewController = pane;
        editor = NotePageView::createWithNoteName(std::string("minutes"));
        pane->view()->addSubview(editor);
    }
    // The editor and pane are released before the handlers are removed and the engine is torn
    // down.
    void TearDown() override
    {
        editor.reset();
        pane.reset();
        HVUIApplication::shardStance()->removeAllHandlers();
        kit::DateFormatter::setDefaultTimeZoneForTesting("");
        TransferManagerTest::TearDown();
    }

    // Builds a "self" record whose name and path are both `path`, with an empty from; unlike the
    // main-window test, it is not marked as a folder.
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
        // width × 8 pixels of 4 bytes each, with every byte set to `shade`, so photos that differ
        // in width or shade give different PNGs.
        kit::ui::Image::Pixels pixels { width, 8, std::vector<std::uint8_t>(std::size_t(width) * 8 * 4, shade) };
        auto png = kit::ui::pngRepresentation(*kit::ui::Image::fromPixels(pixels));
        std::string file = homePath() + "/" + id + ".png";
        writeFile(file, std::string(png.value().view()));
        // The fixture keeps earlier photos and is reinstalled on each call. The new asset is then
        // looked up by its png URL, and null comes back if it is not found.
        m_fixture.assets.push_back({ .id = id, .type = kit::media::AssetType::Photo, .date = kit::Date::fromSeconds(seconds), .duration = 0, .file = file, .thumbnailFile = {} });
        EXPECT_TRUE(kit::media::PhotoLibrary::installFixture(m_fixture));
        auto asset = kit::media::PhotoLibrary::lookUpAsset(kit::media::PhotoLibrary::assetURL(id, "png"));
        return asset ? asset.value() : nullptr;
    }
    void newNoteInDocs()
    {
        // The parent record decides where the note goes; createNotePage makes "minutes" there, and
        // the helper waits for loading to end.
        editor->parentModel = record("/docs");
        editor->createNotePage(std::string("minutes"));
        ASSERT_TRUE(pumpUntil([&] { return !editor->isLoading(); }));
    }
    void type(const std::string& text)
    {
        editor->pageDocument().typeText(text);
        // The keyup notice marks the note as changed, but navigate refuses it, so the page stays
        // where it is.
        EXPECT_FALSE(editor->navigate("keyup://changed")); // noted, never followed
    }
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
    std::string local(const std::string& path) const { return kit::AppHome::documents() + "/File/self" + path; }

    std::shared_ptr<kit::ui::ViewController> pane;
    std::shared_ptr<NotePageView> editor;
    kit::media::PhotoLibraryFixture m_fixture;
    std::vector<std::string> listings;
};

TEST_F(NoteEditor, ANoteOpensWithoutItsScriptsAndHandlersAndThePageGoesNowhere)
{
    // The note is written straight to its local place, so opening it needs no download.
    ASSERT_TRUE(kit::FileSystem::current().createDirectories(local("/docs"), 0700));
    writeFile(local("/docs/evil.riradozuz"),
        "<head><script>steal('head')</script></head><body><div id=\"content\" contenteditable=\"true\">"
        "<p onmouseover=\"steal('attr')\">Dear team</p><script>steal('body')</script>"
        "<iframe src=\"javascript:steal('frame')\"></iframe></div></body>");
    editor->parentModel = record("/docs");
    editor->currentModel = record("/docs/evil.riradozuz");
    editor->loadingFinish();
    ASSERT_TRUE(pumpUntil([&] { return !editor->isLoading(); }));

    // Both the editor's stored markup and the live page's DOM are checked. Scripts, handlers and
    // the frame are gone, the paragraph keeps its text, and only the RE bridge script remains.
    for (const std::string& shown : { editor->html(), editor->stringByEvaluatingJavaScript("document.documentElement.innerHTML") }) {
        EXPECT_EQ(shown.find("steal"), std::string::npos) << shown;
        EXPECT_EQ(shown.find("onmouseover"), std::string::npos) << shown;
        EXPECT_NE(shown.find("<p>Dear team</p>"), std::string::npos) << shown;
        EXPECT_NE(shown.find("var RE"), std::string::npos) << "our own bridge is the page's only script";
    }
    EXPECT_TRUE(editor->url().starts_with("file://")) << editor->url();
    // Web, file, script and blank addresses are all refused.
    for (const char* address : { "http://evil.example/", "file:///etc/passwd", "javascript:steal()", "about:blank" })
        EXPECT_FALSE(editor->navigate(address)) << address;
    // Opening a note does not count as a change.
    EXPECT_FALSE(editor->saveButton->isEnabled());
}

TEST_F(NoteEditor, SavedTextAndTwoPicturesComeBackByteForByteOnReopening)
{
    newNoteInDocs();
    // Markup that is typed must come back as text, not as tags.
    type("Plans für 2014 <b>not markup</b>");
    editor->insertAlbumAsset(photo("first", 1394010421, 12, 0x40));
    editor->insertAlbumAsset(photo("second", 1394010481, 20, 0xC0));
    ASSERT_TRUE(pumpUntil([&] {
        auto pictures = editor->pageDocument().pictures();
        return idle() && pictures.size() == 2 && pictures[0].meta.size() > 1 && pictures[1].meta.size() > 1;
    }, 60));
    // Both names come from the photos' times, which are 60 seconds apart.
    const std::string names[] = { "20140305090701.png", "20140305090801.png" };
    std::string folder = "/docs/riradozuz images/minutes.riradozuz images/";
    std::vector<std::string> pictureBytes;
    for (const auto& name : names) {
        SCOPED_TRACE(name);
        pictureBytes.push_back(readFile(local(folder + name)));
        EXPECT_FALSE(pictureBytes.back().empty());
        EXPECT_EQ(serverText(folder + name), pictureBytes.back());
    }
    EXPECT_TRUE(editor->saveButton->isEnabled());
    EXPECT_TRUE(editor->saveButton->tap());
    // The save is over once the task array empties and the save button turns off again.
    ASSERT_TRUE(pumpUntil([&] { return idle() && !editor->saveButton->isEnabled(); }, 60));
    std::string saved = readFile(local("/docs/minutes.riradozuz"));
    EXPECT_EQ(serverText("/docs/minutes.riradozuz"), saved);
    // After saving, action 2001 received the parent folder /docs exactly once.
    EXPECT_EQ(listings, std::vector<std::string> { "/docs" });
    EXPECT_TRUE(editor->buttonInsertImage->isEnabled());

    // Another device: nothing local, the note fetched as the pane fetches it, then opened.
    ASSERT_TRUE(kit::FileSystem::current().removeAll(kit::AppHome::documents() + "/File"));
    auto note = record("/docs/minutes.riradozuz");
    // With the local File store removed, the note is fetched as a preview download, and its
    // transfer is then deleted.
    auto fetch = downloadRequest("/docs/minutes.riradozuz", HVTransferDirectionPreview);
    kit::Text fetchId = HVTransferManager::addFile(fetch);
    ASSERT_TRUE(waitForState(fetchId, HVTaskStateFinished, 60));
    HVTransferManager::deleteTransfer(fetchId, false);
    editor->hidden(true);
    editor->hidden(false);
    editor->parentModel = record("/docs");
    editor->currentModel = note;
    editor->loadingFinish();
    // With nothing local, both pictures must be fetched from their metadata back into their own
    // local places.
    ASSERT_TRUE(pumpUntil([&] {
        auto pictures = editor->pageDocument().pictures();
        return idle() && pictures.size() == 2 && pictures[0].source == local(folder + names[0]) && pictures[1].source == local(folder + names[1]);
    }, 60));
    EXPECT_NE(editor->pageDocument().contentText().find("Plans für 2014 <b>not markup</b>"), std::string::npos);
    auto pictures = editor->pageDocument().pictures();
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(pictures[i].source, local(folder + names[i]));
        EXPECT_EQ(readFile(pictures[i].source), pictureBytes[i]);
        EXPECT_NE(pictures[i].meta.find("path=" + NoteFormat::encodeValue(folder + names[i])), std::string::npos) << pictures[i].meta;
    }
}

TEST_F(NoteEditor, TwoPhotosOfTheSameSecondKeepTheirOwnNamesAndPlaceholders)
{
    newNoteInDocs();
    editor->insertAlbumAsset(photo("one", 1394010421, 10, 0x10));
    // Both photos share the same second, so the second name gets a -2 suffix instead of replacing
    // the first file.
    editor->insertAlbumAsset(photo("two", 1394010421, 30, 0xF0));
    ASSERT_TRUE(pumpUntil([&] {
        auto pictures = editor->pageDocument().pictures();
        return idle() && pictures.size() == 2 && pictures[0].meta.size() > 1 && pictures[1].meta.size() > 1;
    }, 60));
    std::string folder = "/docs/riradozuz images/minutes.riradozuz images/";
    EXPECT_TRUE(m_server.state().node("self", "/docs/riradozuz images").has_value());
    auto pictures = editor->pageDocument().pictures();
    // Placeholder ids follow the order of insertion, IMAGE_0 then IMAGE_1.
    EXPECT_EQ(pictures[0].id, "IMAGE_0");
    EXPECT_EQ(pictures[0].source, local(folder + "20140305090701.png"));
    EXPECT_EQ(pictures[1].id, "IMAGE_1");
    EXPECT_EQ(pictures[1].source, local(folder + "20140305090701-2.png"));
    EXPECT_NE(readFile(pictures[0].source), readFile(pictures[1].source));
    // Stripping the local prefix from a source gives its server path; for example,
    // <documents>/File/self/docs/x.png becomes /docs/x.png.
    for (const auto& picture : pictures)
        EXPECT_EQ(serverText(picture.source.substr(local("").size())), readFile(picture.source)) << picture.id;
}

TEST_F(NoteEditor, DoNotSaveKeepsTheSaveAlreadyOnItsWay)
{
    newNoteInDocs();
    type("first draft");
    // The fault holds the note's commit request once, so the first save stays in flight until
    // releaseHeld is called.
    m_server.addFault({ .kind = fake::Fault::Kind::Hold, .method = "POST",
        .path = "/v2/commit_chunked_upload/commit/nimbrel/docs/minutes.riradozuz", .times = 1 });
    EXPECT_TRUE(editor->saveButton->tap());
    // Waits until that commit request has reached the server and is being held there.
    ASSERT_TRUE(pumpUntil([&] { return !m_server.received().empty() && !receivedUnder("/v2/commit_chunked_upload").empty(); }, 30));
    editor->saveNote(); // refused while the first save runs
    type(" and more");

    // Unsaved typing makes dispose refuse and ask whether to save.
    EXPECT_FALSE(editor->dispose());
    ASSERT_TRUE(pumpUntil([] { return !kit::ui::AlertView::visibleAlerts().empty(); }));
    auto alert = kit::ui::AlertView::visibleAlerts().back();
    EXPECT_EQ(alert->message(), "File has been modified, whether to save the file.");
    // Declining turns the save button off and lets dispose go ahead, while the held save keeps
    // running.
    EXPECT_TRUE(kit::testing::pressAlertButton(1)); // do not save
    EXPECT_FALSE(editor->saveButton->isEnabled());
    EXPECT_TRUE(editor->dispose());

    m_server.releaseHeld();
    // Once released, the first save finishes: the server has the first draft but not the later
    // text.
    ASSERT_TRUE(pumpUntil([&] { return idle(); }, 60));
    std::string stored = serverText("/docs/minutes.riradozuz");
    EXPECT_NE(stored.find("first draft"), std::string::npos) << stored;
    EXPECT_EQ(stored.find("and more"), std::string::npos);
}

TEST_F(NoteEditor, ALockedNoteIgnoresKeyReleases)
{
    ASSERT_TRUE(kit::FileSystem::current().createDirectories(local("/docs"), 0700));
    // The note is local, and its record carries a lock uid, so it opens as read only.
    writeFile(local("/docs/locked.riradozuz"), "<body><div id=\"content\">read me</div></body>");
    auto note = record("/docs/locked.riradozuz");
    note->setLock_uid(std::string("12"));
    editor->parentModel = record("/docs");
    editor->currentModel = note;
    editor->loadingFinish();
    ASSERT_TRUE(pumpUntil([&] { return !editor->isLoading() && !editor->pageDocument().isEditable(); }, 5));
    // A locked note is not enabled, and its operation bar is hidden.
    EXPECT_FALSE(editor->isEnable);
    EXPECT_TRUE(editor->operationView->isHidden());
    // Typing into the locked page leaves save off, and dispose closes without asking.
    type("x");
    EXPECT_FALSE(editor->saveButton->isEnabled());
    EXPECT_TRUE(editor->dispose());
}

}
