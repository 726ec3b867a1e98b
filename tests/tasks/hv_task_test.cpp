#include "tasks/task_engine_test_support.h"

#include <cerrno>
#include <functional>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "core/util/hv_util_paths.h"
#include "kit/crypto/digest.h"
#include "kit/foundation/log.h"
#include "kit/foundation/notification_center.h"
#include "kit/media/photo_library.h"
#include "kit/testing/faulty_file_system.h"

namespace {

constexpr std::int64_t kKiB = 1024;
constexpr std::int64_t kMiB = 1024 * 1024;
constexpr const char* kSpaceMessage = "The space is insufficient, please choose another location";
constexpr const char* kFolderMessage = "The folder cannot be written, please choose another location";

// The size of the file at `path`, -1 when there is none.
std::int64_t sizeOf(const std::string& path)
{
    std::error_code error;
    auto size = std::filesystem::file_size(path, error);
    return error ? -1 : std::int64_t(size);
}

std::set<std::string> ranges(const std::vector<fake::ReceivedRequest>& requests)
{
    std::set<std::string> found;
    for (const auto& request : requests)
        found.insert(request.header("Range"));
    return found;
}

}

TEST_F(TaskEngineTest, DownloadFetchesEachBlockIntoATemporaryFileThenRenamesIt)
{
    m_server.state().addFile("self", "/Docs/big.bin", 300 * kKiB);
    auto path = local("big.bin");
    auto task = downloadTask("/Docs/big.bin", path, 128 * kKiB, 3);
    EXPECT_EQ(runToEnd(task), HVTask::Finished);

    auto blocks = receivedUnder("/v2/dl_router/nimbrel");
    EXPECT_EQ(blocks.size(), 3u);
    EXPECT_EQ(ranges(blocks), (std::set<std::string> { "bytes=0-131071", "bytes=131072-262143", "bytes=262144-307199" }));
    for (const auto& request : blocks)
        EXPECT_EQ(request.header("x-tolvarws-range"), request.header("Range"));
    EXPECT_TRUE(readFile(path) == serverBytes("/Docs/big.bin"));
    EXPECT_TRUE(partialFilesIn(homePath()).empty());
    auto info = task->getTaskInfo();
    EXPECT_EQ(info->taskStat->dst_path(), kit::Text(path));
    EXPECT_EQ(info->taskStat->total_transferred_bytes(), 300 * kKiB);
    EXPECT_EQ(info->taskStat->rev(), kit::Text("1"));
}

// A target on another disk than the home takes the finished file in one step: renamed over
// what was there; nothing else stays behind.
TEST_F(TaskEngineTest, ADownloadToAnotherFileSystemReplacesItsTargetInOneStep)
{
    m_server.state().addFile("self", "/Docs/far.bin", 300 * kKiB + 5);
    auto folder = local("elsewhere");
    std::filesystem::create_directories(folder);
    auto path = folder + "/far.bin";
    writeFile(path, "an older copy");
    kit::testing::ScopedFileSystem installed(std::make_shared<TwoDisks>(folder, kMiB * kMiB, kMiB * kMiB));
    auto task = downloadTask("/Docs/far.bin", path, 128 * kKiB, 3);
    ASSERT_EQ(runToEnd(task), HVTask::Finished);

    EXPECT_TRUE(readFile(path) == serverBytes("/Docs/far.bin"));
    EXPECT_EQ(task->getTaskInfo()->taskStat->dst_path(), kit::Text(path));
    EXPECT_EQ(namesIn(folder), std::vector<std::string> { "far.bin" });
    EXPECT_TRUE(namesIn(HVUtil::partialFilesFolderPath()).empty());
}

// Room is measured on the disk the file goes to: a download that fits there finishes, however
// full the home is, and one that does not fit there is refused before its first block, however
// empty the home is. The older copy at the target is replaced only by the whole new file.
TEST_F(TaskEngineTest, ADownloadNeedsRoomOnItsTargetsDiskNotInTheHome)
{
    struct Case {
        const char* name;
        std::uint64_t homeRoom;
        std::uint64_t targetRoom;
        bool fits;
    };
    const Case cases[] = {
        { "the target's disk has room, the home's has not", 0, kMiB * kMiB, true },
        { "the target's disk lacks room, the home has plenty", kMiB * kMiB, 100 * kKiB, false },
    };
    m_server.state().addFile("self", "/Docs/room.bin", 300 * kKiB + 5);
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_server.clearReceived();
        auto folder = local("disk-" + std::to_string(round++));
        std::filesystem::create_directories(folder);
        auto path = folder + "/room.bin";
        writeFile(path, "an older copy");
        kit::testing::ScopedFileSystem installed(std::make_shared<TwoDisks>(folder, c.homeRoom, c.targetRoom));
        auto task = downloadTask("/Docs/room.bin", path, 128 * kKiB, 3);
        auto state = runToEnd(task);
        if (c.fits) {
            ASSERT_EQ(state, HVTask::Finished) << task->getTaskInfo()->taskStat->message().value_or("");
            EXPECT_TRUE(readFile(path) == serverBytes("/Docs/room.bin"));
        } else {
            ASSERT_EQ(state, HVTask::Failed);
            EXPECT_EQ(task->getTaskInfo()->taskStat->message(),
                kit::Text("The space is insufficient, please choose another location"));
            EXPECT_TRUE(receivedUnder("/v2/dl_router/nimbrel").empty()) << "blocks were fetched";
            EXPECT_EQ(readFile(path), "an older copy");
        }
        EXPECT_EQ(namesIn(folder), std::vector<std::string> { "room.bin" });
    }
}

namespace {

// As this process may not write them: the folder `locked` takes no new file or folder and loses
// none, and the files `readOnly` cannot be opened for writing. A refused file or folder is
// refused with `error` (EACCES: no right to; ENOSPC: a full disk; EMFILE: too many open files).
class LockedPaths final : public kit::FileSystemWrapper {
public:
    LockedPaths(std::string locked, std::set<std::string> readOnly = {}, int error = EACCES)
        : FileSystemWrapper(kit::FileSystem::real()), m_locked(std::move(locked)), m_readOnly(std::move(readOnly)),
          m_error(error)
    {
    }
    kit::Result<std::unique_ptr<kit::File>> open(const std::string& path, const kit::OpenOptions& options) override
    {
        if ((options.create && kit::parentPath(path) == m_locked) || (options.write && m_readOnly.count(path)))
            return kit::Error(kit::makeSystemError(m_error, "cannot open " + path));
        return FileSystemWrapper::open(path, options);
    }
    kit::Status createDirectories(const std::string& path, unsigned mode) override
    {
        if (!m_locked.empty() && path.starts_with(m_locked + "/"))
            return kit::makeSystemError(m_error, "cannot make the folder " + path);
        return FileSystemWrapper::createDirectories(path, mode);
    }
    kit::Status remove(const std::string& path) override
    {
        if (kit::parentPath(path) == m_locked)
            return kit::makeSystemError(EACCES, "cannot remove " + path);
        return FileSystemWrapper::remove(path);
    }

private:
    std::string m_locked;
    std::set<std::string> m_readOnly;
    int m_error;
};

}

