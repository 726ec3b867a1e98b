#include "kit/foundation/json.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <exception>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "kit/foundation/mutable_collections.h"
#include "kit/foundation/text_values.h"

namespace kit {

namespace {

using Json = nlohmann::ordered_json;

Error jsonError(int code, std::string message)
{
    return makeError(code, std::move(message), "json");
}

// Builds Values straight from the parser's events, so that no intermediate document is kept
// and the nesting depth is checked before it grows.
class ValueBuilder {
public:
    bool null() { return add(Value::null()); }
    bool boolean(bool b) { return add(Value(b)); }
    bool number_integer(Json::number_integer_t n) { return add(Value(static_cast<std::int64_t>(n))); }
    bool number_unsigned(Json::number_unsigned_t n)
    {
        if (n > static_cast<Json::number_unsigned_t>(INT64_MAX))
            return add(Value(static_cast<double>(n)));
        return add(Value(static_cast<std::int64_t>(n)));
    }
    bool number_float(Json::number_float_t d, const std::string&) { return add(Value(static_cast<double>(d))); }
    bool string(std::string& text) { return add(Value(std::move(text))); }
    bool binary(Json::binary_t&) { return fail(kJsonMalformed, "binary values are not JSON"); }

    bool start_object(std::size_t) { return open(true); }
    bool key(std::string& key)
    {
        m_frames[m_depth - 1].key = std::move(key);
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(false); }
    bool end_array() { return close(); }

    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& exception)
    {
        return fail(kJsonMalformed, "malformed JSON at byte " + std::to_string(position) + ": " + exception.what());
    }

    bool failed() const { return m_error.has_value(); }
    const Error& error() const { return *m_error; }
    Value& root() { return m_root; }

private:
    struct Frame {
        bool isObject { false };
        std::vector<Value> items;
        std::vector<Dict::Entry> entries;
        // Only for objects too large to search for a repeated key: the finished Dict makes
        // its own index, so small objects (every record of a listing) get no second one.
        std::unordered_map<std::string_view, std::size_t> indexOfKey;
        std::size_t capacityIndexed { 0 }; // the entries' capacity when the index was made
        std::string key;
    };

    // Beyond this many keys a repeated key is found through an index rather than a search.
    static constexpr std::size_t kSearchedKeys = 32;

    bool fail(int code, std::string message)
    {
        if (!m_error)
            m_error = jsonError(code, std::move(message));
        return false;
    }

    // Frames stay for the next container at their depth, so that their lists are grown once
    // per document rather than once per object; each finished container takes an exact copy.
    bool open(bool isObject)
    {
        if (m_depth >= static_cast<std::size_t>(kJsonMaxDepth))
            return fail(kJsonTooDeep, "JSON nested deeper than " + std::to_string(kJsonMaxDepth) + " levels");
        if (m_depth == m_frames.size())
            m_frames.emplace_back();
        Frame& frame = m_frames[m_depth++];
        frame.isObject = isObject;
        frame.items.clear();
        frame.entries.clear();
        frame.indexOfKey.clear();
        frame.capacityIndexed = 0;
        return true;
    }

    bool close()
    {
        Frame& frame = m_frames[--m_depth];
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

    bool add(Value value)
    {
        if (m_depth == 0) {
            m_root = std::move(value);
            return true;
        }
        Frame& frame = m_frames[m_depth - 1];
        if (!frame.isObject) {
            frame.items.push_back(std::move(value));
            return true;
        }
        // A repeated key keeps its first place and takes the last value.
        if (auto repeated = findKey(frame)) {
            frame.entries[*repeated].second = std::move(value);
            return true;
        }
        frame.entries.emplace_back(std::move(frame.key), std::move(value));
        if (frame.entries.size() > kSearchedKeys)
            indexKeys(frame);
        return true;
    }

    static std::optional<std::size_t> findKey(const Frame& frame)
    {
        if (frame.entries.size() <= kSearchedKeys) {
            for (std::size_t i = 0; i < frame.entries.size(); ++i) {
                if (frame.entries[i].first == frame.key)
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

    std::vector<Frame> m_frames;
    std::size_t m_depth { 0 }; // frames in use
    Value m_root;
    std::optional<Error> m_error;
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
    // The parser takes a NUL byte for the end of the text, so "123\0garbage" would read as
    // 123; JSON has no raw NUL anywhere (inside strings it is written \u0000).
    if (auto nul = text.find('\0'); nul != std::string_view::npos)
        return jsonError(kJsonMalformed, "malformed JSON: raw NUL byte at byte " + std::to_string(nul));
    std::string repaired;
    if (!isValidUtf8(text)) {
        repaired = replaceInvalidUtf8(text);
        text = repaired;
    }
    ValueBuilder builder;
    bool ok = false;
    try {
        ok = Json::sax_parse(text.begin(), text.end(), &builder, nlohmann::detail::input_format_t::json, true, false);
    } catch (const std::exception& exception) {
        return jsonError(kJsonMalformed, std::string("malformed JSON: ") + exception.what());
    }
    if (builder.failed())
        return builder.error();
    if (!ok)
        return jsonError(kJsonMalformed, "malformed JSON");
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
