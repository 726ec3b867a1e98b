/*
 * Tests for kit::Bundle covering where its resource folder comes from, how localizedString finds
 * text in per-language .strings tables, how parseStringsTable reads and rejects table text, and
 * how pathForResource keeps lookups inside the folder. Bundle::main() is one shared object, so the
 * BundleTest fixture points it at a fresh temporary folder in SetUp, and in TearDown resets the
 * path and sets the current language back to "en". Tests that don't use the fixture reset the path
 * themselves. Case tables run under SCOPED_TRACE so that a failure names its case.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "kit/foundation/bundle.h"
#include "kit/temp_folder.h"

namespace {

using kit::Bundle;

// Creates any missing parent folders first, then writes in binary mode so the content reaches disk
// byte for byte.
void writeFile(const std::string& path, const std::string& content)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

// Points the main bundle at a folder for one test and back at the shipped one afterwards.
class BundleTest : public testing::Test {
protected:
    void SetUp() override { Bundle::main().setResourcePath(folder.path()); }
    void TearDown() override
    {
        // An empty path makes the bundle find its folder again from the environment or the
        // executable; the language is reset because a test switches it to zh-Hans.
        Bundle::main().setResourcePath("");
        Bundle::main().setCurrentLanguage("en");
    }

    TempFolder folder;
};

// Reads the real resource folder named by TOLVAR_RESOURCES_DIR, so these expectations change
// whenever the shipped Info.plist or Localizable tables change; this test has no fixture and
// clears the path at its end.
TEST(Bundle, ShippedResourcesGiveVersionIdentifierAndBothLanguages)
{
    Bundle& bundle = Bundle::main();
    bundle.setResourcePath(TOLVAR_RESOURCES_DIR);
    EXPECT_EQ(bundle.version(), "0.1.0");
    EXPECT_EQ(bundle.bundleIdentifier(), "com.tolvar.client");
    EXPECT_EQ(bundle.localizedString("Cancel", "Localizable", "en"), "Cancel");
    EXPECT_EQ(bundle.localizedString("Cancel", "Localizable", "zh-Hans"), "取消");
    bundle.setResourcePath("");
}

TEST_F(BundleTest, LocalizedStringLooksUpTheTableAndFallsBackToTheKey)
{
    // Tables live at <language>.lproj/<table>.strings under the resource folder.
    writeFile(folder.file("en.lproj/Localizable.strings"), "\"Upload\" = \"Upload now\";\n\"Empty\" = \"\";\n");
    writeFile(folder.file("zh-Hans.lproj/Localizable.strings"), "\"Upload\" = \"上传\";\n");
    writeFile(folder.file("zh-Hans.lproj/InfoPlist.strings"), "\"Network error\" = \"网络错误\";\n");
    writeFile(folder.file("en.lproj/Broken.strings"), "\"Upload\" = \"never read\"\n"); // no ';'

    struct Case {
        const char* key;
        const char* table;
        const char* language;
        const char* expected;
    };
    // An empty language means the current one; every miss (key, table, language folder, a table
    // that fails to parse, or a table name leading outside its language folder) returns the key
    // unchanged.
    const Case cases[] = {
        { "Upload", "Localizable", "", "Upload now" }, // the current language, "en"
        { "Empty", "Localizable", "en", "" }, // an empty text is a value, not a miss
        { "Upload", "Localizable", "zh-Hans", "上传" },
        { "Network error", "InfoPlist", "zh-Hans", "网络错误" },
        { "Download", "Localizable", "zh-Hans", "Download" }, // missing key
        { "Network error", "InfoPlist", "en", "Network error" }, // missing table
        { "Upload", "Localizable", "fr", "Upload" }, // missing language folder
        { "Upload", "Broken", "en", "Upload" }, // unreadable table
        { "Upload", "../en.lproj/Localizable", "en", "Upload" }, // no climbing out
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.table) + " " + c.language + " " + c.key);
        EXPECT_EQ(Bundle::main().localizedString(c.key, c.table, c.language), c.expected);
    }

    // With no table or language given, localizedString uses the Localizable table in the current
    // language.
    Bundle::main().setCurrentLanguage("zh-Hans");
    EXPECT_EQ(Bundle::main().localizedString("Upload"), "上传");

    // Tables are read once; a new resource folder reads them again.
    writeFile(folder.file("zh-Hans.lproj/Localizable.strings"), "\"Upload\" = \"上传文件\";\n");
    // The rewritten file is not seen, because the zh-Hans table was cached on its first use.
    EXPECT_EQ(Bundle::main().localizedString("Upload"), "上传");
    // Setting the resource path again, even to the same folder, drops the cache, so the new text
    // appears.
    Bundle::main().setResourcePath(folder.path());
    EXPECT_EQ(Bundle::main().localizedString("Upload"), "上传文件");
}

// Builds UTF-16 bytes with a leading byte order mark, writing each code unit's two bytes in the
// chosen order; for example, unit 0x1234 becomes 12 34 big-endian and 34 12 little-endian.
// Characters outside the 16-bit range are already two units in the u16string, so they come out as
// surrogate pairs.
std::string utf16(const std::u16string& text, bool bigEndian)
{
    std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (char16_t unit : text) {
        // char16_t is unsigned, so the shift and the mask give each byte without sign extension.
        char high = char(unit >> 8);
        char low = char(unit & 0xFF);
        out += bigEndian ? high : low;
        out += bigEndian ? low : high;
    }
    return out;
}

TEST(Bundle, StringsTablesReadTheirSyntaxEscapesAndEncodings)
{
    struct Case {
        const char* name;
        std::string text;
        const char* key;
        std::string expected;
    };
    const Case cases[] = {
        { "plain", "\"a\" = \"b\";", "a", "b" },
        { "escapes", R"("k" = "quote \" slash \\ line\n tab\t return\r apostrophe \'";)", "k",
            "quote \" slash \\ line\n tab\t return\r apostrophe '" },
        { "unicode escape", R"("k" = "\U4E0A\u4f20 \U00e9";)", "k", "上传 é" },
        { "surrogate pair", R"("k" = "\UD83D\UDE00";)", "k", "😀" },
        { "lone surrogate", R"("k" = "\UD83Dx";)", "k", "\xEF\xBF\xBDx" },
        { "comments everywhere", "/* head */ // line\n\"k\" /* a */ = // b\n \"v\" /* c */ ;", "k", "v" },
        { "bare words", "key.name = value_1;", "key.name", "value_1" },
        { "key alone", "\"same\";", "same", "same" },
        { "last repeat wins", "\"k\" = \"1\"; \"k\" = \"2\";", "k", "2" },
        { "key text is kept exactly", "\"Last time you logined in %@\" = \"x %@\";", "Last time you logined in %@", "x %@" },
        { "UTF-8 byte order mark", "\xEF\xBB\xBF\"k\" = \"v\";", "k", "v" },
        { "UTF-16 little endian", utf16(u"\"k\" = \"上传 😀\";", false), "k", "上传 😀" },
        { "UTF-16 big endian", utf16(u"/* c */ \"k\" = \"v\";", true), "k", "v" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto table = Bundle::parseStringsTable(c.text);
        // ASSERT stops the case before value() is read from a failed parse, and prints the
        // parser's message.
        ASSERT_TRUE(table.ok()) << table.error().message;
        EXPECT_EQ(table.value()[c.key], kit::Value(c.expected));
    }
}

