/*
 * Tests a file table by binding records straight into a table inside a window, with no server
 * behind it. The FileTable fixture builds the window and table in SetUp and gives the table one
 * mutable array that it keeps. show() refills that array, then reloads and lays out the table;
 * cell() reads rows back. Owner counts the selection callbacks the table forwards. The cases cover
 * row heights for wrapped names, version rows, multi-select state, how the header snaps on
 * release, and where an image row finds its thumbnail.
 */
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "browser/file_list/file_list.h"
#include "browser/file_list/file_table.h"
#include "core/interface/hv_unity_interface.h"
#include "core/record/hv_file_list_model.h"
#include "core/record/hv_unity_local_copies.h"
#include "kit/foundation/app_home.h"
#include "kit/foundation/bundle.h"
#include "kit/testing/screen_driver.h"
#include "kit/testing/testing.h"
#include "kit/ui/animation.h"
#include "kit/ui/image.h"
#include "kit/ui/layout_factory.h"
#include "kit/ui/window.h"

namespace {

using kit::testing::pumpUntil;

// Builds a record whose name and path are both the given string, with path type "self" and a fixed
// size and creation time, so every row renders the same date text.
std::shared_ptr<HVFileListModel> record(const std::string& path)
{
    auto model = HVFileListModel::create();
    model->setFileName(path);
    model->setFilePath(path);
    model->setPathType(std::string("self"));
    model->setFileSize(std::string("2048"));
    model->setCreateTime(std::string("2024-05-06T07:08:09+08:00"));
    return model;
}

// Remembers what the table passed on.
class Owner final : public HVOperationTableViewDelegate {
public:
    void operationTableViewSelected(const std::shared_ptr<HVOperationTableViewCell>&) override { ++selected; }
    void operationTableViewDeselect(const std::shared_ptr<HVOperationTableViewCell>&) override { ++deselected; }
    // The counters add up over a whole test: the selection test reads three selects and then one
    // deselect.
    int selected { 0 };
    int deselected { 0 };
};

// A file table in a window, without a server: the records are bound as given.
class FileTable : public kit::testing::KitTest {
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        // The clock is manual, so the snapping test waits with pumpUntil for deceleration and
        // animations to finish instead of relying on wall time.
        useManualClock();
        // Set for the test and reset to empty in TearDown; the image test also copies pic_80.png
        // from this same directory.
        kit::Bundle::main().setResourcePath(TOLVAR_RESOURCES_DIR);
        // Called before the table exists, so whatever it sets up is in place when the table and
        // its cells are built.
        HVRegisterFileList();
        window = kit::ui::Window::create();
        window->makeKeyAndVisible();
        // The 324-point width fixes the text width that the row-height cases depend on.
        table = HVOperationTableView::create(kit::Rect(0, 64, 324, 704));
        // The array is bound once; show() later changes this same array, and the table only
        // reflects those changes after reloadData.
        table->setData(rows);
        table->setOperationTableViewDelegate(owner);
        window->addSubview(table);
    }
    void TearDown() override
    {
        // The table is taken out of the window before both are released, so the window's view tree
        // no longer refers to it.
        table->removeFromSuperview();
        table = nullptr;
        window = nullptr;
        kit::Bundle::main().setResourcePath("");
        KitTest::TearDown();
    }
    // Replaces every row with the given records, then reloads and lays out, so row rects and cells
    // can be queried right away; an empty list leaves the table with no rows.
    void show(const std::vector<std::shared_ptr<HVFileListModel>>& records)
    {
        rows->removeAll();
        for (const auto& r : records)
            rows->append(kit::Value(r));
        table->reloadData();
        table->layoutIfNeeded();
    }
    // Returns the cell for the given row of section 0, or null when there is no cell or it is not
    // an HVOperationTableViewCell; a found cell is laid out before its labels are read.
    std::shared_ptr<HVOperationTableViewCell> cell(long long row)
    {
        auto found = std::dynamic_pointer_cast<HVOperationTableViewCell>(table->cellForRowAtIndexPath({ 0, row }));
        if (found)
            found->layoutIfNeeded();
        return found;
    }

    std::shared_ptr<kit::ui::Window> window;
    std::shared_ptr<kit::MutableArray> rows = kit::MutableArray::create();
    std::shared_ptr<Owner> owner = std::make_shared<Owner>();
    std::shared_ptr<HVOperationTableView> table;
};

