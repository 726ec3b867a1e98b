/*
 * Finds the resources folder, reads its Info.plist and its per-language .strings tables, and
 * serves resource paths and localized texts from them. Bundle keeps all mutable data in a State
 * guarded by one mutex. Each public method takes that mutex, and the State's *Locked helpers
 * assume it is held. The folder, the Info.plist dictionary and every requested table are loaded
 * lazily and cached, and setResourcePath drops all three so the next call reads them again. String
 * tables go through parseStringsTable, which turns UTF-16 into UTF-8 and hands the text to
 * StringsReader, a scanner of `key = value;` entries.
 */
#include "kit/foundation/bundle.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "kit/foundation/file_system.h"
#include "kit/foundation/property_list.h"
#include "kit/foundation/text_values.h"
#include "kit/foundation/thread_annotations.h"

namespace kit {

namespace {

using Table = std::unordered_map<std::string, std::string>;

// Asks the current FileSystem, the same one that readFile uses below, so existence checks and
// reads see the same files.
bool exists(const std::string& path)
{
    return FileSystem::current().exists(path);
}

// An environment value that is set but empty counts as unset. Otherwise the executable's path is
// read from the Linux link /proc/self/exe and its sibling resources folder is used, so
// /opt/app/bin/tool gives /opt/app/resources. Returns empty when neither applies, and the caller
// caches that empty result.
std::string automaticResourcePath()
{
    if (const char* configured = std::getenv("TOLVAR_RESOURCES"); configured && *configured)
        return configured;
    std::error_code error;
    auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
        // lexically_normal folds the ".." away without touching the disk.
        auto candidate = (executable.parent_path() / ".." / "resources").lexically_normal();
        if (std::filesystem::is_directory(candidate, error))
            return candidate.string();
    }
    return {};
}

// A resource name must stay inside the resources folder.
bool climbsOut(std::string_view part)
{
    // True for an absolute part, for any segment that is exactly "..", or for an embedded NUL.
    // Splitting "a/../b" on '/' yields the segment ".." and is refused, while "a..b" and "..."
    // pass. An empty part yields one empty segment and is accepted.
    if (!part.empty() && part.front() == '/')
        return true;
    std::size_t start = 0;
    // The <= lets a trailing slash produce a final empty segment. The loop always leaves through
    // the npos break.
    while (start <= part.size()) {
        std::size_t slash = part.find('/', start);
        std::string_view segment = part.substr(start, slash == std::string_view::npos ? part.npos : slash - start);
        if (segment == "..")
            return true;
        if (slash == std::string_view::npos)
            break;
        start = slash + 1;
    }
    return part.find('\0') != std::string_view::npos;
}

bool isHighSurrogate(std::uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(std::uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// UTF-16 (after its byte order mark) to UTF-8; unpaired surrogates become U+FFFD.
std::string utf16ToUtf8(std::string_view bytes, bool bigEndian)
{
    std::vector<std::uint32_t> units;
    // Bytes are paired into 16-bit units, and an odd trailing byte is dropped.
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        auto a = std::uint8_t(bytes[i]);
        auto b = std::uint8_t(bytes[i + 1]);
        units.push_back(bigEndian ? (a << 8 | b) : (b << 8 | a));
    }
    std::string out;
    for (std::size_t i = 0; i < units.size(); ++i) {
        std::uint32_t unit = units[i];
        if (isHighSurrogate(unit) && i + 1 < units.size() && isLowSurrogate(units[i + 1])) {
            // Combines a pair: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            appendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (units[i + 1] - 0xDC00));
            ++i;
        } else if (isHighSurrogate(unit) || isLowSurrogate(unit)) {
            // A lone low surrogate, or a high one not followed by a low one, is replaced instead
            // of being encoded.
            appendUtf8(out, 0xFFFD);
        } else {
            appendUtf8(out, unit);
        }
    }
    return out;
}

// Scans .strings text with a single cursor m_at. Each method advances the cursor past what it
// consumed, and failures report the line the cursor is on.
class StringsReader {
public:
    explicit StringsReader(std::string_view text) : m_text(text) { }

    // Each pass reads one entry: a key, an optional '=' and value, then a required ';'. Blanks and
    // comments may sit between any two tokens. An entry without '=', such as "key";, maps the key
    // to itself, which is why value starts as a copy of the key. Reaching the end between entries
    // returns the table. Reaching it inside an entry fails, because peek() then yields NUL.
    Result<Dict> read()
    {
        Dict table;
        for (;;) {
            if (auto status = skipBlanksAndComments(); !status)
                return status.error();
            if (atEnd())
                return table;
            auto key = readString();
            if (!key)
                return key.error();
            if (auto status = skipBlanksAndComments(); !status)
                return status.error();
            std::string value = key.value();
            if (peek() == '=') {
                ++m_at;
                if (auto status = skipBlanksAndComments(); !status)
                    return status.error();
                auto read = readString();
                if (!read)
                    return read.error();
                value = std::move(read).value();
                if (auto status = skipBlanksAndComments(); !status)
                    return status.error();
            }
            if (peek() != ';')
                return fail("expected ';' after the entry \"" + key.value() + "\"");
            ++m_at;
            table.set(key.value(), std::move(value));
        }
    }

private:
    bool atEnd() const { return m_at >= m_text.size(); }
    char peek() const { return atEnd() ? '\0' : m_text[m_at]; }

    Error fail(std::string message) const
    {
        std::size_t line = 1;
        for (std::size_t i = 0; i < m_at && i < m_text.size(); ++i)
            line += m_text[i] == '\n';
        return makeError(1, message + " (line " + std::to_string(line) + ")", "kit.strings");
    }

    Status skipBlanksAndComments()
    {
        while (!atEnd()) {
            char c = m_text[m_at];
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
                ++m_at;
            } else if (m_text.substr(m_at, 2) == "//") {
                std::size_t end = m_text.find('\n', m_at);
                m_at = end == std::string_view::npos ? m_text.size() : end + 1;
            } else if (m_text.substr(m_at, 2) == "/*") {
                std::size_t end = m_text.find("*/", m_at + 2);
                if (end == std::string_view::npos)
                    return fail("unterminated comment");
                m_at = end + 2;
            } else {
                break;
            }
        }
        return {};
    }

    // These are the characters allowed in an unquoted key or value, which ends at the first other
    // character.
    static bool isBareCharacter(char c)
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$'
            || c == '+' || c == '/' || c == ':' || c == '.' || c == '-';
    }

