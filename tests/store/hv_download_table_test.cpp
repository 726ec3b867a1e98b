/*
 * Tests the download task table. The shared HVDownloadTableOperation keeps one row per signed-in
 * user and task id, with the task's other fields stored as text in otherParam, in the same
 * database file that the user table writes. Requests are built here from HVTaskInfo records by
 * single, multi and kAll, in the same shape as the file_records helpers, and answers are read back
 * as records or task ids. The tests cover plain writes, per-user rows, method handling, text round
 * trips, a restart, unreadable stored records, failing statements, an unopenable database, and
 * writers on several threads and connections.
 */
#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "store/hv_download_table_operation.h"
#include "store/hv_user_table_operation.h"
#include "store_test_support.h"

namespace {

// Unless given a path, every task is a download of /docs/a.txt; rows are found by its task id.
std::shared_ptr<HVTaskInfo> task(const std::string& id, const std::string& path = "/docs/a.txt")
{
    auto record = HVTaskInfo::create();
    record->taskId = id;
    record->path = path;
    record->direction = HVTransferDirectionDownload;
    return record;
}

// The method defaults to Single, but tests pass others to see how an unknown method is treated.
kit::Dict single(const std::shared_ptr<HVTaskInfo>& record, const char* method = kDBOperationMethodValueSingle)
{
    return { { kDBOperationMethodKey, method }, { kDBOperationParamsKey, record } };
}

kit::Dict multi(const std::vector<std::shared_ptr<HVTaskInfo>>& records, const char* method = kDBOperationMethodValueMulti)
{
    // An empty vector still gives an empty params list, which the method tests rely on.
    kit::Array list;
    for (const auto& record : records)
        list.append(record);
    return { { kDBOperationMethodKey, method }, { kDBOperationParamsKey, list } };
}

const kit::Dict kAll { { kDBOperationMethodKey, kDBOperationMethodValueAll } };

// nullopt and an empty answer both give an empty vector; tests that need the difference compare
// the answer itself.
std::vector<std::shared_ptr<HVTaskInfo>> tasksOf(const std::optional<kit::Array>& answer)
{
    std::vector<std::shared_ptr<HVTaskInfo>> records;
    if (answer) {
        for (const auto& item : *answer)
            records.push_back(item.objectAs<HVTaskInfo>());
    }
    return records;
}

std::vector<std::string> taskIdsOf(const std::optional<kit::Array>& answer)
{
    std::vector<std::string> ids;
    for (const auto& record : tasksOf(answer))
        ids.push_back(record->taskId.value_or("<nil>"));
    return ids;
}

using Ids = std::vector<std::string>;

class DownloadTableTest : public StoreTest {
protected:
    std::shared_ptr<HVDownloadTableOperation> table() { return HVDownloadTableOperation::shardDownloadTable(); }
};

TEST_F(DownloadTableTest, TheTableLivesInTheOneDatabaseFileMadePrivate)
{
    ASSERT_NE(table(), nullptr);
    // The accessor answers the same instance on every call.
    EXPECT_EQ(table(), HVDownloadTableOperation::shardDownloadTable());
    auto folder = std::filesystem::path(databasePath()).parent_path();
    EXPECT_EQ(folder.filename(), "tolvarNet");
    EXPECT_TRUE(std::filesystem::exists(databasePath()));
    // No separate task database file is made beside the shared one.
    EXPECT_FALSE(std::filesystem::exists(folder / "HVTransferTask.db"));
    struct stat info {};
    ASSERT_EQ(::stat(databasePath().c_str(), &info), 0);
    // Permission bits 0600 mean read and write for the owner only.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(DownloadTableTest, WritesFindRowsByUserAndTask)
{
    auto a = task("A");
    EXPECT_TRUE(table()->insertData(single(a)));
    EXPECT_TRUE(table()->insertData(single(a))); // already there: skipped
    // A is already stored and is skipped again, so only B is added, in the order given.
    EXPECT_TRUE(table()->insertData(multi({ a, task("B") })));
    EXPECT_EQ(taskIdsOf(table()->queryData(kAll)), (Ids { "A", "B" }));

    // An update of a task without a row inserts nothing; one with a row replaces its record.
    EXPECT_TRUE(table()->updateData(single(task("C"))));
    a->task_state = HVTaskStatePaused;
    a->fileBits = kit::MutableArray::create({ true, false });
    // The update replaces the whole stored record, including the paused state and the bit map.
    EXPECT_TRUE(table()->updateData(single(a)));
    auto stored = tasksOf(table()->queryData(single(task("A"))));
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0]->task_state, HVTaskStatePaused);
    // Comparing whole dictionaries shows that every field came back, not only the state.
    EXPECT_EQ(stored[0]->objectToDictionary(), a->objectToDictionary());
    EXPECT_EQ(taskIdsOf(table()->queryData(kAll)), (Ids { "A", "B" }));

