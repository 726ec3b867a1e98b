/*
 * Tests for the HV user defaults wrappers and the remembered-user history, all driven through the
 * standard kit::UserDefaults store. Each test starts from a reset standard store, so keys never
 * carry over from one test to the next. Typed reads that take a default are checked against what
 * the store holds afterwards. Writes are checked both through the getters and in the text of the
 * store's backing file. Named suites are checked to live in their own files under the preferences
 * folder, and the history tests check that user names reach that file while passwords do not.
 */
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "core/settings/hv_user_defaults.h"
#include "kit/foundation/app_home.h"
#include "kit/foundation/user_defaults.h"
#include "kit/testing/testing.h"

namespace {

class HVUserDefaultsTest : public kit::testing::KitTest {
protected:
    // The reset comes after the base SetUp so every test sees an empty standard store; without it,
    // keys left by an earlier test would change what a default-valued read stores.
    void SetUp() override
    {
        KitTest::SetUp();
        kit::UserDefaults::resetStandardForTesting();
    }
    // Reads the whole file into one string so tests can search it; a missing file gives an empty
    // string, and find then reports npos.
    static std::string fileText(const std::string& path)
    {
        std::ifstream file(path);
        std::stringstream content;
        content << file.rdbuf();
        return content.str();
    }
};

TEST_F(HVUserDefaultsTest, ReadingWithADefaultStoresItOnlyWhenTheKeyIsMissing)
{
    using namespace HVUserDefaults;
    // Each case runs a typed read with a default on a fresh key, then compares the raw stored
    // object; the last case expects a null Value because a nullopt default leaves the key unset.
    struct Case {
        const char* name;
        std::function<void()> read;
        const char* key;
        kit::Value stored;
    };
    const Case cases[] = {
        { "bool", [] { EXPECT_FALSE(hv_boolForKeyDefaultValue("b", false)); }, "b", false },
        { "integer", [] { EXPECT_EQ(hv_integerForKeyDefaultValue("i", 7), 7); }, "i", 7 },
        { "float", [] { EXPECT_EQ(hv_floatForKeyDefaultValue("f", 0.5f), 0.5f); }, "f", 0.5 },
        { "string", [] { EXPECT_EQ(hv_stringForKeyDefaultValue("s", std::string("d")), "d"); }, "s", "d" },
        { "dictionary", [] { EXPECT_EQ(hv_dictionaryForKeyDefaultValue("m", kit::Dict {}), kit::Dict {}); }, "m", kit::Dict {} },
        { "nil string stores nothing", [] { EXPECT_EQ(hv_stringForKeyDefaultValue("n", std::nullopt), std::nullopt); }, "n",
            kit::Value() },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.read();
        // object() returns the raw Value without typed conversion, so this checks exactly what the
        // default-valued read wrote.
        EXPECT_EQ(kit::UserDefaults::standard().object(c.key), c.stored);
    }

    // A value of another kind is left alone, and the typed read gives its empty result.
    hv_setInteger(3, "number");
    // The key already holds an integer, so the dictionary read gives nullopt and, as the next line
    // checks, does not replace it with its default.
    EXPECT_EQ(hv_dictionaryForKeyDefaultValue("number", kit::Dict { { "a", 1 } }), std::nullopt);
    EXPECT_EQ(hv_objectForKey("number"), kit::Value(3));
    EXPECT_EQ(hv_stringForKey("number"), "3"); // the string getter turns numbers into text
    // The stored 3 reads as true even with false as the default, because the key exists and the
    // default is not used.
    EXPECT_EQ(hv_boolForKeyDefaultValue("number", false), true);
}

TEST_F(HVUserDefaultsTest, NilWritesRemoveAndEveryWriteIsOnDisk)
{
    using namespace HVUserDefaults;
    hv_setString(std::string("alice"), "userName");
    EXPECT_EQ(hv_stringForKey("userName"), "alice");
    // The value shows up in the file right after the set, with no separate save call, so each
    // write goes straight to disk.
    EXPECT_NE(fileText(kit::UserDefaults::standard().path()).find("alice"), std::string::npos);
    // A nullopt string removes the key instead of storing an empty string.
    hv_setString(std::nullopt, "userName");
    EXPECT_EQ(hv_stringForKey("userName"), std::nullopt);
    hv_setArray(kit::Array { 1, 2 }, "list");
    // A null Value removes the key the same way, so the array stored under "list" is gone
    // afterwards.
    hv_setObject(kit::Value::null(), "list");
    EXPECT_EQ(hv_arrayForKey("list"), std::nullopt);
    hv_setBool(true, "flag");
    hv_removeObjectForKey("flag");
    // A removed bool reads back as false.
    EXPECT_FALSE(hv_boolForKey("flag"));
    // The removal is also written to disk: the key name no longer appears anywhere in the file.
    EXPECT_EQ(fileText(kit::UserDefaults::standard().path()).find("flag"), std::string::npos);
}

TEST_F(HVUserDefaultsTest, NamedSuitesAreSeparateStoresAndOddNamesAreRefused)
{
    using namespace HVUserDefaults;
    // The third argument names a suite; the same key in the standard store stays unset, as the
    // next lines check.
    hv_setString(std::string("in suite"), "k", std::string("group.shared"));
    EXPECT_EQ(hv_stringForKey("k", std::string("group.shared")), "in suite");
    EXPECT_EQ(hv_stringForKey("k"), std::nullopt);
    // The suite "group.shared" is stored at the preferences folder plus "/group.shared.plist".
    EXPECT_NE(fileText(kit::AppHome::preferences() + "/group.shared.plist").find("in suite"), std::string::npos);

    // Suite names with a path separator, a parent step or no characters are refused: the write
    // stores nothing and the read gives nullopt.
    for (const char* odd : { "../escape", "a/b", "" }) {
        SCOPED_TRACE(odd);
        hv_setString(std::string("x"), "k", std::string(odd));
        EXPECT_EQ(hv_stringForKey("k", std::string(odd)), std::nullopt);
    }
    // The "../escape" suite must not have produced a file in the library folder.
    EXPECT_FALSE(std::filesystem::exists(kit::AppHome::library() + "/escape.plist"));
}

TEST_F(HVUserDefaultsTest, RememberedUsersKeepNamesInTheClearAndPasswordsSealed)
{
    using namespace HVUserHistory;
    EXPECT_EQ(allUserHistoryDic(), kit::Dict {}); // the first read stores an empty list
    EXPECT_TRUE(kit::UserDefaults::standard().object(kUserNameListKey).isDict());

    // Each call takes a one-entry dictionary from user name to password; recording a name that
    // already exists replaces its entry.
    recordHistoryForUser(kit::Dict { { "alice", "alice-pw-1" } });
    recordHistoryForUser(kit::Dict { { "bob", "" } });
    recordHistoryForUser(kit::Dict { { "alice", "alice-pw-2" } }); // replaces only alice's entry
    // The expected order puts the re-recorded name after the other one.
    EXPECT_EQ(allUserNames(), (std::vector<std::string> { "bob", "alice" }));
    EXPECT_EQ(passwordForUserName(std::string("alice")), "alice-pw-2");
    EXPECT_EQ(passwordForUserName(std::string("bob")), "");
    // An unknown name gives an empty password, while an empty or missing name gives nullopt.
    EXPECT_EQ(passwordForUserName(std::string("carol")), "");
    EXPECT_EQ(passwordForUserName(std::string("")), std::nullopt);
    EXPECT_EQ(passwordForUserName(std::nullopt), std::nullopt);

    std::string file = fileText(kit::UserDefaults::standard().path());
    EXPECT_NE(file.find("alice"), std::string::npos);
    // The user name is present in the file but the password text is not, so passwords are stored
    // in a changed form.
    EXPECT_EQ(file.find("alice-pw"), std::string::npos);

    // A null record, an entry with an empty name and removing an unknown name all change nothing;
    // only the real removal shows in the name list.
    recordHistoryForUser(std::nullopt);
    recordHistoryForUser(kit::Dict { { "", "pw" } });
    removeUserHistoryForUserName(std::string("bob"));
    removeUserHistoryForUserName(std::string("nobody"));
    EXPECT_EQ(allUserNames(), (std::vector<std::string> { "alice" }));
}

TEST_F(HVUserDefaultsTest, ForgettingOnAnEmptyListStoresAnEmptyList)
{
    // Removing from a list that was never created still writes the list key, as an empty
    // dictionary.
    HVUserHistory::removeUserHistoryForUserName(std::string("nobody"));
    EXPECT_EQ(kit::UserDefaults::standard().object(HVUserHistory::kUserNameListKey), kit::Value(kit::Dict {}));
}

}
