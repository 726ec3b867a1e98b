#include "kit/foundation/log.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>

#include <fcntl.h>
#include <unistd.h>

namespace kit {

namespace {

struct Sink {
    std::mutex mutex; // guards fd and the writes, so that lines never interleave
    int fd { -1 };
    std::atomic<int> minimumLevel { static_cast<int>(LogLevel::Info) };
    std::atomic<bool> toStandardError { true };
};

Sink& sink()
{
    // Never destroyed: threads may still log while statics are torn down.
    static Sink* instance = new Sink();
    return *instance;
}

const char* levelName(LogLevel level)
{
    switch (level) {
    case LogLevel::Debug:
        return "debug";
    case LogLevel::Info:
        return "info";
    case LogLevel::Warning:
        return "warning";
    case LogLevel::Error:
        return "error";
    }
    return "info";
}

void writeAll(int fd, std::string_view text)
{
    while (!text.empty()) {
        ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

bool isKeyCharacter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// Value: masked after "=" (and after ":" when the key is quoted, as in JSON). Header: also
// after an unquoted ":", as in "Name: value". Cookie: the whole rest of the line.
enum class SecretKind { None, Value, Header, Cookie };

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

bool endsWithIgnoringCase(std::string_view text, std::string_view suffix)
{
    if (text.size() < suffix.size())
        return false;
    auto tail = text.substr(text.size() - suffix.size());
    for (std::size_t i = 0; i < suffix.size(); ++i) {
        char c = tail[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != suffix[i])
            return false;
    }
    return true;
}

SecretKind secretKind(std::string_view key)
{
    if (key == "S" || endsWithIgnoringCase(key, "password"))
        return SecretKind::Value;
    // The service's session cookie: it travels as a cookie, a form or query parameter, a JSON
    // key of the sign-in reply and a header of its own.
    if (equalsIgnoringCase(key, "X-TOLVAR-SESS-ID"))
        return SecretKind::Header;
    // The push device token ("imei" of the device registration), sign-in and SMS tokens, and
    // push keys.
    for (std::string_view name : { "imei", "token", "push_key", "SMS_TOKEN" }) {
        if (equalsIgnoringCase(key, name))
            return SecretKind::Header;
    }
    // "Authorization: Bearer abc": the scheme and its credentials, to the end of the line.
    if (equalsIgnoringCase(key, "Authorization"))
        return SecretKind::Cookie;
    if (key.size() == 6 && endsWithIgnoringCase(key, "cookie"))
        return SecretKind::Cookie;
    if (key.size() == 10 && endsWithIgnoringCase(key, "set-cookie"))
        return SecretKind::Cookie;
    return SecretKind::None;
}

bool endsUnquotedValue(char c)
{
    return std::strchr("&,;})]#\"'<> \t\r\n", c) != nullptr;
}

}

void Log::write(LogLevel level, std::string_view text)
{
    auto& s = sink();
    if (static_cast<int>(level) < s.minimumLevel.load())
        return;
    std::string line = formatLine(level, text);
    line += '\n';
    std::lock_guard lock(s.mutex);
    if (s.toStandardError.load())
        writeAll(STDERR_FILENO, line);
    if (s.fd >= 0)
        writeAll(s.fd, line);
}

void Log::setMinimumLevel(LogLevel level)
{
    sink().minimumLevel.store(static_cast<int>(level));
}

LogLevel Log::minimumLevel()
{
    return static_cast<LogLevel>(sink().minimumLevel.load());
}

Status Log::setLogFile(const std::string& path)
{
    int fd = -1;
    if (!path.empty()) {
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd < 0)
            return makeError(errno, "cannot open the log file: " + std::string(std::strerror(errno)), "log");
    }
    auto& s = sink();
    std::lock_guard lock(s.mutex);
    if (s.fd >= 0)
        ::close(s.fd);
    s.fd = fd;
    return {};
}

void Log::setWritesToStandardError(bool on)
{
    sink().toStandardError.store(on);
}

std::string Log::formatLine(LogLevel level, std::string_view text)
{
    auto now = std::chrono::system_clock::now();
    auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    std::time_t seconds = static_cast<std::time_t>(milliseconds / 1000);
    std::tm parts {};
    localtime_r(&seconds, &parts);
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d.%03d", parts.tm_year + 1900, parts.tm_mon + 1,
        parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec, static_cast<int>(milliseconds % 1000));

    std::string line = std::string(stamp) + " [" + levelName(level) + "] ";
    std::string redacted = redactSecrets(text);
    char escape[8];
    for (char c : redacted) {
        auto byte = static_cast<unsigned char>(c);
        if (c == '\n') {
            line += "\n    ";
        } else if (c == '\r') {
            line += "\\r";
        } else if ((byte < 0x20 && c != '\t') || byte == 0x7F) {
            std::snprintf(escape, sizeof escape, "\\x%02x", byte);
            line += escape;
        } else {
            line += c;
        }
    }
    return line;
}

std::string redactSecrets(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        if (!isKeyCharacter(text[i]) || (i > 0 && isKeyCharacter(text[i - 1]))) {
            out += text[i++];
            continue;
        }
        std::size_t keyEnd = i;
        while (keyEnd < n && isKeyCharacter(text[keyEnd]))
            ++keyEnd;
        std::string_view key = text.substr(i, keyEnd - i);
        SecretKind kind = secretKind(key);
        if (kind == SecretKind::None) {
            out.append(key);
            i = keyEnd;
            continue;
        }

        // The key may stand in quotes (JSON, quoted description keys).
        char keyQuote = i > 0 ? text[i - 1] : '\0';
        bool quotedKey = (keyQuote == '"' || keyQuote == '\'') && keyEnd < n && text[keyEnd] == keyQuote;
        std::size_t j = quotedKey ? keyEnd + 1 : keyEnd;
        while (j < n && (text[j] == ' ' || text[j] == '\t'))
            ++j;
        // "=" always separates; ":" does for JSON keys and for headers ("Cookie: ...").
        bool separated = j < n && (text[j] == '=' || (text[j] == ':' && (quotedKey || kind != SecretKind::Value)));
        if (!separated) {
            out.append(key);
            i = keyEnd;
            continue;
        }
        ++j;
        while (j < n && (text[j] == ' ' || text[j] == '\t'))
            ++j;
        out.append(text.substr(i, j - i));

        bool quotedValue = j < n && (text[j] == '"' || text[j] == '\'');
        std::size_t valueEnd = j;
        if (kind == SecretKind::Cookie && !quotedValue) {
            // A cookie header holds "a=b; c=d": all of it, to the end of the line.
            while (valueEnd < n && text[valueEnd] != '\n' && text[valueEnd] != '\r')
                ++valueEnd;
            out += "***";
        } else if (quotedValue) {
            char quote = text[j];
            valueEnd = j + 1;
            while (valueEnd < n && text[valueEnd] != quote) {
                if (text[valueEnd] == '\\' && valueEnd + 1 < n)
                    ++valueEnd;
                ++valueEnd;
            }
            out += quote;
            out += "***";
            if (valueEnd < n) {
                out += quote;
                ++valueEnd;
            }
        } else {
            while (valueEnd < n && !endsUnquotedValue(text[valueEnd]))
                ++valueEnd;
            out += "***";
        }
        i = valueEnd;
    }
    return out;
}

}
