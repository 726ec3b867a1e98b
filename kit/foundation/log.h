#pragma once

#include <string>
#include <string_view>

#include "kit/foundation/result.h"

namespace kit {

enum class LogLevel { Debug, Info, Warning, Error };

// Plain log lines, "2026-12-13 08:30:00.123 [info] text" (local time), to standard error and,
// once set, to a file. Every line goes through redactSecrets(); line breaks inside a message
// continue on indented lines, so a message cannot forge a line of its own. Thread-safe.
class Log {
public:
    static void debug(std::string_view text) { write(LogLevel::Debug, text); }
    static void info(std::string_view text) { write(LogLevel::Info, text); }
    static void warning(std::string_view text) { write(LogLevel::Warning, text); }
    static void error(std::string_view text) { write(LogLevel::Error, text); }
    static void write(LogLevel level, std::string_view text);

    // Lines below the minimum are dropped (Info by default).
    static void setMinimumLevel(LogLevel level);
    static LogLevel minimumLevel();

    // Appends to the file at `path` (created with mode 0600) besides standard error; an empty
    // path stops writing to a file.
    static Status setLogFile(const std::string& path);
    // Standard error is on by default.
    static void setWritesToStandardError(bool on);

    // The line as it would be written, without its trailing line break.
    static std::string formatLine(LogLevel level, std::string_view text);
};

// Masks secrets in text about to be logged, as "***": the values of "password" (and any key
// ending in it, such as "old_password"), and of "S", in form and query text ("k=v&..."), JSON
// ("\"password\":\"...\""), the platform's dictionary descriptions ("password = ...;") and loose
// lines ("password: ..." at the start of a line or after a separator); the session id
// "X-TOLVAR-SESS-ID", the device token "imei", "push_key" and any key ending in "token" in
// those forms and as a header; and the values of Cookie, Set-Cookie and Authorization headers.
// Each also when escaped into a JSON string (once or more) or percent-encoded into a form
// value. Names compare without case, but for "S".
std::string redactSecrets(std::string_view text);

}
