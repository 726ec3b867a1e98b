/*
 * Keeps application settings in an XML file under the documents folder, and proxy settings in the
 * standard user defaults. Reads go through getInfoFromXMLConfig. It hands back a copy of a cached
 * model while the file's stamp is unchanged and settled. Otherwise it parses the file with
 * libxml2, first copying the bundle's file when there is none. setConfig maps each element to a
 * model property through kElements. Writes build the whole document from kElements in order and
 * replace the file under fileMutex. updateConfigInfo reads, changes and saves under that one lock.
 * Secret settings and the proxy password are sealed before they are stored and opened when they
 * are read.
 */
#include "core/settings/hv_config.h"

#include <sys/stat.h>

#include <ctime>
#include <mutex>
#include <optional>

#include <libxml/parser.h>
#include <libxml/tree.h>

#include "core/util/hv_util_paths.h"
#include "kit/crypto/seal.h"
#include "kit/foundation/bundle.h"
#include "kit/foundation/file_system.h"
#include "kit/foundation/log.h"
#include "kit/foundation/property_list.h"
#include "kit/foundation/text_values.h"
#include "kit/foundation/user_defaults.h"

namespace HVConfig {

namespace {

// configFilePath appends this name to <documents>/tolvar/tolvarNet.
constexpr const char* kFileName = "TolvarConfig.xml";
// The root that serialize creates; readLocked does not check the root's name, so it reads the
// element children of any root.
constexpr const char* kRootElement = "TolvarData";

// How writtenText turns a property into element text; setConfig reads every kind back through the
// property itself, except SecretText, which it opens first.
enum class Written {
    Text, // the text; nil as an empty element
    FormattedText, // "%@" of the text: nil is written "(null)"
    SecretText, // sealed; nil or empty as an empty element
    Int,
    Bool, // "1" or "0"
};

struct Element {
    const char* element;
    const char* property;
    Written written;
};

// The file's settings, in the order they are written.
constexpr Element kElements[] = {
    { "auto_login_user", "autoLoginUserId", Written::Text },
    { "server_host", "serverHost", Written::Text },
    { "updata_url", "updataUrl", Written::Text },
    { "enterprise_login_url", "enterprise_login_url", Written::Text },
    { "auto_run", "isAutoRun", Written::FormattedText },
    { "show_status", "isShowStatus", Written::Bool },
    { "thread_count", "threadCount", Written::Int },
    { "block_size", "blockSize", Written::Int },
    { "proxy_type", "proxyType", Written::Int },
    { "proxy_server", "proxyServer", Written::Text },
    { "proxy_port", "proxyPort", Written::Int },
    { "proxy_user", "proxyUser", Written::Text },
    { "proxy_password", "proxyPassword", Written::SecretText },
    { "user_experience", "isUserExperience", Written::Bool },
    { "write_log", "isWriteLog", Written::Bool },
    { "write_log_all", "isWriteLogAll", Written::Bool },
    { "auto_send_log", "isAutoSendLog", Written::Bool },
    { "sync_path", "syncPath", Written::Text },
    { "delta_time", "deltaTime", Written::Int },
    { "language", "lang", Written::Text },
    { "auto_start_task", "autoStartTask", Written::Bool },
    { "exit_alarm", "exitAlarm", Written::Bool },
    { "not_show_auto_start_task_hint", "notshowAutoStartTaskHint", Written::Bool },
    { "not_show_exit_remind_unfinished_task", "notshowExitUnfinisedTask", Written::Bool },
    { "proxyProtocolType", "proxyProtocolType", Written::Int },
    { "fileCount", "fileCount", Written::Int },
    { "listOrderBy", "listOrderBy", Written::Text },
    { "sortAsc", "sortAsc", Written::Bool },
    { "enabledWifi", "enabledWifi", Written::Bool },
};

// Writers (and the first copy from the bundle) go one at a time; readers need no lock,
// because every write replaces the file by a rename.
std::mutex& fileMutex()
{
    // Made once and never destroyed, so it stays usable by code that runs while static objects are
    // torn down at exit.
    static auto* mutex = new std::mutex;
    return *mutex;
}

void initialiseXml()
{
    static std::once_flag once;
    // xmlInitParser runs at most once, before the first parse or build, on whichever thread gets
    // here first.
    std::call_once(once, [] { xmlInitParser(); });
}

std::optional<std::string> readWholeFile(const std::string& path)
{
    // A missing file and an unreadable file both give nullopt; readLocked takes either one as the
    // cue to copy from the bundle.
    auto content = kit::FileSystem::current().readFile(path);
    if (!content)
        return std::nullopt;
    return std::move(content.value());
}

// A reader sees the old file or the new one whole, never a half-written one.
kit::Status writeAtomically(const std::string& path, std::string_view content)
{
    // The folder mode 0777 is narrowed by the process umask; the file itself is written 0600,
    // readable only by its owner.
    auto& fileSystem = kit::FileSystem::current();
    if (auto folder = fileSystem.createDirectories(kit::parentPath(path), 0777); !folder)
        return folder;
    return fileSystem.writeFileAtomically(path, content, 0600);
}

// The bundle's file, copied on first use. The folder is made here too: without it a fresh
// installation would read no settings at all until the database first opened.
bool copyFromBundleLocked(const std::string& path)
{
    // An existing file is never overwritten by the bundle's, even when it does not parse.
    if (kit::FileSystem::current().exists(path))
        return true;
    kit::Text resource = kit::Bundle::main().pathForResource("TolvarConfig", "xml");
    if (!resource) {
        kit::Log::error("The application bundle has no TolvarConfig.xml");
        return false;
    }
    auto content = kit::FileSystem::current().readFile(*resource);
    if (!content) {
        kit::Log::error("Cannot read the default configuration: " + content.error().message);
        return false;
    }
    if (auto written = writeAtomically(path, content.value()); !written) {
        kit::Log::error("Cannot copy the default configuration to " + path + ": " + written.error().message);
        return false;
    }
    return true;
}

// holdingLock tells whether the caller already holds fileMutex: std::mutex is not recursive, so
// updateConfigInfo's read must not lock it again, while a plain reader locks it only around the
// bundle copy.
std::shared_ptr<HVConfigInfoModel> readLocked(bool holdingLock)
{
    const std::string path = configFilePath();
    auto text = readWholeFile(path);
    if (!text) {
        if (holdingLock) {
            if (!copyFromBundleLocked(path))
                return nullptr;
        } else {
            std::scoped_lock lock(fileMutex());
            if (!copyFromBundleLocked(path))
                return nullptr;
        }
        // Read again after the copy; if the copied file still cannot be read, the caller gets nil.
        text = readWholeFile(path);
        if (!text)
            return nullptr;
    }

    // Only setConfig below fills the model, so a setting with no element in the file keeps the
    // model's own default.
    auto model = std::make_shared<HVConfigInfoModel>();
    initialiseXml();
    // No network, no entity expansion, no error text of libxml2's own on standard error.
    xmlDocPtr document = xmlReadMemory(text->data(), static_cast<int>(text->size()), nullptr, "UTF-8",
        XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    xmlNodePtr root = document ? xmlDocGetRootElement(document) : nullptr;
    if (!root) {
        kit::Log::error("The configuration file " + path + " is not readable XML; every setting reads as empty");
        if (document)
            xmlFreeDoc(document);
        return model;
    }
    // Only direct element children of the root are settings; text and comments are skipped. A
    // repeated element sets the same property again, so its last occurrence wins.
    for (xmlNodePtr child = root->children; child; child = child->next) {
        if (child->type != XML_ELEMENT_NODE)
            continue;
        xmlChar* content = xmlNodeGetContent(child);
        // An empty element can give null content, which is passed on as "".
        std::string_view value = content ? reinterpret_cast<const char*>(content) : "";
        setConfig(reinterpret_cast<const char*>(child->name), value, *model);
        if (content)
            xmlFree(content);
    }
    xmlFreeDoc(document);
    return model;
}

std::optional<std::string> writtenText(const Element& element, const HVConfigInfoModel& model)
{
    kit::Value value = model.valueForKey(element.property);
    switch (element.written) {
    case Written::Text:
        return value.textOr();
    case Written::FormattedText:
        return kit::describe(value.optionalText());
    case Written::SecretText: {
        std::string plain = value.textOr();
        // An empty secret is not sealed; setConfig opens only sealed text, so it reads back as
        // empty.
        if (plain.empty())
            return plain;
        auto sealed = kit::crypto::seal(plain);
        // A seal failure makes serialize abort the whole save; the secret is never written in the
        // clear.
        if (!sealed)
            return std::nullopt;
        return sealed.value();
    }
    case Written::Int:
        // A threadCount of 5 is written "5"; setConfig later turns it back into a number through
        // the property.
        return kit::format("%i", kit::intValue(value));
    case Written::Bool:
        return kit::format("%d", kit::boolValue(value) ? 1 : 0);
    }
    // No listed kind reaches this line; a kind added without a case here would make every save
    // fail.
    return std::nullopt;
}

std::optional<std::string> serialize(const HVConfigInfoModel& model)
{
    initialiseXml();
    xmlDocPtr document = xmlNewDoc(BAD_CAST "1.0");
    xmlNodePtr root = xmlNewNode(nullptr, BAD_CAST kRootElement);
    xmlDocSetRootElement(document, root);
    // kElements fixes which settings are written and their order; a property missing from it is
    // dropped from the file on the next save.
    for (const auto& element : kElements) {
        auto text = writtenText(element, model);
        // Text XML cannot carry would make the whole file unreadable on the next read.
        if (!text || !kit::PropertyList::canCarryText(*text)) {
            kit::Log::error(std::string("The setting ") + element.element + " cannot be written to the configuration file");
            xmlFreeDoc(document);
            return std::nullopt;
        }
        // xmlNewTextChild escapes the text ("&", "<").
        xmlNewTextChild(root, nullptr, BAD_CAST element.element, text->empty() ? nullptr : BAD_CAST text->c_str());
    }
    xmlChar* buffer = nullptr;
    int size = 0;
    // The last argument asks for indented output; the encoding is UTF-8.
    xmlDocDumpFormatMemoryEnc(document, &buffer, &size, "UTF-8", 1);
    xmlFreeDoc(document);
    // A null buffer fails the save, and the old file stays in place.
    if (!buffer)
        return std::nullopt;
    // Copied by the byte count libxml2 reports, not up to a terminator.
    std::string result(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(size));
    xmlFree(buffer);
    return result;
}

bool saveLocked(const HVConfigInfoModel& model)
{
    // Both callers hold fileMutex here; the file is replaced only after the text is complete.
    auto text = serialize(model);
    if (!text)
        return false;
    const std::string path = configFilePath();
    if (auto written = writeAtomically(path, *text); !written) {
        kit::Log::error("Cannot write the configuration file " + path + ": " + written.error().message);
        return false;
    }
    return true;
}

}

std::string configFilePath()
{
    return kit::format("%@/tolvar/tolvarNet/%@", HVUtil::getDocumentFilePath(), kFileName);
}

namespace {

// What a model read from the file was read from: the file's identity and its last change.
struct FileStamp {
    dev_t device {};
    ino_t inode {};
    off_t size {};
    // st_ctim is the status-change time, which also moves on renames and permission changes, not
    // only on content writes.
    timespec changed {};

