/*
 * Tests HVUserTableOperation, which keeps the remembered sign-ins in the UserLoginInfo table.
 * storeSignIn replays what a sign-in does, a single query by name followed by an update or an
 * insert. rawRows reads the table over a separate direct connection so the tests can see the
 * stored texts: passwords are sealed, and missing values are stored as the text "(null)". Most
 * tests are about blankPassword, which empties one user's password, must leave no trace of the
 * sealed text in the database file, its WAL or its shm index, and answers false when the log
 * cannot be emptied. Other tests cover deletes and the failure values given when the table or the
 * database is unusable.
 */
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit/crypto/seal.h"
#include "store/hv_user_table_operation.h"
#include "store_test_support.h"

namespace {

// The user id defaults to "id-1", so tests that only care about names and passwords can leave it
// out.
std::shared_ptr<DBUserInfo> user(kit::Text name, kit::Text password, kit::Text userId = "id-1")
{
    auto record = DBUserInfo::create();
    record->userId = std::move(userId);
    record->name = std::move(name);
    record->password = std::move(password);
    return record;
}

// Builds a request whose method key holds the method and whose params key holds params.
kit::Dict request(const char* method, kit::Value params = {})
{
    kit::Dict dictionary { { kDBOperationMethodKey, method } };
    dictionary.set(kDBOperationParamsKey, std::move(params));
    return dictionary;
}

// A nullopt answer, which is the failure value, gives an empty vector, the same as an answer with
// no rows.
std::vector<std::shared_ptr<DBUserInfo>> usersOf(const std::optional<kit::Array>& answer)
{
    std::vector<std::shared_ptr<DBUserInfo>> records;
    if (answer) {
        for (const auto& item : *answer)
            records.push_back(item.objectAs<DBUserInfo>());
    }
    return records;
}

struct StoredRow {
    kit::Text userid, username, password, lastlogintime;
};

class UserTableTest : public StoreTest {
protected:
    std::shared_ptr<HVUserTableOperation> table() { return HVUserTableOperation::shardUserTable(); }

    // What the sign-in does: look the name up, then update or insert.
    bool storeSignIn(const std::shared_ptr<DBUserInfo>& record)
    {
        auto found = table()->queryData(request(kDBOperationMethodValueSingle, record));
        // A failed query (nullopt) also leads to an insert, just like a query that finds nothing.
        if (found && !found->empty())
            return table()->updateData(request(kDBOperationMethodValueSingle, record));
        return table()->insertData(request(kDBOperationMethodValueSingle, record));
    }

    std::vector<StoredRow> rawRows()
    {
        std::vector<StoredRow> rows;
        auto database = openDirectly();
        // Ordered by rowid, so rows[0] is always the row inserted first.
        auto select = database->prepare("select * from UserLoginInfo order by rowid");
        EXPECT_TRUE(select.ok());
        // The loop ends when the prepare failed, when the rows run out, or when a step fails,
        // since valueOr(false) turns an error into an end.
        while (select && select.value().step().valueOr(false)) {
            auto& s = select.value();
            rows.push_back({ s.text("userid"), s.text("username"), s.text("password"), s.text("lastlogintime") });
        }
        return rows;
    }
};

TEST_F(UserTableTest, ASecondSignInWithTheSameNameReplacesIdAndPasswordAndKeepsOneSealedRow)
{
    ASSERT_TRUE(storeSignIn(user("O'Neil 张", "first p'w", "id-1")));
    // Same name with a new id and password: the update replaces both, so the row count stays at
    // two.
    ASSERT_TRUE(storeSignIn(user("O'Neil 张", "second \"pw\"", "id-2")));
    ASSERT_TRUE(storeSignIn(user("carol", "", "id-3")));

    auto rows = rawRows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].userid, "id-2");
    EXPECT_EQ(rows[0].username, "O'Neil 张");
    // No login time was ever given, so the column holds the null text.
    EXPECT_EQ(rows[0].lastlogintime, "(null)");
    ASSERT_TRUE(rows[0].password.has_value());
    EXPECT_TRUE(kit::crypto::isSealed(*rows[0].password));
    // The sealed text must not contain the plain password.
    EXPECT_EQ(rows[0].password->find("second"), std::string::npos);
    EXPECT_EQ(rows[1].password, ""); // no password remembered

    auto found = usersOf(table()->queryData(request(kDBOperationMethodValueSingle, user("O'Neil 张", std::nullopt))));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]->userId, "id-2");
    // Reading the row unseals the password back to the exact text given, quotes included.
    EXPECT_EQ(found[0]->password, "second \"pw\"");
    EXPECT_EQ(found[0]->last_login_time, "(null)");

    auto all = usersOf(table()->queryData(request(kDBOperationMethodValueAll)));
    EXPECT_EQ(all.size(), 2u);
    auto none = table()->queryData(request(kDBOperationMethodValueSingle, user("nobody", std::nullopt)));
    ASSERT_TRUE(none.has_value());
    // Here a query that matches nothing answers an empty list, not nullopt.
    EXPECT_TRUE(none->empty());
}

