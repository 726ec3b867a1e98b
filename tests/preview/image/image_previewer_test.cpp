#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/record/hv_unity_local_copies.h"
#include "core/util/hv_util_hash.h"
#include "kit/foundation/app_home.h"
#include "kit/foundation/file_system.h"
#include "kit/ui/image.h"
#include "kit/ui/screen.h"
#include "preview/image/image_previewer.h"
#include "preview/preview_screen_fixture.h"
#include "store/hv_task_info.h"

namespace {

using kit::testing::pumpUntil;

// The previewer in a window over the fake server, which renders a PNG for every picture.
class ImagePreviewer : public PreviewScreen {
protected:
    void SetUp() override
    {
        PreviewScreen::SetUp();
        previewer = HVImagePrewiew::create(kit::Rect(0, 0, 600, 700));
        window->addSubview(previewer);
    }
    void TearDown() override
    {
        previewer.reset();
        PreviewScreen::TearDown();
    }
    std::shared_ptr<HVFileListModel> picture(const std::string& path)
    {
        m_server.state().addFile("self", path, 1000);
        auto model = record(path, 0x7ff);
        model->setFileVersion(std::string("1"));
        return model;
    }
    // What page i shows: "" nothing, "placeholder", or "picture".
    std::string pageShows(long long page) const
    {
        auto view = previewer->imageViewOfPage(page);
        if (!view || !view->image())
            return "";
        return view->image()->name() == "file_notExist" ? "placeholder" : "picture";
    }
    // `n` pictures named by `pattern` (with their number), shown from the first, whose picture
    // has come.
    bool showPictures(const char* pattern, int n)
    {
        kit::Array list;
        for (int i = 0; i < n; ++i)
            list.append(kit::Value(picture(kit::format(pattern, i))));
        previewer->showImage(list, 0);
        return pumpUntil([&] { return pageShows(0) == "picture"; });
    }
    // The user flicks the pager to `page`; it settles there with that page's picture.
    bool swipeTo(long long page)
    {
        auto pager = previewer->preImageScrollView;
        kit::testing::dragScrollView(pager, kit::Point { previewer->bounds().width() * double(page), 0 }, true, true);
        return pumpUntil([&] { return !pager->isDecelerating() && previewer->currentPageInidex == page && pageShows(page) == "picture"; });
    }
    std::map<std::string, int> previewRequestsByPath() const
    {
        std::map<std::string, int> counts;
        for (const auto& request : requestsTo("/v2/preview_router"))
            ++counts[request.param("path").value_or("")];
        return counts;
    }

