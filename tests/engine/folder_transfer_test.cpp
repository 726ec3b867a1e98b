/*
 * Tests folder downloads through the transfer manager against the fake server: a folder request
 * expands into one record per file, kept in the folder-file list and tied to the folder by
 * parentTaskId, and the folder ends only after its files have. The fixture can replace the
 * server's metadata route with scripted listings, hold chosen requests until released, and read
 * the local download tree. Tests use these to pause in the middle of an expansion, fail single
 * files, or feed listings that loop, nest without end or name paths outside the folder. Each test
 * then checks records, stored state, requests sent and local bytes.
 */
#include <filesystem>
#include <map>
#include <set>

#include <nlohmann/json.hpp>

#include "transfer_manager_test_support.h"

namespace {

class FolderTransfer : public TransferManagerTest {
protected:
    // A download request flagged as a folder.
    static std::shared_ptr<HVTransferInfo> folderRequest(const std::string& path)
    {
        auto request = downloadRequest(path, HVTransferDirectionDownload);
        request->isDir = true;
        return request;
    }
    // Unlike serverBytes, a missing node gives a marker text instead of failing an expectation, so
    // only the comparison that uses it fails.
    std::string serverContent(const std::string& path)
    {
        auto node = m_server.state().node("self", path);
        if (!node)
            return "(missing on the server)";
        std::string bytes(std::size_t(node->size), '\0');
        m_server.state().readContent(*node, 0, bytes.data(), bytes.size());
        return bytes;
    }
    // Scans the whole folder-file list and keeps the records whose parentTaskId names the folder,
    // in list order.
    static std::vector<std::shared_ptr<HVTaskInfo>> filesOf(const kit::Text& folder)
    {
        std::vector<std::shared_ptr<HVTaskInfo>> files;
        for (auto& record : HVTransferManager::getTranferList(HVTransferDirectionFolderFile)) {
            if (record->parentTaskId == folder)
                files.push_back(record);
        }
        return files;
    }
    static std::size_t countInState(const std::vector<std::shared_ptr<HVTaskInfo>>& records, HVTaskState state)
    {
        return std::size_t(std::count_if(records.begin(), records.end(), [&](const auto& r) { return r->task_state == state; }));
    }
    // A listing entry naming `path` in `space`; a file takes the bytes of the server's file `source`.
    nlohmann::json entryFor(const std::string& path, const std::string& space, bool isDir, std::int64_t neid,
        const std::string& source = {})
    {
        // The defaults describe a folder; for a file, the id, byte count, size text, hash and
        // revision are replaced by those of the server node, so the entry matches what the server
        // will serve.
        nlohmann::json entry { { "path", path }, { "path_type", space }, { "neid", neid }, { "prefix_neid", "" },
            { "from", "" }, { "is_dir", isDir }, { "rev", "1" } };
        if (!isDir) {
            // source lets an entry name one path yet carry another file's bytes, which the
            // listings with made-up names rely on.
            auto node = m_server.state().node("self", source.empty() ? path : source);
            // A missing source fails the test, and the entry keeps its defaults with is_dir false.
            EXPECT_TRUE(node) << source;
            if (node) {
                entry["neid"] = node->neid;
                entry["bytes"] = node->size;
                entry["size"] = std::to_string(node->size) + " B";
                entry["hash"] = m_server.state().contentHash(*node);
                entry["rev"] = std::to_string(node->version);
            }
        }
        return entry;
    }
    // Every listing is answered by `children(path)`; the folder itself says `neidOf(path)`. A
    // file the server has is described as itself (its download asks for it first).
    void answerListings(std::function<nlohmann::json(const std::string&)> children, std::function<std::int64_t(const std::string&)> neidOf)
    {
        // Replaces the server's handler for this GET route; every later metadata request is
        // answered here.
        m_server.addRoute("GET", "/v2/metadata/nimbrel/root", [this, children, neidOf](const fake::ReceivedRequest& request) {
            std::string path = request.param("path").value_or("");
            // A path the server holds as a file is answered as that file, with no listing.
            if (auto node = m_server.state().node("self", path); node && !node->isDir)
                return fake::Reply::json(entryFor(path, "self", false, 0).dump());
            // Anything else, known or not, is answered as a folder whose id comes from neidOf; its
            // size and empty hash are fixed values.
            nlohmann::json folder { { "path", path }, { "path_type", "self" }, { "neid", neidOf(path) }, { "is_dir", true },
                { "bytes", 1000 }, { "size", "1000 B" }, { "hash", "" }, { "rev", "1" } };
            // Children are included unless the request says list=false; a missing list parameter
            // counts as a listing.
            if (request.param("list").value_or("true") != "false")
                folder["content"] = children(path);
            return fake::Reply::json(folder.dump());
        });
    }
    std::size_t listingsOf(const std::string& path) const
    {
        std::size_t count = 0;
        // Counts only listing requests for exactly this path, by the same list rule as the route
        // above; each matching request adds the bool, 0 or 1.
        for (auto& request : receivedUnder("/v2/metadata/nimbrel/root"))
            count += request.param("path") == path && request.param("list").value_or("true") != "false";
        return count;
    }
    // Every file under the local download folder, relative to it.
    static std::set<std::string> localFiles()
    {
        std::set<std::string> files;
        // Paths come back relative to this root, e.g. /self/evil/ok.txt for a file under
        // documents/File/self/evil.
        std::string root = kit::AppHome::documents() + "/File";
        std::error_code error;
        // The error_code overloads stop the walk at the first error, and a missing root gives an
        // empty set instead of throwing.
        for (auto it = std::filesystem::recursive_directory_iterator(root, error); !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
            if (!it->is_directory())
                files.insert(it->path().string().substr(root.size()));
        }
        return files;
    }

