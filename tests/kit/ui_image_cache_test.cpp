#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "fake_server/fake_server.h"
#include "kit/foundation/app_home.h"
#include "kit/net/operation.h"
#include "kit/testing/testing.h"
#include "kit/ui/image.h"
#include "kit/ui/image_cache.h"
#include "kit/ui/image_view.h"

namespace {

namespace fs = std::filesystem;
using kit::ui::Image;
using kit::ui::ImageCache;

// A 2 × 3 opaque blue PNG.
const char* const kPngHex = "89504e470d0a1a0a0000000d4948445200000002000000030806000000b9eade810000001049444154789c636060f8ff1f82d1190095850bf5e547cebd0000000049454e44ae426082";

// Decodes pairs of hex digits into bytes. A trailing odd digit is dropped because the loop needs
// two characters left, and a pair that is not hex makes stoi throw.
std::string fromHex(std::string_view hex)
{
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    return bytes;
}

// Reads the whole file as binary. A file that can't be opened gives an empty string.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

class UiImageCache : public kit::testing::KitTest {
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        // missing.png gets a 404, page.png gets a 200 with an HTML body, and every other name gets
        // the PNG.
        m_server.addRoute("GET", "/img/*", [](const fake::ReceivedRequest& request) {
            if (request.path == "/img/missing.png")
                return fake::Reply::error(404, "nameentry_not_exist");
            if (request.path == "/img/page.png")
                return fake::Reply { 200, { { "Content-Type", "text/html" } }, "<html>sign in first</html>" };
            return fake::Reply { 200, { { "Content-Type", "image/png" } }, fromHex(kPngHex) };
        });
        ASSERT_TRUE(m_server.start());
        // Every cache in a test uses this same folder, so a later cache can find an earlier
        // cache's disk copy.
        m_folder = kit::AppHome::caches() + "/TestImages";
    }
    void TearDown() override
    {
        // Clears the process-wide loader, which a test may have set with a lambda capturing its
        // locals by reference.
        kit::ui::ImageView::setLoader({});
        kit::net::closeIdleConnections();
        m_server.stop();
        KitTest::TearDown();
    }

    std::string url(const std::string& name) const { return m_server.baseUrl() + "/img/" + name; }

    // Loads through the cache and waits for the answer.
    static std::shared_ptr<Image> load(ImageCache& cache, const std::string& address)
    {
        bool answered = false;
        std::shared_ptr<Image> image;
        cache.loadImage(address, [&](std::shared_ptr<Image> loaded) {
            image = std::move(loaded);
            answered = true;
        });
        // If pumpUntil gives up, the expectation fails and image stays null.
        EXPECT_TRUE(kit::testing::pumpUntil([&] { return answered; }));
        return image;
    }

    fake::FakeServer m_server;
    std::string m_folder;
};

TEST_F(UiImageCache, DownloadIsKeptOnDiskAndServedAfterwardWithoutARequest)
{
    const std::string address = url("blue.png");
    {
        ImageCache cache(m_folder);
        auto image = load(cache, address);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->pixelSize(), (kit::Size { 2, 3 }));
        ASSERT_EQ(m_server.received().size(), 1u);
        EXPECT_EQ(m_server.received()[0].header("Accept"), "image/*");

        // Kept privately, byte for byte, in the cache's own folder.
        std::string path = cache.cachePath(address);
        EXPECT_EQ(fs::path(path).parent_path(), fs::path(m_folder));
        EXPECT_EQ(readFile(path), fromHex(kPngHex));
        struct stat info {};
        ASSERT_EQ(::stat(path.c_str(), &info), 0);
        // The file mode is owner read and write only.
        EXPECT_EQ(info.st_mode & 0777, 0600u);

        // From memory, on the main thread, before loadImage returns.
        std::shared_ptr<Image> again;
        // Nothing is pumped here: a memory hit runs the completion before loadImage returns.
        cache.loadImage(address, [&](std::shared_ptr<Image> loaded) { again = std::move(loaded); });
        EXPECT_EQ(again, image);
    }
    // A new cache on the same folder has nothing in memory: the disk copy answers.
    ImageCache later(m_folder);
    EXPECT_EQ(later.imageFromMemory(address), nullptr);
    auto fromDisk = load(later, address);
    ASSERT_TRUE(fromDisk);
    EXPECT_EQ(fromDisk->pixelSize(), (kit::Size { 2, 3 }));
    EXPECT_EQ(m_server.received().size(), 1u);

    // With disk and memory both cleared, the third load goes to the server again, which brings the
    // count to 2.
    later.clearDisk();
    later.clearMemory();
    EXPECT_TRUE(load(later, address));
    EXPECT_EQ(m_server.received().size(), 2u);
}

