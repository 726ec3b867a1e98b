/*
 * Keeps a dictionary of values in a property-list file that is read on first access and rewritten
 * atomically after each change. encode() wraps what XML property lists cannot carry into one-entry
 * marker dictionaries, and decode() unwraps them when the file is read. All state lives in State
 * behind one mutex. Each public method takes the lock, calls ensureLoaded(), then reads or changes
 * values. A failed write leaves dirty set so that synchronize() can retry, and an unparseable file
 * is renamed aside while the store starts empty.
 */
#include "kit/foundation/user_defaults.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <mutex>
#include <optional>

#include "kit/foundation/app_home.h"
#include "kit/foundation/bundle.h"
#include "kit/foundation/file_system.h"
#include "kit/foundation/property_list.h"
#include "kit/foundation/text_values.h"
#include "kit/foundation/thread_annotations.h"

namespace kit {

namespace {

// A user key that starts with this prefix is always escaped, so stored data can never be read back
// as a marker.
constexpr std::string_view kMarkerPrefix = "$kit:";
constexpr std::string_view kTextMarker = "$kit:text";
constexpr std::string_view kDictMarker = "$kit:dict";

// ---- What XML cannot carry, wrapped so that it can ----

bool needsEscapedKeys(const Dict& dict)
{
    // A single key that the format cannot carry, or that looks like a marker, switches the whole
    // dictionary to the pair form.
    for (const auto& [key, value] : dict) {
        if (!PropertyList::canCarryText(key) || key.starts_with(kMarkerPrefix))
            return true;
    }
    return false;
}

// The stored form of `value`, or why it cannot be stored.
Result<Value> encode(const Value& value, int depth)
{
    // Past PropertyList::kMaxDepth levels of nesting the value is refused rather than written.
    if (depth > PropertyList::kMaxDepth)
        return makeError(ErrorKind::Unsupported, PropertyList::Unsupported, "nesting too deep");
    switch (value.kind()) {
    case Value::Kind::Bool:
    case Value::Kind::Integer:
    case Value::Kind::Double:
    case Value::Kind::Data:
    case Value::Kind::Date:
        return value;
    case Value::Kind::Text:
        // Text that plist cannot hold is kept as its raw bytes under the text marker, so it comes
        // back unchanged.
        if (PropertyList::canCarryText(*value.text()))
            return value;
        return Value(Dict { { std::string(kTextMarker), Data::fromString(*value.text()) } });
    case Value::Kind::Array: {
        Array out;
        for (const Value& item : *value.array()) {
            auto encoded = encode(item, depth + 1);
            // The first element that cannot be stored fails the whole value, and its error is
            // passed up unchanged.
            if (!encoded)
                return encoded;
            out.append(std::move(encoded).value());
        }
        return Value(std::move(out));
    }
    case Value::Kind::Dict: {
        const Dict& dict = *value.dict();
        bool escapeKeys = needsEscapedKeys(dict);
        Dict plain;
        Array pairs;
        for (const auto& [key, item] : dict) {
            auto encoded = encode(item, depth + 1);
            if (!encoded)
                return encoded;
            if (escapeKeys) {
                pairs.append(Data::fromString(key));
                pairs.append(std::move(encoded).value());
            } else {
                plain.set(key, std::move(encoded).value());
            }
        }
        // The pair form is {"$kit:dict": [key bytes, value, key bytes, value, ...]}, which keeps
        // keys in order as data.
        if (escapeKeys)
            return Value(Dict { { std::string(kDictMarker), std::move(pairs) } });
        return Value(std::move(plain));
    }
    // setObject() does not encode an absent top-level value, so this case is only reached through
    // nesting.
    case Value::Kind::Absent:
        return makeError(ErrorKind::Unsupported, PropertyList::Unsupported, "an absent value inside an array");
    case Value::Kind::Null:
        return makeError(ErrorKind::Unsupported, PropertyList::Unsupported, "null");
    case Value::Kind::Rect:
        return makeError(ErrorKind::Unsupported, PropertyList::Unsupported, "a rect");
    case Value::Kind::IndexPath:
        return makeError(ErrorKind::Unsupported, PropertyList::Unsupported, "an index path");
    case Value::Kind::Object:
        return makeError(ErrorKind::Unsupported, PropertyList::Unsupported, "an object");
    }
    // Reached only for a kind value outside the enumerators.
    return makeError(ErrorKind::Unsupported, PropertyList::Unsupported, "an unknown kind");
}

Value decode(const Value& value)
{
    if (const Array* array = value.array()) {
        Array out;
        for (const Value& item : *array)
            out.append(decode(item));
        return out;
    }
    const Dict* dict = value.dict();
    if (!dict)
        return value;
    // Only a one-entry dictionary with a marker key and a payload of the right shape is unwrapped.
    // For example, {"$kit:dict": [data "a", 1, "b", 2]} has text rather than data at index 2, so
    // wellFormed becomes false and the whole thing is decoded as an ordinary dictionary under the
    // key "$kit:dict".
    if (dict->size() == 1) {
        const auto& [key, item] = dict->entries().front();
        if (key == kTextMarker && item.isData())
            return item.data()->toString();
        const Array* pairs = item.array();
        // An odd-length pair list cannot be split into keys and values, so it too falls through to
        // the ordinary form.
        if (key == kDictMarker && pairs && pairs->size() % 2 == 0) {
            Dict out;
            bool wellFormed = true;
            for (std::size_t i = 0; i < pairs->size() && wellFormed; i += 2) {
                wellFormed = (*pairs)[i].isData();
                if (wellFormed)
                    out.set((*pairs)[i].data()->toString(), decode((*pairs)[i + 1]));
            }
            if (wellFormed)
                return out;
        }
    }
    Dict out;
    for (const auto& [key, item] : *dict)
        out.set(key, decode(item));
    return out;
}

std::string numberText(double value)
{
    char buffer[64];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return error == std::errc() ? std::string(buffer, end) : std::string("0");
}

// A UTC stamp of the form YYYYMMDDTHHMMSSZ, whose text order matches time order, used in set-aside
// file names.
std::string utcStamp()
{
    std::time_t now = std::time(nullptr);
    std::tm parts {};
    gmtime_r(&now, &parts);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y%m%dT%H%M%SZ", &parts);
    return buffer;
}

std::string standardPath()
{
    std::string identifier = Bundle::main().bundleIdentifier();
    // An empty name, one with "/", or one starting with "." could leave the preferences directory
    // or make a hidden file, so a fixed name is used instead.
    if (identifier.empty() || identifier.find('/') != std::string::npos || identifier.starts_with("."))
        identifier = "tolvar";
    return AppHome::preferences() + "/" + identifier + ".plist";
}

}

struct UserDefaults::State {
    mutable Mutex mutex;
    bool isStandard KIT_GUARDED_BY(mutex) { false };
    std::string path KIT_GUARDED_BY(mutex); // for the standard store, found at load
    bool loaded KIT_GUARDED_BY(mutex) { false };
    bool dirty KIT_GUARDED_BY(mutex) { false }; // the file lacks a change because a write failed
    Dict values KIT_GUARDED_BY(mutex);

