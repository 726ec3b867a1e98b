/*
 * Tests the favourites (myCollected) and recent (recentSaw) table operations: first what both do
 * alike through bothTables, then each one alone. Requests come from the file_records helpers, and
 * each test checks both the operation's answers and the raw rows. The recent table is also tested
 * for its one-time emptying. On first use with no version stored under kVersionKey, rows written
 * earlier are dropped and the version is set to 1. A drop that fails leaves the version at 0, so
 * the drop runs again after a restart.
 */
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/settings/hv_user_defaults.h"
#include "core/record/hv_util_file_lists.h"
#include "core/util/hv_util_text.h"
#include "file_record_test_support.h"
#include "store/hv_my_collect_table_operation.h"
#include "store/hv_recent_saw_table_operation.h"

namespace {

using namespace file_records;

class CommonListTablesTest : public FileRecordTableTest {
protected:
    std::shared_ptr<HVMyCollectTableOperation> favourites() { return HVMyCollectTableOperation::shardmyCollectTable(); }
    // Both accessors answer a shared operation that is built on first use; the recent table's
    // emptying check runs at that point, as the version tests show.
    std::shared_ptr<HVRecentSawTableOperation> recent() { return HVRecentSawTableOperation::shardRecentSawTable(); }

    // The two tables behind one face, for what they do alike.
    struct Table {
        const char* name;
        std::function<std::shared_ptr<HVDBOperationBase>()> get;
    };
    // Each get calls the accessor anew, so a test receives the instance current at the time of the
    // call; the names are the SQL table names that rawRows reads.
    std::vector<Table> bothTables()
    {
        return { { "myCollected", [this] { return std::shared_ptr<HVDBOperationBase>(favourites()); } },
            { "recentSaw", [this] { return std::shared_ptr<HVDBOperationBase>(recent()); } } };
    }

    // A row of the recent table as an older version wrote it, before the table operation runs.
    static void storeRecentRowDirectly(const std::string& path)
    {
        // Creates the table with the operation's own create SQL, so the row exists before recent()
        // is first called and the operation's start-up check then finds it.
        auto database = openDirectly();
        ASSERT_TRUE(database->executeScript(HVRecentSawTableOperation::getCreateSql()).ok());
        // Only these columns are filled and path is bound as given, so callers pass the Base64
        // text the table keeps.
        auto insert = database->prepare("insert into recentSaw(path, pathType, [from], prefix_neid, userId, updateTime) "
                                        "values (?, 'ent', '', '7', 'alice', '2001-01-01 00:00:00')");
        ASSERT_TRUE(insert.ok());
        // A failing ASSERT here returns from this helper only; the calling test goes on and fails
        // on its own checks.
        ASSERT_TRUE(insert.value().bindAll(path).run().ok());
    }
};

TEST_F(CommonListTablesTest, FoldersAreNeverStored)
{
    for (const auto& table : bothTables()) {
        SCOPED_TRACE(table.name);
        auto operation = table.get();
        // The stored file at /a.txt gives the folder writes a row to hit, so a folder write that
        // was not skipped would show.
        ASSERT_TRUE(operation->insertData(single(file("/a.txt"))));
        // A folder at the same address as a stored file is passed over by every write.
        const kit::Dict requests[] = { single(folder("/docs")), multi({ folder("/docs"), folder("/more") }),
            single(folder("/a.txt")) };
        // Each skipped write still answers true, so success here does not mean a row changed.
        for (const auto& request : requests) {
            EXPECT_TRUE(operation->insertData(request));
            EXPECT_TRUE(operation->updateData(request));
            EXPECT_TRUE(operation->deleteData(request));
        }
        auto rows = rawRows(table.name);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0]["isDeleted"], std::nullopt); // not even updated
        EXPECT_EQ(namesOf(operation->queryData(kAll)), (Names { "/a.txt" }));
    }
}