TEST_F(FileTable, RowsGrowWithNamesThatWrapOntoASecondOrThirdLine)
{
    struct Case {
        std::string name;
        double height;
    };
    const std::vector<Case> cases = {
        { "", 56 },
        { "short.txt", 56 },
        { std::string(27, 'a'), 56 },                   // fills one line of 219 points exactly
        { std::string(40, 'b') + ".txt", 78 },          // two lines
        { std::string(70, 'c') + ".txt", 89 },          // three lines
        { std::string(150, 'd'), 89 },                  // more lines add nothing further
        { "/folder/" + std::string(30, 'e'), 78 },      // only the last component counts
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each name is made into a path with one leading slash: "short.txt" becomes "/short.txt",
        // a name already starting with '/' is kept as it is, and the empty name stays empty.
        show({ record(c.name.empty() ? std::string() : (c.name[0] == '/' ? c.name : "/" + c.name)) });
        EXPECT_EQ(table->rectForRowAtIndexPath({ 0, 0 }).height(), c.height);
    }
}

TEST_F(FileTable, AVersionRowShowsItsTimeUserAndOperationAndOnlyTheFirstIsCurrent)
{
    auto versions = std::vector { record("/a.txt"), record("/a.txt"), record("/a.txt") };
    const char* ops[] = { "update", "restore", "rename" };
    for (std::size_t i = 0; i < versions.size(); ++i) {
        // Row 0 gets version "3", row 1 gets "2" and row 2 gets "1", so the first row holds the
        // highest version.
        versions[i]->setVersion(std::to_string(3 - i));
        versions[i]->setUser(std::string("ann"));
        versions[i]->setOp(std::string(ops[i]));
    }
    auto plain = record("/b.txt");
    // A record with rev index 1 and no version, which is expected to show its name and date in
    // place of the version fields.
    plain->setRev_index(1);
    show({ versions[0], versions[1], versions[2], plain });

    struct Case {
        long long row;
        std::string first, second, label;
        bool current;
    };
    // Localized at run time so the expected texts match whichever strings are loaded.
    const std::string update = HVUnity::getLocalizedString("Update");
    const std::string restore = HVUnity::getLocalizedString("restore");
    const Case cases[] = {
        { 0, "2024-05-06 07:08:09", "ann " + update, "3", true },
        { 1, "2024-05-06 07:08:09", "ann " + restore, "2", false },
        { 2, "2024-05-06 07:08:09", "ann ", "1", false }, // an unknown operation shows no text
        { 3, "b.txt", "2024-05-06 07:08:09", "", false },  // version 1 shows no label
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        auto row = cell(c.row);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->labelFileName->text(), kit::Text(c.first));
        EXPECT_EQ(row->labelFileDate->text(), kit::Text(c.second));
        EXPECT_EQ(row->revIndexLabel->text(), kit::Text(c.label));
        EXPECT_EQ(!row->currentVersionLabel->isHidden(), c.current);
        // The current flag is checked on the record as well as through the label's visibility.
        EXPECT_EQ(table->recordAt(c.row)->isCurrentVersion(), c.current);
    }
}

TEST_F(FileTable, SelectionFollowsTheRecordsInMultiSelectAndAllSelectedIsKept)
{
    show({ record("/a.txt"), record("/b.txt"), record("/c.txt") });
    // Editing is switched on without animation; in this mode each selectRow adds a row to the
    // selection instead of replacing it.
    table->setEditing(true, false);
    ASSERT_TRUE(kit::testing::selectRow(table, { 0, 0 }));
    ASSERT_TRUE(kit::testing::selectRow(table, { 0, 1 }));
    EXPECT_FALSE(table->isAllSelected());
    ASSERT_TRUE(kit::testing::selectRow(table, { 0, 2 }));
    EXPECT_TRUE(table->isAllSelected());
    EXPECT_EQ(owner->selected, 3);
    ASSERT_TRUE(kit::testing::deselectRow(table, { 0, 1 }));
    EXPECT_FALSE(table->isAllSelected());
    EXPECT_FALSE(table->recordAt(1)->isSelected());
    EXPECT_TRUE(table->recordAt(0)->isSelected());
    EXPECT_EQ(owner->deselected, 1);

    // Clearing all selection resets the selected flag on every record.
    table->selectAllCell(false);
    for (long long i = 0; i < 3; ++i)
        EXPECT_FALSE(table->recordAt(i)->isSelected());
    show({});
    // With no rows, selecting all still reports all selected.
    table->selectAllCell(true);
    EXPECT_TRUE(table->isAllSelected());
}