    EXPECT_TRUE(table()->deleteData(single(task("A"))));
    EXPECT_TRUE(table()->deleteData(single(task("A")))); // no row: nothing to do
    EXPECT_EQ(taskIdsOf(table()->queryData(kAll)), (Ids { "B" }));
}

TEST_F(DownloadTableTest, ARequestsTextsReachSQLiteWithoutACopy)
{
    // The engine updates its task at every progress report: SQLite reads the request's texts
    // where they lie rather than taking a copy of each per statement. An update of a task
    // without a row runs only the existence query, which builds no row of its own.
    ASSERT_TRUE(table()->insertData(single(task("A"))));
    // A 1 MiB task id, so any copy SQLite made of it would show as an allocation at least that
    // large.
    const std::string longId(std::size_t(1) << 20, 'x');
    sqlite3_int64 current = 0;
    sqlite3_int64 largest = 0;
    // A non-zero reset flag sets the high-water mark back to the current use after reading, so the
    // second call's largest is the peak during the update alone.
    ASSERT_EQ(sqlite3_status64(SQLITE_STATUS_MALLOC_SIZE, &current, &largest, 1), SQLITE_OK);
    EXPECT_TRUE(table()->updateData(single(task(longId))));
    ASSERT_EQ(sqlite3_status64(SQLITE_STATUS_MALLOC_SIZE, &current, &largest, 0), SQLITE_OK);
    // The peak stays under 1 MiB only if the bound text was never copied.
    EXPECT_LT(largest, sqlite3_int64(longId.size())) << "the task id was copied into SQLite";
    // The long id has no row, so the update added none.
    EXPECT_EQ(taskIdsOf(table()->queryData(kAll)), (Ids { "A" }));
}

TEST_F(DownloadTableTest, RowsBelongToTheUserSignedInAtTheTimeOfTheRequest)
{
    // Written under the user the fixture signs in, who, as the later checks show, is alice.
    ASSERT_TRUE(table()->insertData(multi({ task("A1"), task("shared") })));
    signIn("bob");
    ASSERT_TRUE(table()->insertData(multi({ task("B1"), task("shared") })));
    // Each user sees only their own rows, and "shared" is kept once per user.
    EXPECT_EQ(taskIdsOf(table()->queryData(kAll)), (Ids { "B1", "shared" }));

    // bob's All delete leaves alice's rows; a list under it is then deleted as Multi.
    EXPECT_TRUE(table()->deleteData(kAll));
    EXPECT_EQ(taskIdsOf(table()->queryData(kAll)), Ids {});
    signIn("alice");
    EXPECT_EQ(taskIdsOf(table()->queryData(kAll)), (Ids { "A1", "shared" }));
    EXPECT_TRUE(table()->deleteData(multi({ task("shared") }, kDBOperationMethodValueAll)));
    EXPECT_EQ(taskIdsOf(table()->queryData(kAll)), Ids {});

    // Nobody signed in: the rows are kept under "(null)", apart from everyone else's.
    signIn(std::nullopt);
    ASSERT_TRUE(table()->insertData(single(task("N"))));
    EXPECT_EQ(taskIdsOf(table()->queryData(kAll)), (Ids { "N" }));
    auto database = openDirectly();
    // Only N remains in the table at this point, so the first step reads its row.
    auto statement = database->prepare("select userId from DownloadTable");
    ASSERT_TRUE(statement.ok() && statement.value().step().ok());
    EXPECT_EQ(statement.value().text("userId"), "(null)");
}