TEST_F(UserTableTest, BlankingAPasswordKeepsTheRowAndTouchesNoOtherUser)
{
    ASSERT_TRUE(storeSignIn(user("O'Neil", "first p'w", "id-1")));
    ASSERT_TRUE(storeSignIn(user("carol", "hers", "id-3")));

    EXPECT_TRUE(table()->blankPassword(std::string("O'Neil")));
    // Blanking a name that has no row still counts as success.
    EXPECT_TRUE(table()->blankPassword(std::string("nobody")));
    auto rows = rawRows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].username, "O'Neil");
    EXPECT_EQ(rows[0].userid, "id-1");
    EXPECT_EQ(rows[0].password, "");
    EXPECT_EQ(rows[0].lastlogintime, "(null)");
    ASSERT_TRUE(rows[1].password.has_value());
    EXPECT_TRUE(kit::crypto::isSealed(*rows[1].password));
    auto found = usersOf(table()->queryData(request(kDBOperationMethodValueSingle, user("carol", std::nullopt))));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]->password, "hers");
}

// A file that cannot be opened reads as an empty string, so a missing -wal or -shm file simply
// holds nothing.
std::string bytesOf(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

// Read while the program still runs: the database file, its log and the log's index.
bool databaseFilesHold(const std::string& database, const std::string& text)
{
    for (const auto& path : { database, database + "-wal", database + "-shm" }) {
        if (bytesOf(path).find(text) != std::string::npos)
            return true;
    }
    return false;
}

// The row's old bytes are zeroed in its page, and the log that still held the page as it was
// is emptied into the file.
TEST_F(UserTableTest, ABlankedPasswordIsInNoFileOfTheDatabaseAndTheOtherUsersIsKept)
{
    ASSERT_TRUE(storeSignIn(user("O'Neil", "first p'w", "id-1")));
    ASSERT_TRUE(storeSignIn(user("carol", "hers", "id-3")));
    ASSERT_TRUE(storeSignIn(user("O'Neil", "second p'w", "id-2")));
    auto before = rawRows();
    ASSERT_EQ(before.size(), 2u);
    const std::string sealed = before[0].password.value_or("");
    const std::string hers = before[1].password.value_or("");
    ASSERT_TRUE(kit::crypto::isSealed(sealed));
    // Checks first that the sealed text can be found at all; without this, the check after
    // blanking would pass even if the search never worked.
    ASSERT_TRUE(databaseFilesHold(databasePath(), sealed));

    ASSERT_TRUE(table()->blankPassword(std::string("O'Neil")));
    EXPECT_FALSE(databaseFilesHold(databasePath(), sealed));
    // What tells one sealed text from another: its nonce, the first 16 characters after the prefix.
    EXPECT_FALSE(databaseFilesHold(databasePath(), sealed.substr(sealed.find(':') + 1, 16)));
    auto after = rawRows();
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[0].password, "");
    EXPECT_EQ(after[0].userid, "id-2");
    // The other user's sealed text is byte for byte the same, so it was neither resealed nor
    // touched.
    EXPECT_EQ(after[1].password, hers);
    auto found = usersOf(table()->queryData(request(kDBOperationMethodValueSingle, user("carol", std::nullopt))));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]->password, "hers");
}