    Result<std::string> readString()
    {
        // An unquoted token needs at least one bare character, so a stray '=' or ';' fails here.
        if (peek() != '"') {
            std::size_t start = m_at;
            while (!atEnd() && isBareCharacter(m_text[m_at]))
                ++m_at;
            if (m_at == start)
                return fail("expected a quoted text");
            return std::string(m_text.substr(start, m_at - start));
        }
        ++m_at;
        std::string out;
        std::uint32_t pendingHigh = 0; // a \U high surrogate waiting for its pair (never 0), or 0
        auto flushPending = [&] {
            if (pendingHigh)
                appendUtf8(out, 0xFFFD);
            pendingHigh = 0;
        };
        // A high surrogate from \U is held back: a following \U low surrogate combines with it,
        // and anything else first emits U+FFFD for it.
        while (!atEnd()) {
            char c = m_text[m_at++];
            if (c == '"') {
                flushPending();
                return out;
            }
            if (c != '\\') {
                flushPending();
                out += c;
                continue;
            }
            // A backslash as the last character leaves the loop and is reported as unterminated
            // text.
            if (atEnd())
                break;
            char e = m_text[m_at++];
            if (e == 'U' || e == 'u') {
                std::uint32_t unit = 0;
                int digits = 0;
                // At most four hex digits are taken, so \U00e9x gives U+00E9 followed by x, and
                // \U41 followed by a non-hex character gives 'A'.
                for (; digits < 4 && !atEnd() && hexDigitValue(m_text[m_at]) >= 0; ++digits)
                    unit = unit * 16 + std::uint32_t(hexDigitValue(m_text[m_at++]));
                if (digits == 0)
                    return fail("\\U without hexadecimal digits");
                // \UD83D\UDE00 combines here into U+1F600, while \UD83D followed by a plain letter
                // gives U+FFFD and then the letter.
                if (pendingHigh && isLowSurrogate(unit)) {
                    appendUtf8(out, 0x10000 + ((pendingHigh - 0xD800) << 10) + (unit - 0xDC00));
                    pendingHigh = 0;
                    continue;
                }
                flushPending();
                if (isHighSurrogate(unit))
                    pendingHigh = unit;
                else
                    appendUtf8(out, isLowSurrogate(unit) ? 0xFFFD : unit);
                continue;
            }
            flushPending();
            switch (e) {
            case 'n':
                out += '\n';
                break;
            case 't':
                out += '\t';
                break;
            case 'r':
                out += '\r';
                break;
            case 'a':
                out += '\a';
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'v':
                out += '\v';
                break;
            default:
                out += e; // \" \\ \' and any other character stand for themselves
                break;
            }
        }
        return fail("unterminated text");
    }