// A target whose folder cannot be made, or takes no file, fails at the start of its download,
// before any block is fetched, and says why: a full disk is short of space, anything else is the
// folder's fault; an empty file too.
TEST_F(TaskEngineTest, ATargetFolderThatCannotBeMadeOrWrittenFailsBeforeAnyBlock)
{
    m_server.state().addFile("self", "/Docs/nowhere.bin", 300 * kKiB);
    m_server.state().addFile("self", "/Docs/empty.bin", 0);
    writeFile(local("a-file"), "a file where a folder would be");
    std::filesystem::create_directories(local("locked"));
    struct Case {
        const char* name;
        std::string remote;
        std::string target;
        int error; // what the folder "locked" answers
        const char* message;
    };
    const Case cases[] = {
        { "a file where its folder would be", "/Docs/nowhere.bin", local("a-file/sub/nowhere.bin"), EACCES, kFolderMessage },
        { "a folder that takes no new file", "/Docs/nowhere.bin", local("locked/nowhere.bin"), EACCES, kFolderMessage },
        { "an empty file in a folder that takes no new file", "/Docs/empty.bin", local("locked/empty.bin"), EACCES,
            kFolderMessage },
        { "a folder that cannot be made on a full disk", "/Docs/nowhere.bin", local("locked/sub/nowhere.bin"), ENOSPC,
            kSpaceMessage },
        { "a full disk that takes no new file", "/Docs/nowhere.bin", local("locked/nowhere.bin"), ENOSPC, kSpaceMessage },
        { "a full disk that takes no new empty file", "/Docs/empty.bin", local("locked/empty.bin"), EDQUOT, kSpaceMessage },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kit::testing::ScopedFileSystem installed(std::make_shared<LockedPaths>(local("locked"), std::set<std::string> {}, c.error));
        m_server.clearReceived();
        auto task = downloadTask(c.remote, c.target, 128 * kKiB);
        ASSERT_EQ(runToEnd(task), HVTask::Failed);
        auto stats = task->getTaskInfo()->taskStat;
        EXPECT_EQ(stats->server_error_code(), kit::Text("1006"));
        EXPECT_EQ(stats->message(), kit::Text(c.message));
        EXPECT_TRUE(receivedUnder("/v2/dl_router/nimbrel").empty()) << "blocks were fetched";
    }
    EXPECT_EQ(readFile(local("a-file")), "a file where a folder would be");
    EXPECT_TRUE(namesIn(local("locked")).empty());
}

// A download paused and started again while its first run is still making its partial file on a
// slow disk ends with one partial file, the second run's: the first run names nothing in the
// row, keeps nothing for the blocks and removes whatever it made, and the second never resumes
// into a file the first may still drop. Removed instead, it leaves nothing.
TEST_F(TaskEngineTest, ARunStoppedWhileMakingItsPartialFileLeavesTheFileToTheNextRun)
{
    using Step = kit::testing::FaultyFileSystem::Step;
    constexpr std::int64_t kBlock = 64 * kKiB;
    struct Case {
        const char* name;
        Step step;
        bool removed;
    };
    const Case cases[] = {
        { "held while its folder is made", Step::MakeFolders, false },
        { "held while its file is created", Step::CreateFile, false },
        { "held once its file is made", Step::FileMade, false },
        { "removed while its file is created", Step::CreateFile, true },
    };
    auto faulty = std::make_shared<kit::testing::FaultyFileSystem>();
    kit::testing::ScopedFileSystem installed(faulty);
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto files = caseFiles("slow", round++);
        m_server.state().addFile("self", files.remote, 3 * kBlock + 7);
        // The second run's second block waits until the first run has gone on.
        m_server.addFault({ .kind = fake::Fault::Kind::Hold, .path = "/v2/dl_router/nimbrel" + files.remote, .skip = 1 });
        auto task = downloadTask(files.remote, files.target, kBlock, 2);
        m_tasks.pop_back(); // the case lets it go, to see both runs end
        std::weak_ptr<HVTask> watched = task;
        faulty->holdNext(c.step, files.folder);
        task->prepareTask();
        task->run();
        ASSERT_TRUE(kit::testing::pumpUntil([&] { return faulty->isHolding(); }, 20));
        const auto named = task->getDstPath().value_or(""); // the first run's file, once it is named
        if (c.removed) {
            task->markDeleted();
            EXPECT_TRUE(task->remove(true));
        } else {
            task->pause(HVTask::kPauseByUser);
            task->prepareTask();
            task->run();
            ASSERT_TRUE(kit::testing::pumpUntil([&] { return m_server.heldCount() == 1 && task->getRealTransferredBytes() >= kBlock; }, 20));
        }
        faulty->release();
        if (c.step == Step::FileMade) {
            // The first run's file goes before the second run's next block lands: had the second
            // run taken that file for its blocks, they would go with it.
            ASSERT_TRUE(HVTask::isPartialFileOf(named, files.target)) << named;
            ASSERT_TRUE(kit::testing::pumpUntil([&] { return !std::filesystem::exists(named); }, 20));
        }
        m_server.clearFaults();
        m_server.releaseHeld();
        if (!c.removed) {
            ASSERT_TRUE(kit::testing::pumpUntil([&] { return ended(*task); }, 30));
            auto stats = task->getTaskInfo()->taskStat;
            ASSERT_EQ(task->getTaskState(), HVTask::Finished) << stats->server_error_code().value_or("") << ": " << stats->message().value_or("");
            EXPECT_TRUE(readFile(files.target) == serverBytes(files.remote));
            EXPECT_EQ(stats->dst_path(), kit::Text(files.target));
        }
        // A run holds its task while it works: once the task is gone, both runs have ended.
        task.reset();
        ASSERT_TRUE(kit::testing::pumpUntil([&] { return watched.expired(); }, 20));
        EXPECT_EQ(namesIn(files.folder), c.removed ? std::vector<std::string> {} : std::vector<std::string> { files.name });
    }
}

// A partial file that cannot take the file's size is removed, and the task says why: no room or
// a file too large for the disk is the space message, anything else the folder's.
TEST_F(TaskEngineTest, APartialFileThatCannotTakeItsSizeIsRemovedAndSaysWhy)
{
    struct Case {
        const char* name;
        int error;
        const char* message;
    };
    const Case cases[] = {
        { "too large for the disk", EFBIG, "The space is insufficient, please choose another location" },
        { "no room left", ENOSPC, "The space is insufficient, please choose another location" },
        { "the device fails", EIO, "The folder cannot be written, please choose another location" },
    };
    m_server.state().addFile("self", "/Docs/sized.bin", 300 * kKiB);
    auto faulty = std::make_shared<kit::testing::FaultyFileSystem>();
    kit::testing::ScopedFileSystem installed(faulty);
    const auto logPath = local("sizing.log");
    ASSERT_TRUE(kit::Log::setLogFile(logPath).ok());
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_server.clearReceived();
        faulty->failTruncates(c.error);
        const auto folder = local("sized-" + std::to_string(round++));
        auto task = downloadTask("/Docs/sized.bin", folder + "/sized.bin", 128 * kKiB);
        ASSERT_EQ(runToEnd(task), HVTask::Failed);
        auto stats = task->getTaskInfo()->taskStat;
        EXPECT_EQ(stats->server_error_code(), kit::Text("1006"));
        EXPECT_EQ(stats->message(), kit::Text(c.message));
        EXPECT_TRUE(receivedUnder("/v2/dl_router/nimbrel").empty()) << "blocks were fetched";
        EXPECT_TRUE(namesIn(folder).empty());
    }
    ASSERT_TRUE(kit::Log::setLogFile(std::string()).ok());
    auto log = readFile(logPath);
    EXPECT_EQ(countLines(log, "cannot size"), std::size(cases)) << log;
}