TEST_F(DownloadTableTest, MethodValuesChooseTheRecords)
{
    ASSERT_TRUE(table()->insertData(multi({ task("A"), task("B") })));
    struct Case {
        const char* name;
        std::function<bool()> request;
        Ids after;
    };
    // Each case runs on what the previous ones left. Single without params and an empty Multi
    // change nothing. Insert and update with an unknown method do nothing. Delete with one still
    // takes the list and removes A. A MutableArray list is accepted as Multi params.
    const Case cases[] = {
        { "Single without a record", [&] { return table()->insertData({ { kDBOperationMethodKey, kDBOperationMethodValueSingle } }); },
            { "A", "B" } },
        { "Multi with an empty list", [&] { return table()->deleteData(multi({})); }, { "A", "B" } },
        { "insert with another method", [&] { return table()->insertData(multi({ task("C") }, "other")); }, { "A", "B" } },
        { "update with another method", [&] { return table()->updateData(multi({ task("A") }, "other")); }, { "A", "B" } },
        { "delete with another method takes the list", [&] { return table()->deleteData(multi({ task("A") }, "other")); },
            { "B" } },
        { "a shared list", [&] { return table()->insertData({ { kDBOperationMethodKey, kDBOperationMethodValueMulti },
                                     { kDBOperationParamsKey, kit::MutableArray::create({ task("D") }) } }); },
            { "B", "D" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every request answers true, even when it changes nothing.
        EXPECT_TRUE(c.request());
        EXPECT_EQ(taskIdsOf(table()->queryData(kAll)), c.after);
    }

    const kit::Dict byUser { { kDBOperationMethodKey, kDBOperationMethodValueDownloadUserId } };
    // The DownloadUserId method answers the signed-in user's rows, just as All does.
    EXPECT_EQ(taskIdsOf(table()->queryData(byUser)), (Ids { "B", "D" }));
    auto other = table()->queryData({ { kDBOperationMethodKey, "other" } });
    ASSERT_TRUE(other.has_value());
    // An unknown query method answers an empty array, not nullopt.
    EXPECT_TRUE(other->empty());
}

TEST_F(DownloadTableTest, QuotesAndNonAsciiTextRoundTripUnchanged)
{
    auto record = task("it's \"quoted\"", "/O'Brien's \"files\"/报告 ü.txt");
    record->downloadPath = "/home/x/Documents/File/ent/O'Brien's/报告 ü.txt";
    // A localPath shaped like SQL must come back as plain text, with the table still holding both
    // rows.
    record->localPath = "'); delete from DownloadTable; --";
    record->rev = "\\'\\\"";
    ASSERT_TRUE(table()->insertData(single(record)));
    ASSERT_TRUE(table()->insertData(single(task("other"))));

    auto stored = tasksOf(table()->queryData(single(record)));
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0]->taskId, record->taskId);
    EXPECT_EQ(stored[0]->path, record->path);
    EXPECT_EQ(stored[0]->downloadPath, record->downloadPath);
    EXPECT_EQ(stored[0]->localPath, record->localPath);
    EXPECT_EQ(stored[0]->rev, record->rev);
    EXPECT_EQ(taskIdsOf(table()->queryData(kAll)), (Ids { "it's \"quoted\"", "other" }));
}

TEST_F(DownloadTableTest, ARecordWithAFiveBlockMapSurvivesARestart)
{
    auto record = task("5A1B6E2C-0000-4000-8000-00000000000F");
    // 5 MiB less 10 bytes in 1 MiB blocks needs five blocks, which matches the five-entry bit map.
    record->fileSize = 5 * 1024 * 1024 - 10;
    record->block_size = 1024 * 1024;
    record->task_state = HVTaskStateTransferring;
    record->fileBits = kit::MutableArray::create({ true, true, false, true, false });
    record->addSubFileHash("h");
    ASSERT_TRUE(table()->insertData(single(record)));

    restartProcess();
    // After the restart the accessor is called again, and the record is read back from the file.
    auto stored = tasksOf(HVDownloadTableOperation::shardDownloadTable()->queryData(kAll));
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0]->taskId, record->taskId);
    ASSERT_NE(stored[0]->fileBits, nullptr);
    EXPECT_EQ(stored[0]->fileBits->array(), (kit::Array { true, true, false, true, false }));
    EXPECT_EQ(stored[0]->objectToDictionary(), record->objectToDictionary());
}

TEST_F(DownloadTableTest, AStoredRecordThatDoesNotParseComesBackWithOnlyItsTaskId)
{
    ASSERT_NE(table(), nullptr);
    auto database = openDirectly();
    // Empty text, broken JSON and an array do not give a task dictionary. Prefixing T gives the
    // rows distinct ids: "T", "T{not json", "T[1]".
    for (const char* text : { "", "{not json", "[1]" }) {
        auto insert = database->prepare("insert into DownloadTable(userId, taskId, otherParam) values (?, ?, ?)");
        ASSERT_TRUE(insert.ok());
        ASSERT_TRUE(insert.value().bindAll("alice", std::string("T") + text, text).run().ok());
    }
    // A fourth row with no otherParam at all.
    auto insertNull = database->prepare("insert into DownloadTable(userId, taskId) values ('alice', 'null')");
    ASSERT_TRUE(insertNull.ok() && insertNull.value().run().ok());

    auto stored = tasksOf(table()->queryData(kAll));
    // Each unreadable row still comes back, as a record with defaults: upload direction, waiting
    // state and no bit map.
    ASSERT_EQ(stored.size(), 4u);
    for (const auto& record : stored) {
        SCOPED_TRACE(*record->taskId);
        EXPECT_EQ(record->direction, HVTransferDirectionUpload);
        EXPECT_EQ(record->task_state, HVTaskStateWaiting);
        EXPECT_EQ(record->fileBits, nullptr);
    }
}

