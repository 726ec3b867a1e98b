/*
 * Tests for kit::AppHome covering how its root folder is chosen from an explicit setting or the
 * environment, and that the root and its standard subfolders are created readable only by the
 * user. Each test changes variables through a scoped Environment, whose destructor restores them
 * and clears the explicit root, so the next test sees the process's own environment again. The
 * tests call setRoot("") after every environment change before reading root().
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "kit/foundation/app_home.h"
#include "kit/foundation/log.h"
#include "temp_folder.h"

namespace {

// Sets or clears environment variables for one test and puts them back afterwards.
class Environment {
public:
    void set(const char* name, const char* value)
    {
        // Only the first set of a name records its prior value, so later sets in the same test
        // don't overwrite the value to be restored.
        if (!m_saved.contains(name)) {
            const char* old = std::getenv(name);
            // A variable that was unset is saved as nullopt, so the destructor unsets it rather
            // than setting it to an empty string.
            m_saved[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    // Restores every saved variable, then clears AppHome's explicit root so the next test starts
    // from the environment rather than this test's folder.
    ~Environment()
    {
        for (auto& [name, value] : m_saved) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
        kit::AppHome::setRoot("");
    }

private:
    std::map<std::string, std::optional<std::string>> m_saved;
};

// With only HOME set the root is HOME/.local/share/tolvar; XDG_DATA_HOME then takes over as
// XDG_DATA_HOME/tolvar; TOLVAR_HOME beats both and is used as it stands; an explicit setRoot beats
// all of them, with its trailing slash dropped.
TEST(AppHome, RootFollowsTheEnvironmentInOrder)
{
    TempFolder folder;
    Environment environment;
    environment.set("TOLVAR_HOME", nullptr);
    environment.set("XDG_DATA_HOME", nullptr);
    environment.set("HOME", folder.path().c_str());
    kit::AppHome::setRoot("");
    EXPECT_EQ(kit::AppHome::root(), folder.path() + "/.local/share/tolvar");

    environment.set("XDG_DATA_HOME", (folder.path() + "/data").c_str());
    kit::AppHome::setRoot("");
    EXPECT_EQ(kit::AppHome::root(), folder.path() + "/data/tolvar");

    environment.set("TOLVAR_HOME", (folder.path() + "/own").c_str());
    kit::AppHome::setRoot("");
    EXPECT_EQ(kit::AppHome::root(), folder.path() + "/own");
    // Choosing the root also creates its subfolders, here Library/Preferences under the
    // TOLVAR_HOME folder.
    EXPECT_TRUE(std::filesystem::is_directory(folder.path() + "/own/Library/Preferences"));

    kit::AppHome::setRoot(folder.path() + "/flag/");
    EXPECT_EQ(kit::AppHome::root(), folder.path() + "/flag");
}

TEST(AppHome, TheHomeAndItsFoldersAreTheUsersAlone)
{
    TempFolder folder;
    Environment environment;
    // A 022 mask alone would leave new folders at 0755, so the 0700 checks below show the modes
    // are set explicitly; the old mask is put back at the end.
    const mode_t mask = ::umask(022);
    // One made by an earlier version, open to everyone.
    std::filesystem::create_directories(folder.path() + "/old/Documents");
    ::chmod((folder.path() + "/old/Documents").c_str(), 0755);
    // Covers a root whose parent doesn't exist yet, and one whose Documents folder already exists
    // at 0755 and must be tightened to 0700.
    for (const std::string& root : { folder.path() + "/fresh/home", folder.path() + "/old" }) {
        SCOPED_TRACE(root);
        kit::AppHome::setRoot(root);
        ASSERT_EQ(kit::AppHome::root(), root);
        for (const char* sub : { "Documents", "Library", "Library/Caches", "Library/Preferences", "tmp" }) {
            SCOPED_TRACE(sub);
            struct stat info {};
            ASSERT_EQ(::stat((root + "/" + sub).c_str(), &info), 0);
            EXPECT_TRUE(S_ISDIR(info.st_mode));
            EXPECT_EQ(info.st_mode & 0777, 0700u);
        }
    }
    // The root itself, not only its subfolders, must be 0700.
    struct stat info {};
    ASSERT_EQ(::stat((folder.path() + "/fresh/home").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ::umask(mask);
}

// With TOLVAR_HOME, XDG_DATA_HOME and HOME all unset, each choice must make a new folder directly
// under TMPDIR whose name starts with tolvar-home-, owned by the user at mode 0700, and two
// choices must give different folders.
TEST(AppHome, WithoutHomeTheRootIsAFreshPrivateFolderNotAPredictableSharedOne)
{
    TempFolder tmp;
    Environment environment;
    for (const char* name : { "TOLVAR_HOME", "XDG_DATA_HOME", "HOME" })
        environment.set(name, nullptr);
    environment.set("TMPDIR", tmp.path().c_str());
    kit::Log::setWritesToStandardError(false);

    kit::AppHome::setRoot("");
    std::string first = kit::AppHome::root();
    kit::AppHome::setRoot("");
    std::string second = kit::AppHome::root();
    kit::Log::setWritesToStandardError(true);

    for (const std::string& root : { first, second }) {
        SCOPED_TRACE(root);
        EXPECT_EQ(std::filesystem::path(root).parent_path(), std::filesystem::path(tmp.path()));
        EXPECT_TRUE(std::filesystem::path(root).filename().string().starts_with("tolvar-home-"));
        struct stat info {};
        ASSERT_EQ(::stat(root.c_str(), &info), 0);
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        EXPECT_EQ(info.st_mode & 0777, 0700u);
        EXPECT_EQ(info.st_uid, ::getuid());
        EXPECT_TRUE(std::filesystem::is_directory(root + "/Documents"));
    }
    EXPECT_NE(first, second);
}

}