TEST(Bundle, StringsTablesRefuseBrokenSyntax)
{
    struct Case {
        const char* name;
        const char* text;
        const char* says;
    };
    const Case cases[] = {
        { "missing semicolon", "\"a\" = \"b\"\n\"c\" = \"d\";", "expected ';' after the entry \"a\" (line 2)" },
        { "unterminated text", "\"a\" = \"b;", "unterminated text" },
        { "unterminated comment", "/* open \"a\" = \"b\";", "unterminated comment" },
        { "missing value", "\"a\" = ;", "expected a quoted text" },
        { "empty escape", "\"a\" = \"\\U\";", "\\U without" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto table = Bundle::parseStringsTable(c.text);
        ASSERT_FALSE(table.ok());
        EXPECT_NE(table.error().message.find(c.says), std::string::npos) << table.error().message;
    }
}

// The name and type are joined with one dot, a type with a leading dot also works, and an empty
// type uses the name as it stands. The result is nullopt unless the file or folder exists in the
// given subfolder. Names or subfolders leading outside, and absolute paths, also give nullopt,
// even ../Engine.plist from note, which would reach the existing Engine.plist.
TEST_F(BundleTest, PathForResourceFindsExistingFilesInsideTheFolderOnly)
{
    writeFile(folder.file("Engine.plist"), "<plist><dict/></plist>");
    writeFile(folder.file("note/default.html"), "<html/>");
    writeFile(folder.file("agreement"), "text");
    std::filesystem::create_directories(folder.file("en.lproj"));

    struct Case {
        const char* name;
        const char* type;
        const char* subfolder;
        kit::Text expected;
    };
    const Case cases[] = {
        { "Engine", "plist", "", folder.file("Engine.plist") },
        { "Engine", ".plist", "", folder.file("Engine.plist") },
        { "Engine.plist", "", "", folder.file("Engine.plist") },
        { "default", "html", "note", folder.file("note/default.html") },
        { "agreement", "", "", folder.file("agreement") },
        { "en", "lproj", "", folder.file("en.lproj") }, // folders are resources too
        { "Engine", "xml", "", std::nullopt },
        { "default", "html", "", std::nullopt },
        { "", "plist", "", std::nullopt },
        { "../Engine", "plist", "note", std::nullopt },
        { "default", "html", "note/..", std::nullopt },
        { "/etc/passwd", "", "", std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.subfolder) + "/" + c.name + "." + c.type);
        EXPECT_EQ(Bundle::main().pathForResource(c.name, c.type, c.subfolder), c.expected);
    }
}