    std::shared_ptr<HVImagePrewiew> previewer;
};

TEST_F(ImagePreviewer, APictureIsFetchedOnceAcrossTwoShowingsAndABrokenOneIsNeverCached)
{
    auto sea = picture("/pics/sea.png");
    const kit::Array list { kit::Value(sea) };
    previewer->showImage(list, 0);
    ASSERT_TRUE(pumpUntil([&] { return pageShows(0) == "picture"; }));
    ASSERT_EQ(requestsTo("/v2/preview_router").size(), 1u);
    const auto request = requestsTo("/v2/preview_router")[0];
    // At the screen's size in pixels.
    const kit::ui::Screen& screen = kit::ui::Screen::main();
    EXPECT_EQ(request.param("width"), std::to_string(int(screen.bounds().width() * screen.scale())));
    EXPECT_EQ(request.param("height"), std::to_string(int(screen.bounds().height() * screen.scale())));

    // Cached as MD5(query).ext, the anti-forgery token left out of the key.
    const std::string cache = previewer->imageCachePath(sea);
    EXPECT_EQ(cache.substr(0, cache.rfind('/')), kit::AppHome::caches() + "/Images");
    const std::string name = cache.substr(cache.rfind('/') + 1);
    EXPECT_EQ(name.size(), 32u + 4u);
    EXPECT_EQ(name.substr(32), ".png");
    EXPECT_TRUE(kit::FileSystem::current().isRegularFile(cache));
    HVNetWork::shardstance()->setCsrfString(std::string("a-token-of-the-next-sign-in"));
    EXPECT_EQ(previewer->imageCachePath(sea), cache);

    // The second showing reads the cache.
    previewer->imageViewClear();
    EXPECT_EQ(pageShows(0), "");
    previewer->showImage(list, 0);
    EXPECT_EQ(pageShows(0), "picture");
    settle();
    EXPECT_EQ(requestsTo("/v2/preview_router").size(), 1u);

    // A reply that is no picture shows the placeholder, leaves no cache entry, and is asked
    // for again at the next showing.
    m_server.addRoute("GET", "/v2/preview_router", [](const fake::ReceivedRequest&) {
        return fake::Reply { 200, { { "Content-Type", "image/png" } }, std::string("\x89PNG\r\n\x1a\n truncated", 17) };
    });
    auto broken = picture("/pics/broken.png");
    const kit::Array brokenList { kit::Value(broken) };
    for (int showing = 1; showing <= 2; ++showing) {
        SCOPED_TRACE(showing);
        previewer->imageViewClear();
        previewer->showImage(brokenList, 0);
        ASSERT_TRUE(pumpUntil([&] { return pageShows(0) == "placeholder"; }));
        EXPECT_FALSE(kit::FileSystem::current().exists(previewer->imageCachePath(broken)));
        EXPECT_EQ(previewRequestsByPath()["/pics/broken.png"], showing);
    }
}

TEST_F(ImagePreviewer, SwipingThroughAFolderOfTwentyPicturesFetchesEachOnce)
{
    ASSERT_TRUE(showPictures("/album/p%02d.jpg", 20));
    EXPECT_EQ(pageShows(1), "") << "neighbours are not fetched ahead";

    auto pager = previewer->preImageScrollView;
    ASSERT_NE(pager, nullptr);
    EXPECT_EQ(pager->tag(), 1000);
    for (long long page = 1; page < 20; ++page)
        ASSERT_TRUE(swipeTo(page)) << page;
    for (long long page = 18; page >= 0; page -= 3)
        ASSERT_TRUE(swipeTo(page)) << page;
    settle();

    const auto counts = previewRequestsByPath();
    ASSERT_EQ(counts.size(), 20u);
    for (const auto& [path, count] : counts)
        EXPECT_EQ(count, 1) << path;
}

// The user zooms with two taps on the picture, as the finger lands on it: 1.5 and back to 1.0;
// a swipe to the next picture leaves the zoomed one at 1.0 for when the user comes back.
TEST_F(ImagePreviewer, ADoubleTapZoomsInAndOutAndASwipeResetsTheZoom)
{
    ASSERT_TRUE(showPictures("/pics/z%d.png", 3));
    const double w = previewer->bounds().width();
    const double h = previewer->bounds().height();
    auto zoomOf = [&](long long page) { return previewer->zoomViewOfPage(page)->zoomScale(); };
    auto doubleTap = [&](long long page) { return kit::testing::tap(previewer->imageViewOfPage(page), 2); };

    // A single tap is no zoom.
    kit::testing::tap(previewer->imageViewOfPage(0));
    EXPECT_EQ(zoomOf(0), 1.0);

    ASSERT_TRUE(doubleTap(0));
    EXPECT_EQ(zoomOf(0), 1.5);
    EXPECT_TRUE(previewer->zoomViewOfPage(0)->isScrollEnabled()) << "the zoomed picture can be moved";
    EXPECT_EQ(previewer->imageViewOfPage(0)->frame().size, (kit::Size { (w - 20) * 1.5, h * 1.5 }));
    ASSERT_TRUE(doubleTap(0));
    EXPECT_EQ(zoomOf(0), 1.0);
    EXPECT_EQ(previewer->imageViewOfPage(0)->frame().size, (kit::Size { w - 20, h }));

    // A pinch to the largest zoom, then two taps: back to 1.0 from any zoom.
    EXPECT_TRUE(previewer->zoomViewOfPage(0)->pinch(3));
    EXPECT_EQ(zoomOf(0), 2.0);
    ASSERT_TRUE(doubleTap(0));
    EXPECT_EQ(zoomOf(0), 1.0);

    // Zoomed, then away to the next picture, which shows at 1.0 and zooms by itself.
    ASSERT_TRUE(doubleTap(0));
    ASSERT_TRUE(swipeTo(1));
    EXPECT_EQ(zoomOf(0), 1.0);
    EXPECT_EQ(zoomOf(1), 1.0);
    ASSERT_TRUE(doubleTap(1));
    EXPECT_EQ(zoomOf(1), 1.5);
    EXPECT_EQ(zoomOf(0), 1.0);

    // And back: both at 1.0.
    ASSERT_TRUE(swipeTo(0));
    EXPECT_EQ(zoomOf(0), 1.0);
    EXPECT_EQ(zoomOf(1), 1.0);
    EXPECT_EQ(previewer->imageViewOfPage(1)->frame().size, (kit::Size { w - 20, h }));
}


std::shared_ptr<HVTaskInfo> report(const std::string& taskId, HVTaskState state, std::int64_t done, std::int64_t size)
{
    auto task = HVTaskInfo::create();
    task->taskId = taskId;
    task->task_state = state;
    task->total_transferred_bytes = done;
    task->fileSize = size;
    task->isOriginalImage = true;
    return task;
}

// Progress shows only on the page of its own download; a report is matched by task id, so a
// download started from another list marks nothing here.
TEST_F(ImagePreviewer, AFullSizeDownloadsProgressShowsOnlyOnItsOwnPage)
{
    auto first = picture("/pics/a.png");
    auto second = picture("/pics/b.png");
    previewer->showImage(kit::Array { kit::Value(first), kit::Value(second) }, 0);
    ASSERT_TRUE(pumpUntil([&] { return pageShows(0) == "picture"; }));
    first->setFileTaskId(std::string("TASK-A"));
    second->setFileTaskId(std::string("TASK-B"));
    previewer->originalLabel->setText(std::string("0%"));

    struct Case {
        const char* taskId;
        HVTaskState state;
        std::int64_t done, size;
        const char* label;
    };
    const Case cases[] = {
        { "TASK-B", HVTaskStateTransferring, 50, 100, "0%" },  // another page
        { "TASK-A", HVTaskStateTransferring, 30, 100, "30%" }, // the page in front
        { "TASK-A", HVTaskStateTransferring, 10, 0, "0%" },    // no size known yet
        { "TASK-OLD", HVTaskStateFinished, 100, 100, "0%" },   // not of this list
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.taskId);
        previewer->downloadImageProgressChange(kit::Dict { { "HVTaskInfo", kit::Value(report(c.taskId, c.state, c.done, c.size)) } });
        EXPECT_EQ(previewer->originalLabel->text(), kit::Text(c.label));
    }
    EXPECT_NE(first->transmissionState(), HVTransmissionStateFinished);
    EXPECT_NE(second->transmissionState(), HVTransmissionStateFinished);

