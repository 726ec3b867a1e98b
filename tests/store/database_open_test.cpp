#include <cstdlib>
#include <linux/capability.h>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "kit/foundation/file_system.h"
#include "store/hv_download_table_operation.h"
#include "store/hv_user_table_operation.h"
#include "store_test_support.h"

namespace {

using store::Database;

class DatabaseOpenTest : public StoreTest {
protected:
    // A database with one row, closed again, in a folder of its own.
    std::string makeDatabase(const std::string& folder)
    {
        std::string path = folder + "/kept.db";
        auto database = Database::open(path);
        EXPECT_TRUE(database) << database.error().message;
        if (database) {
            EXPECT_TRUE(database.value()->execute("create table t(x)"));
            EXPECT_TRUE(database.value()->execute("insert into t values('kept')"));
        }
        return path;
    }

    static bool exists(const std::string& path) { return kit::FileSystem::real().exists(path); }
};

// Root passes every permission check; this process gives up that privilege (the file
// capabilities), so that modes decide for it as they do for any user.
bool withoutPrivilegeOverFiles()
{
    __user_cap_header_struct header { _LINUX_CAPABILITY_VERSION_3, 0 };
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] {};
    if (::syscall(SYS_capget, &header, data) != 0)
        return false;
    const unsigned dropped = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER);
    data[0].effective &= ~dropped;
    data[0].permitted &= ~dropped;
    data[0].inheritable &= ~dropped;
    return ::syscall(SYS_capset, &header, data) == 0;
}

// What a user whose folder is read-only sees. The check runs in a child process, which can
// give up its privilege for good.
TEST_F(DatabaseOpenTest, ADatabaseInAReadOnlyFolderCanBeReadButNotWritten)
{
    std::string folder = homePath() + "/shared";
    ASSERT_TRUE(kit::FileSystem::real().createDirectories(folder, 0755));
    std::string path = makeDatabase(folder);
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);

    GTEST_FLAG_SET(death_test_style, "fast");
    auto readInChild = [&] {
        if (!withoutPrivilegeOverFiles())
            std::_Exit(10);
        auto database = Database::open(path);
        if (!database)
            std::_Exit(11);
        if (!database.value()->isReadOnly())
            std::_Exit(12);
        auto query = database.value()->prepare("select x from t");
        if (!query || !query.value().step().valueOr(false) || query.value().text("x") != "kept")
            std::_Exit(13);
        auto write = database.value()->execute("insert into t values('new')");
        if (write || !write.error().isPermissionDenied())
            std::_Exit(14);
        std::_Exit(0);
    };
    EXPECT_EXIT(readInChild(), ::testing::ExitedWithCode(0), "");
    EXPECT_FALSE(exists(path + "-wal")) << "nothing may be written beside the file";
    ::chmod(folder.c_str(), 0755);
}

TEST_F(DatabaseOpenTest, TheSharedQueueSaysWhyItCannotOpenAndTriesAgainLater)
{
    auto& queue = store::DatabaseQueue::shared();
    std::string blocker = kit::parentPath(kit::parentPath(queue.path())); // Documents/tolvar
    ASSERT_TRUE(kit::FileSystem::real().createDirectories(kit::parentPath(blocker), 0700));
    ASSERT_TRUE(kit::FileSystem::real().writeFileAtomically(blocker, "a file where a folder belongs"));

    bool ran = false;
    auto status = queue.withDatabase([&](store::Database&) { ran = true; });
    ASSERT_FALSE(status);
    EXPECT_FALSE(ran);
    EXPECT_NE(status.error().message.find(blocker), std::string::npos) << status.error().message;
    EXPECT_EQ(status.error().domain, store::kSqliteErrorDomain);

    // The tables' form hands them no connection; they answer NO.
    queue.inDatabase([&](store::Database* database) { EXPECT_EQ(database, nullptr); });

    ASSERT_TRUE(kit::FileSystem::real().remove(blocker));
    status = queue.withDatabase([&](store::Database& database) { ran = database.path() == queue.path(); });
    EXPECT_TRUE(status) << status.error().message;
    EXPECT_TRUE(ran);
}

TEST_F(DatabaseOpenTest, CreatingADatabaseElsewhereMakesThatFolderAndFile)
{
    auto table = HVUploadTableOperation::create();
    struct Case {
        const char* name;
        std::string path;
        bool created;
    };
    ASSERT_TRUE(kit::FileSystem::real().writeFileAtomically(homePath() + "/plain", "x"));
    const Case cases[] = {
        { "a new folder", homePath() + "/Documents/other/deeper/Other.db", true },
        { "the shared file", databasePath(), true },
        { "below a file", homePath() + "/plain/Other.db", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(table->createDatabase(c.path), c.created);
        EXPECT_EQ(kit::FileSystem::real().isRegularFile(c.path), c.created);
    }
    // The shared connection stayed on its file.
    EXPECT_EQ(store::DatabaseQueue::shared().path(), databasePath());
    // An existing file answers YES as it is, whatever it holds.
    EXPECT_TRUE(table->createDatabase(homePath() + "/plain"));
}


// A file that is not a database (or whose schema is damaged) would leave every table unusable
// for the whole run. Whichever connection opens it first keeps it aside and starts a new one.
TEST_F(DatabaseOpenTest, AnUnreadableDatabaseIsKeptAsideAndANewOneServesEveryConnection)
{
    struct Case {
        const char* name;
        std::string bytes;
    };
    std::string damaged(8192, '\x5a');
    damaged.replace(0, 16, std::string("SQLite format 3\0", 16)); // a header over garbage pages
    const Case cases[] = { { "not a database", std::string(3000, 'x') }, { "damaged pages", damaged } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        restartProcess();
        auto folder = kit::parentPath(databasePath());
        ASSERT_TRUE(kit::FileSystem::real().removeAll(folder));
        ASSERT_TRUE(kit::FileSystem::real().createDirectories(folder, 0700));
        ASSERT_TRUE(kit::FileSystem::real().writeFileAtomically(databasePath(), c.bytes));
        ASSERT_FALSE(Database::open(databasePath()) && Database::open(databasePath()).value()->execute("select count(*) from sqlite_master"));

        // The tables work at once, through the shared connection and a connection of their own.
        auto record = HVTaskInfo::create();
        record->taskId = "AFTER";
        EXPECT_TRUE(HVDownloadTableOperation::shardDownloadTable()->insertData(
            { { kDBOperationMethodKey, kDBOperationMethodValueSingle }, { kDBOperationParamsKey, record } }));
        auto user = DBUserInfo::create();
        user->name = "alice";
        EXPECT_TRUE(HVUserTableOperation::shardUserTable()->insertData(
            { { kDBOperationMethodKey, kDBOperationMethodValueSingle }, { kDBOperationParamsKey, user } }));
        restartProcess();
        auto rows = HVDownloadTableOperation::shardDownloadTable()->queryData({ { kDBOperationMethodKey, kDBOperationMethodValueAll } });
        ASSERT_TRUE(rows);
        EXPECT_EQ(rows->size(), 1u);

        // The old file is kept, once, beside the new one.
        auto names = kit::FileSystem::real().list(folder);
        ASSERT_TRUE(names);
        std::vector<std::string> kept;
        for (auto& name : names.value()) {
            if (name.find(".unreadable-") != std::string::npos && !name.ends_with("-wal"))
                kept.push_back(name);
        }
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_TRUE(kit::FileSystem::real().readFile(folder + "/" + kept[0]).value() == c.bytes);
    }
}

}