    // A block download or listing of this exact path waits until the test releases it.
    void hold(const std::string& method, const std::string& path, int skip = 0, int times = -1)
    {
        // skip and times go to the fault unchanged; the pause test uses skip 1, times 1 to hold
        // only the second listing, as its comment there says.
        m_server.addFault({ .kind = fake::Fault::Kind::Hold, .method = method, .path = path, .skip = skip, .times = times });
    }
};

TEST_F(FolderTransfer, ANestedFolderMirrorsLocallyAndEndsOnlyAfterEveryFile)
{
    // 200 files over three levels; two of them have the same content.
    std::vector<std::string> files;
    // Four levels with 50, 50, 50 and 49 files of 40 to 89 bytes: 199 files, plus the copied twin,
    // make the 200 asserted below.
    const char* folders[] = { "/proj", "/proj/sub1", "/proj/sub1/deep", "/proj/sub2" };
    for (std::size_t level = 0; level < std::size(folders); ++level) {
        m_server.state().addFolder("self", folders[level]);
        int count = level == 3 ? 49 : 50;
        for (int i = 0; i < count; ++i) {
            auto path = std::string(folders[level]) + "/file" + std::to_string(i) + ".txt";
            m_server.state().addFile("self", path, 40 + i);
            files.push_back(path);
        }
    }
    // The twin shares file7's content hash, so two files of one folder have equal hashes and each
    // must still land at its own path.
    ASSERT_TRUE(m_server.state().copy("self", "/proj/file7.txt", "self", "/proj/sub2/twin.txt"));
    files.push_back("/proj/sub2/twin.txt");
    ASSERT_EQ(files.size(), 200u);
    ASSERT_EQ(m_server.state().contentHash(*m_server.state().node("self", "/proj/file7.txt")),
        m_server.state().contentHash(*m_server.state().node("self", "/proj/sub2/twin.txt")));
    // A second download, queued behind the folder, shows whether the folder keeps its slot until
    // its last file ends.
    m_server.state().addFile("self", "/after.bin", 500);

    auto folder = HVTransferManager::addFile(folderRequest("/proj"));
    auto after = HVTransferManager::addFile(downloadRequest("/after.bin"));
    std::size_t endedWhenFolderEnded = 0;
    HVTaskState afterWhenFolderEnded = HVTaskStateFinished;
    int folderEnds = 0;
    // Runs on every report but keeps only the folder's Finished report, recording how many of its
    // files had finished at that moment and the state after.bin was in.
    m_onReport = [&](const HVTaskInfo& record) {
        if (record.taskId != folder || record.task_state != HVTaskStateFinished)
            return;
        ++folderEnds;
        endedWhenFolderEnded = countInState(filesOf(folder), HVTaskStateFinished);
        afterWhenFolderEnded = stateOf(after);
    };
    // The 120 s limit leaves room for 200 files.
    ASSERT_TRUE(waitForState(folder, HVTaskStateFinished, 120));
    ASSERT_TRUE(waitForState(after, HVTaskStateFinished));

    EXPECT_EQ(folderEnds, 1);
    // All 200 files had finished when the folder reported its end, and it reported that end once.
    EXPECT_EQ(endedWhenFolderEnded, 200u);
    EXPECT_EQ(afterWhenFolderEnded, HVTaskStateWaiting) << "another offline download ran beside the folder";
    auto records = filesOf(folder);
    EXPECT_EQ(records.size(), 200u);
    for (auto& record : records)
        EXPECT_EQ(record->direction, HVTransferDirectionFolderFile);
    for (auto& path : files) {
        SCOPED_TRACE(path);
        EXPECT_TRUE(readFile(localTarget(path)) == serverContent(path));
    }
    auto folderRecord = HVTransferManager::getTaskInfo(folder);
    EXPECT_FALSE(folderRecord->inComplete);
    EXPECT_EQ(folderRecord->downloadPath, localTarget("/proj"));
    // A finished folder holds no sub-file hashes: the array is either null or empty.
    EXPECT_TRUE(!folderRecord->subFileHashArray || folderRecord->subFileHashArray->count() == 0);
    ASSERT_TRUE(storedRecord(folder));
    EXPECT_EQ(storedRecord(folder)->task_state, HVTaskStateFinished);
    // The folder's files report through the folder's record.
    for (auto& report : m_reported)
        EXPECT_NE(report.direction, HVTransferDirectionFolderFile);
}

TEST_F(FolderTransfer, PausingAFolderStopsItsExpansionAndItsFiles)
{
    // Four files of 3000 bytes, two inside a subfolder; the modification times below set the
    // listing order the test relies on.
    m_server.state().addFolder("self", "/pf/sub");
    for (auto path : { "/pf/sub/s1.bin", "/pf/sub/s2.bin", "/pf/a.bin", "/pf/b.bin" })
        m_server.state().addFile("self", path, 3000);
    // Listed newest first: the subfolder, then a and b; inside it s1, then s2.
    m_server.state().setModified("self", "/pf/sub", 5000);
    m_server.state().setModified("self", "/pf/a.bin", 4000);
    m_server.state().setModified("self", "/pf/b.bin", 3000);
    m_server.state().setModified("self", "/pf/sub/s1.bin", 2000);
    m_server.state().setModified("self", "/pf/sub/s2.bin", 1000);

    // The subfolder's listing (the second one) is held: the pause comes while the expansion waits.
    hold("GET", "/v2/metadata/nimbrel/root", 1, 1);
    auto folder = HVTransferManager::addFile(folderRequest("/pf"));
    // Waits until the engine has sent the held listing, so the pause lands while the expansion is
    // under way.
    ASSERT_TRUE(kit::testing::pumpUntil([&] { return m_server.heldCount() >= 1; }));
    // The pause is checked at once, both in memory and in the stored record.
    HVTransferManager::pauseTransfer(folder);
    EXPECT_EQ(stateOf(folder), HVTaskStatePaused);
    EXPECT_EQ(storedRecord(folder)->task_state, HVTaskStatePaused);
    m_server.releaseHeld();
    // A predicate that never holds makes pumpUntil just turn the loop for half a second, letting
    // the released listing reply arrive.
    kit::testing::pumpUntil([] { return false; }, 0.5);
    EXPECT_TRUE(filesOf(folder).empty()) << "the paused folder's expansion went on adding files";
    EXPECT_TRUE(receivedUnder("/v2/dl_router").empty());
    EXPECT_EQ(runningCount(HVTransferDirectionDownload), 0u);

    // Resumed: every file is added; the first one's download is held while the others wait.
    m_server.clearFaults();
    // Holds s1's block download, so when the pause comes one file is mid-download while the others
    // still wait.
    hold("GET", "/v2/dl_router/nimbrel/pf/sub/s1.bin");
    HVTransferManager::resumeTransfer(folder);
    // Both conditions: a download is in flight and all four files have records.
    ASSERT_TRUE(kit::testing::pumpUntil([&] { return m_server.heldCount() >= 1 && filesOf(folder).size() == 4; }));
    // Pausing the folder pauses each of its files, running or waiting, and stores that state.
    HVTransferManager::pauseTransfer(folder);
    auto files = filesOf(folder);
    EXPECT_EQ(countInState(files, HVTaskStatePaused), 4u);
    for (auto& file : files)
        EXPECT_EQ(storedRecord(file->taskId)->task_state, HVTaskStatePaused);
    EXPECT_EQ(stateOf(folder), HVTaskStatePaused);
    // Cleared before the release, so only requests sent after it count in the check below.
    m_server.clearReceived();
    m_server.releaseHeld();
    kit::testing::pumpUntil([] { return false; }, 0.5);
    EXPECT_TRUE(receivedUnder("/v2/dl_router").empty()) << "a paused folder's waiting file started";
    EXPECT_EQ(countInState(filesOf(folder), HVTaskStatePaused), 4u);
    EXPECT_EQ(runningCount(HVTransferDirectionFolderFile), 0u);

    // Resumed again, it resumes its own files and ends.
    m_server.clearFaults();
    // With the faults cleared, the resume runs each file to the end, and each local copy must
    // match the server.
    HVTransferManager::resumeTransfer(folder);
    ASSERT_TRUE(waitForState(folder, HVTaskStateFinished));
    EXPECT_EQ(filesOf(folder).size(), 4u);
    EXPECT_EQ(countInState(filesOf(folder), HVTaskStateFinished), 4u);
    for (auto path : { "/pf/sub/s1.bin", "/pf/sub/s2.bin", "/pf/a.bin", "/pf/b.bin" })
        EXPECT_TRUE(readFile(localTarget(path)) == serverContent(path)) << path;
}

// A folder of thousands of files keeps an operation per file for as long as the list shows
// it: a file that waits or has finished holds its record and no task (no block scheduler, no
// second copy of the record). A finished one still reports its end when resumed, and its delete
// still removes its local file when asked to.
TEST_F(FolderTransfer, AFileHoldsOnlyItsRecordWhileItWaitsAndOnceItHasFinished)
{
    m_server.state().addFolder("self", "/lean");
    for (auto path : { "/lean/a.bin", "/lean/b.bin", "/lean/c.bin" })
        m_server.state().addFile("self", path, 2000);
    // Holds every block download under /lean, so one file is mid-download while the others wait.
    hold("GET", "/v2/dl_router/nimbrel/lean/*");
    auto folder = HVTransferManager::addFile(folderRequest("/lean"));
    ASSERT_TRUE(kit::testing::pumpUntil([&] { return m_server.heldCount() >= 1 && filesOf(folder).size() == 3; }));

    std::weak_ptr<HVTransferTask> running;
    std::size_t withTask = 0;
    for (auto& file : filesOf(folder)) {
        // Each file has an operation found by its task id; the count is of those that hold a task.
        auto& task = HVTransferManager::operationFromTransferId(file->taskId)->task();
        withTask += task != nullptr;
        if (task)
            running = task;
    }
    EXPECT_EQ(withTask, 1u) << "only the running file needs a task";

    m_server.clearFaults();
    m_server.releaseHeld();
    ASSERT_TRUE(waitForState(folder, HVTaskStateFinished));
    // The weak pointer expires only once nothing holds the task, so finished files must have
    // dropped theirs.
    EXPECT_TRUE(running.expired()) << "a finished file's task was kept";
    auto files = filesOf(folder);
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(countInState(files, HVTaskStateFinished), 3u);
    for (auto& file : files) {
        EXPECT_FALSE(HVTransferManager::operationFromTransferId(file->taskId)->task()) << *file->path;
        EXPECT_EQ(storedRecord(file->taskId)->task_state, HVTaskStateFinished) << *file->path;
    }

    // Resumed, a finished file reports its end again and fetches nothing.
    auto first = files.front();
    // Requests and reports are cleared so the checks below see only what the resume causes.
    m_server.clearReceived();
    m_reported.clear();
    // Resuming an already finished file must report Finished again without sending any block
    // request.
    HVTransferManager::resumeTransfer(first->taskId);
    ASSERT_TRUE(kit::testing::pumpUntil([&] { return !reportsOf(first->taskId).empty() && runningCount(HVTransferDirectionFolderFile) == 0; }));
    EXPECT_EQ(reportsOf(first->taskId).back().state, HVTaskStateFinished);
    EXPECT_TRUE(receivedUnder("/v2/dl_router").empty());

    // Deleted with its file, its local copy goes; the others stay.
    ASSERT_TRUE(std::filesystem::exists(localTarget(*first->path)));
    // true asks for the local file to be removed along with the record.
    ASSERT_TRUE(HVTransferManager::deleteTransfer(first->taskId, true));
    // The removal may happen on a later turn of the loop, so the test waits for it.
    ASSERT_TRUE(kit::testing::pumpUntil([&] { return !std::filesystem::exists(localTarget(*first->path)); }));
    EXPECT_FALSE(storedRecord(first->taskId));
    // The folder keeps its other two files, each still matching the server.
    EXPECT_EQ(filesOf(folder).size(), 2u);
    for (auto& file : filesOf(folder))
        EXPECT_TRUE(readFile(localTarget(*file->path)) == serverContent(*file->path)) << *file->path;
}

TEST_F(FolderTransfer, AnEmptyFolderEndsAtOnceStoredAndFreesTheQueue)
{
    m_server.state().addFolder("self", "/empty");
    m_server.state().addFile("self", "/next.bin", 700);
    auto folder = HVTransferManager::addFile(folderRequest("/empty"));
    auto next = HVTransferManager::addFile(downloadRequest("/next.bin"));
    // An empty folder finishes and is stored as Finished.
    ASSERT_TRUE(waitForState(folder, HVTaskStateFinished));
    ASSERT_TRUE(storedRecord(folder));
    EXPECT_EQ(storedRecord(folder)->task_state, HVTaskStateFinished);
    // The download queued behind it also finishes, so the empty folder gave up its slot.
    ASSERT_TRUE(waitForState(next, HVTaskStateFinished));

    // Run again, it ends again and gives up its slot again.
    HVTransferManager::resumeTransfer(folder);
    // Queued after the folder's rerun; it can only finish if the rerun frees the slot again.
    auto again = HVTransferManager::addFile(downloadRequest("/next.bin", HVTransferDirectionDownload));
    ASSERT_TRUE(waitForState(again, HVTaskStateFinished));
    EXPECT_EQ(stateOf(folder), HVTaskStateFinished);
    // No download is left running once both have ended.
    EXPECT_EQ(runningCount(HVTransferDirectionDownload), 0u);
}

TEST_F(FolderTransfer, AFailedFileMarksTheFolderIncompleteAndTheFolderStillWaitsForTheRest)
{
    m_server.state().addFolder("self", "/mixed");
    for (auto path : { "/mixed/gone.bin", "/mixed/ok1.bin", "/mixed/ok2.bin" })
        m_server.state().addFile("self", path, 900);
    // Only gone.bin gets a later modification time; the fault below answers its block downloads
    // with 404.
    m_server.state().setModified("self", "/mixed/gone.bin", 3000);
    // Every block download of gone.bin gets a 404 until the faults are cleared; the other two
    // files are untouched.
    m_server.addFault({ .kind = fake::Fault::Kind::Status, .method = "GET", .path = "/v2/dl_router/nimbrel/mixed/gone.bin",
        .times = -1, .status = 404 });
    auto folder = HVTransferManager::addFile(folderRequest("/mixed"));
    // The folder still finishes with one failed and two finished files, and is flagged incomplete.
    ASSERT_TRUE(waitForState(folder, HVTaskStateFinished));
    auto files = filesOf(folder);
    EXPECT_EQ(countInState(files, HVTaskStateFailed), 1u);
    EXPECT_EQ(countInState(files, HVTaskStateFinished), 2u);
    EXPECT_TRUE(HVTransferManager::getTaskInfo(folder)->inComplete);

    // Resumed once the file is back, the folder ends complete; the files it already has are
    // queued again but end at once from their intact local copies.
    m_server.clearFaults();
    // Cleared so the request counts below cover only the resumed run.
    m_server.clearReceived();
    HVTransferManager::resumeTransfer(folder);
    // Waits for all three files first; the folder's own end is awaited next.
    ASSERT_TRUE(kit::testing::pumpUntil([&] { return countInState(filesOf(folder), HVTaskStateFinished) >= 3; }, 30));
    ASSERT_TRUE(waitForState(folder, HVTaskStateFinished));
    EXPECT_FALSE(HVTransferManager::getTaskInfo(folder)->inComplete);
    // No request for the two files that had already finished, and exactly one for gone.bin.
    EXPECT_EQ(downloadRequestsOf("/mixed/ok1.bin") + downloadRequestsOf("/mixed/ok2.bin"), 0u);
    EXPECT_EQ(downloadRequestsOf("/mixed/gone.bin"), 1u);
    EXPECT_TRUE(readFile(localTarget("/mixed/gone.bin")) == serverContent("/mixed/gone.bin"));
}

TEST_F(FolderTransfer, DeletingAFolderWithItsFilesNeverRemovesAnythingOutsideTheDownloadFolder)
{
    m_server.state().addFolder("self", "/keep");
    m_server.state().addFile("self", "/keep/one.bin", 800);
    // A caller's path for the folder is not where the engine puts it.
    auto outside = homePath() + "/keep";
    // A folder of the test's own, where a caller might ask the engine to put /keep.
    std::filesystem::create_directories(outside);
    writeFile(outside + "/mine.txt", "not the engine's");
    auto request = folderRequest("/keep");
    // The caller's downloadPath is not used: the engine sets its own target under the download
    // folder, as checked below.
    request->downloadPath = outside;
    auto folder = HVTransferManager::addFile(request);
    ASSERT_TRUE(waitForState(folder, HVTaskStateFinished));
    EXPECT_EQ(HVTransferManager::getTaskInfo(folder)->downloadPath, localTarget("/keep"));
    auto child = filesOf(folder).at(0)->taskId;

    // Deleting with files removes both records, from memory and from storage.
    HVTransferManager::deleteTransfer(folder, true);
    EXPECT_FALSE(HVTransferManager::getTaskInfo(folder));
    EXPECT_FALSE(HVTransferManager::getTaskInfo(child));
    EXPECT_FALSE(storedRecord(folder));
    EXPECT_FALSE(storedRecord(child));
    // The file outside the download folder is untouched, and the downloaded file under it still
    // holds the server's bytes.
    EXPECT_EQ(readFile(outside + "/mine.txt"), "not the engine's");
    EXPECT_TRUE(readFile(localTarget("/keep/one.bin")) == serverContent("/keep/one.bin"));
}

// A listed name may be exactly what another file's partial file would be called beside it.
// Whichever of the two runs first, each ends in place with its own bytes.
TEST_F(FolderTransfer, AFileNamedLikeAnotherFilesPartialFileEndsInPlaceWithItsOwnContent)
{
    struct Case {
        const char* name;
        std::vector<std::string> listed; // in the order the listing gives them
    };
    // Each case lists names that differ only by appended suffixes; the listing order decides which
    // one downloads first.
    const Case cases[] = {
        { "the partial-like name first", { "a.bin.tolvarnettmp", "a.bin" } },
        { "the partial-like name last", { "a.bin", "a.bin.tolvarnettmp" } },
        { "a chain of them", { "a.bin.tolvarnettmp.tolvarnettmp", "a.bin.tolvarnettmp", "a.bin" } },
    };
    // Scripted listings: each folder's children by name, and each folder's id as the server knows
    // it.
    std::map<std::string, std::vector<std::string>> listings;
    std::map<std::string, std::int64_t> neids;
    answerListings(
        [&](const std::string& path) {
            auto entries = nlohmann::json::array();
            for (auto& name : listings[path])
                entries.push_back(entryFor(path + "/" + name, "self", false, 0));
            return entries;
        },
        [&](const std::string& path) { return neids[path]; });
    int number = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh folder per case, /pair0, /pair1 and /pair2, so cases share no files.
        auto folderPath = "/pair" + std::to_string(number++);
        m_server.state().addFolder("self", folderPath);
        neids[folderPath] = m_server.state().node("self", folderPath)->neid;
        // Sizes grow by kDownloadBlock / 3 (87381) per listed file from 262244, giving 349625,
        // 437006 and 524387: each file is larger than one block and no two have the same size.
        std::int64_t size = kDownloadBlock + 100;
        for (auto& name : c.listed)
            m_server.state().addFile("self", folderPath + "/" + name, size += kDownloadBlock / 3);
        listings[folderPath] = c.listed;

        auto folder = HVTransferManager::addFile(folderRequest(folderPath));
        ASSERT_TRUE(waitForState(folder, HVTaskStateFinished, 60));
        EXPECT_EQ(countInState(filesOf(folder), HVTaskStateFinished), c.listed.size());
        for (auto& name : c.listed) {
            SCOPED_TRACE(name);
            auto path = folderPath + "/" + name;
            // Each name must exist at its own path and hold its own server bytes; a finished state
            // alone is not enough.
            ASSERT_TRUE(std::filesystem::exists(localTarget(path))) << "finished, yet not in place";
            EXPECT_TRUE(readFile(localTarget(path)) == serverContent(path)) << "holds other bytes";
        }
    }
}