// A row that names a partial file which can no longer be written: the task's own file goes and
// the download starts anew; where it cannot go either, the task fails and says the folder
// cannot be written. One that cannot be opened for now only (too many open files) stays with
// its blocks: the task fails, and the next start resumes.
TEST_F(TaskEngineTest, APartialFileThatCanNoLongerBeWrittenStartsAnewWhereItCanGo)
{
    constexpr std::int64_t kBlock = 64 * kKiB;
    struct Case {
        const char* name;
        bool folderLocked;
        int error; // why the partial file cannot be opened for writing
    };
    const Case cases[] = {
        { "in a folder that lets it go", false, EACCES },
        { "in a folder that keeps it", true, EACCES },
        { "for now only: too many open files", false, EMFILE },
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_server.clearReceived();
        const auto files = caseFiles("kept", round++);
        const std::string partial = files.folder + "/.partial-0123456789abcdef0123";
        std::filesystem::create_directories(files.folder);
        m_server.state().addFile("self", files.remote, 3 * kBlock);
        auto task = keep(halfWayDownload(files.remote, files.target, partial, kBlock));
        const std::string earlier = readFile(partial);
        std::int32_t state = 0;
        {
            kit::testing::ScopedFileSystem installed(std::make_shared<LockedPaths>(
                c.folderLocked ? files.folder : std::string(), std::set<std::string> { partial }, c.error));
            state = runToEnd(task);
        }
        if (c.error == EMFILE) {
            ASSERT_EQ(state, HVTask::Failed);
            EXPECT_EQ(task->getTaskInfo()->taskStat->message(), kit::Text(kFolderMessage));
            EXPECT_TRUE(readFile(partial) == earlier);
            m_server.clearReceived();
            ASSERT_EQ(runToEnd(task), HVTask::Finished) << task->getTaskInfo()->taskStat->message().value_or("");
            EXPECT_EQ(ranges(receivedUnder("/v2/dl_router/nimbrel" + files.remote)),
                (std::set<std::string> { "bytes=65536-131071", "bytes=131072-196607" }));
            EXPECT_TRUE(readFile(files.target) == serverBytes(files.remote));
            EXPECT_EQ(namesIn(files.folder), std::vector<std::string> { files.name });
        } else if (c.folderLocked) {
            ASSERT_EQ(state, HVTask::Failed);
            EXPECT_EQ(task->getTaskInfo()->taskStat->server_error_code(), kit::Text("1006"));
            EXPECT_EQ(task->getTaskInfo()->taskStat->message(), kit::Text(kFolderMessage));
            EXPECT_TRUE(readFile(partial) == earlier);
        } else {
            ASSERT_EQ(state, HVTask::Finished) << task->getTaskInfo()->taskStat->message().value_or("");
            EXPECT_EQ(receivedUnder("/v2/dl_router/nimbrel" + files.remote).size(), 3u);
            EXPECT_TRUE(readFile(files.target) == serverBytes(files.remote));
            EXPECT_EQ(namesIn(files.folder), std::vector<std::string> { files.name });
        }
    }
}

// Anyone who may write in the target's folder could put something else at the partial file's
// name between two blocks, or take the file away: no block is written through a link or held
// by a named pipe, the file a link names stays as it was, and the task says the folder cannot
// be written. A disk that fills up says so instead. A partial file grown on the way is never put
// in place as the finished file: the next start fetches it anew.
TEST_F(TaskEngineTest, APartialFileTamperedWithBetweenTwoBlocksNeverEndsAsTheFinishedFile)
{
    constexpr std::int64_t kBlock = 64 * kKiB;
    const auto mine = local("mine.txt");
    writeFile(mine, "the user's own file");
    auto faulty = std::make_shared<kit::testing::FaultyFileSystem>();
    kit::testing::ScopedFileSystem installed(faulty);
    struct Case {
        const char* name;
        std::function<void(const std::string& partial)> tamper;
        const char* code;
        const char* message;
    };
    const Case cases[] = {
        { "a link to a file of the user's",
            [&](const std::string& partial) {
                std::filesystem::remove(partial);
                std::filesystem::create_symlink(mine, partial);
            },
            "1006", kFolderMessage },
        { "a named pipe",
            [](const std::string& partial) {
                std::filesystem::remove(partial);
                ASSERT_EQ(::mkfifo(partial.c_str(), 0600), 0);
            },
            "1006", kFolderMessage },
        { "nothing: the file is gone", [](const std::string& partial) { std::filesystem::remove(partial); }, "1006",
            kFolderMessage },
        { "a disk that fills up", [&](const std::string&) { faulty->setSpaceLeft(0); }, "1006", kSpaceMessage },
        { "the file grown by someone",
            [](const std::string& partial) { std::ofstream(partial, std::ios::binary | std::ios::app) << "more"; }, "1002",
            "Get file error" },
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string remote = "/Docs/tampered-" + std::to_string(round) + ".bin";
        const std::string target = local("tampered-" + std::to_string(round++) + ".bin");
        m_server.state().addFile("self", remote, 3 * kBlock);
        m_server.addFault({ .kind = fake::Fault::Kind::Hold, .path = "/v2/dl_router/nimbrel" + remote, .skip = 1 });
        auto task = downloadTask(remote, target, kBlock);
        task->prepareTask();
        task->run();
        ASSERT_TRUE(kit::testing::pumpUntil([&] { return m_server.heldCount() == 1 && task->getRealTransferredBytes() >= kBlock; }, 20));
        const auto partial = partialFileOf(*task);
        c.tamper(partial);
        m_server.clearFaults();
        m_server.releaseHeld();
        ASSERT_TRUE(kit::testing::pumpUntil([&] { return ended(*task); }, 30));
        faulty->setSpaceLeft(std::nullopt);
        // The failed run's open file goes with it.
        EXPECT_TRUE(kit::testing::pumpUntil([&] { return !isOpenHere(partial); }, 20));
        auto stats = task->getTaskInfo()->taskStat;
        EXPECT_EQ(task->getTaskState(), HVTask::Failed);
        EXPECT_EQ(stats->server_error_code(), kit::Text(c.code));
        EXPECT_EQ(stats->message(), kit::Text(c.message));
        EXPECT_TRUE(readFile(mine) == "the user's own file") << "a block was written into the file the link names";
        EXPECT_FALSE(std::filesystem::exists(target));
        if (std::string_view(c.code) == "1002") {
            m_server.clearReceived();
            ASSERT_EQ(runToEnd(task), HVTask::Finished);
            EXPECT_EQ(receivedUnder("/v2/dl_router/nimbrel" + remote).size(), 3u);
            EXPECT_TRUE(readFile(target) == serverBytes(remote));
        }
        std::filesystem::remove(partial);
    }
}

