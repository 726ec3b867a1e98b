/*
 * Tests the photo library against real picture files that SetUp writes under the test home. The
 * areas covered are album listing with per-filter asset counts, thumbnail and full-screen
 * decoding, lookup by assets-library address with ranged byte reads, answers delivered on the main
 * loop, denied access, and refusal of bad fixtures. Before each test, SetUp describes three assets
 * and three albums over those files and installs that description with
 * PhotoLibrary::installFixture. The groups helper runs enumerateGroups and pumps the main loop
 * until the listing ends, so tests receive albums in listing order. Two tests install an edited
 * copy of m_fixture; the refusal test checks that a refused copy leaves the installed library as
 * it was.
 */
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kit/media/photo_library.h"
#include "kit/testing/testing.h"
#include "media_test_images.h"

namespace {

using kit::media::Asset;
using kit::media::AssetsFilter;
using kit::media::AssetsGroup;
using kit::media::AssetType;
using kit::media::AuthorizationStatus;
using kit::media::PhotoLibrary;

// The two halves of every test picture, red on the left and blue on the right, so a thumbnail that
// keeps the middle shows red at its left edge and blue at its right.
constexpr std::uint32_t kRed = 0xE01010;
constexpr std::uint32_t kBlue = 0x1020E0;

// Albums over real picture files: a camera roll of a wide PNG, a tall JPEG and a video, an
// album of the two photos and an empty album.
class MediaPhotoLibrary : public kit::testing::KitTest {
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        m_folder = homePath() + "/photos";
        std::filesystem::create_directories(m_folder);
        // The PNG is 80 × 40 (twice as wide as tall) and the JPEG is 30 × 60 (twice as tall as
        // wide), so the thumbnail cases below exercise both shrinking and cropping.
        ASSERT_TRUE(writeTestPng(file("wide.png"), 80, 40, kRed, kBlue));
        ASSERT_TRUE(writeTestJpeg(file("tall.jpeg"), 30, 60, kRed, kBlue));
        // The poster is blue on both halves, so any pixel of the video's thumbnail must be blue.
        ASSERT_TRUE(writeTestPng(file("clip-poster.png"), 64, 36, kBlue, kBlue));
        // The movie is 1'500'000 'v' bytes rather than a picture; the byte-read test relies on
        // both the size and the content.
        std::ofstream(file("clip.mov"), std::ios::binary) << std::string(1'500'000, 'v');