TEST_F(DownloadTableTest, AFailedStatementAnswersNoWhileTheOtherRecordsCommit)
{
    ASSERT_NE(table(), nullptr);
    {
        auto database = openDirectly();
        // The trigger aborts only the insert of the task "bad".
        ASSERT_TRUE(database->execute("create trigger refuse before insert on DownloadTable when new.taskId = 'bad' "
                                      "begin select raise(abort, 'refused'); end")
                        .ok());
    }
    // The insert answers false, yet good1 and good2 are kept, so one refused record does not undo
    // the others.
    EXPECT_FALSE(table()->insertData(multi({ task("good1"), task("bad"), task("good2") })));
    EXPECT_EQ(taskIdsOf(table()->queryData(kAll)), (Ids { "good1", "good2" }));

    // The table gone from under the queue: every request fails, none claims success.
    {
        auto database = openDirectly();
        ASSERT_TRUE(database->execute("drop table DownloadTable").ok());
    }
    EXPECT_FALSE(table()->insertData(single(task("x"))));
    EXPECT_FALSE(table()->updateData(single(task("x"))));
    EXPECT_FALSE(table()->deleteData(single(task("x"))));
    EXPECT_FALSE(table()->deleteData(kAll));
    EXPECT_EQ(table()->queryData(kAll), std::nullopt);
}

TEST_F(DownloadTableTest, ADatabaseThatCannotBeOpenedAnswersTheFailureValues)
{
    // A file where the database folder should be.
    auto folder = std::filesystem::path(databasePath()).parent_path();
    std::filesystem::create_directories(folder.parent_path());
    // A regular file takes the folder's path, so the database cannot be created there.
    std::ofstream(folder.string()) << "in the way";

    auto operation = HVDownloadTableOperation::shardDownloadTable();
    // The accessor still answers an operation; only its requests fail.
    ASSERT_NE(operation, nullptr);
    EXPECT_FALSE(operation->insertData(single(task("A"))));
    EXPECT_FALSE(operation->updateData(single(task("A"))));
    EXPECT_FALSE(operation->deleteData(kAll));
    EXPECT_EQ(operation->queryData(kAll), std::nullopt);
}

TEST_F(DownloadTableTest, WritersOnSeveralThreadsAndConnectionsAllSucceed)
{
    auto tasks = table();
    auto users = HVUserTableOperation::shardUserTable();
    constexpr int kThreads = 4;
    constexpr int kPerThread = 25;
    std::atomic<int> failures { 0 };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) {
                auto id = std::to_string(t) + "-" + std::to_string(i);
                // Ids are "t-i", distinct across threads, so 4 × 25 = 100 task rows are expected.
                if (!tasks->insertData(single(task(id))))
                    ++failures;
                // A connection of its own, writing the same file at the same time.
                auto user = DBUserInfo::create();
                user->userId = id;
                user->name = "user " + id;
                user->password = "pw";
                // The user table writes the same database file through its own connection, at the
                // same time as the task inserts.
                if (!users->insertData({ { kDBOperationMethodKey, kDBOperationMethodValueSingle }, { kDBOperationParamsKey, user } }))
                    ++failures;
            }
        });
    }
    // Work given to the queue from work already running on it runs at once.
    bool nested = false;
    // Given from the test thread while the writers run. The inner call comes while the outer one
    // still holds the queue, and nested records that the inner call got a database.
    HVDBOperationBase::getSharedDatabaseQueue(databasePath()).inDatabase([&](store::Database*) {
        HVDBOperationBase::getSharedDatabaseQueue(databasePath()).inDatabase([&](store::Database* database) {
            nested = database != nullptr;
        });
    });
    for (auto& thread : threads)
        thread.join();
    EXPECT_TRUE(nested);
    EXPECT_EQ(failures.load(), 0);
    // 4 threads × 25 inserts each gives 100 tasks and 100 users.
    EXPECT_EQ(tasksOf(tasks->queryData(kAll)).size(), std::size_t(kThreads * kPerThread));
    auto stored = users->queryData({ { kDBOperationMethodKey, kDBOperationMethodValueAll } });
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->size(), std::size_t(kThreads * kPerThread));
}

}
