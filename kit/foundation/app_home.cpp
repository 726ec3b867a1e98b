#include "kit/foundation/app_home.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include "kit/foundation/log.h"

namespace kit {

namespace {

std::mutex g_mutex; // guards g_root and g_made
std::optional<std::string> g_root;
bool g_made { false };

// Without a home folder there is no place of the user's own: a fresh folder that only this
// user can enter, under a name nobody can guess beforehand (a fixed one under a shared folder
// could be made first, or linked elsewhere, by another user).
std::string privateFallbackRoot()
{
    const char* tmpdir = std::getenv("TMPDIR");
    std::string pattern = std::string(tmpdir && *tmpdir ? tmpdir : "/tmp") + "/tolvar-home-XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        std::string reason = std::strerror(errno);
        Log::error("No HOME is set and no private folder could be made (" + reason + "); cannot start.");
        std::abort();
    }
    Log::warning("No HOME is set: the application's files go to " + pattern + " for this run only.");
    return pattern;
}

std::string defaultRoot()
{
    if (const char* home = std::getenv("TOLVAR_HOME"); home && *home)
        return home;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg)
        return std::string(xdg) + "/tolvar";
    if (const char* user = std::getenv("HOME"); user && *user)
        return std::string(user) + "/.local/share/tolvar";
    return privateFallbackRoot();
}

// The user's documents, caches and settings are nobody else's to read: the home and its folders
// are made for the user alone (0700). A home that exists already (one the user chose) keeps
// its mode; our own folders made open by earlier versions are closed.
void makeFolders(const std::string& root)
{
    std::error_code ignored;
    auto parent = std::filesystem::path(root).parent_path();
    if (!parent.empty())
        std::filesystem::create_directories(parent, ignored);
    ::mkdir(root.c_str(), 0700);
    for (const char* sub : { "Documents", "Library", "Library/Caches", "Library/Preferences", "tmp" }) {
        std::string path = root + "/" + sub;
        ::mkdir(path.c_str(), 0700);
        struct stat info {};
        if (::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid()
            && (info.st_mode & 077) != 0)
            ::chmod(path.c_str(), 0700);
    }
}

std::string rootLocked()
{
    if (!g_root)
        g_root = defaultRoot();
    if (!g_made) {
        makeFolders(*g_root);
        g_made = true;
    }
    return *g_root;
}

}

void AppHome::setRoot(std::string_view path)
{
    std::lock_guard lock(g_mutex);
    g_made = false;
    if (path.empty()) {
        g_root.reset();
        return;
    }
    std::string root(path);
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();
    g_root = root;
}

std::string AppHome::root()
{
    std::lock_guard lock(g_mutex);
    return rootLocked();
}

std::string AppHome::documents() { return root() + "/Documents"; }
std::string AppHome::library() { return root() + "/Library"; }
std::string AppHome::caches() { return root() + "/Library/Caches"; }
std::string AppHome::preferences() { return root() + "/Library/Preferences"; }
std::string AppHome::tmp() { return root() + "/tmp"; }

void AppHome::configureFromArguments(int& argc, char** argv)
{
    int out = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--home") == 0 && i + 1 < argc) {
            setRoot(argv[++i]);
            continue;
        }
        if (std::strncmp(argv[i], "--home=", 7) == 0) {
            setRoot(argv[i] + 7);
            continue;
        }
        argv[out++] = argv[i];
    }
    argc = out;
    argv[argc] = nullptr;
}

}
