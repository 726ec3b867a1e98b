/*
 * Drives the image previewer inside the preview screen fixture's window, and checks what it asks
 * of the fake server's /v2/preview_router route, counted per path parameter. SetUp builds the
 * previewer only after the fixture's own SetUp has made the window, and TearDown drops it before
 * the fixture's teardown. picture() registers a file with the fake server and returns its record.
 * pageShows() reads a page's image view to tell an empty page, the placeholder and a loaded
 * picture apart, and the tests pump until that answer changes instead of waiting a fixed time.
 */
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
#include "preview/image_previewer.h"
#include "preview_screen_fixture.h"

namespace {

using kit::testing::pumpUntil;

// The previewer in a window over the fake server, which renders a PNG for every picture.
class ImagePreviewer : public PreviewScreen {
protected:
    void SetUp() override
    {
        PreviewScreen::SetUp();
        // Swipes move by bounds().width() per page, so with this 600-wide frame page 3 sits at an
        // offset of 1800.
        previewer = HVImagePrewiew::create(kit::Rect(0, 0, 600, 700));
        window->addSubview(previewer);
    }
    void TearDown() override
    {
        // Released first, so the previewer goes before the window and server the fixture tears
        // down.
        previewer.reset();
        PreviewScreen::TearDown();
    }
    std::shared_ptr<HVFileListModel> picture(const std::string& path)
    {
        // The file is added to the fake server before its record exists, so the server knows the
        // path before any preview of it is asked for.
        m_server.state().addFile("self", path, 1000);
        auto model = record(path, 0x7ff);
        model->setFileVersion(std::string("1"));
        return model;
    }
    // What page i shows: "" nothing, "placeholder", or "picture".
    std::string pageShows(long long page) const
    {
        auto view = previewer->imageViewOfPage(page);
        // A page not built yet and a page whose image has not come both count as nothing shown.
        if (!view || !view->image())
            return "";
        // Only the image's name marks the placeholder; any other image counts as the picture.
        return view->image()->name() == "file_notExist" ? "placeholder" : "picture";
    }
    std::map<std::string, int> previewRequestsByPath() const
    {
        std::map<std::string, int> counts;
        // A request without a path parameter counts under the empty string, so the counts still
        // add up to every request.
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
    // Screen points times scale, truncated by int: for example, 390 points at scale 3 must be
    // asked as 1170.
    EXPECT_EQ(request.param("width"), std::to_string(int(screen.bounds().width() * screen.scale())));
    EXPECT_EQ(request.param("height"), std::to_string(int(screen.bounds().height() * screen.scale())));

    // Cached as MD5(query).ext, the anti-forgery token left out of the key.
    const std::string cache = previewer->imageCachePath(sea);
    EXPECT_EQ(cache.substr(0, cache.rfind('/')), kit::AppHome::caches() + "/Images");
    const std::string name = cache.substr(cache.rfind('/') + 1);
    // 32 hex digits of the digest plus the four characters of ".png".
    EXPECT_EQ(name.size(), 32u + 4u);
    EXPECT_EQ(name.substr(32), ".png");
    EXPECT_TRUE(kit::FileSystem::current().isRegularFile(cache));
    // A new token must leave the key alone, or every picture cached before the next sign-in would
    // be fetched again.
    HVNetWork::shardstance()->setCsrfString(std::string("a-token-of-the-next-sign-in"));
    EXPECT_EQ(previewer->imageCachePath(sea), cache);

    // The second showing reads the cache.
    previewer->imageViewClear();
    // After imageViewClear the page holds no image, so the next showing has to load it again.
    EXPECT_EQ(pageShows(0), "");
    previewer->showImage(list, 0);
    // No pumping between showImage and this check: a cached picture must show at once.
    EXPECT_EQ(pageShows(0), "picture");
    settle();
    // Still one request after settling, so nothing was fetched behind the cached picture.
    EXPECT_EQ(requestsTo("/v2/preview_router").size(), 1u);

    // A reply that is no picture shows the placeholder, leaves no cache entry, and is asked
    // for again at the next showing.
    m_server.addRoute("GET", "/v2/preview_router", [](const fake::ReceivedRequest&) {
        // A 200 reply labelled as PNG whose body is no whole picture: the content type alone must
        // not get it cached.
        return fake::Reply { 200, { { "Content-Type", "image/png" } }, std::string("\x89PNG\r\n\x1a\n truncated", 17) };
    });
    auto broken = picture("/pics/broken.png");
    const kit::Array brokenList { kit::Value(broken) };
    // Two showings: a count of 1, then 2, for the broken path shows the second one went back to
    // the server.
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
    kit::Array list;
    // %02d gives p00 to p19, twenty distinct paths.
    for (int i = 0; i < 20; ++i)
        list.append(kit::Value(picture(kit::format("/album/p%02d.jpg", i))));
    previewer->showImage(list, 0);
    ASSERT_TRUE(pumpUntil([&] { return pageShows(0) == "picture"; }));
    // Showing fetches only page 0; later pages fetch when they are swiped to.
    EXPECT_EQ(pageShows(1), "") << "neighbours are not fetched ahead";

    auto pager = previewer->preImageScrollView;
    ASSERT_NE(pager, nullptr);
    EXPECT_EQ(pager->tag(), 1000);
    const double w = previewer->bounds().width();
    // Drags by w per page, then pumps until the pager has stopped, its current index is `page` and
    // that page shows its picture.
    auto swipeTo = [&](long long page) {
        kit::testing::dragScrollView(pager, kit::Point { w * double(page), 0 }, true, true);
        return pumpUntil([&] { return !pager->isDecelerating() && previewer->currentPageInidex == page && pageShows(page) == "picture"; });
    };
    // Forward once through every page, fetching each for the first time.
    for (long long page = 1; page < 20; ++page)
        ASSERT_TRUE(swipeTo(page)) << page;
    // Back through 18, 15, 12, 9, 6, 3 and 0, all fetched already, so a refetch would push some
    // count above 1.
    for (long long page = 18; page >= 0; page -= 3)
        ASSERT_TRUE(swipeTo(page)) << page;
    settle();

    const auto counts = previewRequestsByPath();
    // Every one of the 20 paths was asked for, each exactly once.
    ASSERT_EQ(counts.size(), 20u);
    for (const auto& [path, count] : counts)
        EXPECT_EQ(count, 1) << path;
}

}
