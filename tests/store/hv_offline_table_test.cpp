/*
 * Exercises the offline table operation, which stores finished downloads in the DownLoadInfo
 * table, through the insert, delete, update and query requests the program sends it. Each test
 * builds request dictionaries with the shared record helpers, runs them on the shared table
 * object, and checks both the raw DownLoadInfo rows and the records that queryData hands back.
 * Together the tests show four rules: the first download of a path in a space keeps its row, rows
 * belong to the signed-in user except under an all-delete, the method value decides which records
 * a request touches, and inserts from several threads all land while another table writes too.
 */
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/interface/hv_unity_interface.h"
#include "file_record_test_support.h"
#include "store/hv_offline_table_operation.h"
#include "store/hv_user_table_operation.h"

namespace {

using namespace file_records;

class OfflineTableTest : public FileRecordTableTest {
protected:
    // Each call asks shardOffLineTable for the shared operation object instead of keeping one in
    // the fixture.
    std::shared_ptr<HVOffLineTableOperation> table() { return HVOffLineTableOperation::shardOffLineTable(); }

    // Builds a record as it looks while still downloading, with HVFileStateDownload and a task id
    // of "task-" plus the path, so the first test can show that stored rows come back as offline
    // but keep the task id.
    static std::shared_ptr<HVFileListModel> download(const std::string& path, const std::string& space, std::int64_t bytes)
    {
        auto record = file(path, space);
        record->setTotal_transferred_bytes(bytes);
        record->setFileState(HVFileStateDownload);
        record->setFileTaskId("task-" + path);
        return record;
    }
};

TEST_F(OfflineTableTest, ASecondDownloadOfTheSameFileInTheSameSpaceKeepsTheFirstRow)
{
    // With a manual clock, the one-hour advance below gives the second insert a different time, so
    // the dateTime check proves that the first row was not rewritten.
    useManualClock();
    const auto firstTime = HVUnity::currentDateTime();
    ASSERT_TRUE(table()->insertData(single(download("/a.txt", "ent", 2048))));
    kit::Clock::advance(3600);
    // Same path and space, now 5 MiB: the row keeps the first insert's 2048 bytes, shown as
    // "2.0KB".
    ASSERT_TRUE(table()->insertData(single(download("/a.txt", "ent", 5 * 1024 * 1024))));
    // Same path in the "self" space is a different file, so it gets a row of its own.
    ASSERT_TRUE(table()->insertData(single(download("/a.txt", "self", 10))));
    auto folder = download("/docs", "ent", 0);
    folder->setIsDir(true);
    folder->setInComplete(true);
    ASSERT_TRUE(table()->insertData(multi({ folder }, "any other method takes the list")));

    auto rows = rawRows("DownLoadInfo");
    // Three rows: /a.txt in "ent", /a.txt in "self", and the folder.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0]["fileSize"], "2.0KB");
    EXPECT_EQ(rows[0]["dateTime"], firstTime);
    EXPECT_EQ(rows[0]["userid"], "alice");
    EXPECT_EQ(rows[1]["pathtype"], "self");
    EXPECT_EQ(rows[2]["isDir"], "1");
    EXPECT_EQ(rows[2]["inComplete"], "1");
    EXPECT_EQ(rows[0]["isDir"], "0");

    auto stored = recordsOf(table()->queryData(kAll));
    ASSERT_EQ(stored.size(), 3u);
    for (const auto& record : stored) {
        SCOPED_TRACE(*record->fileName());
        // Records were inserted in the download state, yet each comes back as offline.
        EXPECT_EQ(record->fileState(), HVFileStateOffline);
        EXPECT_EQ(record->filePath(), record->fileName());
        EXPECT_EQ(record->fileTaskId(), "task-" + *record->fileName());
        EXPECT_EQ(record->neid(), "42");
    }
    EXPECT_EQ(stored[0]->fileSize(), "2.0KB");
    EXPECT_EQ(stored[0]->createTime(), firstTime);
    EXPECT_TRUE(stored[2]->isDir());
    EXPECT_TRUE(stored[2]->inComplete());

    auto one = recordsOf(table()->queryData(single(file("/a.txt", "self"))));
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0]->pathType(), "self");
    // A single query that matches nothing answers nullopt, not an empty list.
    EXPECT_EQ(table()->queryData(single(file("/missing.txt"))), std::nullopt);
}