// A download paused after its first block, its file then replaced on the server by a version of
// another size (or of the same size), and started again ends as the new version exactly: its
// bytes and its length, nothing of the old version beyond them.
TEST_F(TaskEngineTest, ADownloadStartedAgainAfterItsFileChangedEndsAsTheServersFileExactly)
{
    constexpr std::int64_t kBlock = 64 * kKiB;
    struct Case {
        const char* name;
        std::int64_t newSize;
    };
    const Case cases[] = {
        { "a shorter version", kBlock + 5 },
        { "a longer version", 5 * kBlock + 3 },
        { "a version of the same size", 3 * kBlock },
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto files = caseFiles("changed", round++);
        m_server.state().addFile("self", files.remote, 3 * kBlock);
        m_server.addFault({ .kind = fake::Fault::Kind::Hold, .path = "/v2/dl_router/nimbrel" + files.remote, .skip = 1 });
        auto task = downloadTask(files.remote, files.target, kBlock);
        task->prepareTask();
        task->run();
        ASSERT_TRUE(kit::testing::pumpUntil([&] { return m_server.heldCount() == 1 && task->getRealTransferredBytes() >= kBlock; }, 20));
        const auto partial = partialFileOf(*task);
        task->pause(HVTask::kPauseByUser);
        // The paused run keeps nothing open: the next run opens the file afresh.
        EXPECT_TRUE(kit::testing::pumpUntil([&] { return !isOpenHere(partial); }, 20));
        m_server.state().addFile("self", files.remote, c.newSize);
        m_server.clearFaults();
        m_server.releaseHeld();
        ASSERT_EQ(runToEnd(task), HVTask::Finished) << task->getTaskInfo()->taskStat->message().value_or("");
        EXPECT_EQ(sizeOf(files.target), c.newSize);
        EXPECT_TRUE(readFile(files.target) == serverBytes(files.remote));
        EXPECT_EQ(namesIn(files.folder), std::vector<std::string> { files.name });
    }
}

// A download restored with its partial file, whose first run is stopped half-way through
// opening or sizing that file while the next run resumes into it: the first run never removes
// the file (its open failed for now only, or its sizing failed once it was stopped) nor sizes it
// after the next run did (for a version of the file that changed on the server meanwhile). The
// next run ends with the server's bytes. Removed there instead, the download leaves nothing.
TEST_F(TaskEngineTest, ARunStoppedWhileResumingItsPartialFileLeavesItToTheNextRun)
{
    using Step = kit::testing::FaultyFileSystem::Step;
    constexpr std::int64_t kBlock = 64 * kKiB;
    constexpr std::int64_t kNewSize = kBlock + 5;
    enum class Fault { OpenFailsForNow, OpenFailsForGood, SizesLate, SizingFails };
    struct Case {
        const char* name;
        Fault fault;
        bool removed;
    };
    const Case cases[] = {
        { "its open fails for now (too many open files)", Fault::OpenFailsForNow, false },
        { "its open fails for good (no right to the file)", Fault::OpenFailsForGood, false },
        { "it sizes the file late, for a version since replaced", Fault::SizesLate, false },
        { "its sizing fails (the device fails)", Fault::SizingFails, false },
        { "removed while its open fails for now", Fault::OpenFailsForNow, true },
        { "removed while it sizes the file", Fault::SizesLate, true },
    };
    auto faulty = std::make_shared<kit::testing::FaultyFileSystem>();
    kit::testing::ScopedFileSystem installed(faulty);
    const auto logPath = local("resume.log");
    ASSERT_TRUE(kit::Log::setLogFile(logPath).ok());
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto files = caseFiles("resumed", round++);
        const std::string partial = files.folder + "/.partial-0123456789abcdef0123";
        std::filesystem::create_directories(files.folder);
        m_server.state().addFile("self", files.remote, 3 * kBlock);
        auto task = halfWayDownload(files.remote, files.target, partial, kBlock, 2);
        std::weak_ptr<HVTask> watched = task;
        // The blocks of the next run wait until the first run is done with the file.
        m_server.addFault({ .kind = fake::Fault::Kind::Hold, .path = "/v2/dl_router/nimbrel" + files.remote, .times = -1 });
        if (c.fault == Fault::OpenFailsForNow || c.fault == Fault::OpenFailsForGood) {
            faulty->failOpens(partial, c.fault == Fault::OpenFailsForNow ? EMFILE : EACCES);
            faulty->holdNext(Step::OpenFile, files.folder);
        } else {
            if (c.fault == Fault::SizingFails)
                faulty->failTruncates(EIO, 1);
            faulty->holdNext(Step::SizeFile, files.folder);
        }
        task->prepareTask();
        task->run();
        ASSERT_TRUE(kit::testing::pumpUntil([&] { return faulty->isHolding(); }, 20));
        if (c.removed) {
            task->markDeleted();
            EXPECT_TRUE(task->remove(true));
            faulty->release();
            m_server.clearFaults();
            task.reset();
            ASSERT_TRUE(kit::testing::pumpUntil([&] { return watched.expired(); }, 20));
            EXPECT_TRUE(namesIn(files.folder).empty());
            continue;
        }
        if (c.fault == Fault::SizesLate)
            m_server.state().addFile("self", files.remote, kNewSize);
        task->pause(HVTask::kPauseByUser);
        task->prepareTask();
        task->run();
        // The first run is done with the file once it has said why it could not open or size
        // it, or once the file is gone.
        auto firstRunGaveUp = [&](const char* why) {
            return readFile(logPath).find(why) != std::string::npos || !std::filesystem::exists(partial);
        };
        switch (c.fault) {
        case Fault::OpenFailsForNow:
        case Fault::OpenFailsForGood:
            // The next run has taken the file for its blocks.
            ASSERT_TRUE(kit::testing::pumpUntil([&] { return m_server.heldCount() >= 1; }, 20));
            faulty->release();
            ASSERT_TRUE(kit::testing::pumpUntil([&] {
                return firstRunGaveUp(c.fault == Fault::OpenFailsForNow ? "cannot be opened for now" : "cannot be opened for good");
            }, 20));
            break;
        case Fault::SizesLate:
            // The next run would size the file now, were it not for the first run still sizing
            // it: a sizing that is never seen (so the wait runs its course) unless the first run
            // could size it after the next.
            kit::testing::pumpUntil([&] { return sizeOf(partial) == kNewSize; }, 2);
            faulty->release();
            break;
        case Fault::SizingFails:
            // The next run has the file open, and waits to size it.
            ASSERT_TRUE(kit::testing::pumpUntil([&] { return faulty->opens(partial) == 2; }, 20));
            faulty->release();
            ASSERT_TRUE(kit::testing::pumpUntil([&] { return firstRunGaveUp("cannot size"); }, 20));
            break;
        }
        ASSERT_TRUE(kit::testing::pumpUntil([&] { return m_server.heldCount() >= 1; }, 20));
        m_server.clearFaults();
        m_server.releaseHeld();
        ASSERT_TRUE(kit::testing::pumpUntil([&] { return ended(*task); }, 30));
        auto ending = task->getTaskInfo()->taskStat;
        ASSERT_EQ(task->getTaskState(), HVTask::Finished) << ending->server_error_code().value_or("") << ": " << ending->message().value_or("");
        EXPECT_TRUE(readFile(files.target) == serverBytes(files.remote));
        // A run holds its task while it works: once the task is gone, both runs have ended.
        task.reset();
        ASSERT_TRUE(kit::testing::pumpUntil([&] { return watched.expired(); }, 20));
        EXPECT_EQ(namesIn(files.folder), std::vector<std::string> { files.name });
    }
    ASSERT_TRUE(kit::Log::setLogFile(std::string()).ok());
}