// A reader that keeps the old version of the page keeps it in the log: the blanking is written,
// but not claimed done.
TEST_F(UserTableTest, ABlankingWhoseLogCannotBeEmptiedAnswersNoAndStillBlanksTheRow)
{
    ASSERT_TRUE(storeSignIn(user("O'Neil", "first p'w", "id-1")));
    {
        // An open read transaction on this connection keeps the old page in use, so the WAL cannot
        // be checkpointed while it lasts.
        auto reader = openDirectly();
        ASSERT_TRUE(reader->execute("BEGIN").ok());
        auto query = reader->prepare("select count(*) as n from UserLoginInfo");
        ASSERT_TRUE(query.ok());
        ASSERT_TRUE(query.value().step().valueOr(false));

        // The answer is false even though the row is blanked; the row is checked after the reader
        // closes at the end of this scope.
        EXPECT_FALSE(table()->blankPassword(std::string("O'Neil")));
    }
    auto rows = rawRows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].password, "");
    EXPECT_EQ(rows[0].userid, "id-1");
}

TEST_F(UserTableTest, MissingValuesAreStoredAsTheNullText)
{
    // Name, id and password are all absent.
    ASSERT_TRUE(table()->insertData(request(kDBOperationMethodValueSingle, user(std::nullopt, std::nullopt, std::nullopt))));
    auto rows = rawRows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].userid, "(null)");
    EXPECT_EQ(rows[0].username, "(null)");
    EXPECT_EQ(rows[0].password, "(null)");

    auto found = usersOf(table()->queryData(request(kDBOperationMethodValueSingle, user(std::nullopt, std::nullopt))));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]->name, "(null)");
    // The stored "(null)" reads back as that text for the name, but as no value for the password.
    EXPECT_EQ(found[0]->password, std::nullopt);
}

TEST_F(UserTableTest, DeletesGoByNameOrEmptyTheTableForEveryUser)
{
    kit::Array list { user("a", "1", "id-a"), user("b", "2", "id-b"), user("c", "3", "id-c") };
    // A method value that is neither single nor all inserts the whole list.
    ASSERT_TRUE(table()->insertData(request("any other method takes the list", list)));
    ASSERT_EQ(rawRows().size(), 3u);

    EXPECT_TRUE(table()->deleteData(request(kDBOperationMethodValueSingle, user("b", std::nullopt))));
    EXPECT_TRUE(table()->deleteData(request(kDBOperationMethodValueSingle, user("not stored", std::nullopt))));
    EXPECT_EQ(rawRows().size(), 2u);

    // The all-delete empties the table whoever is signed in.
    signIn("someone else");
    EXPECT_TRUE(table()->deleteData(request(kDBOperationMethodValueAll)));
    EXPECT_TRUE(rawRows().empty());
}

TEST_F(UserTableTest, AFailedWriteAnswersNo)
{
    ASSERT_NE(table(), nullptr);
    {
        auto database = openDirectly();
        // Drops the table behind the operation's back, through a direct connection, so every later
        // statement fails.
        ASSERT_TRUE(database->execute("drop table UserLoginInfo").ok());
    }
    EXPECT_FALSE(table()->insertData(request(kDBOperationMethodValueSingle, user("a", "1"))));
    EXPECT_FALSE(table()->deleteData(request(kDBOperationMethodValueAll)));
    // A failed query answers nullopt, unlike the empty list given for no match.
    EXPECT_EQ(table()->queryData(request(kDBOperationMethodValueAll)), std::nullopt);
}

TEST_F(UserTableTest, ADatabaseThatCannotBeOpenedAnswersTheFailureValues)
{
    auto folder = std::filesystem::path(databasePath()).parent_path();
    std::filesystem::create_directories(folder.parent_path());
    // A file put where the database's folder should be means the database cannot be created there.
    std::ofstream(folder.string()) << "in the way";

    auto operation = HVUserTableOperation::shardUserTable();
    ASSERT_NE(operation, nullptr);
    EXPECT_FALSE(operation->insertData(request(kDBOperationMethodValueSingle, user("a", "1"))));
    EXPECT_FALSE(operation->updateData(request(kDBOperationMethodValueSingle, user("a", "1"))));
    EXPECT_FALSE(operation->deleteData(request(kDBOperationMethodValueAll)));
    // Each call must still answer its failure value instead of crashing on the missing database.
    EXPECT_EQ(operation->queryData(request(kDBOperationMethodValueSingle, user("a", "1"))), std::nullopt);
}

}
