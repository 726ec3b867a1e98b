/*
 * Tests HVUtil's path, locale, network and name helpers. confinedPath maps a server path to a
 * local path under a root and refuses anything that could lead outside it: empty or root-only
 * paths, dot components, embedded zero bytes, and symbolic links whose targets lie outside, are
 * relative, loop, or chain through other links that lead out. Other tests fix where the databases
 * sit under the app home, how the localization folder is chosen from the configured language and
 * the device locale, the reachability-based network check, which file-name characters count as
 * special, and how version text is packed into one number.
 */
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "kit/foundation/text_values.h"
#include "core/settings/hv_config.h"
#include "core/util/hv_util_paths.h"
#include "kit/foundation/app_home.h"
#include "kit/net/reachability.h"
#include "kit/testing/testing.h"

namespace {

namespace fs = std::filesystem;

class PathsTest : public kit::testing::KitTest { };

TEST_F(PathsTest, ConfinedPathKeepsServerPathsInsideTheirRoot)
{
    const std::string root = homePath() + "/space";
    fs::create_directories(root + "/inside");
    fs::create_directories(homePath() + "/outside");
    // escape leads outside the root, while alias leads to a folder inside it.
    fs::create_symlink(homePath() + "/outside", root + "/escape");
    fs::create_symlink(root + "/inside", root + "/alias");
    // Links to what does not exist yet: writing through one creates its target.
    fs::create_symlink(homePath() + "/outside/new", root + "/dangling");
    // The relative target points above the root, so paths through this link are refused.
    fs::create_symlink("../elsewhere", root + "/relative");
    // hop leads to the dangling link, so following one link reaches another that points out of the
    // root.
    fs::create_symlink(root + "/dangling", root + "/hop");
    // The target of pending does not exist yet, but it lies inside the root, so the path is
    // accepted.
    fs::create_symlink(root + "/inside/later", root + "/pending");
    // A link to itself can never be resolved, and paths through it are refused.
    fs::create_symlink(root + "/loop", root + "/loop");

    struct Case {
        std::string serverPath;
        std::optional<std::string> result;
    };
    // Repeated and trailing slashes collapse, and a path without a leading slash is still taken
    // relative to the root.
    const Case cases[] = {
        // Naming the root itself is refused: it is never a file to write or delete.
        { "/", std::nullopt },
        { "", std::nullopt },
        { "///", std::nullopt },
        { "/a/b.txt", root + "/a/b.txt" },
        { "a//b///c/", root + "/a/b/c" },
        { "/inside/new.txt", root + "/inside/new.txt" },
        { "/alias/x", root + "/alias/x" }, // a link that stays inside is fine
        { "/a/../b", std::nullopt },
        { "..", std::nullopt },
        { "/a/./b", std::nullopt },
        { std::string("/a\0b", 4), std::nullopt },
        { "/escape/x", std::nullopt }, // a link leading out of the space
        { "/escape", std::nullopt },
        { "/dangling", std::nullopt },
        { "/dangling/x.txt", std::nullopt },
        { "/relative", std::nullopt },
        { "/hop/x", std::nullopt },
        { "/loop/x", std::nullopt },
        { "/pending", root + "/pending" }, // it will lead inside
        { "/inside/dangling", root + "/inside/dangling" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.serverPath);
        // The result is the joined local path, or nullopt whenever the case is refused.
        EXPECT_EQ(HVUtil::confinedPath(root, c.serverPath), c.result);
    }
    // A trailing slash on the root does not double the separator.
    EXPECT_EQ(HVUtil::confinedPath(root + "/", "x"), root + "/x");
    // An empty root is refused outright.
    EXPECT_EQ(HVUtil::confinedPath("", "x"), std::nullopt);
    EXPECT_EQ(HVUtil::confinedPath("/", "/"), std::nullopt);
    // With "/" as the root, an ordinary name maps under it; only the root itself is refused.
    EXPECT_EQ(HVUtil::confinedPath("/", "etc"), "/etc");
}

TEST_F(PathsTest, DatabaseAndDocumentPathsAreUnderTheAppHome)
{
    EXPECT_EQ(HVUtil::getDocumentFilePath(), kit::AppHome::documents());
    // Both database files sit in Documents/tolvar/tolvarNet under the app home root.
    EXPECT_EQ(HVUtil::getDatabaseFilePath(), kit::AppHome::root() + "/Documents/tolvar/tolvarNet/HVTask.db");
    EXPECT_EQ(HVUtil::getDBFilePath(), kit::AppHome::root() + "/Documents/tolvar/tolvarNet/HVTransferTask.db");
    EXPECT_TRUE(HVUtil::existFileWithFilePath(homePath()));
    EXPECT_FALSE(HVUtil::existFileWithFilePath(homePath() + "/missing"));
    fs::create_directories(homePath() + "/gone/inner");
    // Removing a folder also removes what it contains.
    HVUtil::removeFileWithFilePath(homePath() + "/gone");
    EXPECT_FALSE(HVUtil::existFileWithFilePath(homePath() + "/gone"));
}

TEST_F(PathsTest, LanguageFolderFollowsTheSettingAndOneChineseRule)
{
    struct Case {
        const char* setting;
        const char* locale;
        std::optional<std::string> folder;
        bool chinese;
    };
    // Setting "2" forces the English folder, "1" forces zh-Hans, "0" follows the locale, and an
    // unknown "3" gives no folder; isChineseLanguage depends only on the locale, and counts zh_CN
    // or any Hans script as Chinese but not zh_TW or Hant.
    const Case cases[] = {
        { "2", "zh_CN", "en.lproj", true },
        { "1", "en_US", "zh-Hans.lproj", false },
        { "0", "zh_CN", "zh-Hans.lproj", true },
        { "0", "zh-Hans_CN", "zh-Hans.lproj", true }, // both operations agree on it
        { "0", "zh-Hans_US", "zh-Hans.lproj", true },
        { "0", "zh_TW", "en.lproj", false },
        { "0", "zh-Hant_CN", "en.lproj", false },
        { "0", "de_DE", "en.lproj", false },
        { "3", "zh_CN", std::nullopt, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.setting) + " " + c.locale);
        // The language setting is written through the stored config each time, so every case
        // starts from its own setting.
        ASSERT_TRUE(HVConfig::updateConfigInfo([&](HVConfigInfoModel& model) { model.setLang(std::string(c.setting)); }));
        HVUtil::setDeviceLocaleIdentifierForTesting(c.locale);
        kit::Text folder = HVUtil::languageFilePath();
        EXPECT_EQ(folder ? kit::Text(fs::path(*folder).filename().string()) : std::nullopt, c.folder);
        EXPECT_EQ(HVUtil::isChineseLanguage(), c.chinese);
        // currentSystemLanguage is the opposite of isChineseLanguage in every case.
        EXPECT_EQ(HVUtil::currentSystemLanguage(), !c.chinese);
        // Without a folder a lookup gives nullopt; with one, an unknown key comes back unchanged.
        if (!c.folder)
            EXPECT_EQ(HVUtil::getLocalizedStringBy(std::string("Network Error")), std::nullopt);
        else
            EXPECT_EQ(HVUtil::getLocalizedStringBy(std::string("no such key")), "no such key");
    }
    // Clears the locale override so later tests use the real device locale.
    HVUtil::setDeviceLocaleIdentifierForTesting(std::nullopt);
}

