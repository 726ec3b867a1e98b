#include "kit/foundation/json.h"

#include <bit>
#include <charconv>
#include <clocale>
#include <cstdlib>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kit/foundation/mutable_collections.h"
#include "kit/foundation/text_values.h"

namespace kit {

namespace {

Error jsonError(int code, std::string message)
{
    return makeError(code, std::move(message), "json");
}

// Builds Values as the reader meets them, so that no intermediate document is kept and the
// nesting depth is checked before it grows.
class ValueBuilder {
public:
    explicit ValueBuilder(const JsonReadOptions& options) : m_options(options) { }

    bool null() { return add(Value::null()); }
    bool boolean(bool b) { return add(Value(b)); }
    bool integer(std::int64_t n) { return add(Value(n)); }
    bool unsignedInteger(std::uint64_t n)
    {
        if (n > static_cast<std::uint64_t>(INT64_MAX))
            return add(m_options.saturateLargeIntegers ? Value(INT64_MAX) : Value(static_cast<double>(n)));
        return add(Value(static_cast<std::int64_t>(n)));
    }
    bool floating(double d) { return add(Value(d)); }
    bool string(std::string&& text) { return add(Value(std::move(text))); }
    // The key of the member whose value comes next.
    std::string& key() { return m_frames[m_depth - 1].key; }
    // Whether the open object goes member by member to the caller, and then its next key, as
    // a view of the text or of key() that stays valid until that member has been handed over.
    bool streams() const { return m_frames[m_depth - 1].streams; }
    void setKeyView(std::string_view key) { m_frames[m_depth - 1].keyView = key; }

    // Frames stay for the next container at their depth, so that their lists are grown once
    // per document rather than once per object; each finished container takes an exact copy.
    bool open(bool isObject)
    {
        if (m_depth >= static_cast<std::size_t>(kJsonMaxDepth))
            return fail(kJsonTooDeep, "JSON nested deeper than " + std::to_string(kJsonMaxDepth) + " levels");
        if (m_depth == m_frames.size())
            m_frames.emplace_back();
        // The array under the chosen key of the top object hands its elements over.
        const bool handsOver = !isObject && m_depth == 1 && m_options.element && m_frames[0].isObject
            && m_frames[0].key == m_options.elementsOf;
        // An object element of that array goes member by member to the caller, when asked.
        const bool streams = isObject && m_depth > 0 && m_frames[m_depth - 1].handsOver
            && m_options.objectStart && m_options.objectMember && m_options.objectEnd;
        Frame& frame = m_frames[m_depth++];
        frame.isObject = isObject;
        frame.handsOver = handsOver;
        frame.streams = streams;
        if (streams)
            m_options.objectStart();
        frame.items.clear();
        frame.entries.clear();
        frame.indexOfKey.clear();
        frame.capacityIndexed = 0;
        frame.keyMarks = 0;
        return true;
    }

    bool close()
    {
        Frame& frame = m_frames[--m_depth];
        if (frame.streams) {
            m_frames[m_depth - 1].items.push_back(m_options.objectEnd());
            return true;
        }
        if (frame.isObject) {
            frame.indexOfKey.clear(); // its keys view the entries
            std::vector<Dict::Entry> entries(std::make_move_iterator(frame.entries.begin()),
                std::make_move_iterator(frame.entries.end()));
            frame.entries.clear();
            return add(Value(Dict::fromDistinctEntries(std::move(entries))));
        }
        std::vector<Value> items(std::make_move_iterator(frame.items.begin()), std::make_move_iterator(frame.items.end()));
        frame.items.clear();
        return add(Value(Array(std::move(items))));
    }

    std::size_t depth() const { return m_depth; }
    bool inObject() const { return m_frames[m_depth - 1].isObject; }

    bool fail(int code, std::string message)
    {
        if (!m_error)
            m_error = jsonError(code, std::move(message));
        return false;
    }

