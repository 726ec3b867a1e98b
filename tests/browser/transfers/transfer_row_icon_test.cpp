/*
 * Checks how a transfer-list row chooses the icon for an image transfer. Right after layout the
 * row shows the generic picture placeholder. Once the run loop is pumped it shows an album
 * thumbnail, a downloaded local copy or a server preview, depending on the record. The fixture
 * starts a fake::FakeServer with demo data, points the stored server URL and the login session at
 * it, and sets up the shared image downloader before it makes the single cell. Each test feeds
 * records to that cell through show(), which sets the model and forces a layout. The second test
 * reuses the cell before queued thumbnail work has run and checks that the new record's icon
 * survives.
 */
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "api/hv_web_image.h"
#include "browser/transfers/transfer_row.h"
#include "core/models/hv_login_model.h"
#include "core/record/hv_file_list_model.h"
#include "core/record/hv_unity_local_copies.h"
#include "core/settings/hv_config.h"
#include "fake_server/fake_server.h"
#include "kit/foundation/bundle.h"
#include "kit/foundation/run_loop.h"
#include "kit/foundation/user_defaults.h"
#include "kit/media/photo_library.h"
#include "kit/net/operation.h"
#include "kit/testing/testing.h"
#include "kit/ui/image.h"
#include "kit/ui/image_view.h"

namespace {

using kit::testing::pumpUntil;

// Image rows of the transfer list against the fake server's picture previews and a photo
// library fixture.
class TransferRowIcon : public kit::testing::KitTest {
protected:
    // Order matters here: the server must be running before its base URL is stored and a session
    // is opened on its state, and the downloader and the cell are made only after both are in
    // place.
    void SetUp() override
    {
        KitTest::SetUp();
        // Lets images such as pic_80.png and the fixture pictures be found by name in the test
        // resources.
        kit::Bundle::main().setResourcePath(TOLVAR_RESOURCES_DIR);
        m_server.state().seedDemo();
        ASSERT_TRUE(m_server.start());
        ASSERT_TRUE(HVConfig::updateConfigInfo([](HVConfigInfoModel& model) { model.setLang(std::string("2")); }));
        kit::UserDefaults::standard().setObject("SEVERURL", kit::Value(m_server.baseUrl()));
        // The session is opened directly on the server's state for the demo account rather than
        // through a sign-in request, so the row's preview requests can be authorised.
        HVLoginModel::shardStance()->setSessionId(m_server.state().openSession(m_server.state().account("demo")->userId));
        HVWebImage::setUpSharedDownloader();
        cell = HVTransTableViewCell::create();
    }
    // The image view loader is reset and idle connections are closed before the server stops, so
    // nothing from one test can reach the next or a stopped server.
    void TearDown() override
    {
        kit::ui::ImageView::setLoader({});
        kit::net::closeIdleConnections();
        m_server.stop();
        KitTest::TearDown();
    }

    // The name and the path are the same string, so the row can read the source from either;
    // fileState chooses upload or download, and transmission is always in progress.
    static std::shared_ptr<HVFileListModel> row(const std::string& fileName, int fileState)
    {
        auto model = HVFileListModel::create();
        model->setFileName(fileName);
        model->setFilePath(fileName);
        model->setPathType(std::string("self"));
        model->setFrom(std::string(""));
        model->setFileState(fileState);
        model->setTransmissionState(HVTransmissionStateTransferring);
        return model;
    }
    // setNeedsLayout comes before layoutIfNeeded so that a layout pass runs even when the same
    // cell is laid out again for another record.
    void show(const std::shared_ptr<HVFileListModel>& model)
    {
        cell->currentFileModel(model);
        cell->setNeedsLayout();
        cell->layoutIfNeeded();
    }
    // A null image does not count as the placeholder; only an image named pic_80.png does.
    bool showsPlaceholder() const
    {
        auto image = cell->iconImage->image();
        return image && image->name() == "pic_80.png";
    }