TEST_F(FolderTransfer, AHostileListingWritesOnlyInsideItsFolder)
{
    m_server.state().addFolder("self", "/evil");
    m_server.state().addFile("self", "/evil/ok.txt", 300);
    m_server.state().addFile("self", "/victim.txt", 100);
    m_server.state().addFolder("self", "/Private/deep");
    m_server.state().addFile("self", "/Private/deep/secret.txt", 100);
    // Copied so neidOf can answer /evil with the server's real id.
    auto evil = *m_server.state().node("self", "/evil");
    answerListings(
        [&](const std::string& path) {
            if (path != "/evil")
                return nlohmann::json::array();
            // All but the last entry name a path that is not a direct child of /evil: root or
            // empty, /evil itself, dot segments, doubled or back slashes, an embedded NUL (kept
            // because the length 9 is given), a deeper level, a sibling with a shared prefix,
            // another space or a folder elsewhere; most carry victim.txt's bytes.
            return nlohmann::json::array({
                entryFor("/victim.txt", "self", false, 0),
                entryFor("/company.txt", "ent", false, 0, "/victim.txt"),
                entryFor("/Private/deep/secret.txt", "self", false, 0),
                entryFor("/", "self", false, 0, "/victim.txt"),
                entryFor("", "self", false, 0, "/victim.txt"),
                entryFor("/evil", "self", false, 0, "/victim.txt"),
                entryFor("/evil/", "self", false, 0, "/victim.txt"),
                entryFor("/evil/../victim.txt", "self", false, 0, "/victim.txt"),
                entryFor("/evil/..", "self", false, 0, "/victim.txt"),
                entryFor("/evil/.", "self", false, 0, "/victim.txt"),
                entryFor("/evil//victim.txt", "self", false, 0, "/victim.txt"),
                entryFor("/evil/sub/victim.txt", "self", false, 0, "/victim.txt"),
                entryFor("/evil/..\\victim.txt", "self", false, 0, "/victim.txt"),
                entryFor(std::string("/evil/a\0b", 9), "self", false, 0, "/victim.txt"),
                entryFor("/evilish/x.txt", "self", false, 0, "/victim.txt"),
                entryFor("/Private", "self", true, 991),
                entryFor("/evil/ok.txt", "ent", false, 0),
                entryFor("/evil/ok.txt", "self", false, 0),
            });
        },
        [&](const std::string& path) { return path == "/evil" ? evil.neid : 0; });

    auto folder = HVTransferManager::addFile(folderRequest("/evil"));
    ASSERT_TRUE(waitForState(folder, HVTaskStateFinished));
    // Exactly one file lands locally, /self/evil/ok.txt, holding the server's bytes.
    EXPECT_EQ(localFiles(), (std::set<std::string> { "/self/evil/ok.txt" }));
    EXPECT_TRUE(readFile(localTarget("/evil/ok.txt")) == serverContent("/evil/ok.txt"));
    EXPECT_EQ(filesOf(folder).size(), 1u);
    // The /Private folder entry is never listed, so nothing under it is walked.
    EXPECT_EQ(listingsOf("/Private"), 0u) << "a folder outside was walked";
    // Every block download the engine sent was for ok.txt.
    EXPECT_EQ(receivedUnder("/v2/dl_router").size(), downloadRequestsOf("/evil/ok.txt"));
}