    const Error& error() const { return *m_error; }
    Value& root() { return m_root; }

private:
    struct Frame {
        bool isObject { false };
        bool handsOver { false }; // its elements go through JsonReadOptions::element
        bool streams { false }; // its members go through JsonReadOptions::objectMember
        std::vector<Value> items;
        std::vector<Dict::Entry> entries;
        // Only for objects too large to search for a repeated key: the finished Dict makes
        // its own index, so small objects (every record of a listing) get no second one.
        std::unordered_map<std::string_view, std::size_t> indexOfKey;
        std::size_t capacityIndexed { 0 }; // the entries' capacity when the index was made
        // One bit per key read so far, chosen by keyMark(): a key whose bit is clear is new
        // without searching, which is nearly every key of a record.
        std::uint64_t keyMarks { 0 };
        std::string key;
        std::string_view keyView; // the key while the object streams
    };

    // Beyond this many keys a repeated key is found through an index rather than a search.
    static constexpr std::size_t kSearchedKeys = 32;

    bool add(Value value)
    {
        if (m_depth == 0) {
            m_root = std::move(value);
            return true;
        }
        Frame& frame = m_frames[m_depth - 1];
        if (!frame.isObject) {
            frame.items.push_back(frame.handsOver ? m_options.element(std::move(value)) : std::move(value));
            return true;
        }
        if (frame.streams) {
            m_options.objectMember(frame.keyView, std::move(value));
            return true;
        }
        // A repeated key keeps its first place and takes the last value.
        const std::uint64_t mark = keyMark(frame.key);
        const bool maybeRepeated = (frame.keyMarks & mark) != 0 || frame.entries.size() > kSearchedKeys;
        frame.keyMarks |= mark;
        if (auto repeated = maybeRepeated ? findKey(frame) : std::nullopt) {
            frame.entries[*repeated].second = std::move(value);
            return true;
        }
        frame.entries.emplace_back(std::move(frame.key), std::move(value));
        if (frame.entries.size() > kSearchedKeys)
            indexKeys(frame);
        return true;
    }

    // A key's bit among 64, from its length and its first and last characters.
    static std::uint64_t keyMark(const std::string& key)
    {
        if (key.empty())
            return 1;
        const auto first = static_cast<unsigned char>(key.front());
        const auto last = static_cast<unsigned char>(key.back());
        return std::uint64_t(1) << ((key.size() * 7 + first * 3 + last) & 63);
    }

    static std::optional<std::size_t> findKey(const Frame& frame)
    {
        if (frame.entries.size() <= kSearchedKeys) {
            // Length and first character rule out most keys without a call to compare them.
            const std::string& key = frame.key;
            for (std::size_t i = 0; i < frame.entries.size(); ++i) {
                const std::string& other = frame.entries[i].first;
                if (other.size() == key.size() && (key.empty() || other[0] == key[0]) && other == key)
                    return i;
            }
            return std::nullopt;
        }
        auto it = frame.indexOfKey.find(frame.key);
        return it == frame.indexOfKey.end() ? std::nullopt : std::optional<std::size_t>(it->second);
    }

    // Indexes the newest key, and all of them when the index is first needed. The views stay
    // valid while the vector grows, as a longer key's characters live apart from it; short
    // keys, kept inside the string, move with it, so the index is made again after a growth.
    static void indexKeys(Frame& frame)
    {
        const bool moved = frame.entries.capacity() != frame.capacityIndexed;
        if (frame.indexOfKey.empty() || moved) {
            frame.indexOfKey.clear();
            frame.indexOfKey.reserve(frame.entries.capacity());
            for (std::size_t i = 0; i < frame.entries.size(); ++i)
                frame.indexOfKey.emplace(frame.entries[i].first, i);
            frame.capacityIndexed = frame.entries.capacity();
            return;
        }
        frame.indexOfKey.emplace(frame.entries.back().first, frame.entries.size() - 1);
    }

    const JsonReadOptions& m_options;
    std::vector<Frame> m_frames;
    std::size_t m_depth { 0 }; // frames in use
    Value m_root;
    std::optional<Error> m_error;
};

// One pass over the text, strictly by the JSON grammar (RFC 8259), telling the builder each
// value as it ends. Containers are kept on the builder's stack rather than the call stack, so
// deep nesting costs no recursion. The text is valid UTF-8 here (the caller repairs it first),
// so bytes above 0x7F need checking only for where they stand: inside strings and nowhere else.
class Reader {
public:
    Reader(std::string_view text, ValueBuilder& builder, bool nulEndsText)
        : m_begin(text.data()), m_p(text.data()), m_end(text.data() + text.size()), m_builder(builder),
          m_nulEndsText(nulEndsText)
    {
    }

