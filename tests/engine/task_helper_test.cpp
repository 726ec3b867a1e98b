/*
 * Checks the helpers that cut a task's file into blocks, read its block map and name its partial
 * file, each against a hand-built HVTaskInfo record with no server or database behind it. The
 * block tests set fileSize, block_size and direction by hand, then read counts and lengths back
 * through splitFileBits, outstandingBlocks, blockLength and doneBytes. The progress test also
 * drives getTransferState and setBlockFinishState to see the state follow the map.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "engine/hv_task_helper.h"
#include "kit/foundation/app_home.h"
#include "kit/testing/testing.h"

namespace {

TEST(TaskHelper, SplitsFilesIntoBlocksByDirection)
{
    constexpr std::int64_t kBlock = 128 * 1024;
    struct Case {
        std::int64_t size;
        HVTransferDirection direction;
        std::size_t blocks;
        std::int64_t lastLength;
    };
    // An empty file gets one block for a download but none for a preview or an upload; 2 * kBlock
    // + 1 bytes splits into two full blocks and a last block of 1 byte.
    const Case cases[] = {
        { 100, HVTransferDirectionPreview, 1, 100 },
        { 100, HVTransferDirectionUpload, 1, 100 },
        { 2 * kBlock, HVTransferDirectionDownload, 2, kBlock },
        { 2 * kBlock + 1, HVTransferDirectionFolderFile, 3, 1 },
        { 0, HVTransferDirectionDownload, 1, 0 },
        { 0, HVTransferDirectionPreview, 0, 0 },
        { 0, HVTransferDirectionUpload, 0, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size << " bytes, direction " << c.direction);
        auto record = HVTaskInfo::create();
        record->fileSize = c.size;
        record->block_size = kBlock;
        record->direction = c.direction;
        record->fileBits = HVTaskHelper::splitFileBits(*record);
        ASSERT_EQ(record->fileBits->count(), c.blocks);
        EXPECT_EQ(HVTaskHelper::outstandingBlocks(*record).size(), c.blocks);
        // With no blocks there is no last index to ask about, so blockLength is only checked when
        // at least one block exists.
        if (c.blocks) {
            EXPECT_EQ(HVTaskHelper::blockLength(*record, c.blocks - 1), c.lastLength);
        }
    }
}

TEST(TaskHelper, ProgressCountsDoneBlocksExactlyWhateverTheirStoredForm)
{
    auto record = HVTaskInfo::create();
    record->direction = HVTransferDirectionPreview;
    record->block_size = 100;
    record->fileSize = 250;
    // A reloaded map may hold numbers and texts; the short last block counts short.
    record->fileBits = kit::MutableArray::create({ kit::Value("1"), kit::Value(0), kit::Value(true) });
    // Only the 0 at index 1 counts as outstanding, since "1" and true both read as done. Done
    // bytes are block 0's 100 plus the short last block's 50 (250 - 2 * 100), which gives 150.
    EXPECT_EQ(HVTaskHelper::outstandingBlocks(*record), std::vector<std::size_t> { 1 });
    EXPECT_EQ(HVTaskHelper::doneBytes(*record), 150);

    record->total_transferred_bytes = 150;
    HVTaskHelper::getTransferState(*record);
    EXPECT_EQ(record->task_state, HVTaskStateTransferring);
    // Marking block 1 finished completes the map, which moves the state to finished and doneBytes
    // to the full 250.
    HVTaskHelper::setBlockFinishState(*record, 1, false);
    EXPECT_EQ(record->task_state, HVTaskStateFinished);
    EXPECT_EQ(HVTaskHelper::doneBytes(*record), 250);
}

class TaskHelperFiles : public kit::testing::KitTest { };

// No listed name can reach a partial file: it lives outside the download folder (in the same
// home, so the final rename stays one step), named after the whole target path, so that every
// target has its own and a restart finds it again.
TEST_F(TaskHelperFiles, APartialFileLivesOutsideTheDownloadFolderOnePerTarget)
{
    const std::string files = kit::AppHome::documents() + "/File";
    const std::string targets[] = { files + "/self/d/a.txt", files + "/self/d/a.pdf", files + "/self/d/a.txt.tolvarnettmp",
        files + "/ent/d/a.txt" };
    std::set<std::string> partials;
    for (const auto& target : targets) {
        SCOPED_TRACE(target);
        auto partial = HVTaskHelper::partialFilePath(target);
        // Two calls with one target must give one name; that is what lets a restart find the same
        // partial file again.
        EXPECT_EQ(partial, HVTaskHelper::partialFilePath(target));
        EXPECT_FALSE(partial.starts_with(files + "/"));
        EXPECT_TRUE(partial.starts_with(kit::AppHome::documents() + "/"));
        EXPECT_TRUE(partial.ends_with(".tolvarnettmp"));
        partials.insert(partial);
    }
    EXPECT_EQ(partials.size(), std::size(targets));
}

}
