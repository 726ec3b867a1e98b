/*
 * Tests the task store's persistence through its public calls and by reading the database file
 * directly. Each test signs a user in or out with HVTaskStore::setUserId, saves or deletes through
 * fresh HVTaskStore instances, and reads back with loadAllTaskByUserId or raw SQL. The shared
 * HVTaskStoreQueue connection is closed around every test, and inside some tests, so that
 * reopening behaves like a new process start. The covered cases are round trips of every value
 * kind, upsert and NULL text, save order across a restart, sharing a file with other tables,
 * recovery from an unreadable file, cascade deletes, concurrent saves, and sealed user passwords.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "core/util/hv_util_password.h"
#include "core/util/hv_util_paths.h"
#include "kit/foundation/bundle.h"
#include "kit/foundation/file_system.h"
#include "kit/testing/testing.h"
#include "store/hv_user_table_operation.h"
#include "store/sqlite_database.h"
#include "tasks/hv_task_store.h"

// Each test starts as a fresh process would: its own home, the store's connection closed and
// no user signed in.
class TaskStoreTest : public kit::testing::KitTest {
protected:
    // Closing the queue before clearing the user makes the first store call in a test open the
    // file under this test's home.
    void SetUp() override
    {
        KitTest::SetUp();
        kit::Bundle::main().setResourcePath(TOLVAR_RESOURCES_DIR); // the password scrambling key
        HVTaskStoreQueue::getSharedInstance().close();
        HVTaskStore::setUserId(std::nullopt);
    }
    void TearDown() override
    {
        // Closing here releases the database file before the base class tears down the test home.
        HVTaskStoreQueue::getSharedInstance().close();
        KitTest::TearDown();
    }

    // Builds a download task whose source and destination paths come from the id, so each id gives
    // distinct, checkable paths. An optional parent id links it to a folder task.
    static std::shared_ptr<TaskInfo> task(const std::string& id, kit::Text parent = std::nullopt)
    {
        auto info = TaskInfo::create();
        info->taskParam = TaskParam::createDownloadTaskParam(false, "/Docs/" + id, "/local/" + id);
        info->taskStat->setTask_id(id);
        info->taskStat->setParent_task_id(std::move(parent));
        return info;
    }
    // Loads through a new store each time. If the load returns null, the test fails and the caller
    // gets an empty list.
    static std::vector<std::shared_ptr<TaskInfo>> load(const kit::Text& userId)
    {
        std::vector<std::shared_ptr<TaskInfo>> tasks;
        auto loaded = HVTaskStore::create()->loadAllTaskByUserId(userId);
        EXPECT_NE(loaded, nullptr);
        for (std::size_t i = 0; loaded && i < loaded->count(); ++i)
            tasks.push_back(loaded->objectAt(i).objectAs<TaskInfo>());
        return tasks;
    }
    // The columns of a row as the file holds them, read behind the store's back.
    struct Row {
        std::string userId, syncId, parentId, section, reserved;
    };
    // Reads the rows straight from the file. value_or("NULL") marks a real SQL NULL, so a NULL
    // column can be told apart from the text "(null)" the store writes.
    static std::vector<Row> rowsOf(const std::string& taskId)
    {
        auto database = store::Database::open(HVUtil::getDatabaseFilePath());
        EXPECT_TRUE(database.ok());
        std::vector<Row> rows;
        if (!database)
            return rows;
        auto query = database.value()->prepare("SELECT * FROM task WHERE task_id = ?");
        query.value().bindAll(taskId);
        while (query.value().step().value()) {
            auto& q = query.value();
            rows.push_back({ q.text("user_id").value_or("NULL"), q.text("sync_id").value_or("NULL"),
                q.text("parent_id").value_or("NULL"), q.text("file_section").value_or("NULL"),
                q.text("reserved").value_or("NULL") });
        }
        return rows;
    }
};

// Each case saves one more task and reloads all of them, so the list grows by one per case.
TEST_F(TaskStoreTest, RecordsOfEveryValueKindComeBackFromTheTable)
{
    struct Case {
        const char* name;
        std::function<void(TaskInfo&)> fill;
    };
    const Case cases[] = {
        { "defaults only", [](TaskInfo&) {} },
        { "quotes in every text", [](TaskInfo& t) {
             // The text has quotes and SQL-like content, and it must come back byte for byte. A
             // store that built statements by pasting text in would mangle this or fail.
             t.taskParam->setSrc_path(std::string("/it's/\"quoted\"/a'); DROP TABLE task; --"));
             t.taskParam->setDst_path(std::string("/l/'b'"));
             t.taskStat->setMessage(std::string("can't \"open\""));
             t.taskStat->setServer_error_code(std::string("'"));
         } },
        { "non-ASCII", [](TaskInfo& t) {
             t.taskParam->setSrc_path(std::string("/文档/报告 ü é.txt"));
             t.taskParam->setDst_path_type(std::string("self"));
             t.taskStat->setSrc_path(std::string("/文档/报告 ü é.txt"));
             t.taskStat->setFileHash(std::string("😀"));
         } },
        { "empty texts stay empty", [](TaskInfo& t) {
             t.taskParam->setSync_id(std::string());
             t.taskParam->setSrc_from(std::string());
             t.taskStat->setMessage(std::string());
         } },
        { "numbers at their limits", [](TaskInfo& t) {
             t.taskParam->setBlock_size(INT64_MAX);
             t.taskParam->setMax_thread_size(-3);
             t.taskParam->setUser_oper_type(INT32_MIN);
             t.taskStat->setTotal_transferred_bytes(INT64_MAX);
             t.taskStat->setStart_time_ms(INT64_MIN);
             t.taskStat->setErr_code(-1001);
             t.taskStat->setTask_state(5);
             t.taskStat->setPause_reason(3);
         } },
        { "flags and ids", [](TaskInfo& t) {
             t.taskParam->setIs_dir(true);
             t.taskParam->setRev(std::string("rev-7"));
             t.taskParam->setSync_id(std::string("sync-1"));
             t.taskStat->setIs_dir(true);
             t.taskStat->setIs_search_finished(true);
             t.taskStat->setSync_id(std::string("sync-1"));
             t.taskStat->setParent_task_id(std::string("PARENT"));
             t.taskStat->setRev(std::string("rev-7"));
             t.taskStat->setServerPath(std::string("http://files.example"));
         } },
        { "block map", [](TaskInfo& t) { t.fileBits = kit::MutableArray::create({ true, false, true, true }); } },
        { "empty block map", [](TaskInfo& t) { t.fileBits = kit::MutableArray::create(); } },
    };
    HVTaskStore::setUserId(std::string("u1"));
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto info = task("T" + std::to_string(++n));
        c.fill(*info);
        ASSERT_TRUE(HVTaskStore::create()->saveTaskInfo(*info));
        auto tasks = load("u1");
        // The newest save comes back last, which is why back() is compared with the case just
        // filled.
        ASSERT_EQ(tasks.size(), std::size_t(n));
        const auto& back = *tasks.back();
        // Comparing whole dictionaries checks every field at once, including the ones a case left
        // at their defaults.
        EXPECT_EQ(back.taskParam->objectToDictionary(), info->taskParam->objectToDictionary());
        EXPECT_EQ(back.taskStat->objectToDictionary(), info->taskStat->objectToDictionary());
        // An empty map is stored as no text at all and so comes back as none.
        if (info->fileBits && info->fileBits->count() > 0) {
            ASSERT_NE(back.fileBits, nullptr);
            EXPECT_EQ(back.fileBits->array(), info->fileBits->array());
        } else {
            EXPECT_EQ(back.fileBits, nullptr);
        }
    }
}

TEST_F(TaskStoreTest, SavesUpsertOneRowPerTaskWithMissingValuesAsNullText)
{
    auto store = HVTaskStore::create();
    auto info = task("A");
    // Saving before any sign-in must still succeed and write a row with no user.
    ASSERT_TRUE(store->saveTaskInfo(*info)); // before any sign-in
    auto rows = rowsOf("A");
    ASSERT_EQ(rows.size(), 1u);
    // Missing values are written as the text "(null)", not as SQL NULL, which would read as "NULL"
    // here. The reserved column is written as an empty text.
    EXPECT_EQ(rows[0].userId, "(null)");
    EXPECT_EQ(rows[0].syncId, "(null)");
    EXPECT_EQ(rows[0].parentId, "(null)");
    EXPECT_EQ(rows[0].section, "(null)");
    EXPECT_EQ(rows[0].reserved, "");

    // Saving the same task id again after signing in must replace the row, not add one, and it
    // also rewrites the user column.
    HVTaskStore::setUserId(std::string("u1"));
    info->taskStat->setSync_id(std::string("s"));
    info->taskStat->setTask_state(3);
    info->fileBits = kit::MutableArray::create({ true, false, false });
    ASSERT_TRUE(store->saveTaskInfo(*info));
    rows = rowsOf("A");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].userId, "u1");
    EXPECT_EQ(rows[0].syncId, "s");
    // The block map {true, false, false} is stored as the comma-joined digits "1,0,0".
    EXPECT_EQ(rows[0].section, "1,0,0");
    auto tasks = load("u1");
    ASSERT_EQ(tasks.size(), 1u);
    EXPECT_EQ(tasks[0]->taskStat->task_state(), 3);
    // After the upsert, no row is left under the "(null)" user.
    EXPECT_TRUE(load("(null)").empty());
    EXPECT_TRUE(load("nobody").empty());
}

TEST_F(TaskStoreTest, ARestartKeepsEveryTaskInSaveOrder)
{
    HVTaskStore::setUserId(std::string("u1"));
    std::vector<std::string> ids;
    for (int i = 0; i < 5; ++i) {
        auto info = task("T" + std::to_string(i));
        // Every map ends in true. The first entry alternates, so i = 1 gives {false, true}.
        info->fileBits = kit::MutableArray::create({ i % 2 == 0, true });
        info->taskStat->setTotal_transferred_bytes(i * 1000);
        ASSERT_TRUE(HVTaskStore::create()->saveTaskInfo(*info));
        ids.push_back("T" + std::to_string(i));
    }
    // A later save of an early task does not move it.
    ASSERT_TRUE(HVTaskStore::create()->saveTaskInfo(*task("T1")));

    // Reloading after the close goes through a newly opened connection.
    HVTaskStoreQueue::getSharedInstance().close(); // as at the end of the process
    auto tasks = load("u1");
    ASSERT_EQ(tasks.size(), ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i) {
        SCOPED_TRACE(ids[i]);
        EXPECT_EQ(tasks[i]->taskStat->task_id(), kit::Text(ids[i]));
        EXPECT_EQ(tasks[i]->taskParam->src_path(), kit::Text("/Docs/" + ids[i]));
        // All other tasks must keep exactly what they were saved with.
        if (i != 1) {
            EXPECT_EQ(tasks[i]->taskStat->total_transferred_bytes(), std::int64_t(i) * 1000);
            EXPECT_EQ(tasks[i]->fileBits->array(), (kit::Array { i % 2 == 0, true }));
        }
    }
}

TEST_F(TaskStoreTest, TablesAreMadeInsideADatabaseFileTheOtherTablesMadeFirst)
{
    // The client's own tables make the file at the first start.
    {
        auto database = store::Database::open(HVUtil::getDatabaseFilePath());
        ASSERT_TRUE(database.ok());
        ASSERT_TRUE(database.value()->execute("CREATE TABLE OfflineTable (path text)").ok());
    }

    // createDatabase must add the store's tables to a file that already holds other tables.
    EXPECT_TRUE(HVTaskStore::create()->createDatabase());
    HVTaskStore::setUserId(std::string("u1"));
    EXPECT_TRUE(HVTaskStore::create()->saveTaskInfo(*task("A")));
    EXPECT_EQ(load("u1").size(), 1u);
    // A nullopt result marks a new user. The same call returns the id when it updates a user, as
    // shown below.
    EXPECT_EQ(HVTaskStore::create()->saveUserInfo(std::string("id1"), std::string("n"), std::nullopt, std::nullopt), std::nullopt);
}

TEST_F(TaskStoreTest, AnUnreadableDatabaseFileIsKeptAsideAndTheTasksGoToANewOne)
{
    auto path = HVUtil::getDatabaseFilePath();
    auto folder = kit::parentPath(path);
    ASSERT_TRUE(kit::FileSystem::real().createDirectories(folder, 0700));
    // 3000 'x' bytes are not a valid SQLite file, so the store cannot open it as is.
    ASSERT_TRUE(kit::FileSystem::real().writeFileAtomically(path, std::string(3000, 'x')));

    HVTaskStore::setUserId(std::string("u1"));
    ASSERT_TRUE(HVTaskStore::create()->saveTaskInfo(*task("A")));
    // Closing and reloading shows the task was written to a file that opens again.
    HVTaskStoreQueue::getSharedInstance().close();
    EXPECT_EQ(load("u1").size(), 1u);

    auto names = kit::FileSystem::real().list(folder);
    ASSERT_TRUE(names);
    int kept = 0;
    for (auto& name : names.value())
        kept += name.find(".unreadable-") != std::string::npos && !name.ends_with("-wal") && !name.ends_with("-shm");
    EXPECT_EQ(kept, 1) << "the unreadable file is kept beside the new one";
}

// A row without a revision in its parameters is a download of the current version: the
// statistics keep the version its blocks belong to, and nothing pins it to that version (the
// next start compares it with the current one).
TEST_F(TaskStoreTest, RowsWithoutAnAskedRevisionKeepTheirBlocksVersionInTheStatistics)
{
    HVTaskStore::setUserId(std::string("u1"));
    ASSERT_TRUE(HVTaskStore::create()->createDatabase());
    auto database = store::Database::open(HVUtil::getDatabaseFilePath());
    ASSERT_TRUE(database.ok());
    // A row written by hand, not by saveTaskInfo. Its parameter numbers are JSON strings such as
    // "16384", and its block map is the text "0,1".
    auto insert = database.value()->prepare("INSERT INTO task VALUES (NULL, 'u1', '(null)', '(null)', 'OLD', ?, '0,1', ?, '')");
    insert.value().bindAll(std::string(R"({"src_path": "/a", "direction": "1", "block_size": "16384"})"),
        std::string(R"({"task_id": "OLD", "rev": "r3", "task_state": "3", "direction": 1, "is_dir": false})"));
    ASSERT_TRUE(insert.value().run().ok());

    auto tasks = load("u1");
    ASSERT_EQ(tasks.size(), 1u);
    // The parameters carry no rev, so none is invented on load. The statistics keep "r3".
    EXPECT_EQ(tasks[0]->taskParam->rev(), std::nullopt);
    EXPECT_EQ(tasks[0]->taskStat->rev(), kit::Text("r3"));
    EXPECT_EQ(tasks[0]->taskParam->block_size(), 16384);
    // "0,1" is parsed back into {false, true}.
    EXPECT_EQ(tasks[0]->fileBits->array(), (kit::Array { false, true }));
}

TEST_F(TaskStoreTest, DeletingAFolderTaskDeletesItsChildren)
{
    HVTaskStore::setUserId(std::string("u1"));
    auto store = HVTaskStore::create();
    // c1 and c2 name F as their parent. "other" has no parent and must survive the delete.
    for (auto info : { task("F"), task("c1", std::string("F")), task("c2", std::string("F")), task("other") })
        ASSERT_TRUE(store->saveTaskInfo(*info));
    EXPECT_TRUE(store->deleteTask(std::string("F")));
    auto tasks = load("u1");
    ASSERT_EQ(tasks.size(), 1u);
    EXPECT_EQ(tasks[0]->taskStat->task_id(), kit::Text("other"));
}

TEST_F(TaskStoreTest, SavesFromManyThreadsWhileLoadingAreAllKept)
{
    HVTaskStore::setUserId(std::string("u1"));
    constexpr int kThreads = 4;
    constexpr int kSaves = 25;
    std::atomic<int> failures { 0 };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // Each thread saves distinct ids of the form "T<t>-<i>", so no save overwrites another,
        // and each thread loads between its saves.
        threads.emplace_back([t, &failures] {
            for (int i = 0; i < kSaves; ++i) {
                auto info = task("T" + std::to_string(t) + "-" + std::to_string(i));
                if (!HVTaskStore::create()->saveTaskInfo(*info) || !HVTaskStore::create()->loadAllTaskByUserId(std::string("u1")))
                    ++failures;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
    // 4 threads times 25 saves must leave 100 rows.
    EXPECT_EQ(load("u1").size(), std::size_t(kThreads * kSaves));
}

TEST_F(TaskStoreTest, UsersKeepOneRowWithASealedPasswordAndComeBackNewestFirst)
{
    auto store = HVTaskStore::create();
    // The store receives an already scrambled password. The values read back below are plain, so
    // loading undoes both the seal and the scrambling.
    auto scrambled = [](const char* plain) { return HVUtil::rc4EncryptPassword(std::string(plain)); };
    EXPECT_EQ(store->saveUserInfo(std::string("1"), std::string("ann"), scrambled("first"), std::string("g1")), std::nullopt);
    // The first save ran on the real clock. From here the clock is manual, and the third save
    // comes 5 seconds after the second.
    kit::testing::KitTest::useManualClock(kit::Date::fromSeconds(1'900'000'000));
    EXPECT_EQ(store->saveUserInfo(std::string("2"), std::string("bob"), scrambled("b's pass"), std::string("g2")), std::nullopt);
    kit::Clock::advance(5);
    // Saving id "1" again updates that user and returns its id, so the table keeps one row per id.
    EXPECT_EQ(store->saveUserInfo(std::string("1"), std::string("renamed"), scrambled("sec'ond 密码"), std::string("g3")),
        kit::Text("1"));

    // At rest: neither the password nor its scrambled form.
    auto database = store::Database::open(HVUtil::getDatabaseFilePath());
    auto query = database.value()->prepare("SELECT * FROM user ORDER BY id");
    std::vector<std::string> stored;
    while (query.value().step().value())
        stored.push_back(query.value().text("password").value_or(""));
    ASSERT_EQ(stored.size(), 2u);
    // Stored passwords carry the "kitseal1:" prefix. Neither the plain text nor the scrambled form
    // appears in the column.
    EXPECT_TRUE(stored[0].starts_with("kitseal1:")) << stored[0];
    EXPECT_EQ(stored[0].find("sec'ond"), std::string::npos);
    EXPECT_EQ(stored[0].find(*scrambled("sec'ond 密码")), std::string::npos);

    auto users = kit::MutableArray::create();
    ASSERT_TRUE(store->getLoginUser(*users));
    ASSERT_EQ(users->count(), 2u);
    // Users come back newest login first. User 1 was updated last, so it leads.
    auto first = users->objectAt(0).objectAs<DBUserInfo>();
    auto second = users->objectAt(1).objectAs<DBUserInfo>();
    // The update passed "renamed", but the name saved first is kept. The password, reserved value
    // and login time are replaced.
    EXPECT_EQ(first->name, kit::Text("ann")); // an update keeps the name
    EXPECT_EQ(first->password, kit::Text("sec'ond 密码"));
    EXPECT_EQ(first->reserved, kit::Text("g3"));
    // The login times of the two users differ by the 5 seconds the clock was advanced.
    EXPECT_EQ(first->last_login_time, kit::Text("2030-03-17 17:46:45 +0000"));
    EXPECT_EQ(second->name, kit::Text("bob"));
    EXPECT_EQ(second->password, kit::Text("b's pass"));
    EXPECT_EQ(second->last_login_time, kit::Text("2030-03-17 17:46:40 +0000"));
}