TEST_F(FileTable, LettingGoNearTheTopSnapsTheHeaderInOrOut)
{
    auto header = kit::ui::View::create(kit::Rect(0, 0, 324, 44));
    table->setTableHeaderView(header);
    std::vector<std::shared_ptr<HVFileListModel>> many;
    for (int i = 0; i < 40; ++i)
        many.push_back(record("/f" + std::to_string(i)));
    show(many);
    struct Case {
        double offset;
        double settled;
    };
    // With a 44-point header, a release at 10 or 22 (half the header, inclusive) settles at 0, a
    // release at 30 or 44 settles at 44, and 60, past the header, stays where it is.
    const Case cases[] = { { 10, 0 }, { 22, 0 }, { 30, 44 }, { 44, 44 }, { 60, 60 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offset);
        // Each case starts from the same offset before its drag.
        table->setContentOffset({ 0, 200 });
        ASSERT_TRUE(kit::testing::dragScrollView(table, { 0, c.offset }, false));
        kit::testing::releaseScrollView(table);
        // The offset is read only once deceleration has stopped and no animation is pending.
        ASSERT_TRUE(pumpUntil([&] { return !table->isDecelerating() && kit::ui::Animation::pending() == 0; }));
        EXPECT_EQ(table->contentOffset(), (kit::Point { 0, c.settled }));
    }
}

TEST_F(FileTable, AnImageRowTakesItsThumbnailFromTheCacheOrTheOfflineCopyOnly)
{
    // A standalone cell loaded from its layout rather than taken from the table, so setModel can
    // be driven directly.
    auto cellView = std::dynamic_pointer_cast<HVOperationTableViewCell>(kit::ui::LayoutFactory::loadLastView(HVOperationTableViewCell::kLayoutName));
    ASSERT_NE(cellView, nullptr);
    const std::string images = kit::AppHome::caches() + "/Images";
    std::filesystem::create_directories(images);
    // The expected cache file lives in Caches/Images and is named from the preview URL's text
    // after '?', passed through convertUniqueKey, plus the given extension; without a '?', find
    // returns npos, npos + 1 wraps to 0, and the whole URL is used.
    auto cachedName = [&](const std::shared_ptr<HVFileListModel>& model, const std::string& extension) {
        const std::string url = *HVUnity::getPreViewImageUrl(model);
        return images + "/" + *HVUnity::convertUniqueKey(url.substr(url.find('?') + 1)) + "." + extension;
    };
    // Copies a real PNG to the path, creating parent directories and overwriting any existing
    // file.
    auto touch = [](const std::string& path) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::filesystem::copy_file(std::string(TOLVAR_RESOURCES_DIR) + "/pic_80.png", path, std::filesystem::copy_options::overwrite_existing);
    };

    auto cached = record("/Photos/cached.jpg");
    touch(cachedName(cached, "jpg"));
    auto offline = record("/Photos/offline.png");
    // Marked offline, so its local copy is the one candidate for its thumbnail.
    offline->setFileState(HVFileStateOffline);
    const std::string copy = *HVUnity::localFileCopyPath(std::string("self"), std::string("/Photos/offline.png"));
    touch(copy);
    // A name whose extension is not a short run of letters and digits never names a cache file.
    auto odd = record("/Photos/odd.j p");
    // The cache file exists under the percent-encoded extension, yet this case expects no path.
    touch(cachedName(odd, "j%20p"));
    auto missing = record("/Photos/missing.jpg");

    struct Case {
        const char* name;
        std::shared_ptr<HVFileListModel> model;
        std::string path;
    };
    const Case cases[] = {
        { "cached preview", cached, cachedName(cached, "jpg") },
        { "offline copy", offline, copy },
        { "extension not plain", odd, "" },
        { "nothing local", missing, "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        cellView->setModel(c.model);
        // An empty string means the cell found no local image.
        EXPECT_EQ(cellView->preViewImagePath(), c.path);
    }
}

}