    bool read()
    {
        // A byte-order mark may open the text.
        if (m_end - m_p >= 3 && std::string_view(m_p, 3) == "\xEF\xBB\xBF")
            m_p += 3;
        if (!readValue())
            return false;
        for (;;) {
            if (m_builder.depth() == 0)
                return readEnd();
            skipSpace();
            if (m_p == m_end)
                return malformed("unexpected end of text");
            const char c = *m_p++;
            if (m_builder.inObject()) {
                if (c == ',') {
                    if (!readKey() || !readValue())
                        return false;
                } else if (c == '}') {
                    if (!m_builder.close())
                        return false;
                } else {
                    return malformed("expected ',' or '}'", -1);
                }
            } else {
                if (c == ',') {
                    if (!readValue())
                        return false;
                } else if (c == ']') {
                    if (!m_builder.close())
                        return false;
                } else {
                    return malformed("expected ',' or ']'", -1);
                }
            }
        }
    }

private:
    static bool isDigit(char c) { return c >= '0' && c <= '9'; }

    void skipSpace()
    {
        while (m_p != m_end && (*m_p == ' ' || *m_p == '\n' || *m_p == '\r' || *m_p == '\t'))
            ++m_p;
    }

    bool malformed(const char* what, std::ptrdiff_t back = 0)
    {
        return m_builder.fail(kJsonMalformed,
            "malformed JSON at byte " + std::to_string(m_p + back - m_begin) + ": " + what);
    }

    // After the top value only blanks may follow (and, where asked, a NUL byte and anything).
    bool readEnd()
    {
        skipSpace();
        if (m_p == m_end || (m_nulEndsText && *m_p == '\0'))
            return true;
        return malformed("text after the value");
    }

    // A value. A container is opened (and closed at once when empty) and then its first
    // value read in turn, so that nesting loops here instead of recursing; read() takes the
    // rest of its content.
    bool readValue()
    {
        for (;;) {
            skipSpace();
            if (m_p == m_end)
                return malformed("unexpected end of text");
            switch (*m_p) {
            case '{':
                ++m_p;
                if (!m_builder.open(true))
                    return false;
                skipSpace();
                if (m_p != m_end && *m_p == '}') {
                    ++m_p;
                    return m_builder.close();
                }
                if (!readKey())
                    return false;
                continue;
            case '[':
                ++m_p;
                if (!m_builder.open(false))
                    return false;
                skipSpace();
                if (m_p != m_end && *m_p == ']') {
                    ++m_p;
                    return m_builder.close();
                }
                continue;
            case '"': {
                std::string text;
                return readString(text) && m_builder.string(std::move(text));
            }
            case 't':
                return readLiteral("true") && m_builder.boolean(true);
            case 'f':
                return readLiteral("false") && m_builder.boolean(false);
            case 'n':
                return readLiteral("null") && m_builder.null();
            default:
                if (*m_p == '-' || isDigit(*m_p))
                    return readNumber();
                return malformed("unexpected character");
            }
        }
    }

    // A member's key and its colon; the value follows.
    bool readKey()
    {
        skipSpace();
        if (m_p == m_end || *m_p != '"')
            return malformed("expected a key");
        // A streamed object's keys are passed on as they stand in the text where they can be.
        if (m_builder.streams()) {
            std::string_view key;
            if (!readStringView(key, m_builder.key()))
                return false;
            m_builder.setKeyView(key);
        } else if (!readString(m_builder.key())) {
            return false;
        }
        skipSpace();
        if (m_p == m_end || *m_p != ':')
            return malformed("expected ':'");
        ++m_p;
        return true;
    }

    bool readLiteral(std::string_view word)
    {
        if (static_cast<std::size_t>(m_end - m_p) < word.size() || std::string_view(m_p, word.size()) != word)
            return malformed("invalid literal");
        m_p += word.size();
        return true;
    }

    // Four hex digits of a \u escape.
    bool readHex4(std::uint32_t& unit)
    {
        if (m_end - m_p < 4)
            return malformed("incomplete \\u escape");
        unit = 0;
        for (int i = 0; i < 4; ++i) {
            char c = *m_p++;
            unit <<= 4;
            if (c >= '0' && c <= '9')
                unit |= static_cast<std::uint32_t>(c - '0');
            else if (c >= 'a' && c <= 'f')
                unit |= static_cast<std::uint32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                unit |= static_cast<std::uint32_t>(c - 'A' + 10);
            else
                return malformed("invalid \\u escape", -1);
        }
        return true;
    }