    std::string_view m_text;
    std::size_t m_at { 0 };
};

}

// Holds all mutable bundle data. Each field is touched only under mutex, and the *Locked methods
// rely on the caller already holding it.
struct Bundle::State {
    mutable Mutex mutex;
    std::string explicitPath KIT_GUARDED_BY(mutex);
    // Unset until first asked for, then the automatic choice. It is kept even when empty, so the
    // environment and /proc are consulted once.
    std::optional<std::string> automaticPath KIT_GUARDED_BY(mutex);
    std::string language KIT_GUARDED_BY(mutex) { "en" };
    std::optional<Dict> info KIT_GUARDED_BY(mutex);
    // Tables are shared_ptr to const so that a caller can search one after releasing the mutex,
    // even while setResourcePath clears this map.
    std::map<std::string, std::shared_ptr<const Table>, std::less<>> tables KIT_GUARDED_BY(mutex); // "<language>/<table>"

    std::string resourcePathLocked() KIT_REQUIRES(mutex)
    {
        if (!explicitPath.empty())
            return explicitPath;
        if (!automaticPath)
            automaticPath = automaticResourcePath();
        return *automaticPath;
    }

    const Dict& infoLocked() KIT_REQUIRES(mutex)
    {
        // The dictionary is emplaced before reading, so a missing or broken Info.plist leaves an
        // empty dictionary that is kept, and the file is tried and its error printed only once.
        if (!info) {
            info.emplace();
            std::string root = resourcePathLocked();
            std::string path = root + "/Info.plist";
            if (!root.empty() && exists(path)) {
                auto bytes = FileSystem::current().readFile(path);
                // A read error is carried into the parse result, so both kinds of failure reach
                // the single message below.
                auto value = bytes ? PropertyList::parse(bytes.value()) : Result<Value>(bytes.error());
                if (value && value.value().isDict())
                    info = *value.value().dict();
                else
                    std::fprintf(stderr, "kit: Info.plist unreadable: %s\n",
                        value ? "its root is not a dictionary" : value.error().message.c_str());
            }
        }
        return *info;
    }

    std::shared_ptr<const Table> tableLocked(const std::string& language, std::string_view name) KIT_REQUIRES(mutex)
    {
        // A table that fails to load is cached empty too, so a missing file is not read again on
        // every lookup.
        std::string cacheKey = language + "/" + std::string(name);
        if (auto found = tables.find(cacheKey); found != tables.end())
            return found->second;
        auto table = std::make_shared<Table>();
        std::string root = resourcePathLocked();
        std::string path = root + "/" + language + ".lproj/" + std::string(name) + ".strings";
        // The language may not contain '/', so it names exactly one .lproj folder, while the table
        // name may contain '/' but no ".." segment. With no resources folder nothing is read.
        if (!root.empty() && !climbsOut(language) && !climbsOut(name) && language.find('/') == std::string::npos) {
            if (auto bytes = FileSystem::current().readFile(path)) {
                auto parsed = Bundle::parseStringsTable(bytes.value());
                if (parsed) {
                    // Each value is turned into text with textOr(), giving a plain string map.
                    for (const auto& [key, value] : parsed.value())
                        (*table)[key] = value.textOr();
                } else {
                    std::fprintf(stderr, "kit: string table %s unreadable: %s\n", path.c_str(),
                        parsed.error().message.c_str());
                }
            }
        }
        tables.emplace(std::move(cacheKey), table);
        return table;
    }
};

