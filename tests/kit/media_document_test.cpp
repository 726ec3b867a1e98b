/*
 * Tests the media layer: the document interaction controller, which offers an open-in menu of
 * installed applications and records each file it hands over; the preview controller, which shows
 * the item its data source names; the movie player's states and its end-of-playback notification;
 * and the audio session and audio player. Installed applications and handovers are held by the
 * controller class rather than by one controller. The fixture writes a small document into the
 * Documents folder under the test home directory before each test.
 */
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit/foundation/notification_center.h"
#include "kit/media/document_interaction.h"
#include "kit/media/players.h"
#include "kit/media/preview_controller.h"
#include "kit/testing/testing.h"

namespace {

using kit::media::DocumentInteractionController;
using kit::media::PlaybackState;

class MediaDocument : public kit::testing::KitTest {
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        // The upper-case extension checks that matching against "docx" ignores case.
        m_docx = homePath() + "/Documents/report.DOCX";
        std::filesystem::create_directories(homePath() + "/Documents");
        // The temporary stream writes and closes the file at the end of this statement.
        std::ofstream(m_docx) << "content";
    }
    std::string m_docx;
};

// Records the delegate callbacks in the order they arrive.
class Sender : public kit::media::DocumentInteractionDelegate {
public:
    std::vector<std::string> log;
    void willBeginSendingToApplication(DocumentInteractionController&, const std::string& application) override
    {
        log.push_back("will " + application);
    }
    void didEndSendingToApplication(DocumentInteractionController&, const std::string& application) override
    {
        log.push_back("did " + application);
    }
    void didDismissOpenInMenu(DocumentInteractionController&) override { log.push_back("dismissed"); }
};