    // Which of eight bytes (in memory order, little-endian) is a quote, a backslash or a
    // control character, as the high bit of each such byte. Bytes above the first such one
    // may be marked falsely, so only the lowest mark is to be trusted.
    static std::uint64_t runEnds(std::uint64_t word)
    {
        constexpr std::uint64_t kOnes = 0x0101010101010101u;
        constexpr std::uint64_t kHighs = 0x8080808080808080u;
        const auto hasZero = [](std::uint64_t v) { return (v - kOnes) & ~v & kHighs; };
        // Bytes below 0x20 (bytes of 0x80 and above are not, and ~word keeps them out).
        const std::uint64_t control = (word - kOnes * 0x20) & ~word & kHighs;
        return hasZero(word ^ (kOnes * '"')) | hasZero(word ^ (kOnes * '\\')) | control;
    }

    // What a string holds within itself, without a block of its own: 15 bytes in libstdc++,
    // which both compilers use here. (Clang cannot take std::string().capacity() of libstdc++ in
    // a constant expression.) A wrong figure would cost speed only, never correctness.
    static constexpr std::size_t kShortText = 15;
#if !defined(__clang__)
    static_assert(kShortText == std::string().capacity(), "the short-string room has changed");
#endif

    // Passes over the plain characters of a string from m_p, eight at a time, up to a quote, a
    // backslash, a control character or the end of the text.
    void skipPlain()
    {
        while (m_end - m_p >= 8) {
            std::uint64_t word;
            std::memcpy(&word, m_p, sizeof word);
            if (const std::uint64_t ends = runEnds(word)) {
                if constexpr (std::endian::native == std::endian::little)
                    m_p += __builtin_ctzll(ends) / 8;
                break;
            }
            m_p += 8;
        }
        while (m_p != m_end) {
            const auto c = static_cast<unsigned char>(*m_p);
            if (c == '"' || c == '\\' || c < 0x20)
                return;
            ++m_p;
        }
    }

    // A string at the opening quote as a view: of the text itself when it holds no escape,
    // else of `storage`, which holds it decoded.
    bool readStringView(std::string_view& view, std::string& storage)
    {
        ++m_p;
        const char* run = m_p;
        skipPlain();
        if (m_p != m_end && *m_p == '"') {
            view = std::string_view(run, static_cast<std::size_t>(m_p - run));
            ++m_p;
            return true;
        }
        m_p = run - 1;
        if (!readString(storage))
            return false;
        view = storage;
        return true;
    }

    // A string at the opening quote. Runs without escapes are copied whole.
    bool readString(std::string& out)
    {
        ++m_p;
        const char* run = m_p;
        skipPlain();
        if (m_p != m_end && *m_p == '"') {
            // A longer text is made at its size: assigning it to an empty string would
            // double its short capacity, and a listing keeps some 60,000 of these texts.
            // A short one is copied into the string's own room.
            const auto length = static_cast<std::size_t>(m_p - run);
            if (length <= kShortText)
                out.assign(run, length);
            else
                out = std::string(run, length);
            ++m_p;
            return true;
        }
        out.assign(run, m_p);
        run = m_p;
        while (m_p != m_end) {
            const auto c = static_cast<unsigned char>(*m_p);
            if (c == '"') {
                out.append(run, m_p);
                ++m_p;
                return true;
            }
            if (c < 0x20)
                return malformed("control character in a string");
            if (c != '\\') {
                ++m_p;
                continue;
            }
            out.append(run, m_p);
            if (++m_p == m_end)
                break;
            switch (*m_p++) {
            case '"':
                out += '"';
                break;
            case '\\':
                out += '\\';
                break;
            case '/':
                out += '/';
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'u': {
                std::uint32_t unit = 0;
                if (!readHex4(unit))
                    return false;
                // A surrogate pair is one character; a half on its own is no character.
                if (unit >= 0xD800 && unit <= 0xDBFF) {
                    std::uint32_t low = 0;
                    if (m_end - m_p < 2 || m_p[0] != '\\' || m_p[1] != 'u')
                        return malformed("unpaired surrogate");
                    m_p += 2;
                    if (!readHex4(low))
                        return false;
                    if (low < 0xDC00 || low > 0xDFFF)
                        return malformed("unpaired surrogate");
                    unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
                    return malformed("unpaired surrogate");
                }
                appendUtf8(out, unit);
                break;
            }
            default:
                return malformed("invalid escape", -1);
            }
            run = m_p;
        }
        return malformed("unterminated string");
    }

