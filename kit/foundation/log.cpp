#include "kit/foundation/log.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "kit/foundation/text_values.h"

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

// "%XX" starts at `at`.
bool isPercentEscape(std::string_view text, std::size_t at)
{
    return at + 2 < text.size() && text[at] == '%' && hexDigitValue(text[at + 1]) >= 0 && hexDigitValue(text[at + 2]) >= 0;
}

// Value: masked after "=", and after ":" when the key is quoted (JSON) or stands where a key
// does (see standsAsKey). Header: also after any ":", as in "Name: value". Cookie: the whole
// rest of the line.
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
    return text.size() >= suffix.size() && equalsIgnoringCase(text.substr(text.size() - suffix.size()), suffix);
}

SecretKind secretKind(std::string_view key)
{
    if (key == "S" || endsWithIgnoringCase(key, "password"))
        return SecretKind::Value;
    // The service's session cookie: it travels as a cookie, a form or query parameter, a JSON
    // key of the sign-in reply and a header of its own.
    if (equalsIgnoringCase(key, "X-TOLVAR-SESS-ID"))
        return SecretKind::Header;
    // The push device token ("imei" of the device registration), push keys, and tokens of any
    // name ("token", "SMS_TOKEN", "device_token", "deviceToken").
    if (equalsIgnoringCase(key, "imei") || equalsIgnoringCase(key, "push_key") || endsWithIgnoringCase(key, "token"))
        return SecretKind::Header;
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
    return c != '\0' && std::strchr("&,;})]#\"'<> \t\r\n", c) != nullptr;
}

// One character of the text: as written, or, read one level of percent-encoding down (a form
// or JSON text inside a form value), a "%XX" as the character it stands for.
struct Unit {
    char c;
    std::size_t width;
    bool escaped;
};

class Reader {
public:
    Reader(std::string_view text, bool percentDecoding)
        : m_text(text)
        , m_percentDecoding(percentDecoding)
    {
    }

    std::size_t size() const { return m_text.size(); }
    bool percentDecoding() const { return m_percentDecoding; }

    // The character that starts at `at` (< size()).
    Unit at(std::size_t at) const
    {
        if (m_percentDecoding && isPercentEscape(m_text, at))
            return { static_cast<char>(hexDigitValue(m_text[at + 1]) * 16 + hexDigitValue(m_text[at + 2])), 3, true };
        return { m_text[at], 1, false };
    }

    // The character that ends right before `at` (> 0).
    Unit before(std::size_t at) const
    {
        if (m_percentDecoding && at >= 3 && isPercentEscape(m_text, at - 3))
            return this->at(at - 3);
        return { m_text[at - 1], 1, false };
    }

private:
    std::string_view m_text;
    bool m_percentDecoding;
};

bool isQuote(char c)
{
    return c == '"' || c == '\'';
}

// How many times the text around a quote was escaped, from the backslashes right before it:
// none for a plain quote, 1 for \", 2 for \\\" (one backslash escapes a backslash of the level
// below). A quote of the level below's own text has more: \\\" in a text escaped once.
int escapeDepth(std::size_t backslashes)
{
    int depth = 0;
    for (; backslashes & 1; backslashes >>= 1)
        ++depth;
    return depth;
}

struct Quote {
    char mark;
    int depth;
    std::size_t end; // just past the quote
};

// A quote starting at `at`, escaping backslashes first.
std::optional<Quote> quoteAt(const Reader& reader, std::size_t at)
{
    std::size_t backslashes = 0;
    for (; at < reader.size() && reader.at(at).c == '\\'; ++backslashes)
        at += reader.at(at).width;
    if (at >= reader.size() || !isQuote(reader.at(at).c))
        return std::nullopt;
    const int depth = escapeDepth(backslashes);
    if (backslashes != (std::size_t(1) << depth) - 1)
        return std::nullopt;
    return Quote { reader.at(at).c, depth, at + reader.at(at).width };
}

// The quote, escaping backslashes included, that ends right before `at`.
std::optional<Quote> quoteBefore(const Reader& reader, std::size_t at)
{
    if (at == 0 || !isQuote(reader.before(at).c))
        return std::nullopt;
    const char mark = reader.before(at).c;
    std::size_t backslashes = 0;
    for (std::size_t p = at - reader.before(at).width; p > 0 && reader.before(p).c == '\\'; ++backslashes)
        p -= reader.before(p).width;
    return Quote { mark, escapeDepth(backslashes), at };
}

// A key that nothing marks as one is taken for one at the start of the text or of a line, or
// after a separator, blanks between: "password: x" is a key and its value, "Wrong password: try
// again" is prose.
bool standsAsKey(const Reader& reader, std::size_t at)
{
    while (at > 0) {
        const Unit unit = reader.before(at);
        if (unit.c != ' ' && unit.c != '\t')
            return unit.c != '\0' && std::strchr("\n\r{,;&?([\"'", unit.c) != nullptr;
        at -= unit.width;
    }
    return true;
}