TEST_F(FolderTransfer, AFolderListingItselfOrItsAncestorIsWalkedOnceAndNestingIsBounded)
{
    m_server.state().addFolder("self", "/loop");
    m_server.state().addFile("self", "/loop/a.txt", 200);
    auto loop = *m_server.state().node("self", "/loop");
    // Every listing gets the same answer: /loop itself, /loop/again with /loop's id, and a.txt;
    // every folder reports /loop's id.
    answerListings(
        [&](const std::string& path) {
            // Whatever is asked, the listing is that of /loop: itself, a child that is itself
            // again by its id, and one file.
            (void)path;
            return nlohmann::json::array({
                entryFor("/loop", "self", true, loop.neid),
                entryFor("/loop/again", "self", true, loop.neid),
                entryFor("/loop/a.txt", "self", false, 0),
            });
        },
        [&](const std::string&) { return loop.neid; });
    auto folder = HVTransferManager::addFile(folderRequest("/loop"));
    ASSERT_TRUE(waitForState(folder, HVTaskStateFinished));
    // The repeated id is not listed again: /loop is listed once and /loop/again never.
    EXPECT_EQ(listingsOf("/loop"), 1u);
    EXPECT_EQ(listingsOf("/loop/again"), 0u);
    EXPECT_EQ(filesOf(folder).size(), 1u);
    EXPECT_TRUE(readFile(localTarget("/loop/a.txt")) == serverContent("/loop/a.txt"));
}