    // loaded is set before reading, so a missing, unreadable or set-aside file is not read again
    // on every call. The store simply stays empty. A file that is not found is silent, since it is
    // how a new store starts.
    void ensureLoaded() KIT_REQUIRES(mutex)
    {
        if (loaded)
            return;
        loaded = true;
        dirty = false;
        values.clear();
        // The standard path is worked out at each load, so after resetStandardForTesting() it
        // follows the current bundle and app home.
        if (isStandard)
            path = standardPath();
        auto bytes = FileSystem::current().readFile(path);
        if (!bytes) {
            if (!bytes.error().isNotFound())
                std::fprintf(stderr, "kit: cannot read user defaults %s: %s\n", path.c_str(),
                    bytes.error().message.c_str());
            return;
        }
        auto read = PropertyList::parse(bytes.value());
        if (!read) {
            setAside(read.error().message);
            return;
        }
        Value stored = decode(read.value());
        if (!stored.isDict()) {
            setAside("its root is not a dictionary");
            return;
        }
        values = *stored.dict();
    }

    // Keeps an unreadable file for a person to look at; the store starts empty.
    void setAside(const std::string& reason) KIT_REQUIRES(mutex)
    {
        auto& fileSystem = FileSystem::current();
        std::string stamp = utcStamp();
        std::string target = path + ".corrupt-" + stamp;
        // This picks the first free name: path.corrupt-STAMP, then -2, -3 and so on when a file
        // from the same second already exists.
        for (int n = 2; fileSystem.status(target, false).ok(); ++n)
            target = path + ".corrupt-" + stamp + "-" + std::to_string(n);
        // If the rename fails, the file stays where it is and the store still starts empty.
        if (auto moved = fileSystem.rename(path, target); !moved) {
            std::fprintf(stderr, "kit: user defaults %s unreadable (%s) and could not be set aside: %s\n",
                path.c_str(), reason.c_str(), moved.error().message.c_str());
            return;
        }
        std::fprintf(stderr, "kit: user defaults %s unreadable (%s); set aside as %s, starting empty\n",
            path.c_str(), reason.c_str(), target.c_str());
    }