// A named pipe put at a restored download's partial file name just as its run opens that file is
// refused at once, as anything but a plain file is: the run neither waits for it nor sizes it,
// and the download starts anew in a file of its own.
TEST_F(TaskEngineTest, ANamedPipePutAtAResumedPartialFilesNameStartsTheDownloadAnew)
{
    using Step = kit::testing::FaultyFileSystem::Step;
    constexpr std::int64_t kBlock = 64 * kKiB;
    auto faulty = std::make_shared<kit::testing::FaultyFileSystem>();
    kit::testing::ScopedFileSystem installed(faulty);
    const auto files = caseFiles("piped", 0);
    const std::string partial = files.folder + "/.partial-0123456789abcdef0123";
    std::filesystem::create_directories(files.folder);
    m_server.state().addFile("self", files.remote, 3 * kBlock);
    auto task = keep(halfWayDownload(files.remote, files.target, partial, kBlock));
    faulty->holdNext(Step::OpenFile, files.folder);
    task->prepareTask();
    task->run();
    ASSERT_TRUE(kit::testing::pumpUntil([&] { return faulty->isHolding(); }, 20));
    std::filesystem::remove(partial);
    ASSERT_EQ(::mkfifo(partial.c_str(), 0600), 0);
    faulty->release();
    ASSERT_TRUE(kit::testing::pumpUntil([&] { return ended(*task); }, 30));
    ASSERT_EQ(task->getTaskState(), HVTask::Finished) << task->getTaskInfo()->taskStat->message().value_or("");
    EXPECT_EQ(receivedUnder("/v2/dl_router/nimbrel" + files.remote).size(), 3u);
    EXPECT_TRUE(readFile(files.target) == serverBytes(files.remote));
    EXPECT_EQ(namesIn(files.folder), std::vector<std::string> { files.name });
}

// A run stopped while the row naming its partial file is being stored makes no file: once the
// row is in, it finds itself stopped before it creates anything. The next run makes the one
// file of the download.
TEST_F(TaskEngineTest, ARunStoppedWhileItsRowIsStoredMakesNoFile)
{
    using Step = kit::testing::FaultyFileSystem::Step;
    constexpr std::int64_t kBlock = 64 * kKiB;
    auto faulty = std::make_shared<kit::testing::FaultyFileSystem>();
    kit::testing::ScopedFileSystem installed(faulty);
    const std::string folder = local("stored");
    const std::string target = folder + "/stored.bin";
    m_server.state().addFile("self", "/Docs/stored.bin", 3 * kBlock + 7);
    auto task = downloadTask("/Docs/stored.bin", target, kBlock, 2);
    m_tasks.pop_back(); // let go at the end, to see both runs end
    std::weak_ptr<HVTask> watched = task;
    faulty->holdNext(Step::MakeFolders, folder);
    task->prepareTask();
    task->run();
    ASSERT_TRUE(kit::testing::pumpUntil([&] { return faulty->isHolding(); }, 20));
    faulty->release();
    // The run names its file, then waits for the main thread to store the row: it cannot while
    // this thread does not turn the main loop.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!HVTask::isPartialFileOf(task->getDstPath().value_or(""), target) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    ASSERT_TRUE(HVTask::isPartialFileOf(task->getDstPath().value_or(""), target));
    task->pause(HVTask::kPauseByUser);
    task->prepareTask();
    task->run();
    ASSERT_TRUE(kit::testing::pumpUntil([&] { return ended(*task); }, 30));
    ASSERT_EQ(task->getTaskState(), HVTask::Finished) << task->getTaskInfo()->taskStat->message().value_or("");
    EXPECT_TRUE(readFile(target) == serverBytes("/Docs/stored.bin"));
    task.reset();
    ASSERT_TRUE(kit::testing::pumpUntil([&] { return watched.expired(); }, 20));
    auto created = faulty->createdFiles();
    EXPECT_EQ(std::count_if(created.begin(), created.end(), [&](const std::string& path) { return kit::parentPath(path) == folder; }), 1)
        << "files made in the folder: " << created.size();
}

TEST_F(TaskEngineTest, AShortBodyFailsWith1002AndTheNextStartBeginsAgain)
{
    m_server.state().addFile("self", "/Docs/short.bin", 200 * kKiB);
    // The first answer of the second block is cut short, as a broken proxy would.
    int shortAnswers = 0;
    m_server.addRoute("GET", "/v2/dl_router/nimbrel/Docs/short.bin", [&](const fake::ReceivedRequest& request) {
        auto range = request.header("Range");
        if (range != "bytes=0-131071" && shortAnswers < 1) {
            ++shortAnswers;
            return fake::Reply { 206, { { "Content-Type", "application/octet-stream" } }, "abc" };
        }
        auto node = m_server.state().node("self", "/Docs/short.bin");
        auto first = std::stoll(range.substr(6));
        auto last = std::stoll(range.substr(range.find('-') + 1));
        return fake::Reply { 206, { { "Content-Type", "application/octet-stream" } },
            fake::fileContent(*node, std::uint64_t(first), std::size_t(last - first + 1)) };
    });
    auto path = local("short.bin");
    auto task = downloadTask("/Docs/short.bin", path, 128 * kKiB);
    ASSERT_EQ(runToEnd(task), HVTask::Failed);
    auto failed = task->getTaskInfo();
    EXPECT_EQ(failed->taskStat->server_error_code(), kit::Text("1002"));
    EXPECT_EQ(shortAnswers, 1); // a body of the wrong length is not retried

    // Not a passing network failure: the next start fetches every block again.
    m_server.clearReceived();
    EXPECT_EQ(runToEnd(task), HVTask::Finished);
    EXPECT_EQ(ranges(receivedUnder("/v2/dl_router/nimbrel")), (std::set<std::string> { "bytes=0-131071", "bytes=131072-204799" }));
    EXPECT_TRUE(readFile(path) == serverBytes("/Docs/short.bin"));
}

TEST_F(TaskEngineTest, ALostConnectionResumesWithTheBlocksAlreadyDone)
{
    m_server.state().addFile("self", "/Docs/r.bin", 3 * 64 * kKiB);
    fake::Fault drop;
    drop.kind = fake::Fault::Kind::DropAfter;
    drop.path = "/v2/dl_router/nimbrel/Docs/r.bin";
    drop.skip = 1; // the first block arrives
    drop.times = -1; // every later request loses its connection
    drop.bytes = 10;
    m_server.addFault(drop);
    auto path = local("r.bin");
    auto task = downloadTask("/Docs/r.bin", path, 64 * kKiB);
    ASSERT_EQ(runToEnd(task), HVTask::Failed) << receivedUnder("/v2/dl_router").size();
    EXPECT_EQ(task->getTaskInfo()->taskStat->server_error_code(), kit::Text("-1005"));

    m_server.clearFaults();
    m_server.clearReceived();
    EXPECT_EQ(runToEnd(task), HVTask::Finished);
    EXPECT_EQ(ranges(receivedUnder("/v2/dl_router/nimbrel")), (std::set<std::string> { "bytes=65536-131071", "bytes=131072-196607" }));
    EXPECT_TRUE(readFile(path) == serverBytes("/Docs/r.bin"));
}