// Where a secret's value lies: [maskStart, maskEnd) is replaced, what is before and after it
// (the key, its quotes, the separator, the value's quotes) is kept.
struct SecretValue {
    std::size_t maskStart;
    std::size_t maskEnd;
};

// How a value ends: at the quote that closes `closing` (its escaping backslashes kept), at the
// end of the line, or at the end of a word.
struct ValueEnd {
    std::optional<Quote> closing;
    bool atLineEnd;
    bool atWordEnd;
};

std::size_t findValueEnd(const Reader& reader, std::size_t at, const ValueEnd& rule)
{
    std::vector<std::size_t> backslashes; // where the backslashes right before `at` start
    for (; at < reader.size(); at += reader.at(at).width) {
        const Unit unit = reader.at(at);
        // One level down, a character as written belongs to the text around the encoded one.
        if (reader.percentDecoding() && !unit.escaped && endsUnquotedValue(unit.c))
            return at;
        if (rule.closing && unit.c == rule.closing->mark) {
            const int depth = escapeDepth(backslashes.size());
            if (depth <= rule.closing->depth) {
                const std::size_t escaping = (std::size_t(1) << depth) - 1;
                return escaping == 0 ? at : backslashes[backslashes.size() - escaping];
            }
        }
        if ((rule.atLineEnd && (unit.c == '\n' || unit.c == '\r')) || (rule.atWordEnd && endsUnquotedValue(unit.c)))
            return at;
        if (unit.c == '\\')
            backslashes.push_back(at);
        else
            backslashes.clear();
    }
    return at;
}

// The value of the secret key [keyStart, keyEnd), when a separator follows the key.
std::optional<SecretValue> findSecretValue(const Reader& reader, std::size_t keyStart, std::size_t keyEnd, SecretKind kind)
{
    auto skipBlanks = [&reader](std::size_t at) {
        while (at < reader.size() && (reader.at(at).c == ' ' || reader.at(at).c == '\t'))
            at += reader.at(at).width;
        return at;
    };
    // The key may stand in quotes (JSON, quoted description keys), escaped as deep as they are.
    const std::optional<Quote> opening = quoteBefore(reader, keyStart);
    std::optional<Quote> closing = opening ? quoteAt(reader, keyEnd) : std::nullopt;
    const bool quotedKey = closing && closing->mark == opening->mark && closing->depth == opening->depth;
    std::size_t at = skipBlanks(quotedKey ? closing->end : keyEnd);
    if (at >= reader.size())
        return std::nullopt;
    const Unit separator = reader.at(at);
    // "key: value" without quotes around the key: a header or a loose line, whose value may
    // hold blanks.
    const bool loose = separator.c == ':' && !quotedKey;
    if (separator.c != '=' && separator.c != ':')
        return std::nullopt;
    if (loose && kind == SecretKind::Value && !standsAsKey(reader, keyStart))
        return std::nullopt;
    at = skipBlanks(at + separator.width);

    if (std::optional<Quote> quote = quoteAt(reader, at))
        return SecretValue { quote->end, findValueEnd(reader, quote->end, { quote, false, false }) };
    if (loose) {
        // Inside a string ("msg":"password: x"), the string's end ends the value too.
        return SecretValue { at, findValueEnd(reader, at, { opening, true, false }) };
    }
    if (kind == SecretKind::Cookie) // "a=b; c=d": all of it
        return SecretValue { at, findValueEnd(reader, at, { std::nullopt, true, false }) };
    return SecretValue { at, findValueEnd(reader, at, { std::nullopt, false, true }) };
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
        // A key starts after a character that cannot be part of one, or after a "%XX".
        if (isPercentEscape(text, i)) {
            out.append(text.substr(i, 3));
            i += 3;
            continue;
        }
        if (!isKeyCharacter(text[i])) {
            out += text[i++];
            continue;
        }
        std::size_t keyEnd = i;
        while (keyEnd < n && isKeyCharacter(text[keyEnd]))
            ++keyEnd;
        const SecretKind kind = secretKind(text.substr(i, keyEnd - i));
        std::optional<SecretValue> value;
        if (kind != SecretKind::None) {
            // As written, else one level of percent-encoding down ("imei%3Dv").
            value = findSecretValue(Reader(text, false), i, keyEnd, kind);
            if (!value)
                value = findSecretValue(Reader(text, true), i, keyEnd, kind);
        }
        if (!value) {
            out.append(text.substr(i, keyEnd - i));
            i = keyEnd;
            continue;
        }
        out.append(text.substr(i, value->maskStart - i));
        out += "***";
        i = value->maskEnd;
    }
    return out;
}

}