TEST_F(CommonListTablesTest, RowsArePerUserAndAnUpdateTouchesOnlyTheSignedInUsersRow)
{
    // With a manual clock, stamps move only when the test advances it, so comparing stamps is
    // exact.
    useManualClock();
    for (const auto& table : bothTables()) {
        SCOPED_TRACE(table.name);
        auto operation = table.get();
        signIn("alice");
        auto mine = file("/same.txt");
        mine->setFileVersion("1");
        ASSERT_TRUE(operation->insertData(single(mine)));
        ASSERT_TRUE(operation->insertData(single(mine))); // already there: one row
        signIn("bob");
        // The second user has no rows yet, and an All query with nothing to answer gives nullopt
        // rather than an empty array.
        EXPECT_EQ(operation->queryData(kAll), std::nullopt);
        ASSERT_TRUE(operation->insertData(single(mine)));

        // 86400 × 400 seconds moves the clock 400 days, so the update's stamp cannot equal the
        // insert's.
        kit::Clock::advance(86400 * 400);
        // rows[0] is the first user's row; both rows were inserted at the same clock time, so this
        // is the stamp they share before the update.
        const auto stampBefore = rawRows(table.name)[0]["updateTime"];
        auto changed = file("/same.txt");
        changed->setFileVersion("2");
        changed->setIsDeleted(true);
        changed->setNeid("a different neid"); // not part of the row's key
        // Signed in as bob, the update reaches only bob's row for this path and space, replacing
        // its version, deleted flag and stamp.
        ASSERT_TRUE(operation->updateData(single(changed)));

        auto bobs = recordsOf(operation->queryData(kAll));
        ASSERT_EQ(bobs.size(), 1u);
        EXPECT_EQ(bobs[0]->fileVersion(), "2");
        EXPECT_TRUE(bobs[0]->isDeleted());
        EXPECT_NE(bobs[0]->colloctTime(), stampBefore);
        signIn("alice");
        auto alices = recordsOf(operation->queryData(kAll));
        ASSERT_EQ(alices.size(), 1u);
        EXPECT_EQ(alices[0]->fileVersion(), "1");
        EXPECT_FALSE(alices[0]->isDeleted());
        // alice's row keeps the old stamp and values, which shows the update was limited to the
        // signed-in user.
        EXPECT_EQ(alices[0]->colloctTime(), stampBefore);

        EXPECT_TRUE(operation->deleteData(kAll)); // every user's rows
        EXPECT_TRUE(rawRows(table.name).empty());
    }
}

TEST_F(CommonListTablesTest, FavouritesAreStampedAndAnsweredOldestFirst)
{
    useManualClock();
    ASSERT_TRUE(favourites()->insertData(single(file("/first"))));
    // Read right after the first insert on the manual clock; /second is stamped a minute later, so
    // its stamp must differ.
    const auto firstStamp = HVUtil::now();
    kit::Clock::advance(60);
    auto second = file("/second");
    second->setCreateTime("2020-05-06 07:08:09");
    second->setFileSize("3072");
    second->setAccess_mode("1023");
    second->setFilehash("abc");
    second->setDelivery_code("code");
    // /first is already stored, so this list adds only /second.
    ASSERT_TRUE(favourites()->insertData(multi({ second, file("/first") })));
    kit::Clock::advance(60);
    ASSERT_TRUE(favourites()->updateData(single(file("/first")))); // now the newest

    // Oldest stamp first: /second was stamped at +60 s, while /first was re-stamped by the update
    // at +120 s.
    EXPECT_EQ(namesOf(favourites()->queryData(kAll)), (Names { "/second", "/first" }));
    auto stored = recordsOf(favourites()->queryData(single(file("/second"))));
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0]->filePath(), "/second");
    EXPECT_EQ(stored[0]->createTime(), "2020-05-06 07:08:09");
    // The size is answered formatted: 3072 / 1024 = 3.0, shown as "3.0KB".
    EXPECT_EQ(stored[0]->fileSize(), "3.0KB");
    EXPECT_EQ(stored[0]->access_mode(), "1023");
    EXPECT_EQ(stored[0]->filehash(), "abc");
    EXPECT_EQ(stored[0]->delivery_code(), "code");
    // neid and prefix_neid come from the file helper's fixed values.
    EXPECT_EQ(stored[0]->neid(), "42");
    EXPECT_EQ(stored[0]->prefix_neid(), "7");
    EXPECT_NE(stored[0]->colloctTime(), firstStamp);
    EXPECT_EQ(stored[0]->colloctTime()->size(), 14u);

    // Inserts take Single or Multi only; a query of another method runs nothing.
    EXPECT_TRUE(favourites()->insertData(multi({ file("/third") }, "other")));
    // The insert with method "other" added nothing, so /first and /second remain.
    EXPECT_EQ(namesOf(favourites()->queryData(kAll)).size(), 2u);
    // Multi is not a query method here, so the answer is nullopt rather than an empty list.
    EXPECT_EQ(favourites()->queryData(multi({ file("/first") })), std::nullopt);
}

