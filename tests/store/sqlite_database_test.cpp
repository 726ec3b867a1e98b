#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <thread>

#include <gtest/gtest.h>

#include "store_test_support.h"

namespace {

using store::Database;

class SqliteDatabaseTest : public StoreTest {
protected:
    // Neither a nor b exists beforehand, so opening must create both folders.
    std::string path() const { return homePath() + "/a/b/test.db"; }
};

TEST_F(SqliteDatabaseTest, OpeningMakesAPrivateFileInNewFoldersWithTheConnectionSettings)
{
    auto opened = Database::open(path());
    ASSERT_TRUE(opened.ok()) << opened.error().message;
    auto& database = *opened.value();

    struct stat info {};
    ASSERT_EQ(::stat(path().c_str(), &info), 0);
    // Only the owner may read or write the new file.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    struct Case {
        const char* pragma;
        const char* column;
        std::string expected;
    };
    // A 5000 ms busy timeout, WAL journaling and NORMAL sync must be in place on every connection
    // that open returns.
    const Case cases[] = {
        { "PRAGMA busy_timeout", "timeout", "5000" },
        { "PRAGMA journal_mode", "journal_mode", "wal" },
        { "PRAGMA synchronous", "synchronous", "1" }, // NORMAL
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pragma);
        auto statement = database.prepare(c.pragma);
        ASSERT_TRUE(statement.ok());
        auto row = statement.value().step();
        ASSERT_TRUE(row.ok() && row.value());
        EXPECT_EQ(statement.value().text(c.column), c.expected);
    }

    // The WAL's own files take the database file's mode.
    ASSERT_TRUE(database.execute("create table t(x)").ok());
    ASSERT_EQ(::stat((path() + "-wal").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // A file an earlier version left readable by others is made private.
    std::string old = homePath() + "/old.db";
    std::ofstream(old).close();
    // Made readable by others on purpose before opening, so the open must narrow it back to 0600.
    ASSERT_EQ(::chmod(old.c_str(), 0644), 0);
    ASSERT_TRUE(Database::open(old).ok());
    ASSERT_EQ(::stat(old.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(SqliteDatabaseTest, BoundTextComesBackByteForByteAndColumnsAreFoundByNameInAnyCase)
{
    auto opened = Database::open(path());
    ASSERT_TRUE(opened.ok());
    auto& database = *opened.value();
    ASSERT_TRUE(database.execute("create table t(Name text, n integer)").ok());

    const std::string texts[] = {
        "it's",
        "a \"quoted\" name",
        "'); drop table t; --",
        "文件 名 — ü ✓",
        std::string("nul\0inside", 10),
        "",
    };
    for (const auto& text : texts) {
        SCOPED_TRACE(text);
        ASSERT_TRUE(database.execute("delete from t").ok());
        // Copied, and borrowed (read where it lies): the same row either way.
        for (bool borrowed : { false, true }) {
            SCOPED_TRACE(borrowed ? "borrowed" : "copied");
            // Cleared again for each binding kind, so the select below sees exactly one row.
            ASSERT_TRUE(database.execute("delete from t").ok());
            auto insert = database.prepare("insert into t(Name, n) values (?, ?)");
            ASSERT_TRUE(insert.ok());
            if (borrowed)
                insert.value().bindAllBorrowed(text, std::int64_t { -42 });
            else
                insert.value().bindAll(text, std::int64_t { -42 });
            ASSERT_TRUE(insert.value().run().ok());

            auto select = database.prepare("select * from t");
            ASSERT_TRUE(select.ok());
            auto row = select.value().step();
            ASSERT_TRUE(row.ok() && row.value());
            // Column names match in any case: "Name" is found as "name" and "NAME", and "n" as
            // "N".
            EXPECT_EQ(select.value().text("name"), text);
            EXPECT_EQ(select.value().text("NAME"), text);
            EXPECT_EQ(select.value().integer("N"), -42);
            EXPECT_EQ(select.value().text("missing"), std::nullopt);
            // A second step answers false without error: the table holds the one row.
            auto end = select.value().step();
            ASSERT_TRUE(end.ok());
            EXPECT_FALSE(end.value());
        }
    }

    auto insertNull = database.prepare("insert into t(Name) values (?)");
    ASSERT_TRUE(insertNull.ok());
    // An empty kit::Text binds NULL both copied and borrowed; reset lets the same statement run
    // again, so two NULL rows are counted.
    ASSERT_TRUE(insertNull.value().bind(1, kit::Text()).run().ok());
    insertNull.value().reset();
    ASSERT_TRUE(insertNull.value().bindBorrowed(1, kit::Text()).run().ok());
    auto count = database.prepare("select count(*) as c from t where Name is null");
    ASSERT_TRUE(count.ok() && count.value().step().ok());
    EXPECT_EQ(count.value().integer("c"), 2);
}

TEST_F(SqliteDatabaseTest, ACachedStatementLetsGoOfBorrowedTextWhenItsLeaseEnds)
{
    auto opened = Database::open(path());
    ASSERT_TRUE(opened.ok());
    auto& database = *opened.value();
    const std::string sql = "select ? as v";
    {
        std::string name = "borrowed";
        auto lease = database.cached(sql);
        ASSERT_TRUE(lease.ok());
        lease.value()->bindAllBorrowed(name);
        auto row = lease.value()->step();
        ASSERT_TRUE(row.ok() && row.value());
        EXPECT_EQ(lease.value()->text("v"), "borrowed");
    }
    // The text is gone; the statement, lent again, must not read it.
    auto again = database.cached(sql);
    ASSERT_TRUE(again.ok());
    auto row = again.value()->step();
    ASSERT_TRUE(row.ok() && row.value());
    // The parameter reads back as NULL, which shows the borrowed binding was cleared when the
    // first lease ended.
    EXPECT_EQ(again.value()->text("v"), std::nullopt);
}

TEST_F(SqliteDatabaseTest, ATransactionNotCommittedLeavesNothingBehind)
{
    auto opened = Database::open(path());
    ASSERT_TRUE(opened.ok());
    auto& database = *opened.value();
    ASSERT_TRUE(database.execute("create table t(x)").ok());
    {
        // Destroyed without a commit, so the insert of 1 is rolled back; only 2 remains.
        store::Transaction transaction(database);
        ASSERT_TRUE(transaction.beginImmediate().ok());
        ASSERT_TRUE(database.execute("insert into t values (1)").ok());
    }
    {
        store::Transaction transaction(database);
        ASSERT_TRUE(transaction.beginImmediate().ok());
        ASSERT_TRUE(database.execute("insert into t values (2)").ok());
        ASSERT_TRUE(transaction.commit().ok());
    }
    auto select = database.prepare("select group_concat(x) as xs from t");
    ASSERT_TRUE(select.ok() && select.value().step().ok());
    EXPECT_EQ(select.value().text("xs"), "2");
    // Neither transaction leaves the connection inside one.
    EXPECT_FALSE(database.inTransaction());
}

TEST_F(SqliteDatabaseTest, AWriterWaitsForAnotherConnectionsWriteInsteadOfFailing)
{
    auto first = Database::open(path());
    auto second = Database::open(path());
    ASSERT_TRUE(first.ok() && second.ok());
    ASSERT_TRUE(first.value()->execute("create table t(x)").ok());

    store::Transaction holding(*first.value());
    // first now holds the write lock until it commits.
    ASSERT_TRUE(holding.beginImmediate().ok());
    ASSERT_TRUE(first.value()->execute("insert into t values (1)").ok());

    kit::Status secondWrite;
    // second's immediate begin has to wait for first's commit; with the busy timeout it waits
    // rather than failing at once.
    std::thread writer([&] {
        store::Transaction transaction(*second.value());
        secondWrite = transaction.beginImmediate();
        if (secondWrite)
            secondWrite = second.value()->execute("insert into t values (2)");
        if (secondWrite)
            secondWrite = transaction.commit();
    });
    // Checked after the join: an ASSERT here would leave the thread unjoined and end the program
    // before the failure is reported.
    bool committed = holding.commit().ok();
    writer.join();
    EXPECT_TRUE(committed);
    EXPECT_TRUE(secondWrite.ok()) << secondWrite.error().message;
}

TEST_F(SqliteDatabaseTest, WhatCannotBeADatabaseGivesAnError)
{
    // A folder named like a database file.
    std::filesystem::create_directories(homePath() + "/folder.db");
    {
        std::ofstream garbage(homePath() + "/garbage.db", std::ios::binary);
        // 8192 bytes of 'x' have no SQLite header, so the file is not a database.
        garbage << std::string(8192, 'x');
    }
    {
        std::ofstream blocker(homePath() + "/file");
        blocker << "x";
    }
    const std::string paths[] = {
        homePath() + "/folder.db",
        homePath() + "/garbage.db",
        homePath() + "/file/inside.db", // its folder is a file
        "",
    };
    for (const auto& path : paths) {
        SCOPED_TRACE(path);
        auto opened = Database::open(path);
        EXPECT_FALSE(opened.ok());
    }
}

}