TEST_F(PathsTest, NetworkIsReachableExactlyWhenReachabilitySaysSo)
{
    using kit::net::Reachability;
    // Of the three statuses, only not-reachable counts as disconnected.
    for (int status : { Reachability::kNotReachable, Reachability::kReachableViaWiFi, Reachability::kReachableViaCellular }) {
        SCOPED_TRACE(status);
        Reachability::setStatusForTesting(status);
        EXPECT_EQ(HVUtil::connectedToNetwork(), status != Reachability::kNotReachable);
    }
    // Clears the forced status so later tests see the real reachability.
    Reachability::setStatusForTesting(std::nullopt);
}

TEST(HVUtilNames, SpecialCharactersOfFileNames)
{
    struct Case {
        kit::Text name;
        bool special;
    };
    const Case cases[] = { { "a/b", true }, { "what?", true }, { "a\\b", true }, { "a|b", true }, { "x\"y", true },
        { "my file.txt", false }, { "", false }, { std::nullopt, true } };
    for (const auto& c : cases) {
        SCOPED_TRACE(kit::describe(c.name));
        EXPECT_EQ(HVUtil::isIncludeSpecialCharact(c.name), c.special);
    }
}

TEST(HVUtilVersions, VersionTextsBecomeOneNumber)
{
    struct Case {
        const char* text;
        std::int64_t number;
    };
    // Each dotted part takes two decimal digits and missing parts count as zero: "10.10.2" gives
    // 10*10000 + 10*100 + 2 = 101002, and "12" gives 120000.
    for (const auto& c : { Case { "10.9", 100900 }, Case { "10.10.2", 101002 }, Case { "12", 120000 }, Case { "7.1.2", 70102 } }) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(HVUtil::versionNumberFromText(c.text), c.number);
    }
}

}