TEST_F(OfflineTableTest, RowsArePerUserAndAnAllDeleteEmptiesTheTableForEveryone)
{
    ASSERT_TRUE(table()->insertData(multi({ file("/a"), file("/shared") })));
    signIn("bob");
    EXPECT_EQ(table()->queryData(kAll), std::nullopt); // nothing, shown as an empty list
    ASSERT_TRUE(table()->insertData(single(file("/shared"))));
    EXPECT_EQ(namesOf(table()->queryData(kAll)), (Names { "/shared" }));

    // bob's delete leaves alice's row with the same address.
    EXPECT_TRUE(table()->deleteData(multi({ file("/shared"), file("/never stored") })));
    EXPECT_EQ(table()->queryData(kAll), std::nullopt);
    signIn("alice");
    EXPECT_EQ(namesOf(table()->queryData(kAll)), (Names { "/a", "/shared" }));

    signIn("bob");
    // An all-delete ignores the user: bob's request also removes alice's two rows, as the raw
    // table shows.
    EXPECT_TRUE(table()->deleteData(kAll));
    EXPECT_TRUE(rawRows("DownLoadInfo").empty());
}

TEST_F(OfflineTableTest, MethodValuesChooseTheRecords)
{
    ASSERT_TRUE(table()->insertData(multi({ file("/a"), file("/b") })));
    struct Case {
        const char* name;
        std::function<bool()> request;
        Names after;
    };
    // The cases run in order on the same table, so each expected list builds on the case before
    // it; an update reports success but stores nothing, and a delete with an empty list succeeds
    // without effect.
    const Case cases[] = {
        { "Single without a record", [&] { return table()->insertData({ { kDBOperationMethodKey, kDBOperationMethodValueSingle } }); },
            { "/a", "/b" } },
        { "an update changes nothing", [&] { return table()->updateData(multi({ file("/a"), file("/c") })); }, { "/a", "/b" } },
        { "Multi delete with an empty list", [&] { return table()->deleteData(multi({})); }, { "/a", "/b" } },
        { "Single delete", [&] { return table()->deleteData(single(file("/a"))); }, { "/b" } },
        { "delete with another method takes the list", [&] { return table()->deleteData(multi({ file("/b") }, "other")); },
            Names {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(c.request());
        EXPECT_EQ(namesOf(table()->queryData(kAll)), c.after);
    }
    ASSERT_TRUE(table()->insertData(single(file("/c"))));
    // A multi query with the stored record still answers nullopt.
    EXPECT_EQ(table()->queryData(multi({ file("/c") })), std::nullopt); // runs no statement
}

TEST_F(OfflineTableTest, InsertsFromManyThreadsWhileOtherConnectionsWriteAllLand)
{
    auto offline = table();
    auto users = HVUserTableOperation::shardUserTable();
    constexpr int kThreads = 4;
    constexpr int kPerThread = 10;
    std::atomic<int> failures { 0 };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) {
                auto name = "/" + std::to_string(t) + "/" + std::to_string(i);
                // One thread per finished download, as the download list does.
                if (!offline->insertData(single(file(name))))
                    ++failures;
                // Deleting a path that was never stored must still answer true, or it would count
                // as a failure.
                if (!offline->deleteData(single(file("/not stored"))))
                    ++failures;
                auto user = DBUserInfo::create();
                user->userId = name;
                user->name = name;
                user->password = "pw";
                // Writes to the user table go through a different operation object while the
                // offline inserts run, so both kinds of writers contend for the store at the same
                // time.
                if (!users->insertData({ { kDBOperationMethodKey, kDBOperationMethodValueSingle }, { kDBOperationParamsKey, user } }))
                    ++failures;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
    // 4 threads times 10 names gives 40 distinct rows, and all of them must be there.
    EXPECT_EQ(recordsOf(offline->queryData(kAll)).size(), std::size_t(kThreads * kPerThread));
}

}