    // A number: an integer that fits 64 bits (signed, or unsigned when positive) stays an
    // integer; anything else, fraction, exponent or too many digits, is read as a double,
    // rounded to nearest. One beyond the double range is refused.
    bool readNumber()
    {
        const char* start = m_p;
        const bool negative = *m_p == '-';
        if (negative)
            ++m_p;
        if (m_p == m_end || !isDigit(*m_p))
            return malformed("invalid number");
        if (*m_p == '0') {
            ++m_p;
        } else {
            while (m_p != m_end && isDigit(*m_p))
                ++m_p;
        }
        const char* integerEnd = m_p;
        bool integral = true;
        if (m_p != m_end && *m_p == '.') {
            ++m_p;
            if (m_p == m_end || !isDigit(*m_p))
                return malformed("invalid number");
            while (m_p != m_end && isDigit(*m_p))
                ++m_p;
            integral = false;
        }
        if (m_p != m_end && (*m_p == 'e' || *m_p == 'E')) {
            ++m_p;
            if (m_p != m_end && (*m_p == '+' || *m_p == '-'))
                ++m_p;
            if (m_p == m_end || !isDigit(*m_p))
                return malformed("invalid number");
            while (m_p != m_end && isDigit(*m_p))
                ++m_p;
            integral = false;
        }
        if (integral) {
            std::uint64_t magnitude = 0;
            bool fits = true;
            for (const char* d = start + (negative ? 1 : 0); d != integerEnd && fits; ++d) {
                fits = !__builtin_mul_overflow(magnitude, 10u, &magnitude)
                    && !__builtin_add_overflow(magnitude, static_cast<std::uint64_t>(*d - '0'), &magnitude);
            }
            if (fits && !negative)
                return m_builder.unsignedInteger(magnitude);
            constexpr auto kMinMagnitude = static_cast<std::uint64_t>(INT64_MAX) + 1;
            if (fits && magnitude <= kMinMagnitude)
                return m_builder.integer(magnitude == kMinMagnitude ? INT64_MIN : -static_cast<std::int64_t>(magnitude));
        }
        const double d = toDouble(start, m_p);
        if (!std::isfinite(d))
            return malformed("number out of range");
        return m_builder.floating(d);
    }

    static double toDouble(const char* start, const char* end)
    {
        double d = 0;
        auto [stop, error] = std::from_chars(start, end, d);
        if (error == std::errc() && stop == end)
            return d;
        // Beyond the range (or below it, into the subnormals): what strtod gives, infinity or
        // the nearest tiny value, read in the C locale whatever the program's locale says.
        static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
        const std::string token(start, end);
        return strtod_l(token.c_str(), nullptr, cLocale);
    }

    const char* m_begin;
    const char* m_p;
    const char* m_end;
    ValueBuilder& m_builder;
    bool m_nulEndsText;
};

class Writer {
public:
    explicit Writer(bool pretty) : m_pretty(pretty) { }

