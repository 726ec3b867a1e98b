/*
 * Runs the checks that the offline (DownLoadInfo), favourites (myCollected) and recent (recentSaw)
 * table operations must pass alike, each reached through allTables under a SCOPED_TRACE of its
 * table name. The tests cover quoted and non-ASCII paths that are written, written again, found
 * and deleted; a record with no fields set; a trigger that refuses one record; a table dropped
 * from under the operation; and a database folder that cannot be made. Each entry's name must be
 * the SQL table its operation writes, since rawRows and the direct SQL here use it.
 */
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "file_record_test_support.h"
#include "store/hv_my_collect_table_operation.h"
#include "store/hv_offline_table_operation.h"
#include "store/hv_recent_saw_table_operation.h"

namespace {

using namespace file_records;

// What the offline, favourites and recent tables answer alike.
class FileRecordTablesTest : public FileRecordTableTest {
protected:
    struct Table {
        const char* name;
        std::function<std::shared_ptr<HVDBOperationBase>()> get;
    };
    // Each get calls the shard accessor anew, so every test receives the shared instance current
    // at that time.
    static std::vector<Table> allTables()
    {
        return {
            { "DownLoadInfo", [] { return std::shared_ptr<HVDBOperationBase>(HVOffLineTableOperation::shardOffLineTable()); } },
            { "myCollected", [] { return std::shared_ptr<HVDBOperationBase>(HVMyCollectTableOperation::shardmyCollectTable()); } },
            { "recentSaw", [] { return std::shared_ptr<HVDBOperationBase>(HVRecentSawTableOperation::shardRecentSawTable()); } },
        };
    }
};

TEST_F(FileRecordTablesTest, PathsWithQuotesAndNonAsciiTextRoundTripUnchanged)
{
    // Quotes, SQL text, backslash escapes, Greek letters and an emoji, then a plain path.
    const std::string paths[] = {
        "/O'Brien's \"files\"/报告 ü.txt",
        "/'); delete from myCollected; --",
        "/\\'\\\"/Ωμέγα 🙂.pdf",
        "/plain.txt",
    };
    for (const auto& table : allTables()) {
        SCOPED_TRACE(table.name);
        auto operation = table.get();
        HVFileListModels records;
        for (const auto& path : paths) {
            // The space, from, prefix and hash all carry quotes or non-ASCII text, so every keyed
            // text is tested.
            auto record = file(path, "share_in");
            record->setFrom("it's \"from\"");
            record->setPrefix_neid("前缀'");
            record->setFilehash("h'");
            records.push_back(record);
        }
        ASSERT_TRUE(operation->insertData(multi(records)));
        ASSERT_TRUE(operation->insertData(multi(records))); // each found again: no second row
        ASSERT_TRUE(operation->updateData(multi(records)));

        // The answer keeps insert order, and the second insert added no duplicates.
        EXPECT_EQ(namesOf(operation->queryData(kAll)), Names(std::begin(paths), std::end(paths)));
        for (const auto& record : records) {
            SCOPED_TRACE(*record->fileName());
            auto found = recordsOf(operation->queryData(single(record)));
            ASSERT_EQ(found.size(), 1u);
            EXPECT_EQ(found[0]->fileName(), record->fileName());
            EXPECT_EQ(found[0]->filePath(), record->fileName());
            EXPECT_EQ(found[0]->from(), "it's \"from\"");
            EXPECT_EQ(found[0]->prefix_neid(), "前缀'");
            EXPECT_EQ(found[0]->filehash(), "h'");
        }
        ASSERT_TRUE(operation->deleteData(multi({ records[0], records[1] })));
        // Only the two listed records are removed; the others remain in order.
        EXPECT_EQ(namesOf(operation->queryData(kAll)), (Names { paths[2], paths[3] }));
    }
}

TEST_F(FileRecordTablesTest, MissingValuesAreStoredAsTheNullText)
{
    for (const auto& table : allTables()) {
        SCOPED_TRACE(table.name);
        auto operation = table.get();
        auto bare = HVFileListModel::create(); // nothing set
        ASSERT_TRUE(operation->insertData(single(bare)));
        auto rows = rawRows(table.name);
        ASSERT_EQ(rows.size(), 1u);
        // An unset pathType is stored as the text "(null)".
        EXPECT_EQ(rows[0]["pathType"], "(null)");
        EXPECT_EQ(rows[0]["from"], ""); // a record's from reads "" when unset
        // Found again by the same texts.
        EXPECT_EQ(recordsOf(operation->queryData(single(HVFileListModel::create()))).size(), 1u);
        EXPECT_EQ(recordsOf(operation->queryData({ { kDBOperationMethodKey, kDBOperationMethodValueSingle } })).size(), 1u);
    }
}

TEST_F(FileRecordTablesTest, AFailedStatementAnswersNoWhileTheOtherRecordsCommit)
{
    for (const auto& table : allTables()) {
        SCOPED_TRACE(table.name);
        auto operation = table.get();
        ASSERT_NE(operation, nullptr);
        {
            auto database = openDirectly();
            // The table name in the trigger name keeps each table's trigger distinct.
            auto trigger = std::string("create trigger refuse_") + table.name + " before insert on " + table.name
                + " when new.pathType = 'bad' begin select raise(abort, 'refused'); end";
            ASSERT_TRUE(database->execute(trigger).ok());
        }
        // The record in space "bad" is refused. /good1 and /good2 still commit, and the insert
        // answers false.
        EXPECT_FALSE(operation->insertData(multi({ file("/good1"), file("/x", "bad"), file("/good2") })));
        EXPECT_EQ(namesOf(operation->queryData(kAll)), (Names { "/good1", "/good2" }));

        // The table gone from under the operation: nothing claims success.
        {
            auto database = openDirectly();
            ASSERT_TRUE(database->execute(std::string("drop table ") + table.name).ok());
        }
        EXPECT_FALSE(operation->insertData(single(file("/y"))));
        EXPECT_FALSE(operation->updateData(single(file("/y"))));
        EXPECT_FALSE(operation->deleteData(single(file("/y"))));
        EXPECT_FALSE(operation->deleteData(kAll));
        EXPECT_EQ(operation->queryData(kAll), std::nullopt);
    }
    // With myCollected dropped, hasNoCollectModels answers false, the same answer as when nothing
    // is missing.
    EXPECT_FALSE(HVMyCollectTableOperation::shardmyCollectTable()->hasNoCollectModels({ file("/y") }));
}

TEST_F(FileRecordTablesTest, ADatabaseThatCannotBeOpenedAnswersTheFailureValues)
{
    // A file where the database folder should be.
    auto folder = std::filesystem::path(databasePath()).parent_path();
    std::filesystem::create_directories(folder.parent_path());
    std::ofstream(folder.string()) << "in the way";

    for (const auto& table : allTables()) {
        SCOPED_TRACE(table.name);
        auto operation = table.get();
        ASSERT_NE(operation, nullptr);
        EXPECT_FALSE(operation->insertData(single(file("/a"))));
        EXPECT_FALSE(operation->updateData(single(file("/a"))));
        EXPECT_FALSE(operation->deleteData(single(file("/a"))));
        EXPECT_FALSE(operation->deleteData(kAll));
        EXPECT_EQ(operation->queryData(kAll), std::nullopt);
        // A Single query fails the same way as All.
        EXPECT_EQ(operation->queryData(single(file("/a"))), std::nullopt);
    }
    // With no database, hasNoCollectModels also answers false.
    EXPECT_FALSE(HVMyCollectTableOperation::shardmyCollectTable()->hasNoCollectModels({ file("/a") }));
}

}