    fake::FakeServer m_server;
    std::shared_ptr<HVTransTableViewCell> cell;
};

// The cases share one cell, so each case also proves that the previous case's icon is replaced by
// the placeholder on the next layout.
TEST_F(TransferRowIcon, ImageRowsShowThePlaceholderUntilTheirThumbnailArrives)
{
    const std::string resources = TOLVAR_RESOURCES_DIR;
    // One library asset with a known id, so that an album upload's asset URL can be resolved to a
    // real thumbnail object.
    kit::media::PhotoLibraryFixture library;
    kit::media::AssetFixture picture;
    picture.id = "album-1";
    picture.file = resources + "/Begin_kaishi.png";
    library.assets.push_back(picture);
    ASSERT_TRUE(kit::media::PhotoLibrary::installFixture(library));
    // The album row's file name is this asset URL, then "+", then the server path, as the first
    // case builds it.
    const std::string asset = kit::media::PhotoLibrary::assetURL("album-1", "png");
    auto found = kit::media::PhotoLibrary::lookUpAsset(asset);
    ASSERT_TRUE(found);
    auto photo = found.value();

    // A downloaded copy of one server picture lies at home already.
    auto copy = HVUnity::localFileCopyPath(std::string("self"), std::string("/kept.png"));
    ASSERT_TRUE(copy);
    // copy_file throws when the target folder is missing or the file already exists, so the folder
    // is created first in the fresh test home.
    std::filesystem::create_directories(std::filesystem::path(*copy).parent_path());
    std::filesystem::copy_file(resources + "/Retry_chongshi.png", *copy);

    // Where each case's final icon is expected to come from.
    enum class Source { Album, LocalCopy, ServerPreview };
    struct Case {
        const char* name;
        std::shared_ptr<HVFileListModel> model;
        Source source;
    };
    const Case cases[] = {
        { "album upload", row(asset + "+/Photos/up.png", HVFileStateUpload), Source::Album },
        { "upload of a local file", row("/Photos/beach.jpg", HVFileStateUpload), Source::ServerPreview },
        { "download with a local copy", row("/Elsewhere/kept.png", HVFileStateDownload), Source::LocalCopy },
        { "download without one", row("/Photos/beach.jpg", HVFileStateDownload), Source::ServerPreview },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        show(c.model);
        EXPECT_TRUE(showsPlaceholder());
        switch (c.source) {
        case Source::Album:
            // The pointers are compared, so the icon must be the very thumbnail object the library
            // lookup returns, not a copy.
            ASSERT_TRUE(pumpUntil([&] { return cell->iconImage->image() == photo->thumbnail(); }));
            // Kept with the row, so the next layout shows it at once.
            EXPECT_EQ(c.model->fileThumImage().objectAs<kit::ui::Image>(), photo->thumbnail());
            show(c.model);
            EXPECT_EQ(cell->iconImage->image(), photo->thumbnail());
            break;
        case Source::LocalCopy:
            ASSERT_TRUE(pumpUntil([&] { return !showsPlaceholder(); }));
            // A width of 32 tells the local copy apart from the 40-pixel-wide server preview
            // expected below.
            EXPECT_EQ(cell->iconImage->image()->pixelSize().width, 32);
            // Unlike the album thumbnail, an image read from a local copy is not stored back on
            // the record.
            EXPECT_TRUE(c.model->fileThumImage().isAbsent() || c.model->fileThumImage().isNull());
            break;
        case Source::ServerPreview:
            ASSERT_TRUE(pumpUntil([&] { return !showsPlaceholder() && cell->iconImage->image(); }));
            // The preview must come through the server's preview route with type=pic, not from a
            // file at home.
            EXPECT_NE(cell->iconImage->imageURL().find("/v2/preview_router?type=pic"), std::string::npos);
            EXPECT_EQ(cell->iconImage->image()->pixelSize().width, 40);
            break;
        }
    }
}

// Shows an image download and then, at once, a PDF download on the same cell. Only after that does
// queued work run, and the PDF type icon must stay with no image URL left set.
TEST_F(TransferRowIcon, AReusedRowKeepsTheIconOfItsNewTransfer)
{
    show(row("/Photos/beach.jpg", HVFileStateDownload));
    auto other = row("/docs/report.pdf", HVFileStateDownload);
    other->setFileType(std::string("pdf"));
    show(other); // before the first row's thumbnail work has run
    // Runs any thumbnail work queued for the first record after the second record is already
    // shown.
    kit::RunLoop::main().runUntilIdle();
    ASSERT_TRUE(cell->iconImage->image());
    EXPECT_EQ(cell->iconImage->image()->name(), "pdf_80.png");
    EXPECT_TRUE(cell->iconImage->imageURL().empty());
}

}