// The order of choice is an explicit path, then TOLVAR_RESOURCES, then a resources folder one
// level above the executable's folder if it exists, else an empty path.
TEST_F(BundleTest, ResourcePathComesFromTheSettingTheEnvironmentOrTheExecutable)
{
    EXPECT_EQ(Bundle::main().resourcePath(), folder.path());

    // The fixture doesn't restore environment variables, so this test saves TOLVAR_RESOURCES and
    // puts it back itself.
    const char* saved = std::getenv("TOLVAR_RESOURCES");
    std::string savedValue = saved ? saved : "";

    ::setenv("TOLVAR_RESOURCES", "/somewhere/resources", 1);
    Bundle::main().setResourcePath("");
    EXPECT_EQ(Bundle::main().resourcePath(), "/somewhere/resources");

    ::unsetenv("TOLVAR_RESOURCES");
    Bundle::main().setResourcePath("");
    // The expected path is built as the fallback is: the folder of /proc/self/exe, up one level,
    // then resources, normalized; when no such folder exists the path must be empty.
    auto beside = (std::filesystem::read_symlink("/proc/self/exe").parent_path() / ".." / "resources").lexically_normal();
    EXPECT_EQ(Bundle::main().resourcePath(), std::filesystem::is_directory(beside) ? beside.string() : "");

    if (saved)
        ::setenv("TOLVAR_RESOURCES", savedValue.c_str(), 1);

    // An unreadable Info.plist gives an empty dictionary, not a failure.
    writeFile(folder.file("Info.plist"), "<plist><dict><key>CFBundleShortVersionString</key></dict></plist>");
    Bundle::main().setResourcePath(folder.path());
    EXPECT_EQ(Bundle::main().version(), "");
    EXPECT_TRUE(Bundle::main().infoDictionary().empty());
}

}