    previewer->downloadImageProgressChange(kit::Dict { { "HVTaskInfo", kit::Value(report("TASK-B", HVTaskStateFinished, 100, 100)) } });
    EXPECT_EQ(second->transmissionState(), HVTransmissionStateFinished);
    EXPECT_NE(first->transmissionState(), HVTransmissionStateFinished);
}

TEST_F(ImagePreviewer, ViewOriginalPhotoDownloadsTheFileThroughTheEngine)
{
    HVUIApplication::shardStance()->setActionHandler(2701, [this](const kit::Dict& params) {
        auto task = params.get("HVTaskInfo").objectAs<HVTaskInfo>();
        if (task && task->isOriginalImage)
            previewer->downloadImageProgressChange(params);
    });
    auto sea = picture("/pics/sea.png");
    sea->setFileSize(std::string("1000"));
    previewer->showImage(kit::Array { kit::Value(sea) }, 0);
    ASSERT_TRUE(pumpUntil([&] { return pageShows(0) == "picture" && !previewer->originalButton->isHidden(); }));
    EXPECT_EQ(previewer->originalButton->title(),
        kit::Text(kit::format("%@ (%@)", HVUnity::getLocalizedString("View original photo"), sea->fileSize())));

    ASSERT_TRUE(kit::testing::tap(previewer->originalButton));
    EXPECT_TRUE(previewer->originalButton->isHidden());
    EXPECT_FALSE(previewer->originalImageView->isHidden());
    ASSERT_TRUE(pumpUntil([&] { return sea->transmissionState() == HVTransmissionStateFinished; }, 30));
    EXPECT_TRUE(sea->fileTaskId().has_value());
    EXPECT_TRUE(previewer->originalImageView->isHidden());
    // The generated content is no picture: the page shows the placeholder, not an empty page.
    EXPECT_EQ(pageShows(0), "placeholder");
    const kit::Text local = HVUnity::getLocalFilePath(sea);
    ASSERT_TRUE(local.has_value());

    // Its hash, computed off the main thread, decides whether the copy is the original.
    sea->setFilehash(HVUtil::createFileHash(*local));
    ASSERT_TRUE(pumpUntil([&] { return previewer->isOriginalImage(sea); }));
    sea->setFilehash(std::string("0123"));
    EXPECT_FALSE(previewer->isOriginalImage(sea));
}

}
