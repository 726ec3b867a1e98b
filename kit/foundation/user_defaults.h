#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "kit/foundation/value.h"

namespace kit {

// A persistent map from text keys to property-list values (text, integer, double, bool, data,
// date, array, dictionary), kept as an XML property list. Every write is durable at once: the
// whole file is written atomically with mode 0600. Safe to use from any thread.
//
// Text that XML cannot carry (U+0000 and other control characters, invalid UTF-8) is stored
// as a one-entry dictionary {"$kit:text": <data of its bytes>}; a dictionary with such a key,
// or with a key starting with "$kit:", is stored as {"$kit:dict": [<data of key>, value, ...]}.
// Both read back as what was stored.
//
// A file that cannot be read is renamed "<name>.corrupt-<UTC time>" beside itself, with a line
// on standard error, and the store starts empty.
class UserDefaults {
public:
    // The application's store: Library/Preferences/<bundle identifier>.plist in the app home
    // ("tolvar.plist" when the bundle has no identifier), read on first use.
    static UserDefaults& standard();
    // Forgets what the standard store holds in memory, as a restart would: the next use reads
    // the file again, from the app home current then.
    static void resetStandardForTesting();

    // A store kept in the file at `path`.
    explicit UserDefaults(std::string path);
    ~UserDefaults();
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    std::string path() const;

    // Absent when nothing is stored under the key.
    Value object(std::string_view key) const;
    // Stores and writes the file. Absent removes the key. False, with a line on standard error,
    // when the value holds a kind the store cannot keep (null, rect, index path, object, absent
    // inside an array; nothing changes then) or when the file could not be written (the value is
    // kept in memory and the next write or synchronize() tries again).
    bool setObject(std::string_view key, Value value);
    bool removeObject(std::string_view key);

    // Typed reads. A missing key gives nil, 0, false or 0.0. A stored number reads as text
    // ("12", "0.5", a bool as "1" or "0"); a stored text reads as a number by its leading
    // characters (blanks, sign, digits), and as true when it starts with Y, y, T, t or 1-9
    // after blanks, a sign and zeros.
    Text string(std::string_view key) const;
    std::int64_t integer(std::string_view key) const;
    bool boolean(std::string_view key) const;
    double doubleValue(std::string_view key) const;

    // Writes the file again if an earlier write failed; true when the file holds every value.
    bool synchronize();

    Dict dictionaryRepresentation() const;

private:
    struct Standard { };
    explicit UserDefaults(Standard);

    struct State;
    std::unique_ptr<State> m_state;
};

}