    bool operator==(const FileStamp& other) const
    {
        return device == other.device && inode == other.inode && size == other.size
            && changed.tv_sec == other.changed.tv_sec && changed.tv_nsec == other.changed.tv_nsec;
    }
};

std::optional<FileStamp> stampOf(const std::string& path)
{
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
        return std::nullopt;
    // nullopt when stat fails, for example for a file that does not exist yet;
    // getInfoFromXMLConfig then neither uses nor fills the cache.
    return FileStamp { status.st_dev, status.st_ino, status.st_size, status.st_ctim };
}

// The model last read, kept while the file stays as it was: every request reads settings (the
// cookie's language, the logging switch), and reading and parsing the file each time was a
// large part of a small request. A file changed less than kSettled ago is not trusted to
// its stamp (the clock the file system stamps with is coarse) and is read each time.
struct CachedConfig {
    // Guards the other fields; it is held only to compare or to store, never while the file is
    // parsed.
    std::mutex mutex;
    std::string path;
    FileStamp stamp;
    // Const, so the cached model never changes; callers only ever get copies of it.
    std::shared_ptr<const HVConfigInfoModel> model;
};

CachedConfig& cachedConfig()
{
    static auto* cache = new CachedConfig; // kept for the process
    return *cache;
}

bool settled(const FileStamp& stamp)
{
    // In seconds. A file whose ctime is 100.05 s and is checked at 100.15 s has an age of 0.10, so
    // it is not cached; checked at 100.30 s, its age is 0.25 and it may be cached.
    constexpr double kSettled = 0.2;
    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    // Seconds and nanoseconds are subtracted separately, so a borrow comes out right: 101.1 s
    // minus 100.9 s gives 1 + (-0.8) = 0.2. A stamp in the future gives a negative age and is
    // never settled.
    double age = double(now.tv_sec - stamp.changed.tv_sec) + double(now.tv_nsec - stamp.changed.tv_nsec) * 1e-9;
    return age > kSettled;
}

}

std::shared_ptr<HVConfigInfoModel> getInfoFromXMLConfig()
{
    // Only the real file system has stamps to trust; another one (tests) is read each time.
    if (&kit::FileSystem::current() != &kit::FileSystem::real())
        return readLocked(false);
    const std::string path = configFilePath();
    auto& cache = cachedConfig();
    // The stamp is taken before reading, so a write that lands during the read makes the second
    // stamp below disagree.
    auto before = stampOf(path);
    if (before) {
        std::scoped_lock lock(cache.mutex);
        // A hit needs a model, the same path and an identical stamp.
        if (cache.model && cache.path == path && cache.stamp == *before)
            return std::make_shared<HVConfigInfoModel>(*cache.model); // callers may change theirs
    }
    // Read without cache.mutex, so parallel misses each parse the file; the last one to finish
    // fills the cache.
    auto model = readLocked(false);
    // Kept only if the read gave a model, the file existed beforehand, its change is older than
    // kSettled and the stamp after the read equals the one before; otherwise the next call reads
    // again.
    if (model && before && settled(*before) && stampOf(path) == before) {
        std::scoped_lock lock(cache.mutex);
        cache.path = path;
        cache.stamp = *before;
        // A separate copy, so the model returned to this caller can be changed freely.
        cache.model = std::make_shared<const HVConfigInfoModel>(*model);
    }
    return model;
}

void setConfig(std::string_view elementName, std::string_view text, HVConfigInfoModel& model)
{
    // An element name that is not in kElements leaves the model untouched.
    for (const auto& element : kElements) {
        if (elementName != element.element)
            continue;
        // Only text that isSealed recognises is opened; a secret stored in the clear goes to the
        // property as it stands.
        if (element.written == Written::SecretText && kit::crypto::isSealed(text)) {
            auto plain = kit::crypto::open(text);
            if (!plain) {
                kit::Log::warning(std::string("The configuration's ") + element.element + " does not open; it reads as empty");
                // A sealed value that does not open is cleared, so the model never holds the
                // sealed text.
                model.setValueForKey(std::string(), element.property);
                return;
            }
            model.setValueForKey(plain.value(), element.property);
            return;
        }
        // The property's own conversion reads integers and booleans from the text.
        model.setValueForKey(std::string(text), element.property);
        return;
    }
}

// The file takes exactly this model's settings, including replacing any that were saved after this
// model was read.
bool saveConfigInfo(const HVConfigInfoModel& model)
{
    std::scoped_lock lock(fileMutex());
    return saveLocked(model);
}

bool updateConfigInfo(const std::function<void(HVConfigInfoModel&)>& change)
{
    std::scoped_lock lock(fileMutex());
    // true, because fileMutex is already held; a nil model ends the call here without calling
    // change.
    auto model = readLocked(true);
    if (!model)
        return false;
    // change runs under fileMutex, so it must not call saveConfigInfo or updateConfigInfo, which
    // would lock that non-recursive mutex again.
    change(*model);
    return saveLocked(*model);
}

}

namespace GNProxySetting {

namespace {

constexpr const char* kAddress = "ProxyAddress";
constexpr const char* kPort = "ProxyPort";
constexpr const char* kUsername = "ProxyUsername";
constexpr const char* kPassword = "ProxyPassword";
constexpr const char* kIsOn = "ProxyIsOn";

kit::UserDefaults& store()
{
    return kit::UserDefaults::standard();
}

}

void setProxyAddress(const kit::Text& address)
{
    store().setObject(kAddress, kit::Value(address));
}

void setProxyPort(const kit::Value& port)
{
    // The null marker is stored as an empty Value, the same as nil.
    store().setObject(kPort, port.isNull() ? kit::Value() : port);
}

void setProxyUsername(const kit::Text& username)
{
    store().setObject(kUsername, kit::Value(username));
}

void setProxyPassword(const kit::Text& password)
{
    // A nil password removes the kept one; an empty password is sealed and kept like any other.
    if (!password) {
        store().removeObject(kPassword);
        return;
    }
    auto sealed = kit::crypto::seal(*password);
    // When sealing fails, the old password is removed as well, and the new one is never kept in
    // the clear.
    if (!sealed) {
        kit::Log::error("Cannot seal the proxy password: " + sealed.error().message);
        store().removeObject(kPassword);
        return;
    }
    store().setObject(kPassword, sealed.value());
}

void setProxy(const kit::Text& address, const kit::Value& port, const kit::Text& username, const kit::Text& password)
{
    setProxyAddress(address);
    setProxyPort(port);
    setProxyUsername(username);
    setProxyPassword(password);
}

kit::Value ProxyAddress()
{
    return store().object(kAddress);
}

kit::Value ProxyPort()
{
    return store().object(kPort);
}

kit::Value ProxyUsername()
{
    return store().object(kUsername);
}

kit::Text ProxyPassword()
{
    kit::Text sealed = store().object(kPassword).optionalText();
    if (!sealed)
        return std::nullopt;
    auto plain = kit::crypto::open(*sealed);
    // A value that does not open gives nil, the same as no password.
    if (!plain)
        return std::nullopt;
    return plain.value();
}

void setProxyIsOn(bool isOn)
{
    store().setObject(kIsOn, isOn);
}

bool ProxyIsOn()
{
    return store().boolean(kIsOn);
}

void TurnOnProxy()
{
    setProxyIsOn(true);
}

void TurnOffProxy()
{
    setProxyIsOn(false);
}

void ClearProxySettings()
{
    store().removeObject(kAddress);
    store().removeObject(kPort);
    store().removeObject(kUsername);
    store().removeObject(kPassword);
    // The switch is set to off rather than removed.
    setProxyIsOn(false);
}

}