TEST_F(MediaDocument, TheOpenInMenuOffersTheApplicationsThatTakeTheFile)
{
    auto anchor = kit::ui::View::create({ 0, 0, 200, 44 });
    auto controller = DocumentInteractionController::create("file://" + m_docx);
    EXPECT_EQ(controller->path(), m_docx);
    // Nothing installed: nothing to offer.
    EXPECT_FALSE(controller->presentOpenInMenu({ 30, 30, 0, 0 }, anchor, true));

    // Each application lists the extensions it takes; "*" takes any file. The sheets application
    // takes only xlsx, so it is never offered for the document.
    DocumentInteractionController::setInstalledApplications(
        { { "com.example.writer", { "docx", "doc" } }, { "com.example.viewer", { "*" } }, { "com.example.sheets", { "xlsx" } } });
    struct Case {
        std::string url;
        bool shown;
        std::vector<std::string> offered;
    };
    const std::vector<Case> cases = {
        { "file://" + m_docx, true, { "com.example.viewer", "com.example.writer" } },
        { m_docx, true, { "com.example.viewer", "com.example.writer" } },
        { "file://" + homePath() + "/Documents/gone.docx", false, {} },
        { "file://" + homePath() + "/Documents", false, {} },
        { "https://127.0.0.1/report.docx", false, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        auto other = DocumentInteractionController::create(c.url);
        EXPECT_EQ(other->presentOpenInMenu({ 30, 30, 0, 0 }, anchor, true), c.shown);
        EXPECT_EQ(other->isMenuShown(), c.shown);
        EXPECT_EQ(other->menuApplications(), c.offered);
    }
}

TEST_F(MediaDocument, PickingAnApplicationHandsTheFileOverAndTellsTheDelegate)
{
    // This list replaces the earlier one, so the viewer is no longer installed here.
    DocumentInteractionController::setInstalledApplications({ { "com.example.writer", { "docx" } } });
    auto anchor = kit::ui::View::create({ 0, 0, 200, 44 });
    auto sender = std::make_shared<Sender>();
    auto controller = DocumentInteractionController::create("file://" + m_docx);
    controller->setDelegate(sender);

    // Sending fails until the menu has been shown.
    EXPECT_FALSE(controller->sendToApplication("com.example.writer")); // no menu shown yet
    ASSERT_TRUE(controller->presentOpenInMenu({ 30, 30, 0, 0 }, anchor, true));
    EXPECT_EQ(controller->menuView(), anchor);
    EXPECT_EQ(controller->menuRect(), (kit::Rect { 30, 30, 0, 0 }));
    // An application that is not offered is refused, and the menu stays open.
    EXPECT_FALSE(controller->sendToApplication("com.example.viewer"));
    ASSERT_TRUE(controller->sendToApplication("com.example.writer"));

    // Sending closes the menu, so the dismissal falls between the two sending callbacks.
    EXPECT_EQ(sender->log, (std::vector<std::string> { "will com.example.writer", "dismissed", "did com.example.writer" }));
    EXPECT_FALSE(controller->isMenuShown());
    // The handover is recorded with the file's path, not its address.
    auto handovers = DocumentInteractionController::handovers();
    ASSERT_EQ(handovers.size(), 1u);
    EXPECT_EQ(handovers[0].path, m_docx);
    EXPECT_EQ(handovers[0].application, "com.example.writer");
}

// Serves a list of addresses to the preview controller by index.
class Items : public kit::media::PreviewControllerDataSource {
public:
    std::vector<std::string> urls;
    long numberOfPreviewItems(kit::media::PreviewController&) override { return static_cast<long>(urls.size()); }
    std::string previewItemURL(kit::media::PreviewController&, long index) override { return urls[static_cast<std::size_t>(index)]; }
};

TEST_F(MediaDocument, ThePreviewerShowsTheFileItsDataSourceNames)
{
    auto items = std::make_shared<Items>();
    items->urls = { "file://" + m_docx };
    auto previewer = kit::media::PreviewController::create();
    previewer->setDataSource(items);
    // Nothing is shown until the view has loaded.
    EXPECT_FALSE(previewer->shownURL()); // nothing before the view loads

    previewer->view();
    EXPECT_EQ(previewer->shownURL(), kit::Text("file://" + m_docx));
    EXPECT_TRUE(previewer->isShownItemReadable());

    items->urls = { "file://" + homePath() + "/Documents/gone.xlsx" };
    // reloadData asks the data source again. The new file does not exist, so its address is shown
    // but is not readable.
    previewer->reloadData();
    EXPECT_EQ(previewer->shownURL(), items->urls[0]);
    EXPECT_FALSE(previewer->isShownItemReadable());

    // Index 1 is past the only item, so nothing is shown.
    previewer->setCurrentPreviewItemIndex(1); // past the last item
    EXPECT_FALSE(previewer->shownURL());
}

TEST_F(MediaDocument, TheMoviePlayerFollowsPlayPauseAndPostsTheEndOfPlayback)
{
    auto player = kit::media::MoviePlayerController::create();
    player->play();
    // Without a content address, play leaves the player stopped.
    EXPECT_EQ(player->playbackState(), PlaybackState::Stopped); // no address yet

    std::vector<int> reasons;
    // The observer listens only to this player and records each notification's reason, or -1 when
    // it has none.
    auto token = kit::NotificationCenter::defaultCenter().addObserver(
        kit::media::kMoviePlayerPlaybackDidFinishNotification,
        [&](const kit::Notification& notification) { reasons.push_back(static_cast<int>(notification.userInfo["reason"].integerOr(-1))); },
        kit::Value(player));

    player->setContentURL("assets-library://asset/asset.MOV?id=V1&ext=MOV");
    player->setControlStyle(2);
    // A negative start time is accepted, and playback still starts.
    player->setInitialPlaybackTime(-1);
    player->play();
    EXPECT_EQ(player->playbackState(), PlaybackState::Playing);
    player->pause();
    EXPECT_EQ(player->playbackState(), PlaybackState::Paused);
    // Ending an active playback posts one notification with reason 0.
    player->finishPlayback(0);
    EXPECT_EQ(player->playbackState(), PlaybackState::Stopped);
    player->finishPlayback(0); // nothing playing: nothing posted
    player->play();
    // Changing the address stops playback without posting, so only one reason is recorded.
    player->setContentURL("file:///tmp/other.mp4"); // a new address stops playback
    EXPECT_EQ(player->playbackState(), PlaybackState::Stopped);
    EXPECT_EQ(reasons, std::vector<int> { 0 });
    // Only the plays that started count: the two plays after the address was set, not the first
    // one.
    EXPECT_EQ(player->playCount(), 2);
    // The view is created once and the same view is returned each time.
    EXPECT_EQ(player->view(), player->view());
}

TEST_F(MediaDocument, TheAudioSessionAndPlayerKeepWhatTheProgramSet)
{
    // The session is shared by the whole program, so the values set here stay after the test.
    auto& session = kit::media::AudioSession::shared();
    ASSERT_TRUE(session.setActive(true));
    ASSERT_TRUE(session.setCategory(kit::media::AudioCategory::Playback, kit::media::kAudioMixWithOthers));
    EXPECT_TRUE(session.isActive());
    EXPECT_EQ(session.category(), kit::media::AudioCategory::Playback);
    EXPECT_EQ(session.categoryOptions(), kit::media::kAudioMixWithOthers);

    // A missing file and empty data both fail to make a player.
    EXPECT_FALSE(kit::media::AudioPlayer::withContentsOfFile(homePath() + "/none.mp3"));
    EXPECT_FALSE(kit::media::AudioPlayer::withData(kit::Data()));

    // The bundle's background sound loads.
    auto sound = kit::media::AudioPlayer::withContentsOfFile(std::string(TOLVAR_RESOURCES_DIR) + "/background.mp3");
    ASSERT_TRUE(sound) << sound.error().message;
    auto player = sound.value();
    player->setNumberOfLoops(-1);
    // A negative volume is clamped to 0, while the -1 loop count is kept as given.
    player->setVolume(-3);
    EXPECT_EQ(player->volume(), 0);
    EXPECT_TRUE(player->prepareToPlay());
    EXPECT_TRUE(player->play());
    EXPECT_TRUE(player->isPlaying());
    player->pause();
    EXPECT_FALSE(player->isPlaying());
    player->play();
    // Both play calls count, including the one after the pause.
    EXPECT_EQ(player->playCount(), 2);
    EXPECT_EQ(player->numberOfLoops(), -1);
}

}
