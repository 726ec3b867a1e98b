#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/util/hv_util_hash.h"
#include "core/util/hv_download_content_check.h"
#include "engine/hv_task_helper.h"
#include "kit/foundation/file_system.h"
#include "kit/testing/testing.h"
#include "store/hv_task_info.h"

// The content hash worked out while a download's blocks land must be the hash of the file they
// finally make, whatever the order the blocks and their pieces come in, and whatever an earlier
// attempt at a block had written there.
namespace {

class ContentCheck : public kit::testing::KitTest {
protected:
    static constexpr std::int64_t kPart = HVUtil::kFileHashBlockSize;
    static constexpr std::size_t kPiece = 100 * 1024; // what one write of the network layer holds

    static std::string bytesOf(std::int64_t size, unsigned seed)
    {
        std::mt19937 random(seed);
        std::string bytes(std::size_t(size), '\0');
        for (auto& c : bytes)
            c = char(random());
        return bytes;
    }
    // Writes `bytes` at `offset` of the partial file, then tells the check, as the network
    // layer does with each piece of a block's body.
    void write(HVDownloadContentCheck& check, std::int64_t offset, std::string_view bytes)
    {
        int fd = ::open(m_path.c_str(), O_WRONLY | O_CREAT, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), offset), ssize_t(bytes.size()));
        ::close(fd);
        check.written(offset, bytes);
    }
    std::shared_ptr<HVTaskInfo> record(std::int64_t size, std::int64_t blockSize)
    {
        auto info = HVTaskInfo::create();
        info->direction = HVTransferDirectionPreview;
        info->fileSize = size;
        info->block_size = blockSize;
        info->fileBits = HVTaskHelper::splitFileBits(*info);
        return info;
    }

    void SetUp() override
    {
        KitTest::SetUp();
        m_path = homePath() + "/file.bin.tolvarnettmp";
    }

    std::string m_path;
};