TEST_F(CommonListTablesTest, HasNoCollectModelsAsksWhetherAnyRecordIsMissing)
{
    ASSERT_TRUE(favourites()->insertData(multi({ file("/a"), file("/b") })));
    struct Case {
        const char* name;
        HVFileListModels list;
        bool answer;
    };
    // An empty list answers false, since nothing is missing. The lookup compares path and space
    // but not isDir, so folder("/a") is found as the stored file /a.
    const Case cases[] = {
        { "an empty list", {}, false },
        { "every record stored", { file("/a"), file("/b") }, false },
        { "one missing", { file("/a"), file("/c"), file("/b") }, true },
        { "the same path in another space", { file("/a", "self") }, true },
        { "a folder is looked up too", { folder("/a") }, false },
        { "a folder that is not stored", { folder("/docs") }, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(favourites()->hasNoCollectModels(c.list), c.answer);
    }
    signIn("bob");
    // Under another user, the stored /a counts as missing, so the lookup is per user.
    EXPECT_TRUE(favourites()->hasNoCollectModels({ file("/a") }));
}

TEST_F(CommonListTablesTest, TheRecentTableKeepsTheBase64PathAndAnswersTheServerPath)
{
    // Non-ASCII text and a quote in one path test the Base64 round trip.
    auto seen = file("/报告/it's.txt");
    seen->setBookmarkId("bm-1");
    seen->setIs_bookmark("true");
    ASSERT_TRUE(recent()->insertData(single(seen)));
    ASSERT_TRUE(recent()->insertData(single(file("/plain.txt")))); // no bookmark

    auto rows = rawRows("recentSaw");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]["path"], HVUtil::encodeBase64("/报告/it's.txt"));
    EXPECT_EQ(rows[0]["bookmarkId"], "bm-1");
    // is_bookmark "true" is stored as "1"; a record without a bookmark stores "" and "0".
    EXPECT_EQ(rows[0]["isBookmark"], "1");
    EXPECT_EQ(rows[1]["bookmarkId"], "");
    EXPECT_EQ(rows[1]["isBookmark"], "0");
    // At insert, dateTime and updateTime are written from the same stamp.
    EXPECT_EQ(rows[0]["dateTime"], rows[0]["updateTime"]);

    auto found = recordsOf(recent()->queryData(single(file("/报告/it's.txt"))));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]->fileName(), "/报告/it's.txt");
    // The answer decodes path back into both fileName and filePath.
    EXPECT_EQ(found[0]->filePath(), "/报告/it's.txt");
    EXPECT_EQ(found[0]->bookmarkId(), "bm-1");
    EXPECT_EQ(found[0]->is_bookmark(), "1");

    // A row holding the plain path, as an older version may have left it, is answered as stored.
    {
        auto database = openDirectly();
        // Only the row without a bookmark is rewritten, which is /plain.txt.
        ASSERT_TRUE(database->execute("update recentSaw set path = '/plain.txt' where bookmarkId = ''").ok());
    }
    auto names = namesOf(recent()->queryData(kAll));
    // Sorted because the check is of the names, not their order.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (Names { "/plain.txt", "/报告/it's.txt" }));
}

TEST_F(CommonListTablesTest, TheRecentTableIsEmptiedOnceWhenItsVersionIsAbsent)
{
    // Written before the operation exists, with no version in the defaults.
    storeRecentRowDirectly(*HVUtil::encodeBase64("/old.txt"));
    ASSERT_EQ(HVUserDefaults::hv_integerForKey(HVRecentSawTableOperation::kVersionKey), 0);

    // The first call builds the operation. Finding no version, it empties the table and stores 1.
    ASSERT_NE(recent(), nullptr);
    EXPECT_TRUE(rawRows("recentSaw").empty());
    EXPECT_EQ(HVUserDefaults::hv_integerForKey(HVRecentSawTableOperation::kVersionKey), 1);

    ASSERT_TRUE(recent()->insertData(single(file("/new.txt"))));
    restartProcess();
    // After a simulated restart with fresh defaults, the stored version 1 keeps the new row from
    // being emptied again.
    kit::UserDefaults::resetStandardForTesting();
    EXPECT_EQ(namesOf(recent()->queryData(kAll)), (Names { "/new.txt" }));
}

TEST_F(CommonListTablesTest, TheRecentRowsOfAnInstallationWithTheVersionAreKept)
{
    // With version 1 already stored, the start-up check leaves alone the row written before first
    // use.
    HVUserDefaults::hv_setInteger(1, HVRecentSawTableOperation::kVersionKey);
    storeRecentRowDirectly(*HVUtil::encodeBase64("/kept.txt"));
    EXPECT_EQ(namesOf(recent()->queryData(kAll)), (Names { "/kept.txt" }));
}

TEST_F(CommonListTablesTest, ADropThatFailsIsTriedAgainAtTheNextStart)
{
    {
        // Something in the way that a table drop cannot remove.
        auto database = openDirectly();
        ASSERT_TRUE(database->execute("create view recentSaw as select 1 as path").ok());
    }
    // The operation is still answered, but the drop failed, so the version stays at 0.
    ASSERT_NE(recent(), nullptr);
    EXPECT_EQ(HVUserDefaults::hv_integerForKey(HVRecentSawTableOperation::kVersionKey), 0);

    {
        auto database = openDirectly();
        ASSERT_TRUE(database->execute("drop view recentSaw").ok());
    }
    // With the view gone, an old row is stored, and the next start must empty it.
    storeRecentRowDirectly(*HVUtil::encodeBase64("/old.txt"));
    restartProcess();
    // The emptied table answers nullopt to All, and the version is now 1.
    EXPECT_EQ(recent()->queryData(kAll), std::nullopt);
    EXPECT_EQ(HVUserDefaults::hv_integerForKey(HVRecentSawTableOperation::kVersionKey), 1);
}

}