    bool writeLocked() KIT_REQUIRES(mutex)
    {
        // Encodes and serializes the whole dictionary, then writes it atomically with owner-only
        // permissions (0600). An error from any step becomes the one Status that sets dirty.
        // Returns true only when the file now matches values.
        auto encoded = encode(Value(values), 0);
        auto text = encoded ? PropertyList::serialize(encoded.value()) : Result<std::string>(encoded.error());
        Status status = text ? FileSystem::current().writeFileAtomically(path, text.value(), 0600) : Status(text.error());
        dirty = !status.ok();
        if (dirty)
            std::fprintf(stderr, "kit: cannot write user defaults %s: %s\n", path.c_str(),
                status.error().message.c_str());
        return !dirty;
    }
};

// Nothing is read here; the file is loaded on first access.
UserDefaults::UserDefaults(std::string path) : m_state(std::make_unique<State>())
{
    m_state->path = std::move(path);
}

UserDefaults::UserDefaults(Standard) : m_state(std::make_unique<State>())
{
    m_state->isStandard = true;
}

UserDefaults::~UserDefaults() = default;

UserDefaults& UserDefaults::standard()
{
    static UserDefaults* defaults = new UserDefaults(Standard {}); // never destroyed: used until exit
    return *defaults;
}

void UserDefaults::resetStandardForTesting()
{
    // Clearing loaded makes the next access read the file again and recompute the path.
    State& state = *standard().m_state;
    kit::Locker lock(state.mutex);
    state.loaded = false;
    state.dirty = false;
    state.values.clear();
}

std::string UserDefaults::path() const
{
    kit::Locker lock(m_state->mutex);
    m_state->ensureLoaded();
    return m_state->path;
}

Value UserDefaults::object(std::string_view key) const
{
    kit::Locker lock(m_state->mutex);
    m_state->ensureLoaded();
    return m_state->values.get(key);
}

// The value is checked before the lock is taken, so a value that cannot be stored leaves both
// memory and the file untouched. Absent is what removeObject() passes, so it is not checked.
bool UserDefaults::setObject(std::string_view key, Value value)
{
    if (!value.isAbsent()) {
        if (auto encoded = encode(value, 0); !encoded) {
            std::fprintf(stderr, "kit: user defaults cannot store %s under \"%.*s\"\n",
                encoded.error().message.c_str(), int(key.size()), key.data());
            return false;
        }
    }
    kit::Locker lock(m_state->mutex);
    m_state->ensureLoaded();
    m_state->values.set(key, std::move(value));
    // Every change rewrites the whole file. On failure the change stays in memory, dirty is set,
    // and false is returned.
    return m_state->writeLocked();
}

bool UserDefaults::removeObject(std::string_view key) { return setObject(key, Value()); }

Text UserDefaults::string(std::string_view key) const
{
    Value value = object(key);
    // Numbers come back as text: true gives "1", 42 gives "42", 2.5 gives "2.5". Data, dates,
    // collections and absent keys give nil.
    switch (value.kind()) {
    case Value::Kind::Text:
        return *value.text();
    case Value::Kind::Bool:
        return value.boolOr() ? "1" : "0";
    case Value::Kind::Integer:
        return std::to_string(*value.integer());
    case Value::Kind::Double:
        return numberText(value.doubleOr());
    default:
        return std::nullopt;
    }
}

std::int64_t UserDefaults::integer(std::string_view key) const
{
    // Uses kit::integerValue's rules, so stored "  -12abc" reads as -12 and a missing key reads as
    // 0.
    return kit::integerValue(object(key));
}

bool UserDefaults::boolean(std::string_view key) const
{
    return kit::boolValue(object(key));
}

double UserDefaults::doubleValue(std::string_view key) const
{
    return kit::doubleValue(object(key));
}

bool UserDefaults::synchronize()
{
    kit::Locker lock(m_state->mutex);
    m_state->ensureLoaded();
    // Writes only when an earlier write failed; otherwise the file already matches and the result
    // is true.
    return m_state->dirty ? m_state->writeLocked() : true;
}

Dict UserDefaults::dictionaryRepresentation() const
{
    kit::Locker lock(m_state->mutex);
    m_state->ensureLoaded();
    // Returns a copy, so later changes to the store do not show in it.
    return m_state->values;
}

}