TEST_F(TaskEngineTest, ADownloadThatCannotTakeItsNameFails)
{
    m_server.state().addFile("self", "/Docs/n.bin", 10 * kKiB);
    auto faulty = std::make_shared<kit::testing::FaultyFileSystem>();
    kit::testing::ScopedFileSystem installed(faulty);
    faulty->failRenames(true);
    auto task = downloadTask("/Docs/n.bin", local("n.bin"), 64 * kKiB);
    EXPECT_EQ(runToEnd(task), HVTask::Failed);
    EXPECT_FALSE(std::filesystem::exists(local("n.bin")));
}

TEST_F(TaskEngineTest, UploadSendsOnlyNeededBlocksAndCommitsOnceInBlockOrder)
{
    // Blocks 0 and 1 hold the same bytes: the server needs the second one no more.
    auto same = randomBytes(std::size_t(4 * kMiB), 1);
    auto content = same + same + randomBytes(std::size_t(kMiB), 2);
    writeFile(local("up.bin"), content);
    m_param->setFileServer(std::nullopt); // the region is learnt first
    auto task = uploadTask(local("up.bin"), "/Documents/up.bin", 4 * kMiB);
    ASSERT_EQ(runToEnd(task, 60), HVTask::Finished) << task->getTaskInfo()->taskStat->server_error_code().value_or("") << " "
                                                    << task->getTaskInfo()->taskStat->message().value_or("");

    std::vector<std::string> kinds;
    for (const auto& request : m_server.received()) {
        if (request.path == "/v2/region/get")
            kinds.push_back("region");
        else if (request.path == "/v2/commit_chunked_upload/commit/nimbrel")
            kinds.push_back("query");
        else if (request.path == "/v2/chunked_upload")
            kinds.push_back("block");
        else if (request.path.starts_with("/v2/commit_chunked_upload/commit/nimbrel/"))
            kinds.push_back("commit");
    }
    EXPECT_EQ(kinds, (std::vector<std::string> { "region", "query", "block", "query", "query", "block", "commit" }));
    auto commit = receivedUnder("/v2/commit_chunked_upload/commit/nimbrel/Documents");
    ASSERT_EQ(commit.size(), 1u);
    std::vector<std::string> hashes;
    for (const auto& [key, value] : commit[0].params()) {
        if (key == "hashes[]")
            hashes.push_back(value);
    }
    EXPECT_EQ(hashes, (std::vector<std::string> { kit::crypto::sha256Hex(content.substr(0, std::size_t(4 * kMiB))),
                          kit::crypto::sha256Hex(content.substr(0, std::size_t(4 * kMiB))),
                          kit::crypto::sha256Hex(content.substr(std::size_t(8 * kMiB))) }));
    EXPECT_EQ(commit[0].param("bytes"), std::to_string(content.size()));
    EXPECT_TRUE(serverBytes("/Documents/up.bin") == content);
}

TEST_F(TaskEngineTest, TheLastBlocksFinishingTogetherCommitOnce)
{
    auto content = randomBytes(std::size_t(6 * 256 * kKiB + 5), 3);
    writeFile(local("par.bin"), content);
    auto task = uploadTask(local("par.bin"), "/Documents/par.bin", 256 * kKiB, 5);
    ASSERT_EQ(runToEnd(task, 60), HVTask::Finished);
    EXPECT_EQ(receivedUnder("/v2/commit_chunked_upload/commit/nimbrel/").size(), 1u);
    EXPECT_TRUE(serverBytes("/Documents/par.bin") == content);
}

TEST_F(TaskEngineTest, AZeroByteUploadSendsOneRequestWithoutBody)
{
    writeFile(local("empty.txt"), "");
    auto task = uploadTask(local("empty.txt"), "/Documents/empty.txt", 4 * kMiB);
    ASSERT_EQ(runToEnd(task), HVTask::Finished);
    auto sent = receivedUnder("/v2/files/nimbrel");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].path, "/v2/files/nimbrel/Documents/empty.txt");
    EXPECT_EQ(sent[0].bodySize, 0u);
    EXPECT_TRUE(receivedUnder("/v2/commit_chunked_upload").empty());
}