Bundle::Bundle() : m_state(std::make_unique<State>()) { }

Bundle::~Bundle() = default;

Bundle& Bundle::main()
{
    static Bundle* bundle = new Bundle(); // never destroyed: used until the process ends
    return *bundle;
}

std::string Bundle::resourcePath() const
{
    kit::Locker lock(m_state->mutex);
    return m_state->resourcePathLocked();
}

void Bundle::setResourcePath(std::string_view path)
{
    kit::Locker lock(m_state->mutex);
    m_state->explicitPath = std::string(path);
    // Resetting automaticPath makes the next read consult the environment and the executable
    // again. The info dictionary and the tables are cleared because they came from the old folder.
    m_state->automaticPath.reset();
    m_state->info.reset();
    m_state->tables.clear();
}

Text Bundle::pathForResource(std::string_view name, std::string_view type, std::string_view subfolder) const
{
    // A '/' in type is refused so the extension cannot add a folder. For example, name "icon",
    // type ".png" and subfolder "images" give <root>/images/icon.png, because the leading dot is
    // dropped below.
    if (name.empty() || climbsOut(name) || climbsOut(type) || climbsOut(subfolder) || type.find('/') != type.npos)
        return std::nullopt;
    // resourcePath() takes the mutex itself, so none is held here, and the existence check runs
    // unlocked.
    std::string root = resourcePath();
    if (root.empty())
        return std::nullopt;
    std::string path = root;
    if (!subfolder.empty())
        path.append("/").append(subfolder);
    path.append("/").append(name);
    if (!type.empty()) {
        if (type.front() == '.')
            type.remove_prefix(1);
        path += "." + std::string(type);
    }
    if (!exists(path))
        return std::nullopt;
    return path;
}

Dict Bundle::infoDictionary() const
{
    kit::Locker lock(m_state->mutex);
    return m_state->infoLocked();
}

Value Bundle::objectForInfoDictionaryKey(std::string_view key) const
{
    kit::Locker lock(m_state->mutex);
    return m_state->infoLocked().get(key);
}

std::string Bundle::version() const { return objectForInfoDictionaryKey("CFBundleShortVersionString").textOr(); }

std::string Bundle::bundleIdentifier() const { return objectForInfoDictionaryKey("CFBundleIdentifier").textOr(); }

std::string Bundle::currentLanguage() const
{
    kit::Locker lock(m_state->mutex);
    return m_state->language;
}

void Bundle::setCurrentLanguage(std::string_view language)
{
    kit::Locker lock(m_state->mutex);
    // An empty language resets to "en", so lookups always have a folder to read.
    m_state->language = language.empty() ? "en" : std::string(language);
}

std::string Bundle::localizedString(std::string_view key, std::string_view table, std::string_view language) const
{
    // The mutex covers only finding or loading the table. The shared_ptr keeps the table alive for
    // the search below even if another thread clears the cache meanwhile, and a table cached empty
    // answers every key with the key itself.
    std::shared_ptr<const Table> strings;
    {
        kit::Locker lock(m_state->mutex);
        strings = m_state->tableLocked(language.empty() ? m_state->language : std::string(language),
            table.empty() ? std::string_view("Localizable") : table);
    }
    if (auto found = strings->find(std::string(key)); found != strings->end())
        return found->second;
    return std::string(key);
}

Result<Dict> Bundle::parseStringsTable(std::string_view text)
{
    // FF FE marks little-endian UTF-16 and FE FF marks big-endian, and the mark is cut before
    // conversion. A UTF-8 mark EF BB BF is skipped, and any other text is read as UTF-8 as it
    // stands.
    if (text.size() >= 2 && std::uint8_t(text[0]) == 0xFF && std::uint8_t(text[1]) == 0xFE)
        return StringsReader(utf16ToUtf8(text.substr(2), false)).read();
    if (text.size() >= 2 && std::uint8_t(text[0]) == 0xFE && std::uint8_t(text[1]) == 0xFF)
        return StringsReader(utf16ToUtf8(text.substr(2), true)).read();
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    return StringsReader(text).read();
}

}
