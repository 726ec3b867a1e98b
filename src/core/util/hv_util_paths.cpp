#include "core/util/hv_util_paths.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <vector>

#include "core/settings/hv_config.h"
#include "kit/crypto/digest.h"
#include "kit/foundation/app_home.h"
#include "kit/foundation/bundle.h"
#include "kit/foundation/device_locale.h"
#include "kit/foundation/file_system.h"
#include "kit/foundation/text_values.h"
#include "kit/net/reachability.h"

namespace HVUtil {

namespace fs = std::filesystem;

std::string getDocumentFilePath()
{
    return kit::AppHome::documents();
}

std::string partialFilesFolderPath()
{
    return kit::AppHome::documents() + "/PartialFiles";
}

std::string partialFilePath(const std::string& target, std::string_view extension)
{
    return partialFilesFolderPath() + "/" + kit::crypto::sha256Hex(target) + std::string(extension);
}

std::string tolvarNetFolderPath()
{
    return kit::AppHome::root() + "/Documents/tolvar/tolvarNet";
}

std::string getDatabaseFilePath()
{
    return tolvarNetFolderPath() + "/HVTask.db";
}

std::string getDBFilePath()
{
    return tolvarNetFolderPath() + "/HVTransferTask.db";
}

namespace {

bool isInside(const fs::path& path, const fs::path& root)
{
    auto rootEnd = std::mismatch(root.begin(), root.end(), path.begin(), path.end()).first;
    return rootEnd == root.end();
}

// Where a link that leads nowhere (yet) would put what is written through it: its target, and
// the target's, as long as they are links themselves. Resolving the whole path skips such a
// link as if it were a plain name still to be made, but writing through it creates its target.
std::optional<fs::path> danglingLinkTarget(const fs::path& link)
{
    fs::path at = link;
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code error;
        auto status = fs::symlink_status(at, error);
        if (error || !fs::is_symlink(status))
            return at;
        fs::path target = fs::read_symlink(at, error);
        if (error)
            return std::nullopt;
        at = (target.is_absolute() ? target : at.parent_path() / target).lexically_normal();
    }
    return std::nullopt; // a loop of links
}

// Whether every part of `path` below its first `rootLength` characters that exists now is a
// plain entry, not a symbolic link: then the path stays inside the root wherever the root itself
// leads, and resolving both (a readlink for every part of each, for every file of a folder
// download) is not needed. One lstat per part, up to the first that does not exist. False when
// a link is met or a part cannot be looked at: the caller resolves the path in full.
bool noLinkBelowRoot(const std::string& path, std::size_t rootLength)
{
    std::string prefix;
    prefix.reserve(path.size());
    std::size_t at = rootLength;
    while (at < path.size()) {
        std::size_t end = path.find('/', at + 1);
        if (end == std::string::npos)
            end = path.size();
        prefix.assign(path, 0, end);
        struct stat info {};
        if (::lstat(prefix.c_str(), &info) != 0)
            return errno == ENOENT || errno == ENOTDIR; // nothing exists beyond
        if (S_ISLNK(info.st_mode))
            return false;
        at = end;
    }
    return true;
}

}

std::optional<std::string> confinedPath(std::string_view root, std::string_view serverPath)
{
    if (root.empty() || root.find('\0') != std::string_view::npos || serverPath.find('\0') != std::string_view::npos)
        return std::nullopt;
    std::string result(root);
    while (result.size() > 1 && result.back() == '/')
        result.pop_back();
    const std::size_t rootLength = result.size();
    std::size_t start = 0;
    while (start <= serverPath.size()) {
        std::size_t end = serverPath.find('/', start);
        if (end == std::string_view::npos)
            end = serverPath.size();
        std::string_view component = serverPath.substr(start, end - start);
        if (component == "." || component == "..")
            return std::nullopt;
        if (!component.empty()) {
            if (result.back() != '/')
                result += '/';
            result += component;
        }
        start = end + 1;
    }
    // A path that names no component ("", "/", "//") would answer the root itself: the whole
    // space as a write or delete target. No caller means that.
    if (result.size() == rootLength)
        return std::nullopt;
    if (noLinkBelowRoot(result, rootLength))
        return result;

    // Follow the links that exist now: a link inside the space must not lead out of it.
    std::error_code error;
    fs::path realRoot = fs::weakly_canonical(fs::absolute(fs::path(std::string(root)), error), error);
    if (error)
        return std::nullopt;
    fs::path realResult = fs::weakly_canonical(fs::absolute(fs::path(result), error), error);
    if (error || !isInside(realResult, realRoot))
        return std::nullopt;
    // A link on the way whose target does not exist must lead inside too.
    fs::path prefix { std::string(root) };
    for (const auto& component : fs::path(result.substr(rootLength))) {
        if (component == "/")
            continue;
        prefix /= component;
        auto status = fs::symlink_status(prefix, error);
        if (error || !fs::exists(status))
            break;
        if (!fs::is_symlink(status) || fs::exists(prefix, error))
            continue;
        auto target = danglingLinkTarget(prefix);
        if (!target)
            return std::nullopt;
        fs::path realTarget = fs::weakly_canonical(fs::absolute(*target, error), error);
        if (error || !isInside(realTarget, realRoot))
            return std::nullopt;
        break; // nothing exists beyond a link to nothing
    }
    return result;
}

