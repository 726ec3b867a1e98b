/*
 * Checks how the shared downloader installed by HVWebImage and the kit image cache build image
 * requests: which Cookie, Accept header and timeout they carry for each sign-in state and
 * language. It also checks that a downloaded thumbnail is kept on disk and served from there.
 * Before each test the fixture seeds the demo account, serves a small PNG at /plain.png, starts
 * the fake server, selects English and installs the downloader. Tests set the session through
 * HVLoginModel, then load through an ImageView, the cache directly, or setImageByUrl.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "api/hv_web_image.h"
#include "core/settings/hv_config.h"
#include "core/models/hv_login_model.h"
#include "fake_server/fake_server.h"
#include "kit/foundation/app_home.h"
#include "kit/net/operation.h"
#include "kit/testing/testing.h"
#include "kit/ui/image.h"
#include "kit/ui/image_cache.h"
#include "kit/ui/image_view.h"

namespace {

namespace fs = std::filesystem;
// Absent kit::Text, standing for "signed out".
const kit::Text nil = std::nullopt;

// A 2 × 3 opaque blue PNG.
const char* const kPngHex = "89504e470d0a1a0a0000000d4948445200000002000000030806000000b9eade810000001049444154789c636060f8ff1f82d1190095850bf5e547cebd0000000049454e44ae426082";

// Turns each pair of hex digits into one byte; a trailing odd digit is ignored, and std::stoi
// throws on a non-hex pair.
std::string fromHex(std::string_view hex)
{
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    return bytes;
}

class ImageSessionCookie : public kit::testing::KitTest {
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        m_server.state().seedDemo();
        // Registered before start so it is in place for the first request.
        m_server.addRoute("GET", "/plain.png", [](const fake::ReceivedRequest&) {
            return fake::Reply { 200, { { "Content-Type", "image/png" } }, fromHex(kPngHex) };
        });
        ASSERT_TRUE(m_server.start());
        useLanguage("2");
        HVWebImage::setUpSharedDownloader();
    }
    void TearDown() override
    {
        // Clears the view loader so no later test runs through this fixture's downloader.
        kit::ui::ImageView::setLoader({});
        kit::net::closeIdleConnections();
        m_server.stop();
        KitTest::TearDown();
    }

    // "1" Chinese, "2" English.
    static void useLanguage(const char* lang)
    {
        ASSERT_TRUE(HVConfig::updateConfigInfo([lang](HVConfigInfoModel& model) { model.setLang(std::string(lang)); }));
    }
    std::string openSession() { return m_server.state().openSession(m_server.state().account("demo")->userId); }
    // A picture preview of the demo tree's photo, as the file rows ask for it.
    std::string thumbnailUrl(int width = 40, int height = 30) const
    {
        // The S value is carried inside the URL itself; only width and height vary, and each pair
        // gives a different cache entry.
        return m_server.baseUrl() + "/v2/preview_router?type=pic&root=nimbrel&path_type=self&from=&prefix_neid=&rev=1&hash=&width="
            + std::to_string(width) + "&height=" + std::to_string(height) + "&S=tok&path=%2FPhotos%2Fbeach.jpg";
    }
    // Shows `url` in a new image view and waits for the loader's answer.
    static std::shared_ptr<kit::ui::ImageView> show(const std::string& url)
    {
        auto placeholder = kit::ui::Image::blank(kit::Size { 1, 1 });
        auto view = kit::ui::ImageView::create();
        view->setImageWithURL(url, placeholder);
        // Waits until the view's image is no longer the 1×1 placeholder; the result may be null if
        // the load failed.
        EXPECT_TRUE(kit::testing::pumpUntil([&] { return view->image() != placeholder; }));
        return view;
    }

    fake::FakeServer m_server;
};

TEST_F(ImageSessionCookie, ThumbnailCarriesExactlyTheSessionCookieAndComesFromDiskTheSecondTime)
{
    std::string session = openSession();
    HVLoginModel::shardStance()->setSessionId(session);
    const std::string url = thumbnailUrl();

    auto view = show(url);
    ASSERT_TRUE(view->image());
    // The server answers at the requested 40×30 size.
    EXPECT_EQ(view->image()->pixelSize(), (kit::Size { 40, 30 }));
    auto received = m_server.received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].headerCount("Cookie"), 1u);
    // Exactly one Cookie header, holding the session and the English language segment.
    EXPECT_EQ(received[0].header("Cookie"), "X-TOLVAR-SESS-ID=" + session + ";language=en;");
    EXPECT_EQ(received[0].header("Accept"), HVWebImage::kAcceptHeader);

    // Kept in the image cache's own folder, apart from the preview images.
    auto& cache = kit::ui::ImageCache::shared();
    std::string path = cache.cachePath(url);
    EXPECT_TRUE(fs::exists(path));
    EXPECT_EQ(fs::path(path).parent_path(), fs::path(kit::AppHome::caches()) / "ImageCache");

    // Only the in-memory copy is dropped, so the second show must come from disk or the network; a
    // request count still at 1 shows it came from disk.
    cache.clearMemory();
    auto again = show(url);
    ASSERT_TRUE(again->image());
    EXPECT_EQ(again->image()->pixelSize(), (kit::Size { 40, 30 }));
    EXPECT_EQ(m_server.received().size(), 1u);
}

TEST_F(ImageSessionCookie, CookieFollowsTheSignedInUserAndTheLanguageOfEachRequest)
{
    std::string session = openSession();
    struct Case {
        const char* name;
        kit::Text session;
        const char* lang;
        std::optional<std::string> cookie; // nullopt: no Cookie header of ours
    };
    // Unlike HVHttpClient, which sends an empty Cookie, signed out in Chinese here means no Cookie
    // header at all.
    const Case cases[] = {
        { "signed in, English", session, "2", "X-TOLVAR-SESS-ID=" + session + ";language=en;" },
        { "signed in, Chinese", session, "1", "X-TOLVAR-SESS-ID=" + session + ";" },
        { "signed out, English", nil, "2", "language=en;" },
        { "signed out, Chinese", nil, "1", std::nullopt },
    };
    auto& cache = kit::ui::ImageCache::shared();
    EXPECT_EQ(cache.maxConcurrentDownloads(), HVWebImage::kMaxConcurrentDownloads);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HVLoginModel::shardStance()->setSessionId(c.session);
        useLanguage(c.lang);
        // downloadRequest only builds the request, so each row can be checked without traffic.
        auto request = cache.downloadRequest(thumbnailUrl());
        EXPECT_EQ(request.headers.get("Cookie"), c.cookie);
        EXPECT_EQ(request.headers.get("Accept"), HVWebImage::kAcceptHeader);
        EXPECT_EQ(request.timeout, HVWebImage::kDownloadTimeout);
    }

    // Signed out under the Chinese interface the download goes without a session, and the
    // server refuses it: no image, nothing kept.
    bool answered = false;
    std::shared_ptr<kit::ui::Image> image;
    // Runs in the last row's state (signed out, Chinese), at a new 20×20 size so it cannot be
    // answered from the cache.
    cache.loadImage(thumbnailUrl(20, 20), [&](std::shared_ptr<kit::ui::Image> loaded) {
        image = std::move(loaded);
        answered = true;
    });
    ASSERT_TRUE(kit::testing::pumpUntil([&] { return answered; }));
    EXPECT_EQ(image, nullptr);
    ASSERT_EQ(m_server.received().size(), 1u);
    EXPECT_EQ(m_server.received()[0].headerCount("Cookie"), 0u);
    // A refused download leaves no file at its cache path.
    EXPECT_FALSE(fs::exists(cache.cachePath(thumbnailUrl(20, 20))));
}

TEST_F(ImageSessionCookie, PlainImageLoadSendsNoCookieOfOursAndClearsTheViewOnFailure)
{
    HVLoginModel::shardStance()->setSessionId(openSession());
    struct Case {
        const char* name;
        std::string url;
        bool shows;
    };
    const Case cases[] = {
        { "image", m_server.baseUrl() + "/plain.png", true },
        { "session-only thumbnail", thumbnailUrl(), false },
        { "not a URL", "::", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_server.clearReceived();
        auto view = kit::ui::ImageView::create();
        view->setImage(kit::ui::Image::blank(kit::Size { 5, 5 }));
        setImageByUrl(view, c.url);
        // setImageByUrl ends by switching to ScaleAspectFit whether it succeeds or fails, so the
        // wait keys on that rather than on the image.
        ASSERT_TRUE(kit::testing::pumpUntil([&] { return view->contentMode() == kit::ui::ContentMode::ScaleAspectFit; }));
        if (c.shows) {
            ASSERT_TRUE(view->image());
            EXPECT_EQ(view->image()->pixelSize(), (kit::Size { 2, 3 }));
        } else {
            // On failure the earlier 5×5 image is cleared, not kept.
            EXPECT_EQ(view->image(), nullptr);
        }
        // No Cookie header is sent by this path, even with a session set.
        for (const auto& sent : m_server.received())
            EXPECT_EQ(sent.headerCount("Cookie"), 0u);
    }
}

}