TEST_F(FolderTransfer, FoldersNestedBeyondSixtyFourLevelsAreLeftOutAndTheFolderIsIncomplete)
{
    // Every folder holds one folder, each with an id of its own: an endless chain.
    m_server.state().addFolder("self", "/deep");
    // The child of path p gets id 100000 + p.size(), and neidOf(q) gives 100000 + q.size() - 2;
    // since a child path is p plus "/d", the two agree: /deep/d is 100005 both when listed and
    // when asked, /deep/d/d is 100007. Every folder's id is new, so only the depth limit ends the
    // walk.
    answerListings(
        [&](const std::string& path) { return nlohmann::json::array({ entryFor(path + "/d", "self", true, std::int64_t(100000 + path.size())) }); },
        [](const std::string& path) { return std::int64_t(100000 + path.size() - 2); });
    auto folder = HVTransferManager::addFile(folderRequest("/deep"));
    ASSERT_TRUE(waitForState(folder, HVTaskStateFinished, 60));
    std::size_t listings = 0;
    // Counts every listing request, whatever its path; exactly 64 are expected.
    for (auto& request : receivedUnder("/v2/metadata/nimbrel/root"))
        listings += request.param("list").value_or("true") != "false";
    EXPECT_EQ(listings, 64u);
    EXPECT_TRUE(HVTransferManager::getTaskInfo(folder)->inComplete);
}

}
