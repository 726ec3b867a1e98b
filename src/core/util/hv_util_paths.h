#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kit/foundation/value.h"

// The device, the application's files and its language.
namespace HVUtil {

// The application's documents folder (under the app home).
std::string getDocumentFilePath();
// <app home>/Documents/tolvar/tolvarNet/HVTask.db: the database every table lives in.
std::string getDatabaseFilePath();
// <app home>/Documents/tolvar/tolvarNet/HVTransferTask.db (named only; nothing creates it).
std::string getDBFilePath();
// <app home>/Documents/tolvar/tolvarNet: the folder of the databases and the configuration.
std::string tolvarNetFolderPath();
// <app home>/Documents/PartialFiles: the files the first transfer engine is still downloading
// (its targets lie in the home too), each named after its whole target path, where no name a
// listing gives can reach them. The second engine kept its own there in an earlier version.
std::string partialFilesFolderPath();
// The partial file of a download to `target` in that folder: the SHA-256 hex of the whole
// target path, then `extension`.
std::string partialFilePath(const std::string& target, std::string_view extension);

// The one way from a path the server names to a local path. `serverPath` is taken inside
// `root`: a leading "/" is the root, repeated slashes collapse; a component "." or "..", a NUL
// anywhere, or a path of no component at all ("", "/") is refused, so the answer is never the
// root itself. The result must stay inside the root also after following every symbolic link
// that exists on the way. nullopt when refused.
std::optional<std::string> confinedPath(std::string_view root, std::string_view serverPath);

// The bundle's language folder for the configured language ("en.lproj" or "zh-Hans.lproj"):
// setting 2 English, 1 Chinese, 0 the device's language; nil for any other setting or when
// the bundle lacks the folder.
kit::Text languageFilePath();
// The key's text in the table "InfoPlist" of that folder (the key itself when missing); nil
// when there is no folder.
kit::Text getLocalizedStringBy(const kit::Text& key);
// The language setting of the configuration file, read afresh.
std::int32_t currentLanguage();
// One rule for both: the device language is Chinese when its locale is Simplified Chinese
// ("zh_CN", "zh-Hans_CN", "zh-Hans_US", "zh_SG", plain "zh"); traditional Chinese is not.
bool isChineseLanguage();
// True when the device language is not Chinese.
bool currentSystemLanguage();
// The device locale (kit::DeviceLocale): the one set, else $LC_ALL, $LC_MESSAGES or $LANG
// without encoding and modifier ("zh_CN.UTF-8" gives "zh_CN"), else "en_US".
std::string deviceLocaleIdentifier();
// nullopt goes back to the environment.
void setDeviceLocaleIdentifierForTesting(std::optional<std::string> identifier);
bool isSimplifiedChineseLocale(std::string_view identifier);

// Whether the network can be reached now (the machine has a default route); sends nothing.
bool connectedToNetwork();

bool existFileWithFilePath(const std::string& path);
// Removes the file or folder (with its content); errors are ignored.
void removeFileWithFilePath(const std::string& path);
// Whether the name holds one of \ / : * ? " < > | ; true also for nil.
bool isIncludeSpecialCharact(const kit::Text& name);

// The system's version text (VERSION_ID of /etc/os-release); nil when unknown.
kit::Text MacOSVersionString();
// That version as one integer: "10.9" gives 100900, "10.10.2" gives 101002.
std::int64_t MacOSVersion();
std::int64_t versionNumberFromText(std::string_view version);
// The application's version (CFBundleShortVersionString of the bundle's Info.plist).
kit::Text projectVersion();

}