TEST_F(UiImageCache, RepliesThatGiveNoImageAreNotKept)
{
    m_server.addFault({ .kind = fake::Fault::Kind::DropAfter, .path = "/img/dropped.png", .times = -1, .bytes = 0 });
    struct Case {
        const char* name;
    };
    // Three replies with no image: a 404, an HTML page sent with status 200, and the path given a
    // fault above.
    for (const Case& c : { Case { "missing.png" }, Case { "page.png" }, Case { "dropped.png" } }) {
        SCOPED_TRACE(c.name);
        ImageCache cache(m_folder);
        m_server.clearReceived();
        EXPECT_EQ(load(cache, url(c.name)), nullptr);
        EXPECT_FALSE(fs::exists(cache.cachePath(url(c.name))));
        EXPECT_EQ(cache.imageFromMemory(url(c.name)), nullptr);
        // Nothing was kept, so the next load asks again (a dropped connection may be retried
        // by the transport, so count what arrives rather than expect one each).
        auto asked = m_server.received().size();
        EXPECT_EQ(load(cache, url(c.name)), nullptr);
        EXPECT_GT(m_server.received().size(), asked);
    }
    ImageCache cache(m_folder);
    // An empty address also yields no image.
    EXPECT_EQ(load(cache, ""), nullptr);
}

TEST_F(UiImageCache, LoadsOfOneUrlWhileItDownloadsShareOneRequest)
{
    // Hold keeps the request at the server until releaseHeld, so all three loads start while the
    // download is pending.
    m_server.addFault({ .kind = fake::Fault::Kind::Hold, .path = "/img/blue.png" });
    ImageCache cache(m_folder);
    std::vector<std::shared_ptr<Image>> images(3);
    int answered = 0;
    for (auto& slot : images) {
        cache.loadImage(url("blue.png"), [&slot, &answered](std::shared_ptr<Image> image) {
            slot = std::move(image);
            ++answered;
        });
    }
    // Exactly one held request proves the three loads joined one download.
    ASSERT_TRUE(kit::testing::pumpUntil([&] { return m_server.heldCount() == 1; }));
    m_server.releaseHeld();
    ASSERT_TRUE(kit::testing::pumpUntil([&] { return answered == 3; }));
    EXPECT_TRUE(images[0]);
    // Every completion gets the same Image object.
    EXPECT_EQ(images[1], images[0]);
    EXPECT_EQ(images[2], images[0]);
    EXPECT_EQ(m_server.received().size(), 1u);
}

TEST_F(UiImageCache, RequestsCarryTheDownloaderSettingsFilterAndBuilder)
{
    ImageCache cache(m_folder);
    const std::string address = url("blue.png");
    // downloadRequest builds the request without sending it.
    auto plain = cache.downloadRequest(address);
    EXPECT_EQ(plain.url, address);
    EXPECT_EQ(plain.method, "GET");
    EXPECT_EQ(plain.timeout, ImageCache::kDefaultTimeout);
    EXPECT_EQ(plain.headers, kit::net::Headers({ { "Accept", "image/*" } }));

    cache.setDownloadTimeout(60);
    cache.setDefaultHeader("Accept", std::string("image/png"));
    cache.setDefaultHeader("X-Extra", std::string("1"));
    // The filter receives the URL and the default headers; this one drops X-Extra. The builder
    // then adds Cookie, leaving Accept image/png plus Cookie.
    cache.setHeadersFilter([](const std::string&, const kit::net::Headers& defaults) {
        auto headers = defaults;
        headers.remove("X-Extra");
        return headers;
    });
    cache.setRequestBuilder([](kit::net::Request& request) { request.headers.set("Cookie", "k=v;"); });
    auto shaped = cache.downloadRequest(address);
    EXPECT_EQ(shaped.timeout, 60);
    EXPECT_EQ(shaped.headers, kit::net::Headers({ { "Accept", "image/png" }, { "Cookie", "k=v;" } }));

    // A time-out of 0 stands for the default.
    cache.setDownloadTimeout(0);
    EXPECT_EQ(cache.downloadRequest(address).timeout, ImageCache::kDefaultTimeout);

    ASSERT_TRUE(load(cache, address));
    auto sent = m_server.received().at(0);
    EXPECT_EQ(sent.header("Accept"), "image/png");
    EXPECT_EQ(sent.header("Cookie"), "k=v;");
    EXPECT_EQ(sent.headerCount("X-Extra"), 0u);
}

TEST_F(UiImageCache, ImageViewShowsThePlaceholderThenTheImageOfItsLatestUrl)
{
    ImageCache cache(m_folder);
    int answers = 0;
    // Wraps cache.loader() so that each completion first delivers the image and then bumps
    // answers, which the test waits on.
    kit::ui::ImageView::setLoader([&answers, inner = cache.loader()](const std::string& address, ImageCache::Completion done) {
        inner(address, [&answers, done](std::shared_ptr<Image> image) {
            done(std::move(image));
            ++answers;
        });
    });
    auto placeholder = Image::blank(kit::Size { 8, 8 });

    auto view = kit::ui::ImageView::create();
    view->setImageWithURL(url("blue.png"), placeholder);
    // The placeholder is set at once, before any download.
    EXPECT_EQ(view->image(), placeholder);
    ASSERT_TRUE(kit::testing::pumpUntil([&] { return answers == 1; }));
    ASSERT_NE(view->image(), placeholder);
    EXPECT_EQ(view->image()->pixelSize(), (kit::Size { 2, 3 }));

    // A failed load leaves the placeholder.
    view->setImageWithURL(url("missing.png"), placeholder);
    ASSERT_TRUE(kit::testing::pumpUntil([&] { return answers == 2; }));
    EXPECT_EQ(view->image(), placeholder);
}

}