// A request whose reply is dropped when the server no longer knows the session (the app is
// told to sign in again) ends the task's wait for it at once: the task fails and can be
// resumed, instead of showing itself transferring for the whole time-out.
TEST_F(TaskEngineTest, ARequestDroppedOnAnExpiredSessionFailsTheTaskAtOnce)
{
    struct Case {
        const char* name;
        const char* path; // the request refused
        bool upload;
    };
    const Case cases[] = {
        { "a zero-byte upload", "/v2/files/nimbrel*", true },
        { "the size of a chosen version", "/v2/revisions/nimbrel*", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_server.clearFaults();
        fake::Fault expire;
        expire.kind = fake::Fault::Kind::ExpireSession;
        expire.path = c.path;
        m_server.addFault(expire);
        std::shared_ptr<HVTask> task;
        if (c.upload) {
            writeFile(local("none.txt"), "");
            task = uploadTask(local("none.txt"), "/Documents/none.txt", 4 * kMiB);
        } else {
            m_server.state().addFile("self", "/Docs/v.bin", 10 * kKiB);
            auto param = TaskParam::createDownloadTaskParam(false, std::string("/Docs/v.bin"), local("v.bin"));
            param->setSrc_path_type(std::string("self"));
            param->setBlock_size(64 * kKiB);
            param->setRev(std::string("1"));
            task = keep(HVTask::createWithTaskParam(param, 0, m_param, nullptr));
        }
        EXPECT_EQ(runToEnd(task, 10), HVTask::Failed);
        EXPECT_FALSE(m_server.state().node("self", "/Documents/none.txt").has_value());
    }
}

TEST_F(TaskEngineTest, AnUnreadableBlockFailsTheUploadInsteadOfHanging)
{
    writeFile(local("gone.bin"), randomBytes(std::size_t(3 * 64 * kKiB), 4));
    fake::Fault hold;
    hold.kind = fake::Fault::Kind::Hold;
    hold.path = "/v2/commit_chunked_upload/commit/nimbrel";
    m_server.addFault(hold);
    auto task = uploadTask(local("gone.bin"), "/Documents/gone.bin", 64 * kKiB);
    task->prepareTask();
    task->run();
    ASSERT_TRUE(kit::testing::pumpUntil([&] { return m_server.heldCount() == 1; }));
    std::filesystem::resize_file(local("gone.bin"), 0); // the next blocks can no longer be read
    m_server.releaseHeld();
    ASSERT_TRUE(kit::testing::pumpUntil([&] { return ended(*task); }, 30));
    EXPECT_EQ(task->getTaskState(), HVTask::Failed);
    EXPECT_EQ(task->getTaskInfo()->taskStat->server_error_code(), kit::Text("1005"));
}

TEST_F(TaskEngineTest, APauseIsNotTurnedIntoAFailureByALateReply)
{
    m_server.state().addFile("self", "/Docs/p.bin", 64 * kKiB);
    fake::Fault hold;
    hold.kind = fake::Fault::Kind::Hold;
    hold.path = "/v2/dl_router/nimbrel*";
    m_server.addFault(hold);
    fake::Fault fail;
    fail.kind = fake::Fault::Kind::Status;
    fail.path = "/v2/dl_router/nimbrel*";
    fail.status = 500;
    m_server.addFault(fail);
    auto task = downloadTask("/Docs/p.bin", local("p.bin"), 64 * kKiB);
    task->prepareTask();
    task->run();
    ASSERT_TRUE(kit::testing::pumpUntil([&] { return m_server.heldCount() == 1; }));
    task->pause(HVTask::kPauseByUser);
    m_server.releaseHeld();
    kit::testing::pumpUntil([&] { return kit::RunLoop::main().externalWorkInFlight() == 0; });
    kit::testing::pumpUntil([] { return false; }, 0.2);
    EXPECT_EQ(task->getTaskState(), HVTask::Paused);
    EXPECT_EQ(task->getTaskInfo()->taskStat->pause_reason(), HVTask::kPauseByUser);
}

TEST_F(TaskEngineTest, APauseStopsABlockThatIsStillArrivingFromWritingIntoTheFile)
{
    m_server.state().addFile("self", "/Docs/slow.bin", 64 * kKiB);
    fake::Fault drip;
    drip.kind = fake::Fault::Kind::Drip;
    drip.path = "/v2/dl_router/nimbrel*";
    drip.seconds = 0.002;
    m_server.addFault(drip);
    auto expected = serverBytes("/Docs/slow.bin");
    auto task = downloadTask("/Docs/slow.bin", local("slow.bin"), 64 * kKiB);
    task->prepareTask();
    task->run();
    auto partial = partialFileOf(*task);
    // The block's bytes reach the partial file as they arrive.
    ASSERT_TRUE(kit::testing::pumpUntil([&] { return readFile(partial).substr(0, 8) == expected.substr(0, 8); }, 20));
    task->pause(HVTask::kPauseByUser);
    auto atPause = readFile(partial);
    kit::testing::pumpUntil([] { return false; }, 0.3); // the server keeps sending meanwhile

    EXPECT_TRUE(readFile(partial) == atPause);
    EXPECT_EQ(task->getTaskState(), HVTask::Paused);
    EXPECT_EQ(task->getTaskInfo()->fileBits->array(), (kit::Array { false }));
}

TEST_F(TaskEngineTest, ADirectoryTaskFinishesWithoutARequest)
{
    auto param = TaskParam::createDownloadTaskParam(true, std::string("/Docs"), local("d"));
    auto task = keep(HVTask::createWithTaskParam(param, 0, m_param, nullptr));
    EXPECT_EQ(runToEnd(task), HVTask::Finished);
    EXPECT_TRUE(receivedUnder("/v2/").empty());
}

TEST_F(TaskEngineTest, ALargeFileComesBackByteIdenticalAfterARoundTrip)
{
    // Large enough for many rounds of every block operation; the instrumented test build moves
    // a few MiB a second, so larger files belong in the benchmarks.
    constexpr std::int64_t kSize = 64 * kMiB + 12345;
    {
        std::ofstream out(local("large.bin"), std::ios::binary);
        std::mt19937_64 random(7);
        std::vector<std::uint64_t> chunk(std::size_t(kMiB / 8));
        for (std::int64_t written = 0; written < kSize; written += kMiB) {
            for (auto& word : chunk)
                word = random();
            out.write(reinterpret_cast<const char*>(chunk.data()), std::streamsize(std::min(kMiB, kSize - written)));
        }
    }
    auto upload = uploadTask(local("large.bin"), "/Documents/large.bin", 4 * kMiB, 5);
    ASSERT_EQ(runToEnd(upload, 40), HVTask::Finished);
    auto download = downloadTask("/Documents/large.bin", local("back.bin"), 1 * kMiB, 5);
    ASSERT_EQ(runToEnd(download, 40), HVTask::Finished);
    EXPECT_EQ(std::filesystem::file_size(local("back.bin")), std::uintmax_t(kSize));
    std::ifstream sent(local("large.bin"), std::ios::binary);
    std::ifstream back(local("back.bin"), std::ios::binary);
    std::string sentChunk(std::size_t(kMiB), '\0');
    std::string backChunk(std::size_t(kMiB), '\0');
    for (std::int64_t offset = 0; offset < kSize; offset += kMiB) {
        sent.read(sentChunk.data(), std::streamsize(sentChunk.size()));
        back.read(backChunk.data(), std::streamsize(backChunk.size()));
        ASSERT_TRUE(sentChunk == backChunk) << "differs in the MiB at " << offset;
    }
}

TEST_F(TaskEngineTest, ABlockRefusedByTheServerIsTriedThreeTimesAndKeepsTheServersCode)
{
    struct Case {
        const char* name;
        int status;
        const char* errorCode;
        int failures; // replies refused before the server answers well (-1: every one)
        std::int32_t end;
    };
    const Case cases[] = {
        { "a 500 twice, then the block", 500, "server_error", 2, HVTask::Finished },
        { "a 404 with an error object every time", 404, "nameentry_not_exist", -1, HVTask::Failed },
        { "a 503 every time", 503, "service_unavailable", -1, HVTask::Failed },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_server.state().addFile("self", "/Docs/refused.bin", 40 * kKiB);
        fake::Fault refuse;
        refuse.path = "/v2/dl_router/nimbrel/Docs/refused.bin";
        refuse.status = c.status;
        refuse.errorCode = c.errorCode;
        refuse.times = c.failures;
        m_server.addFault(refuse);
        std::filesystem::remove(local("refused.bin"));
        auto task = downloadTask("/Docs/refused.bin", local("refused.bin"), 64 * kKiB);
        EXPECT_EQ(runToEnd(task), c.end);
        EXPECT_EQ(receivedUnder("/v2/dl_router/nimbrel").size(), 3u);
        auto stats = task->getTaskInfo()->taskStat;
        if (c.end == HVTask::Failed) {
            EXPECT_EQ(stats->server_error_code(), kit::Text(c.errorCode));
            EXPECT_NE(stats->message(), kit::Text("size not match"));
        } else {
            EXPECT_TRUE(readFile(local("refused.bin")) == serverBytes("/Docs/refused.bin"));
        }
        m_server.clearFaults();
        m_server.clearReceived();
    }
}

TEST_F(TaskEngineTest, NothingOfARunThatWasPausedChangesTheTaskLater)
{
    // The commit reply of an upload lands after the user paused it.
    writeFile(local("late.bin"), randomBytes(std::size_t(100 * kKiB), 5));
    fake::Fault hold;
    hold.kind = fake::Fault::Kind::Hold;
    hold.path = "/v2/commit_chunked_upload/commit/nimbrel/Documents/late.bin";
    m_server.addFault(hold);
    auto task = uploadTask(local("late.bin"), "/Documents/late.bin", 64 * kKiB);
    std::vector<std::int32_t> reported;
    auto observation = kit::NotificationCenter::defaultCenter().addObserver("task_changed", [&](const kit::Notification& note) {
        if (auto stats = note.object.objectAs<TaskStats>(); stats && stats->task_id() == task->getTaskId())
            reported.push_back(stats->task_state());
    });
    task->prepareTask();
    task->run();
    ASSERT_TRUE(kit::testing::pumpUntil([&] { return m_server.heldCount() == 1; }, 20));
    task->pause(HVTask::kPauseByUser);
    m_server.releaseHeld();
    kit::testing::pumpUntil([&] { return kit::RunLoop::main().externalWorkInFlight() == 0; });
    kit::testing::pumpUntil([] { return kit::RunLoop::main().pendingWorkCount() == 0; });
    EXPECT_EQ(task->getTaskState(), HVTask::Paused);
    ASSERT_FALSE(reported.empty());
    EXPECT_EQ(reported.back(), HVTask::Paused);

    // Started again, it commits in its new run and finishes.
    EXPECT_EQ(runToEnd(task), HVTask::Finished);
    EXPECT_TRUE(serverBytes("/Documents/late.bin") == readFile(local("late.bin")));
}

TEST_F(TaskEngineTest, APhotoLibraryItemIsUploadedBlockByBlockAsStored)
{
    auto content = randomBytes(std::size_t(3 * 64 * kKiB + 777), 6);
    writeFile(local("clip.mov"), content);
    kit::media::PhotoLibraryFixture fixture;
    fixture.assets.push_back({ "clip-1", kit::media::AssetType::Video, {}, 2.0, local("clip.mov"), {} });
    ASSERT_TRUE(kit::media::PhotoLibrary::installFixture(fixture).ok());
    struct Case {
        const char* name;
        std::string source;
        std::int32_t end;
    };
    const Case cases[] = {
        { "an item of the library", kit::media::PhotoLibrary::assetURL("clip-1", "mov"), HVTask::Finished },
        { "an item the library does not have", kit::media::PhotoLibrary::assetURL("gone-1", "mov"), HVTask::Failed },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto task = uploadTask(c.source, "/Documents/clip.mov", 64 * kKiB, 3);
        EXPECT_EQ(runToEnd(task), c.end);
        if (c.end == HVTask::Finished)
            EXPECT_TRUE(serverBytes("/Documents/clip.mov") == content);
        else
            EXPECT_EQ(task->getTaskInfo()->taskStat->server_error_code(), kit::Text("1005"));
    }
    ASSERT_TRUE(kit::media::PhotoLibrary::installFixture({}).ok());
}

TEST_F(TaskEngineTest, AFileReplacedBetweenTwoBlocksNeverFinishesMixed)
{
    m_server.state().addFile("self", "/Docs/moving.bin", 3 * 64 * kKiB);
    fake::Fault hold;
    hold.kind = fake::Fault::Kind::Hold;
    hold.path = "/v2/dl_router/nimbrel/Docs/moving.bin";
    hold.skip = 1; // the first block arrives, the second waits
    m_server.addFault(hold);
    auto path = local("moving.bin");
    auto task = downloadTask("/Docs/moving.bin", path, 64 * kKiB);
    task->prepareTask();
    task->run();
    ASSERT_TRUE(kit::testing::pumpUntil([&] { return m_server.heldCount() == 1; }, 20));
    const auto oldBytes = serverBytes("/Docs/moving.bin");
    m_server.state().addFile("self", "/Docs/moving.bin", 3 * 64 * kKiB); // a new version, same size
    m_server.clearFaults();
    m_server.releaseHeld();
    ASSERT_TRUE(kit::testing::pumpUntil([&] { return ended(*task); }, 30));
    // The server still serves the version the blocks are pinned to: the file is that version
    // whole. Had the blocks mixed, the content check would have failed the task instead.
    ASSERT_EQ(task->getTaskState(), HVTask::Finished);
    EXPECT_TRUE(readFile(path) == oldBytes);
    EXPECT_FALSE(readFile(path) == serverBytes("/Docs/moving.bin"));
}

namespace {

// Flips the byte at `offset` of the partial file of a download to `download` as a write carries
// it to disk (a disk or a block that went wrong after the server's reply was checked).
class FlippingFileSystem final : public kit::FileSystemWrapper {
public:
    FlippingFileSystem(std::string download, std::int64_t offset)
        : kit::FileSystemWrapper(kit::FileSystem::current()), m_download(std::move(download)), m_offset(offset)
    {
    }

    kit::Result<std::unique_ptr<kit::File>> open(const std::string& path, const kit::OpenOptions& options) override
    {
        auto opened = target().open(path, options);
        if (!opened || !HVTask::isPartialFileOf(path, m_download) || m_offset < 0)
            return opened;
        return std::unique_ptr<kit::File>(std::make_unique<Flipping>(std::move(opened.value()), std::uint64_t(m_offset)));
    }

private:
    struct Flipping final : kit::File {
        Flipping(std::unique_ptr<kit::File> file, std::uint64_t offset) : file(std::move(file)), offset(offset) { }
        kit::Status write(std::string_view bytes) override { return file->write(bytes); }
        kit::Status writeAt(std::uint64_t at, std::string_view bytes) override
        {
            if (offset < at || offset >= at + bytes.size())
                return file->writeAt(at, bytes);
            std::string changed(bytes);
            changed[offset - at] = char(changed[offset - at] ^ 0x5a);
            return file->writeAt(at, changed);
        }
        kit::Result<std::string> readAt(std::uint64_t at, std::size_t size) override { return file->readAt(at, size); }
        kit::Result<std::string> readToEnd() override { return file->readToEnd(); }
        kit::Result<std::uint64_t> size() override { return file->size(); }
        kit::Status sync() override { return file->sync(); }
        kit::Status truncate(std::uint64_t size) override { return file->truncate(size); }
        kit::Status close() override { return file->close(); }

        std::unique_ptr<kit::File> file;
        std::uint64_t offset;
    };

    std::string m_download;
    std::int64_t m_offset;
};

}

// The content check hashes each 4 MiB part of the partial file while the other blocks still
// arrive: a part is hashed only once every block it spans is in (blocks smaller than a part,
// blocks across two parts, blocks larger than a part), and a byte changed on its way to disk
// in any part fails the task with 1002 instead of finishing a wrong file.
TEST_F(TaskEngineTest, TheContentCheckFindsAWrongByteInAnyPartWhateverTheBlockSize)
{
    const std::int64_t fileSize = 9 * kMiB + 100; // three parts, the last one short
    struct Case {
        std::int64_t blockSize;
        std::int64_t threads;
        std::int64_t flipped; // the byte changed on its way to disk; -1 for none
    };
    const Case cases[] = {
        { 512 * kKiB, 4, -1 },
        { 3 * kMiB, 3, -1 },
        { 5 * kMiB, 2, -1 },
        { 512 * kKiB, 4, 0 },
        { 512 * kKiB, 4, 5 * kMiB + 17 },
        { 3 * kMiB, 3, 4 * kMiB - 1 },
        { 3 * kMiB, 3, 9 * kMiB + 99 },
        { 5 * kMiB, 2, 8 * kMiB },
    };
    m_server.state().addFile("self", "/Docs/parts.bin", fileSize);
    const auto served = serverBytes("/Docs/parts.bin");
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE("block " + std::to_string(c.blockSize) + ", byte " + std::to_string(c.flipped));
        auto path = local("parts-" + std::to_string(round++) + ".bin");
        kit::testing::ScopedFileSystem installed(std::make_shared<FlippingFileSystem>(path, c.flipped));
        auto task = downloadTask("/Docs/parts.bin", path, c.blockSize, c.threads);
        auto state = runToEnd(task, 60);
        if (c.flipped < 0) {
            ASSERT_EQ(state, HVTask::Finished);
            EXPECT_TRUE(readFile(path) == served);
        } else {
            ASSERT_EQ(state, HVTask::Failed);
            EXPECT_EQ(task->getTaskInfo()->taskStat->server_error_code(), kit::Text("1002"));
            EXPECT_FALSE(std::filesystem::exists(path));
        }
    }
}