namespace {

std::vector<std::string_view> localeParts(std::string_view identifier)
{
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= identifier.size()) {
        std::size_t end = identifier.find_first_of("_-", start);
        if (end == std::string_view::npos)
            end = identifier.size();
        parts.push_back(identifier.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

}

std::string deviceLocaleIdentifier()
{
    return kit::DeviceLocale::identifier();
}

void setDeviceLocaleIdentifierForTesting(std::optional<std::string> identifier)
{
    kit::DeviceLocale::setIdentifier(std::move(identifier));
}

bool isSimplifiedChineseLocale(std::string_view identifier)
{
    auto parts = localeParts(identifier);
    if (parts.empty() || parts.front() != "zh")
        return false;
    bool traditionalRegion = false;
    for (std::size_t i = 1; i < parts.size(); ++i) {
        if (parts[i] == "Hans")
            return true;
        if (parts[i] == "Hant")
            return false;
        if (parts[i] == "TW" || parts[i] == "HK" || parts[i] == "MO")
            traditionalRegion = true;
    }
    return !traditionalRegion;
}

bool isChineseLanguage()
{
    return isSimplifiedChineseLocale(deviceLocaleIdentifier());
}

bool currentSystemLanguage()
{
    return !isChineseLanguage();
}

std::int32_t currentLanguage()
{
    auto config = HVConfig::getInfoFromXMLConfig();
    return config ? kit::intValue(config->lang()) : 0;
}

kit::Text languageFilePath()
{
    std::string_view folder;
    switch (currentLanguage()) {
    case 0:
        folder = currentSystemLanguage() ? "en" : "zh-Hans";
        break;
    case 1:
        folder = "zh-Hans";
        break;
    case 2:
        folder = "en";
        break;
    default:
        return std::nullopt;
    }
    return kit::Bundle::main().pathForResource(folder, "lproj");
}

kit::Text getLocalizedStringBy(const kit::Text& key)
{
    kit::Text folder = languageFilePath();
    if (!folder || !key)
        return std::nullopt;
    // The folder's name without ".lproj" is the language the bundle looks up.
    std::string language = fs::path(*folder).stem().string();
    return kit::Bundle::main().localizedString(*key, "InfoPlist", language);
}

bool connectedToNetwork()
{
    return kit::net::Reachability::currentStatus() != kit::net::Reachability::kNotReachable;
}

bool existFileWithFilePath(const std::string& path)
{
    return kit::FileSystem::current().exists(path);
}

void removeFileWithFilePath(const std::string& path)
{
    (void)kit::FileSystem::current().removeAll(path);
}

bool isIncludeSpecialCharact(const kit::Text& name)
{
    if (!name)
        return true;
    return name->find_first_of("\\/:*?\"<>|") != std::string::npos;
}

kit::Text MacOSVersionString()
{
    std::ifstream file("/etc/os-release");
    std::string line;
    while (std::getline(file, line)) {
        if (line.rfind("VERSION_ID=", 0) != 0)
            continue;
        std::string value = line.substr(11);
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        return value;
    }
    return std::nullopt;
}

std::int64_t versionNumberFromText(std::string_view version)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= version.size()) {
        std::size_t end = version.find('.', start);
        if (end == std::string_view::npos)
            end = version.size();
        parts.emplace_back(version.substr(start, end - start));
        start = end + 1;
    }
    while (parts.size() < 3)
        parts.emplace_back("00");
    std::string joined;
    for (auto& part : parts)
        joined += part.size() == 1 ? "0" + part : part;
    return kit::integerValue(joined);
}

std::int64_t MacOSVersion()
{
    kit::Text version = MacOSVersionString();
    return version ? versionNumberFromText(*version) : 0;
}

kit::Text projectVersion()
{
    std::string version = kit::Bundle::main().version();
    if (version.empty())
        return std::nullopt;
    return version;
}

}