TEST_F(ContentCheck, TheHashOfBlocksLandingInAnyOrderIsTheHashOfTheFileTheyMake)
{
    struct Case {
        const char* name;
        std::int64_t size;
        std::int64_t blockSize;
        bool shuffled;              // pieces of the blocks in flight interleaved, blocks out of order
        std::vector<std::size_t> doneBefore; // blocks an earlier run left in the file
        std::vector<std::size_t> retried;    // blocks written with other bytes first, then again
        bool readsNothingBack;
    };
    const Case cases[] = {
        { "blocks of one part each, in order", 2 * kPart + 5, kPart, false, {}, {}, true },
        { "blocks of one part each, out of order", 3 * kPart, kPart, true, {}, {}, true },
        { "small blocks in order", kPart + 300 * 1024, 256 * 1024, false, {}, {}, true },
        { "small blocks out of order", 2 * kPart + 7, 256 * 1024, true, {}, {}, false },
        { "blocks across parts", 3 * kPart + 11, 3 * 1024 * 1024 + 17, true, {}, {}, false },
        { "blocks of two parts", 4 * kPart - 1, 2 * kPart, true, {}, {}, true },
        { "a file smaller than a block", 1000, kPart, false, {}, {}, true },
        { "an empty file", 0, kPart, false, {}, {}, true },
        { "blocks of an earlier run", 2 * kPart + 9, 1024 * 1024, true, { 0, 2, 5, 8 }, {}, false },
        { "a whole part done before", 2 * kPart, 1024 * 1024, false, { 0, 1, 2, 3 }, {}, false },
        { "retried blocks, in order", 2 * kPart + 3, kPart, false, {}, { 0, 2 }, true },
        { "retried blocks, small, out of order", 2 * kPart, 512 * 1024, true, {}, { 0, 3, 9 }, false },
    };
    std::mt19937 random(11);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ::unlink(m_path.c_str());
        const auto content = bytesOf(c.size, unsigned(c.size));
        auto info = record(c.size, c.blockSize);
        const std::size_t blocks = info->fileBits->count();
        auto blockBytes = [&](std::size_t index) {
            auto offset = std::int64_t(index) * c.blockSize;
            return std::string_view(content).substr(std::size_t(offset), std::size_t(HVTaskHelper::blockLength(*info, index)));
        };
        // The earlier run: its blocks' bytes are in the file, and its map says so.
        ::close(::open(m_path.c_str(), O_WRONLY | O_CREAT, 0600));
        for (auto index : c.doneBefore) {
            int fd = ::open(m_path.c_str(), O_WRONLY);
            auto bytes = blockBytes(index);
            ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), std::int64_t(index) * c.blockSize), ssize_t(bytes.size()));
            ::close(fd);
            HVTaskHelper::markBlockDone(*info, index);
        }

        auto check = HVDownloadContentCheck::create(m_path, c.size, c.blockSize);
        const HVDownloadContentCheck::BlocksDone done = [&info](std::size_t first, std::size_t last) {
            return HVTaskHelper::blocksDone(*info, first, last);
        };
        check->settleDoneParts(done);
        // Each block's pieces in order; the blocks' pieces interleaved as blocks in flight land.
        struct Piece {
            std::size_t block;
            std::int64_t offset;
            std::string_view bytes;
        };
        std::vector<std::vector<Piece>> perBlock;
        for (std::size_t index = 0; index < blocks; ++index) {
            if (std::find(c.doneBefore.begin(), c.doneBefore.end(), index) != c.doneBefore.end())
                continue;
            auto bytes = blockBytes(index);
            std::vector<Piece> pieces;
            for (std::size_t at = 0; at < bytes.size(); at += kPiece)
                pieces.push_back({ index, std::int64_t(index) * c.blockSize + std::int64_t(at), bytes.substr(at, kPiece) });
            perBlock.push_back(std::move(pieces));
        }
        if (c.shuffled)
            std::shuffle(perBlock.begin(), perBlock.end(), random);
        // A retried block first lands whole with other bytes (a reply of another content that
        // was refused after it was written), then starts again.
        std::string wrong(std::size_t(c.blockSize), 'x');
        for (auto index : c.retried) {
            check->blockStarting(index);
            auto length = std::size_t(HVTaskHelper::blockLength(*info, index));
            for (std::size_t at = 0; at < length; at += kPiece)
                write(*check, std::int64_t(index) * c.blockSize + std::int64_t(at), std::string_view(wrong).substr(0, std::min(kPiece, length - at)));
        }
        // Up to four blocks in flight at a time, a piece of one of them after another.
        std::size_t next = 0;
        std::vector<std::pair<std::size_t, std::size_t>> inFlight; // block of perBlock, pieces written
        while (next < perBlock.size() || !inFlight.empty()) {
            while (inFlight.size() < 4 && next < perBlock.size()) {
                check->blockStarting(perBlock[next].front().block);
                inFlight.push_back({ next++, 0 });
            }
            auto pick = c.shuffled ? random() % inFlight.size() : 0;
            auto& [which, written] = inFlight[pick];
            const auto& piece = perBlock[which][written++];
            write(*check, piece.offset, piece.bytes);
            if (written == perBlock[which].size()) {
                HVTaskHelper::markBlockDone(*info, piece.block);
                check->blockDone(piece.block, done);
                inFlight.erase(inFlight.begin() + std::ptrdiff_t(pick));
            }
        }
        for (std::size_t index = 0; index < blocks; ++index)
            ASSERT_TRUE(HVTaskHelper::isBlockDone(info->fileBits->objectAt(index)));

        auto hash = check->fileHash();
        ASSERT_TRUE(hash);
        EXPECT_EQ(hash, HVUtil::createFileHash(m_path));
        if (c.readsNothingBack)
            EXPECT_EQ(check->bytesReadBack(), 0) << "the finished file was read again";
        else
            EXPECT_GT(check->bytesReadBack(), 0);
    }
}

TEST_F(ContentCheck, AnUnreadablePartGivesNoHash)
{
    auto info = record(2 * kPart, kPart);
    auto check = HVDownloadContentCheck::create(m_path, 2 * kPart, kPart);
    // Nothing was written: the parts must be read, and there is no file.
    EXPECT_EQ(check->fileHash(), std::nullopt);

    // A link put at the partial file's name is never read through, whatever it names.
    auto elsewhere = homePath() + "/elsewhere.bin";
    auto bytes = bytesOf(kPart + 5, 9);
    ASSERT_TRUE(kit::FileSystem::current().writeFileAtomically(elsewhere, bytes).ok());
    ASSERT_EQ(::symlink(elsewhere.c_str(), m_path.c_str()), 0);
    ASSERT_NE(HVUtil::createFileHash(elsewhere), std::nullopt);
    EXPECT_EQ(HVDownloadContentCheck::create(m_path, kPart + 5, kPart)->fileHash(), std::nullopt);

    // Nor a named pipe: its read would wait for a writer that never comes.
    ASSERT_EQ(::unlink(m_path.c_str()), 0);
    ASSERT_EQ(::mkfifo(m_path.c_str(), 0600), 0);
    EXPECT_EQ(HVDownloadContentCheck::create(m_path, kPart + 5, kPart)->fileHash(), std::nullopt);
}

}