        // Each entry gives the id, type, date, duration, file and thumbnail file; only the video
        // has a duration (75) and a separate thumbnail file.
        m_fixture.assets = {
            { "A1", AssetType::Photo, kit::Date::fromSeconds(1'600'000'000), 0, file("wide.png"), "" },
            { "A2", AssetType::Photo, kit::Date::fromSeconds(1'600'000'100), 0, file("tall.jpeg"), "" },
            { "V1", AssetType::Video, kit::Date::fromSeconds(1'600'000'200), 75, file("clip.mov"), file("clip-poster.png") },
        };
        // Trips lists A2 before A1, and the enumeration test expects exactly that order back
        // rather than camera-roll order.
        m_fixture.albums = {
            { "Camera Roll", kit::media::kGroupSavedPhotos, { "A1", "A2", "V1" } },
            { "Trips", kit::media::kGroupAlbum, { "A2", "A1" } },
            { "Empty", kit::media::kGroupEvent, {} },
        };
        ASSERT_TRUE(PhotoLibrary::installFixture(m_fixture));
    }

    std::string file(const std::string& name) const { return m_folder + "/" + name; }

    // Every album of `types`, as the main loop hands them out.
    std::vector<std::shared_ptr<AssetsGroup>> groups(unsigned types)
    {
        // The listing ends either with a null group or with an error; both set ended so the pump
        // stops.
        std::vector<std::shared_ptr<AssetsGroup>> found;
        bool ended = false;
        PhotoLibrary::create()->enumerateGroups(
            types,
            [&](const std::shared_ptr<AssetsGroup>& group) {
                if (group)
                    found.push_back(group);
                else
                    ended = true;
            },
            [&](const kit::Error&) { ended = true; });
        // ASSERT_* cannot be used in a function that returns a value, so a timeout is recorded as
        // a failure and the albums found so far are returned.
        EXPECT_TRUE(kit::testing::pumpUntil([&] { return ended; }));
        return found;
    }

    static void expectColour(const kit::ui::Image::Pixels& pixels, int x, int y, std::uint32_t colour)
    {
        SCOPED_TRACE("pixel " + std::to_string(x) + "," + std::to_string(y));
        // Pixels are packed row-major at 4 bytes each (RGBA). For example, x = 3, y = 1 in a
        // 20-wide image starts at (1 × 20 + 3) × 4 = 92.
        std::size_t at = (static_cast<std::size_t>(y) * static_cast<std::size_t>(pixels.width) + static_cast<std::size_t>(x)) * 4;
        // JPEG is lossy: a little off is the same colour.
        EXPECT_NEAR(pixels.rgba[at], (colour >> 16) & 0xFF, 16);
        EXPECT_NEAR(pixels.rgba[at + 1], (colour >> 8) & 0xFF, 16);
        EXPECT_NEAR(pixels.rgba[at + 2], colour & 0xFF, 16);
        // Alpha must be fully opaque because every test picture is written as opaque RGB.
        EXPECT_EQ(pixels.rgba[at + 3], 255);
    }

    std::string m_folder;
    kit::media::PhotoLibraryFixture m_fixture;
};

TEST_F(MediaPhotoLibrary, ListsAlbumsWithTheirAssetCountsInTwoEnumerations)
{
    // The picker asks for the camera roll first, then for every other kind.
    auto cameraRoll = groups(kit::media::kGroupSavedPhotos);
    // This second listing must yield Trips and Empty but not the camera roll, as the sizes and
    // names checked below require.
    auto others = groups(47);
    ASSERT_EQ(cameraRoll.size(), 1u);
    ASSERT_EQ(others.size(), 2u);
    EXPECT_EQ(cameraRoll[0]->name(), "Camera Roll");
    EXPECT_EQ(others[0]->name(), "Trips");
    EXPECT_EQ(others[1]->name(), "Empty");

    struct Case {
        AssetsFilter filter;
        long cameraRoll;
        long trips;
    };
    // The counts follow the fixture: the camera roll holds A1, A2 and V1, so 3 assets, 2 photos
    // and 1 video; Trips holds A2 and A1, so 2, 2 and 0.
    const Case cases[] = { { AssetsFilter::AllAssets, 3, 2 }, { AssetsFilter::AllPhotos, 2, 2 }, { AssetsFilter::AllVideos, 1, 0 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.filter));
        cameraRoll[0]->setAssetsFilter(c.filter);
        others[0]->setAssetsFilter(c.filter);
        EXPECT_EQ(cameraRoll[0]->numberOfAssets(), c.cameraRoll);
        EXPECT_EQ(others[0]->numberOfAssets(), c.trips);
    }
    EXPECT_EQ(others[1]->numberOfAssets(), 0);
    // An empty album has no poster image.
    EXPECT_EQ(others[1]->posterImage(), nullptr);

    // Assets come in the album's order, then a last call without one; the same asset is the
    // same object in every album.
    others[0]->setAssetsFilter(AssetsFilter::AllAssets);
    std::vector<std::string> order;
    // Index is the position within the album under the current filter; a null asset marks the
    // final call.
    others[0]->enumerateAssets([&](const std::shared_ptr<Asset>& asset, long index, bool&) {
        order.push_back(asset ? asset->id() + "@" + std::to_string(index) : "end");
    });
    EXPECT_EQ(order, (std::vector<std::string> { "A2@0", "A1@1", "end" }));
    cameraRoll[0]->setAssetsFilter(AssetsFilter::AllAssets);
    // The camera roll's second asset and Trips' first are both A2, and the pointers compare equal.
    EXPECT_EQ(cameraRoll[0]->assets()[1], others[0]->assets()[0]);

    auto video = cameraRoll[0]->assets()[2];
    EXPECT_EQ(video->type(), AssetType::Video);
    EXPECT_DOUBLE_EQ(video->duration(), 75);
    EXPECT_DOUBLE_EQ(cameraRoll[0]->assets()[0]->duration(), 0);
}

TEST_F(MediaPhotoLibrary, ThumbnailsOfTheRequestedSizeAreDecodedFromPngAndJpeg)
{
    auto assets = groups(kit::media::kGroupSavedPhotos).at(0)->assets();
    struct Case {
        const char* what;
        std::size_t asset;
        kit::Size size;
    };
    // The PNG is 2:1: 20 × 10 keeps its ratio, and 150 × 150 scales to 300 × 150 with the middle
    // 150 columns kept, so the left edge is still red. The JPEG is 1:2: 100 × 70 scales to 100 ×
    // 200 with the middle 70 rows kept.
    const Case cases[] = {
        { "PNG shrunk to its own proportions", 0, { 20, 10 } },
        { "PNG cropped to a square", 0, { 150, 150 } },
        { "PNG enlarged", 0, { 160, 80 } },
        { "JPEG shrunk", 1, { 10, 20 } },
        { "JPEG cropped wide", 1, { 100, 70 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto thumbnail = assets[c.asset]->thumbnail(c.size);
        ASSERT_NE(thumbnail, nullptr);
        EXPECT_EQ(thumbnail->pixelSize(), c.size);
        auto pixels = thumbnail->pixels();
        ASSERT_TRUE(pixels);
        // Corners are checked at width − 1 and height − 1, the last valid pixel in each direction.
        int width = static_cast<int>(c.size.width);
        int height = static_cast<int>(c.size.height);
        // The middle is kept: red on the left edge, blue on the right, top to bottom.
        expectColour(pixels.value(), 0, 0, kRed);
        expectColour(pixels.value(), 0, height - 1, kRed);
        expectColour(pixels.value(), width - 1, 0, kBlue);
        expectColour(pixels.value(), width - 1, height - 1, kBlue);
    }

    // Without a size, the thumbnail is a square of Asset::kThumbnailPixels on each side.
    auto square = assets[0]->thumbnail();
    ASSERT_NE(square, nullptr);
    EXPECT_EQ(square->pixelSize(), (kit::Size { Asset::kThumbnailPixels, Asset::kThumbnailPixels }));
    EXPECT_EQ(assets[0]->thumbnail(), square); // made once

    // A video shows its poster picture; its content is no picture.
    auto poster = assets[2]->thumbnail({ 100, 70 });
    ASSERT_NE(poster, nullptr);
    expectColour(poster->pixels().value(), 50, 35, kBlue);
    EXPECT_EQ(assets[2]->defaultRepresentation().fullScreenImage(), nullptr);
    // A size with zero width gives no thumbnail at all.
    EXPECT_EQ(assets[0]->thumbnail({ 0, 10 }), nullptr);
}

TEST_F(MediaPhotoLibrary, FullScreenImagesFitTheScreenWithoutGrowing)
{
    // The panorama is far wider than the screen, which tests shrinking; P1 has a default date.
    ASSERT_TRUE(writeTestPng(file("panorama.png"), 4000, 1000, kRed, kBlue));
    m_fixture.assets.push_back({ "P1", AssetType::Photo, {}, 0, file("panorama.png"), "" });
    ASSERT_TRUE(PhotoLibrary::installFixture(m_fixture));

    struct Case {
        const char* url;
        kit::Size pixels;
    };
    // The screen is 2048 × 1536 pixels, and the 4000 × 1000 panorama is limited by width: 2048 /
    // 4000 = 0.512, and 1000 × 0.512 = 512. The smaller pictures keep their own size.
    const Case cases[] = {
        { "assets-library://asset/asset.PNG?id=P1&ext=PNG", { 2048, 512 } }, // 1024 × 768 points at scale 2
        { "assets-library://asset/asset.PNG?id=A1&ext=PNG", { 80, 40 } },
        { "assets-library://asset/asset.JPG?id=A2&ext=JPG", { 30, 60 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        auto asset = PhotoLibrary::lookUpAsset(c.url);
        ASSERT_TRUE(asset);
        auto image = asset.value()->defaultRepresentation().fullScreenImage();
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->pixelSize(), c.pixels);
        EXPECT_EQ(image->scale(), 2);
        auto full = asset.value()->defaultRepresentation();
        // The full-resolution image has exactly the representation's stated dimensions.
        EXPECT_EQ(full.fullResolutionImage()->pixelSize(), full.dimensions());
    }
}

TEST_F(MediaPhotoLibrary, AssetsAreFoundByAddressAndReadByOffsetFromAnyThread)
{
    auto video = PhotoLibrary::lookUpAsset("assets-library://asset/asset.MOV?id=V1&ext=MOV");
    ASSERT_TRUE(video);
    // url() gives the same address that assetURL builds, and assetURL turns "jpeg" into the
    // upper-case JPG extension.
    EXPECT_EQ(video.value()->url(), PhotoLibrary::assetURL("V1", "mov"));
    EXPECT_EQ(PhotoLibrary::assetURL("A2", "jpeg"), "assets-library://asset/asset.JPG?id=A2&ext=JPG");
    auto representation = video.value()->defaultRepresentation();
    EXPECT_EQ(representation.size(), 1'500'000u);
    EXPECT_EQ(representation.filename(), "clip.mov");
    // A video has empty dimensions.
    EXPECT_EQ(representation.dimensions(), kit::Size());

    struct Case {
        std::uint64_t offset;
        std::size_t length;
        std::size_t read;
    };
    // Reads are clipped to the file's end. 10 bytes at 1'499'998 return the last 2, while reads at
    // or beyond the end, or of length 0, succeed with no bytes rather than failing.
    const Case cases[] = { { 0, 4, 4 }, { 1'499'998, 10, 2 }, { 1'500'000, 5, 0 }, { 9'000'000, 5, 0 }, { 10, 0, 0 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offset);
        auto bytes = representation.getBytes(c.offset, c.length);
        ASSERT_TRUE(bytes);
        EXPECT_EQ(bytes.value().size(), c.read);
    }

    // An upload reads the asset in 512 KiB blocks on a worker thread.
    auto read = std::async(std::launch::async, [] {
        auto asset = PhotoLibrary::lookUpAsset("assets-library://asset/asset.MOV?id=V1&ext=MOV");
        std::string whole;
        if (!asset)
            return whole;
        auto content = asset.value()->defaultRepresentation();
        for (std::uint64_t offset = 0;; offset += 524'288) {
            auto block = content.getBytes(offset, 524'288);
            if (!block || block.value().empty())
                break;
            whole += block.value().toString();
        }
        return whole;
    });
    // get() waits for the worker; the whole file must come back in order.
    EXPECT_EQ(read.get(), std::string(1'500'000, 'v'));

    // The address as stored, not a look-alike.
    const char* const unknown[] = { "assets-library://asset/asset.MOV?id=V1&ext==MOV", "assets-library://asset/asset.JPG?id=V1&ext=JPG",
        "assets-library://asset/asset.MOV?id=V2&ext=MOV", "" };
    for (const char* url : unknown) {
        SCOPED_TRACE(url);
        auto missing = PhotoLibrary::lookUpAsset(url);
        ASSERT_FALSE(missing);
        EXPECT_EQ(missing.error().code, kit::media::kPhotoAssetNotFound);
    }
}

TEST_F(MediaPhotoLibrary, AnswersComeOnTheMainLoopAndDeniedAccessFails)
{
    auto library = PhotoLibrary::create();
    std::vector<std::string> answers;
    // Each answer, success or failure, is recorded as a string, so the order of delivery can be
    // compared.
    auto lookUp = [&](const std::string& url) {
        library->assetForURL(
            url, [&](const std::shared_ptr<Asset>& asset) { answers.push_back(asset ? asset->id() : "none"); },
            [&](const kit::Error& error) { answers.push_back("error " + std::to_string(error.code)); });
    };
    lookUp(PhotoLibrary::assetURL("A1", "png"));
    // An unknown id answers with a null asset ("none") rather than an error.
    lookUp(PhotoLibrary::assetURL("Z9", "png"));
    // Nothing has been answered before the main loop is pumped, because callbacks run only from
    // the loop.
    EXPECT_TRUE(answers.empty());
    ASSERT_TRUE(kit::testing::pumpUntil([&] { return answers.size() == 2; }));
    EXPECT_EQ(answers, (std::vector<std::string> { "A1", "none" }));

    // Each status here refuses access; the status is set through the static setter and read back.
    for (auto status : { AuthorizationStatus::Denied, AuthorizationStatus::Restricted, AuthorizationStatus::NotDetermined }) {
        SCOPED_TRACE(static_cast<int>(status));
        answers.clear();
        PhotoLibrary::setAuthorizationStatus(status);
        EXPECT_EQ(PhotoLibrary::authorizationStatus(), status);
        lookUp(PhotoLibrary::assetURL("A1", "png"));
        bool groupListed = false;
        library->enumerateGroups(
            kit::media::kGroupAll, [&](const std::shared_ptr<AssetsGroup>&) { groupListed = true; },
            [&](const kit::Error& error) { answers.push_back("groups error " + std::to_string(error.code)); });
        ASSERT_TRUE(kit::testing::pumpUntil([&] { return answers.size() == 2; }));
        // Both the asset lookup and the group listing fail with the same code, and the listing
        // reports no group before failing.
        EXPECT_EQ(answers, (std::vector<std::string> { "error 1", "groups error 1" }));
        EXPECT_FALSE(groupListed);
        // The synchronous lookup fails too, with kPhotoAccessDenied.
        EXPECT_EQ(PhotoLibrary::lookUpAsset(PhotoLibrary::assetURL("A1", "png")).error().code, kit::media::kPhotoAccessDenied);
    }
}

TEST_F(MediaPhotoLibrary, AFixtureThatCannotStandForALibraryIsRefused)
{
    struct Case {
        const char* why;
        std::function<void(kit::media::PhotoLibraryFixture&)> spoil;
    };
    const Case cases[] = {
        { "repeated id", [](auto& f) { f.assets.push_back(f.assets[0]); } },
        { "id with a query character", [](auto& f) { f.assets[0].id = "A1&ext=PNG"; } },
        { "empty id", [](auto& f) { f.assets[0].id = ""; } },
        { "missing file", [](auto& f) { f.assets[1].file += ".gone"; } },
        { "missing thumbnail", [](auto& f) { f.assets[2].thumbnailFile += ".gone"; } },
        { "album of an unknown asset", [](auto& f) { f.albums[1].assetIds.push_back("Q7"); } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // Each case spoils its own copy, so m_fixture stays installable for the next case.
        auto spoiled = m_fixture;
        c.spoil(spoiled);
        auto installed = PhotoLibrary::installFixture(spoiled);
        ASSERT_FALSE(installed);
        EXPECT_EQ(installed.error().code, kit::media::kPhotoFixtureInvalid);
        // The library in place stays as it was.
        EXPECT_TRUE(PhotoLibrary::lookUpAsset(PhotoLibrary::assetURL("A1", "png")));
    }
}

}