    std::optional<Error> write(const Value& value, int depth)
    {
        if (depth > kJsonMaxDepth)
            return jsonError(kJsonTooDeep, "value nested deeper than " + std::to_string(kJsonMaxDepth) + " levels");
        switch (value.kind()) {
        case Value::Kind::Null:
            m_out += "null";
            return std::nullopt;
        case Value::Kind::Bool:
            m_out += *value.boolean() ? "true" : "false";
            return std::nullopt;
        case Value::Kind::Integer:
            m_out += std::to_string(*value.integer());
            return std::nullopt;
        case Value::Kind::Double:
            return writeDouble(*value.number());
        case Value::Kind::Text:
            writeString(*value.text());
            return std::nullopt;
        case Value::Kind::Array:
            return writeArray(*value.array(), depth);
        case Value::Kind::Dict:
            return writeDict(*value.dict(), depth);
        case Value::Kind::Object: {
            auto object = value.object();
            if (auto array = std::dynamic_pointer_cast<MutableArray>(object))
                return writeArray(array->array(), depth);
            if (auto dict = std::dynamic_pointer_cast<MutableDict>(object))
                return writeDict(dict->dict(), depth);
            return jsonError(kJsonNotSerialisable, "an object of class " + object->className() + " cannot be written as JSON");
        }
        case Value::Kind::Absent:
            return jsonError(kJsonNotSerialisable, "an absent value cannot be written as JSON");
        case Value::Kind::Data:
        case Value::Kind::Date:
        case Value::Kind::Rect:
        case Value::Kind::IndexPath:
            return jsonError(kJsonNotSerialisable, "data, dates, rects and index paths cannot be written as JSON");
        }
        return jsonError(kJsonNotSerialisable, "unknown value kind");
    }

    std::string take() { return std::move(m_out); }

private:
    void newline(int depth)
    {
        if (!m_pretty)
            return;
        m_out += '\n';
        m_out.append(static_cast<std::size_t>(depth) * 2, ' ');
    }

    std::optional<Error> writeDouble(double d)
    {
        if (!std::isfinite(d))
            return jsonError(kJsonNotSerialisable, "JSON has no infinite or NaN numbers");
        char buffer[64];
        auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, d);
        if (error != std::errc())
            return jsonError(kJsonNotSerialisable, "number out of range");
        m_out.append(buffer, end);
        return std::nullopt;
    }

    void writeString(std::string_view raw) { appendJsonString(m_out, raw); }

    std::optional<Error> writeArray(const Array& array, int depth)
    {
        m_out += '[';
        bool first = true;
        for (auto& item : array) {
            if (!first)
                m_out += ',';
            first = false;
            newline(depth + 1);
            if (auto error = write(item, depth + 1))
                return error;
        }
        if (!first)
            newline(depth);
        m_out += ']';
        return std::nullopt;
    }

    std::optional<Error> writeDict(const Dict& dict, int depth)
    {
        m_out += '{';
        bool first = true;
        for (auto& [key, item] : dict) {
            if (!first)
                m_out += ',';
            first = false;
            newline(depth + 1);
            writeString(key);
            m_out += m_pretty ? " : " : ":";
            if (auto error = write(item, depth + 1))
                return error;
        }
        if (!first)
            newline(depth);
        m_out += '}';
        return std::nullopt;
    }

    bool m_pretty;
    std::string m_out;
};

}

void appendJsonString(std::string& out, std::string_view raw)
{
    std::string repaired;
    if (!isValidUtf8(raw)) {
        repaired = replaceInvalidUtf8(raw);
        raw = repaired;
    }
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    // Runs of characters that need no escape are copied at once.
    std::size_t plain = 0;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        auto byte = static_cast<unsigned char>(raw[i]);
        if (byte >= 0x20 && byte != '"' && byte != '\\')
            continue;
        out.append(raw.substr(plain, i - plain));
        plain = i + 1;
        switch (raw[i]) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        default:
            out += "\\u00";
            out += kHex[byte >> 4];
            out += kHex[byte & 0x0F];
        }
    }
    out.append(raw.substr(plain));
    out += '"';
}

Result<Value> parseJson(std::string_view text, JsonReadOptions options)
{
    // JSON has no raw NUL anywhere (inside strings it is written \u0000).
    if (!options.nulEndsText) {
        if (auto nul = text.find('\0'); nul != std::string_view::npos)
            return jsonError(kJsonMalformed, "malformed JSON: raw NUL byte at byte " + std::to_string(nul));
    }
    std::string repaired;
    if (!isValidUtf8(text)) {
        repaired = replaceInvalidUtf8(text);
        text = repaired;
    }
    ValueBuilder builder(options);
    if (!Reader(text, builder, options.nulEndsText).read())
        return builder.error();
    Value& root = builder.root();
    if (!options.allowFragments && !root.isArray() && !root.isDict())
        return jsonError(kJsonFragment, "JSON text is not an object or an array");
    return std::move(root);
}

Result<std::string> toJson(const Value& value, bool pretty)
{
    Writer writer(pretty);
    if (auto error = writer.write(value, 0))
        return *error;
    return writer.take();
}

}
