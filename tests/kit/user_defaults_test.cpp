/*
 * Tests the persistent user defaults store. Each fixture test points the app home and bundle
 * resources at fresh folders and writes through the shared standard store. It then forgets that
 * store with reopened(), so every later read comes from the file on disk. The cases cover round
 * trips of kind and order, strings that XML text cannot hold, corrupt files being set aside, typed
 * read conversions, refused values, failed and half-failed writes, concurrent writers, a store
 * bound to an explicit path, and how the standard file is named.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <sys/stat.h>
#include <thread>

#include "kit/foundation/app_home.h"
#include "kit/foundation/bundle.h"
#include "kit/foundation/file_system.h"
#include "kit/foundation/object.h"
#include "kit/foundation/property_list.h"
#include "kit/foundation/user_defaults.h"
#include "kit/temp_folder.h"
#include "kit/testing/faulty_file_system.h"

namespace {

using kit::UserDefaults;
using kit::Value;

// Each test gets its own app home; the standard store is forgotten before and after, so the
// next use reads the file as a restarted process would.
class UserDefaultsTest : public testing::Test {
protected:
    // The locations are set before the standard store is forgotten, so the store created next uses
    // this test's folders.
    void SetUp() override
    {
        kit::AppHome::setRoot(home.path());
        // The project's resources hold the Info.plist whose identifier gives the file name
        // com.tolvar.client.plist that expectedPath expects.
        kit::Bundle::main().setResourcePath(TOLVAR_RESOURCES_DIR);
        UserDefaults::resetStandardForTesting();
    }
    void TearDown() override
    {
        UserDefaults::resetStandardForTesting();
        // Clearing the resource path keeps the plain TEST cases at the end from inheriting it.
        kit::Bundle::main().setResourcePath("");
    }

    // Forgetting the standard store and fetching it again makes the returned store load the file
    // afresh, as a restarted process would.
    static UserDefaults& reopened()
    {
        UserDefaults::resetStandardForTesting();
        return UserDefaults::standard();
    }

    std::string expectedPath() const { return home.path() + "/Library/Preferences/com.tolvar.client.plist"; }

    TempFolder home;
};

TEST_F(UserDefaultsTest, ValuesAreKeptAcrossAReopenWithKindsAndOrder)
{
    kit::Dict remembered { { "zoe", "" }, { "adam", "typed password" } };
    // One entry per storable kind: text, bool, integer, double, the int64 maximum, binary data
    // holding a NUL and a 0xFF byte, a date, a nested array with an empty array inside, and a
    // dictionary.
    const std::vector<std::pair<std::string, Value>> entries {
        { "userName", "adam" },
        { "domainLoginEnable", false },
        { "kDataBaseVersionKey", 3 },
        { "ratio", 0.25 },
        { "largest", std::numeric_limits<std::int64_t>::max() },
        { "token", kit::Data::fromString(std::string("\0\xFF", 2)) },
        { "signedInAt", kit::Date::fromSeconds(1797150600) },
        { "recent", kit::Array { "a", 2, kit::Array {} } },
        { "UserNameList", remembered },
    };
    UserDefaults& defaults = UserDefaults::standard();
    for (const auto& [key, value] : entries)
        ASSERT_TRUE(defaults.setObject(key, value));
    ASSERT_TRUE(defaults.setObject("gone", "soon"));
    ASSERT_TRUE(defaults.removeObject("gone"));
    ASSERT_TRUE(defaults.setObject("also gone", "soon"));
    ASSERT_TRUE(defaults.setObject("also gone", Value())); // absent removes

    EXPECT_EQ(defaults.path(), expectedPath());
    // The saved file must be readable and writable by its owner only (mode 0600).
    struct stat info {};
    ASSERT_EQ(::stat(expectedPath().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    UserDefaults& again = reopened();
    kit::Dict all = again.dictionaryRepresentation();
    std::vector<std::string> keys;
    for (const auto& [key, value] : entries) {
        SCOPED_TRACE(key);
        keys.push_back(key);
        // Kind is checked on its own because equality matches numbers across kinds (true equals 1,
        // 2 equals 2.0). Without this check, a bool read back as an integer would still pass.
        EXPECT_EQ(again.object(key).kind(), value.kind());
        EXPECT_EQ(again.object(key), value);
    }
    EXPECT_EQ(all.keys(), keys);
    EXPECT_EQ(again.object("UserNameList").dict()->keys(), (std::vector<std::string> { "zoe", "adam" }));
    EXPECT_TRUE(again.object("gone").isAbsent());
}

TEST_F(UserDefaultsTest, TextXmlCannotCarryReadsBackUnchanged)
{
    using namespace std::string_literals;
    struct Case {
        const char* name;
        Value value;
    };
    // Each case name is also the key it is stored under. The "$kit:" keys imitate marker-shaped
    // keys and must read back as ordinary dictionaries.
    const Case cases[] = {
        { "U+0000 alone", "\0"s },
        { "U+0000 inside", "user\0name"s },
        { "control characters", "\x01\x02\x1B[0m"s },
        { "invalid UTF-8", "\xFF\xFE bytes \xC3"s },
        { "carriage returns", "line\r\nnext\r"s },
        { "inside a list", kit::Array { "ok", "bad\0"s, kit::Array { "\x07"s } } },
        { "as a key", kit::Dict { { "name\0hidden"s, "v" }, { "plain", "\x03"s } } },
        { "a key that looks like our marker", kit::Dict { { "$kit:text", kit::Data::fromString("x") } } },
        { "another marker key", kit::Dict { { "$kit:dict", kit::Array {} } } },
    };
    for (const Case& c : cases)
        ASSERT_TRUE(UserDefaults::standard().setObject(c.name, c.value)) << c.name;

    UserDefaults& again = reopened();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(again.object(c.name).kind(), c.value.kind());
        EXPECT_EQ(again.object(c.name), c.value);
    }
    // The typed read keeps the embedded NUL instead of stopping at it. The s literal keeps the
    // full length of the expected string.
    EXPECT_EQ(again.string("U+0000 inside"), "user\0name"s);
    // The file itself stays a plain property list any reader accepts.
    EXPECT_TRUE(kit::PropertyList::readFile(expectedPath()).ok());
}

TEST_F(UserDefaultsTest, CorruptFileIsSetAsideAndTheStoreStartsEmpty)
{
    struct Case {
        const char* name;
        std::string content;
    };
    // An empty file counts as corrupt too and must be set aside like the others.
    const Case cases[] = {
        { "garbage", "\x01\x02 not a property list" },
        { "cut short", "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>userName</key><str" },
        { "root is not a dictionary", "<plist version=\"1.0\"><array><string>x</string></array></plist>" },
        { "empty file", "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a folder holding only the corrupt file, so exactly one set-aside
        // copy can be counted.
        std::filesystem::remove_all(home.path() + "/Library/Preferences");
        std::filesystem::create_directories(home.path() + "/Library/Preferences");
        std::ofstream(expectedPath(), std::ios::binary) << c.content;

        // Setting the file aside is reported on stderr. Capturing it lets the test check for the
        // message.
        testing::internal::CaptureStderr();
        UserDefaults& defaults = reopened();
        EXPECT_TRUE(defaults.object("userName").isAbsent());
        std::string log = testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find("set aside as"), std::string::npos) << log;

        std::vector<std::filesystem::path> setAside;
        for (const auto& entry : std::filesystem::directory_iterator(home.path() + "/Library/Preferences")) {
            // The copy's name starts with the original file name plus ".corrupt-"; what follows is
            // not checked.
            if (entry.path().filename().string().starts_with("com.tolvar.client.plist.corrupt-"))
                setAside.push_back(entry.path());
        }
        ASSERT_EQ(setAside.size(), 1u);
        std::stringstream kept;
        kept << std::ifstream(setAside.front(), std::ios::binary).rdbuf();
        // The set-aside copy must match the corrupt content byte for byte.
        EXPECT_EQ(kept.str(), c.content);

        // The store works again, and the set-aside copy is left alone.
        ASSERT_TRUE(defaults.setObject("userName", "adam"));
        // Writing again replaces the file. The second reopen proves the new file loads, and the
        // next line proves the copy was not touched.
        EXPECT_EQ(reopened().string("userName"), "adam");
        EXPECT_TRUE(std::filesystem::exists(setAside.front()));
    }
}

TEST_F(UserDefaultsTest, TypedReadsConvertAsThePlatformDoes)
{
    // Expected results of string, integer, boolean and doubleValue for one stored value. A nullopt
    // text means string() gives nothing.
    struct Case {
        Value stored;
        kit::Text text;
        std::int64_t integer;
        bool boolean;
        double number;
    };
    // Text is read from its leading number: "  -12abc" gives -12, "0x1F" gives 0, and
    // "99999999999999999999" clamps to the int64 maximum but gives 1e20 as a double. Boolean is
    // true for YES/true or a nonzero integer read, so "+0.5e1 apples" gives false although its
    // double is 5. Doubles truncate toward zero (-2.75 gives -2). Data and arrays give no text and
    // all zeros.
    const Case cases[] = {
        { Value(), std::nullopt, 0, false, 0 },
        { "  -12abc", "  -12abc", -12, true, -12 },
        { "0x1F", "0x1F", 0, false, 0 },
        { "YES", "YES", 0, true, 0 },
        { "true", "true", 0, true, 0 },
        { "no", "no", 0, false, 0 },
        { "007", "007", 7, true, 7 },
        { "+0.5e1 apples", "+0.5e1 apples", 0, false, 5 },
        { "99999999999999999999", "99999999999999999999", std::numeric_limits<std::int64_t>::max(), true, 1e20 },
        { "", "", 0, false, 0 },
        { 42, "42", 42, true, 42 },
        { 0.5, "0.5", 0, true, 0.5 },
        { -2.75, "-2.75", -2, true, -2.75 },
        { true, "1", 1, true, 1 },
        { false, "0", 0, false, 0 },
        { kit::Data::fromString("12"), std::nullopt, 0, false, 0 },
        { kit::Array { 1 }, std::nullopt, 0, false, 0 },
    };
    UserDefaults& defaults = UserDefaults::standard();
    for (const Case& c : cases) {
        // The label names the case by its text and kind number, since Value may not print itself.
        SCOPED_TRACE(testing::PrintToString(c.text) + " kind " + std::to_string(int(c.stored.kind())));
        ASSERT_TRUE(defaults.setObject("key", c.stored));
        EXPECT_EQ(defaults.string("key"), c.text);
        EXPECT_EQ(defaults.integer("key"), c.integer);
        EXPECT_EQ(defaults.boolean("key"), c.boolean);
        EXPECT_DOUBLE_EQ(defaults.doubleValue("key"), c.number);
    }
}

// An Object subclass with nothing added, used as an object value the store must refuse.
class Thing : public kit::Object { };

TEST_F(UserDefaultsTest, RefusesWhatItCannotStoreAndKeepsTheOldValue)
{
    UserDefaults& defaults = UserDefaults::standard();
    ASSERT_TRUE(defaults.setObject("key", "before"));
    // Null, geometry, index paths and arbitrary objects are refused, and so is a collection hiding
    // an absent or null member anywhere inside it.
    const Value refused[] = {
        nullptr,
        kit::Rect(0, 0, 1, 1),
        kit::IndexPath {},
        std::make_shared<Thing>(),
        kit::Array { 1, Value() },
        kit::Dict { { "inner", nullptr } },
    };
    testing::internal::CaptureStderr();
    for (const Value& value : refused) {
        SCOPED_TRACE(int(value.kind()));
        EXPECT_FALSE(defaults.setObject("key", value));
        // A refused write leaves the earlier value in place.
        EXPECT_EQ(defaults.object("key"), Value("before"));
    }
    std::string log = testing::internal::GetCapturedStderr();
    // Only the message for null is checked. The other refusals may log differently.
    EXPECT_NE(log.find("cannot store null"), std::string::npos) << log;
    // The reopen shows that nothing refused reached the file.
    EXPECT_EQ(reopened().object("key"), Value("before"));
}

TEST_F(UserDefaultsTest, FailedWriteIsKeptAndRetriedBySynchronize)
{
    UserDefaults& defaults = UserDefaults::standard();
    ASSERT_TRUE(defaults.setObject("first", 1));
    std::string folder = home.path() + "/Library/Preferences";
    // Moving the Preferences folder away makes writes fail until it is moved back.
    std::filesystem::rename(folder, folder + ".away");

    testing::internal::CaptureStderr();
    EXPECT_FALSE(defaults.setObject("second", 2));
    EXPECT_FALSE(defaults.synchronize());
    EXPECT_NE(testing::internal::GetCapturedStderr().find("cannot write user defaults"), std::string::npos);
    // A value that failed to save stays readable from memory for this process.
    EXPECT_EQ(defaults.object("second"), Value(2)); // still there for this process

    std::filesystem::rename(folder + ".away", folder);
    // Once the folder is back, synchronize writes the pending change. The reopened store then
    // holds both "second" and the earlier "first".
    EXPECT_TRUE(defaults.synchronize());
    EXPECT_EQ(reopened().object("second"), Value(2));
    EXPECT_EQ(UserDefaults::standard().object("first"), Value(1));
}

TEST_F(UserDefaultsTest, AWriteThatFailsHalfWayLeavesTheStoredFileWhole)
{
    UserDefaults& defaults = UserDefaults::standard();
    ASSERT_TRUE(defaults.setObject("kept", "old value"));
    std::string path = defaults.path();
    auto before = kit::FileSystem::real().readFile(path);
    ASSERT_TRUE(before);
    {
        // The faulty file system stays installed only within this block. failNthWrite(1) makes one
        // write fail partway through saving.
        auto faulty = std::make_shared<kit::testing::FaultyFileSystem>();
        kit::testing::ScopedFileSystem installed(faulty);
        faulty->failNthWrite(1);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(defaults.setObject("added", std::string(10'000, 'a')));
        // Captured output is thrown away; only the file state is checked.
        testing::internal::GetCapturedStderr();
    }
    // The stored file keeps its old bytes exactly.
    EXPECT_EQ(kit::FileSystem::real().readFile(path).value(), before.value());
    // The Preferences folder holds only the plist, so no temporary file is left behind.
    EXPECT_EQ(kit::FileSystem::real().list(kit::parentPath(path)).value().size(), 1u) << "no half-written file beside it";
    EXPECT_EQ(reopened().object("kept"), Value("old value"));
    // The refused "added" value does not survive a reopen.
    EXPECT_TRUE(UserDefaults::standard().object("added").isAbsent());
}

TEST_F(UserDefaultsTest, WritersOnManyThreadsAllLand)
{
    constexpr int kThreads = 4;
    constexpr int kWrites = 10;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < kWrites; ++i) {
                std::string key = "t" + std::to_string(t) + "-" + std::to_string(i);
                // Return values are ignored; the final check on the reopened store is what counts.
                // The reads interleave with other threads' writes.
                UserDefaults::standard().setObject(key, i);
                UserDefaults::standard().object(key);
            }
        });
    }
    for (auto& thread : threads)
        thread.join();

    UserDefaults& again = reopened();
    // All 4 × 10 = 40 distinct keys must be on disk, none lost to a race.
    EXPECT_EQ(again.dictionaryRepresentation().size(), std::size_t(kThreads * kWrites));
    for (int t = 0; t < kThreads; ++t) {
        for (int i = 0; i < kWrites; ++i)
            EXPECT_EQ(again.integer("t" + std::to_string(t) + "-" + std::to_string(i)), i);
    }
}

TEST(UserDefaults, NamedStoreKeepsItsOwnFile)
{
    TempFolder folder;
    std::string path = folder.file("suite.plist");
    {
        UserDefaults suite(path);
        EXPECT_TRUE(suite.object("x").isAbsent());
        ASSERT_TRUE(suite.setObject("x", "y"));
    }
    UserDefaults reopenedSuite(path);
    EXPECT_EQ(reopenedSuite.string("x"), "y");
    EXPECT_EQ(kit::PropertyList::readFile(path).value(), Value(kit::Dict { { "x", "y" } }));
}

}

namespace {

// No Info.plist, no identifier, or an identifier containing path parts all fall back to
// "tolvar.plist". This keeps the file inside Preferences.
TEST(UserDefaults, StandardFileIsNamedAfterTheBundleIdentifier)
{
    struct Case {
        const char* name;
        const char* info; // nullptr: no Info.plist
        const char* file;
    };
    const Case cases[] = {
        { "identifier", "<plist><dict><key>CFBundleIdentifier</key><string>com.example.app</string></dict></plist>",
            "com.example.app.plist" },
        { "no Info.plist", nullptr, "tolvar.plist" },
        { "no identifier", "<plist><dict/></plist>", "tolvar.plist" },
        { "identifier that is a path", "<plist><dict><key>CFBundleIdentifier</key><string>../../x</string></dict></plist>",
            "tolvar.plist" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder home;
        TempFolder resources;
        if (c.info)
            std::ofstream(resources.file("Info.plist")) << c.info;
        kit::AppHome::setRoot(home.path());
        kit::Bundle::main().setResourcePath(resources.path());
        UserDefaults::resetStandardForTesting();
        ASSERT_TRUE(UserDefaults::standard().setObject("k", 1));
        EXPECT_EQ(UserDefaults::standard().path(), home.path() + "/Library/Preferences/" + c.file);
        // The first setObject creates the file at the reported path.
        EXPECT_TRUE(std::filesystem::exists(UserDefaults::standard().path()));
    }
    // This test has no fixture, so it restores the shared state itself.
    UserDefaults::resetStandardForTesting();
    kit::Bundle::main().setResourcePath("");
}

}
