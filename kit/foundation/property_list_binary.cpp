#include "kit/foundation/property_list_binary.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include <plist/plist.h>

#include "kit/foundation/property_list.h"
#include "kit/foundation/text_values.h"

namespace kit::plist_detail {

namespace {

// Binary dates count from 2001-01-01T00:00:00Z.
constexpr double kReferenceDate = 978307200.0;

Error malformed(std::string message)
{
    return plistError(PropertyList::Malformed, std::move(message));
}

Error unsupported(const std::string& what, const std::string& where)
{
    return plistError(PropertyList::Unsupported,
        "a binary property list cannot hold " + what + " (at " + (where.empty() ? "/" : where) + ")");
}

struct NodeFree {
    void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};
using Node = std::unique_ptr<void, NodeFree>;

struct MallocFree {
    void operator()(void* memory) const { std::free(memory); }
};

std::uint64_t readBigEndian(const unsigned char* p, std::size_t width)
{
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i)
        value = (value << 8) | p[i];
    return value;
}

// The reader recurses once per level of nesting with no limit of its own, so a deeply nested
// file would overflow the stack; and it copies an object once per reference, so a few
// containers that each refer twice to the next would unfold into billions of values. Before it
// runs, the object graph is walked here (without recursion, each object once): references and
// offsets must stay inside the file, no container may hold itself, nesting may not pass
// kMaxDepth, and the values as unfolded may not outnumber twice the file's bytes (every
// reference takes at least a byte, so only shared containers come near that).
std::optional<Error> checkStructure(std::string_view bytes)
{
    constexpr std::size_t kTrailer = 32;
    if (bytes.size() < kBinaryHeader.size() + kTrailer)
        return malformed("binary property list too short");
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const unsigned char* trailer = data + bytes.size() - kTrailer;
    std::size_t offsetSize = trailer[6];
    std::size_t refSize = trailer[7];
    std::uint64_t objectCount = readBigEndian(trailer + 8, 8);
    std::uint64_t topObject = readBigEndian(trailer + 16, 8);
    std::uint64_t tableOffset = readBigEndian(trailer + 24, 8);
    std::size_t tableEnd = bytes.size() - kTrailer;
    if (offsetSize < 1 || offsetSize > 8 || refSize < 1 || refSize > 8 || objectCount == 0
        || topObject >= objectCount || tableOffset < kBinaryHeader.size() || tableOffset > tableEnd
        || objectCount > (tableEnd - tableOffset) / offsetSize)
        return malformed("binary property list with a bad trailer");

    auto offsetOf = [&](std::uint64_t object) { return readBigEndian(data + tableOffset + object * offsetSize, offsetSize); };
    // The count of a container at `at`, and where its references begin; nullopt when cut short.
    auto container = [&](std::uint64_t at) -> std::optional<std::pair<std::uint64_t, std::uint64_t>> {
        std::uint64_t count = data[at] & 0x0F;
        std::uint64_t refs = at + 1;
        if (count == 0x0F) {
            if (refs >= tableOffset || (data[refs] & 0xF0) != 0x10)
                return std::nullopt;
            std::size_t width = std::size_t(1) << (data[refs] & 0x0F);
            if (width > 8 || refs + 1 + width > tableOffset)
                return std::nullopt;
            count = readBigEndian(data + refs + 1, width);
            refs += 1 + width;
        }
        std::uint64_t perEntry = (data[at] >> 4) == 0xD ? 2 : 1;
        if (count > (tableOffset - refs) / (refSize * perEntry))
            return std::nullopt;
        return std::pair { count * perEntry, refs };
    };

    // Heights (a value alone is 1) and unfolded sizes are kept per object, so that a container
    // reached along many paths is walked once.
    enum : std::uint8_t { Unseen, Open, Done };
    constexpr std::size_t kMax = std::size_t(PropertyList::kMaxDepth);
    const std::uint64_t maxValues = std::uint64_t(bytes.size()) * 2 + 1024;
    std::vector<std::uint8_t> state(objectCount, Unseen);
    std::vector<std::uint8_t> height(objectCount, 0);
    std::vector<std::uint64_t> unfolded(objectCount, 0);
    struct Frame {
        std::uint64_t object;
        std::uint64_t children;
        std::uint64_t refs;
        std::uint64_t next;
        std::size_t tallestChild;
        std::uint64_t values; // this container and what it holds so far, unfolded
    };
    std::vector<Frame> stack;
    auto tooDeep = [] { return malformed("property list nested too deeply"); };
    auto tooMany = [] { return malformed("binary property list whose shared containers unfold too far"); };
    // Walks into `object` at depth stack.size() + 1.
    auto enter = [&](std::uint64_t object) -> std::optional<Error> {
        std::uint64_t at = offsetOf(object);
        if (at < kBinaryHeader.size() || at >= tableOffset)
            return malformed("binary property list with an object outside the file");
        if (stack.size() + 1 > kMax)
            return tooDeep();
        unsigned kind = data[at] >> 4;
        if (kind != 0xA && kind != 0xC && kind != 0xD) {
            state[object] = Done;
            height[object] = 1;
            unfolded[object] = 1;
            return std::nullopt;
        }
        auto entries = container(at);
        if (!entries)
            return malformed("binary property list with a container cut short");
        state[object] = Open;
        stack.push_back(Frame { object, entries->first, entries->second, 0, 0, 1 });
        return std::nullopt;
    };
    if (auto error = enter(topObject))
        return error;
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.next == frame.children) {
            std::uint64_t object = frame.object;
            height[object] = std::uint8_t(frame.tallestChild + 1);
            unfolded[object] = frame.values;
            state[object] = Done;
            stack.pop_back();
            if (!stack.empty()) {
                Frame& parent = stack.back();
                parent.tallestChild = std::max(parent.tallestChild, std::size_t(height[object]));
                parent.values += unfolded[object];
                if (parent.values > maxValues)
                    return tooMany();
            }
            continue;
        }
        std::uint64_t child = readBigEndian(data + frame.refs + frame.next * refSize, refSize);
        ++frame.next;
        if (child >= objectCount)
            return malformed("binary property list with a reference outside the file");
        if (state[child] == Open)
            return malformed("binary property list whose container holds itself");
        if (state[child] == Unseen) {
            if (auto error = enter(child))
                return error;
            if (state[child] == Open)
                continue;
        }
        if (stack.size() + height[child] > kMax)
            return tooDeep();
        Frame& parent = stack.back();
        parent.tallestChild = std::max(parent.tallestChild, std::size_t(height[child]));
        parent.values += unfolded[child];
        if (parent.values > maxValues)
            return tooMany();
    }
    return std::nullopt;
}

Result<Value> fromNode(plist_t node, const std::string& where, int depth);

// The library's accessors clip dates to 32-bit seconds (with the microseconds unsigned) and
// do not tell eight-byte integers from sixteen-byte ones; a node written alone in binary shows
// both exactly: its marker byte, then its bytes, right after the header.
std::string binaryOf(plist_t node)
{
    char* bytes = nullptr;
    std::uint32_t length = 0;
    plist_to_bin(node, &bytes, &length);
    std::unique_ptr<char, MallocFree> owned(bytes);
    return bytes ? std::string(bytes, length) : std::string();
}

Result<Value> fromNode(plist_t node, const std::string& where, int depth)
{
    if (depth > PropertyList::kMaxDepth)
        return malformed("property list nested too deeply");
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        std::uint8_t value = 0;
        plist_get_bool_val(node, &value);
        return Value(value != 0);
    }
    case PLIST_UINT: {
        std::uint64_t value = 0;
        plist_get_uint_val(node, &value);
        if (value <= std::uint64_t(INT64_MAX))
            return Value(static_cast<std::int64_t>(value));
        // Eight bytes are signed, sixteen unsigned.
        std::string alone = binaryOf(node);
        if (alone.size() > kBinaryHeader.size() && static_cast<unsigned char>(alone[kBinaryHeader.size()]) == 0x13)
            return Value(static_cast<std::int64_t>(value));
        return Value(static_cast<unsigned long long>(value)); // saturates, as numbers do
    }
    case PLIST_REAL: {
        double value = 0;
        plist_get_real_val(node, &value);
        return Value(value);
    }
    case PLIST_STRING: {
        char* text = nullptr;
        plist_get_string_val(node, &text);
        std::unique_ptr<char, MallocFree> owned(text);
        std::string value = text ? text : "";
        if (!isValidUtf8(value))
            value = replaceInvalidUtf8(value);
        return Value(std::move(value));
    }
    case PLIST_DATA: {
        char* bytes = nullptr;
        std::uint64_t length = 0;
        plist_get_data_val(node, &bytes, &length);
        std::unique_ptr<char, MallocFree> owned(bytes);
        const auto* begin = reinterpret_cast<const std::uint8_t*>(bytes);
        return Value(Data(bytes ? std::vector<std::uint8_t>(begin, begin + length) : std::vector<std::uint8_t>()));
    }
    case PLIST_DATE: {
        std::string alone = binaryOf(node);
        const auto* bytes = reinterpret_cast<const unsigned char*>(alone.data());
        std::size_t at = kBinaryHeader.size();
        if (alone.size() < at + 9 || bytes[at] != 0x33)
            return malformed("bad date at " + (where.empty() ? std::string("/") : where));
        std::uint64_t bits = readBigEndian(bytes + at + 1, 8);
        double seconds = 0;
        std::memcpy(&seconds, &bits, sizeof seconds);
        return Value(Date::fromSeconds(kReferenceDate + seconds));
    }
    case PLIST_ARRAY: {
        Array array;
        std::uint32_t count = plist_array_get_size(node);
        array.items().reserve(count);
        for (std::uint32_t i = 0; i < count; ++i) {
            auto item = fromNode(plist_array_get_item(node, i), where + "/" + std::to_string(i), depth + 1);
            if (!item)
                return item.error();
            array.append(std::move(item).value());
        }
        return Value(std::move(array));
    }
    case PLIST_DICT: {
        Dict dict;
        plist_dict_iter iterator = nullptr;
        plist_dict_new_iter(node, &iterator);
        std::unique_ptr<void, MallocFree> ownedIterator(iterator);
        for (;;) {
            char* key = nullptr;
            plist_t item = nullptr;
            plist_dict_next_item(node, iterator, &key, &item);
            std::unique_ptr<char, MallocFree> ownedKey(key);
            if (!item)
                break;
            std::string name = key ? key : "";
            if (!isValidUtf8(name))
                name = replaceInvalidUtf8(name);
            auto value = fromNode(item, where + "/" + name, depth + 1);
            if (!value)
                return value.error();
            dict.set(name, std::move(value).value());
        }
        return Value(std::move(dict));
    }
    default:
        return malformed("binary property list with a value kit does not read (at "
            + (where.empty() ? std::string("/") : where) + ")");
    }
}

bool canCarryBinaryText(std::string_view text)
{
    return isValidUtf8(text) && text.find('\0') == std::string_view::npos;
}

Result<Node> toNode(const Value& value, const std::string& where, int depth)
{
    if (depth > PropertyList::kMaxDepth)
        return unsupported("nesting deeper than the limit", where);
    switch (value.kind()) {
    case Value::Kind::Bool:
        return Node(plist_new_bool(*value.boolean() ? 1 : 0));
    case Value::Kind::Integer:
        // Eight bytes, which readers take as signed.
        return Node(plist_new_uint(static_cast<std::uint64_t>(*value.integer())));
    case Value::Kind::Double:
        return Node(plist_new_real(*value.number()));
    case Value::Kind::Text:
        if (!canCarryBinaryText(*value.text()))
            return unsupported("text that is not UTF-8 or holds U+0000", where);
        return Node(plist_new_string(value.text()->c_str()));
    case Value::Kind::Data: {
        const Data& data = *value.data();
        return Node(plist_new_data(reinterpret_cast<const char*>(data.bytes()), data.size()));
    }
    case Value::Kind::Date: {
        double relative = value.date()->secondsSince1970 - kReferenceDate;
        double whole = std::floor(relative);
        if (std::isfinite(relative) && whole >= std::numeric_limits<std::int32_t>::min() + 1.0
            && whole < std::numeric_limits<std::int32_t>::max()) {
            auto micros = static_cast<std::int32_t>(std::llround((relative - whole) * 1e6));
            auto seconds = static_cast<std::int32_t>(whole);
            if (micros >= 1000000) {
                seconds += 1;
                micros -= 1000000;
            }
            return Node(plist_new_date(seconds, micros));
        }
        // Outside the accessor's 32-bit seconds the library still reads whole seconds from XML.
        auto text = formatDate(*value.date());
        if (!text)
            return unsupported("a date outside the years 1 to 9999", where);
        std::string xml = "<plist version=\"1.0\"><date>" + *text + "</date></plist>";
        plist_t node = nullptr;
        plist_from_xml(xml.c_str(), std::uint32_t(xml.size()), &node);
        if (!node)
            return unsupported("this date", where);
        return Node(node);
    }
    case Value::Kind::Array: {
        Node array(plist_new_array());
        std::size_t index = 0;
        for (const Value& item : *value.array()) {
            auto child = toNode(item, where + "/" + std::to_string(index++), depth + 1);
            if (!child)
                return child.error();
            plist_array_append_item(array.get(), std::move(child).value().release());
        }
        return array;
    }
    case Value::Kind::Dict: {
        Node dict(plist_new_dict());
        for (const auto& [key, item] : *value.dict()) {
            if (!canCarryBinaryText(key))
                return unsupported("a key that is not UTF-8 or holds U+0000", where);
            auto child = toNode(item, where + "/" + key, depth + 1);
            if (!child)
                return child.error();
            plist_dict_set_item(dict.get(), key.c_str(), std::move(child).value().release());
        }
        return dict;
    }
    case Value::Kind::Absent:
        return unsupported("an absent value", where);
    case Value::Kind::Null:
        return unsupported("null", where);
    case Value::Kind::Rect:
        return unsupported("a rect", where);
    case Value::Kind::IndexPath:
        return unsupported("an index path", where);
    case Value::Kind::Object:
        return unsupported("an object", where);
    }
    return unsupported("this value", where);
}

}

bool isBinary(std::string_view bytes)
{
    return bytes.starts_with(kBinaryHeader);
}

Result<Value> parseBinary(std::string_view bytes)
{
    if (bytes.size() > std::numeric_limits<std::uint32_t>::max())
        return malformed("property list too large");
    if (auto error = checkStructure(bytes))
        return *error;
    plist_t root = nullptr;
    plist_from_bin(bytes.data(), std::uint32_t(bytes.size()), &root);
    if (!root)
        return malformed("not a binary property list kit can read");
    Node owned(root);
    return fromNode(root, "", 1);
}

Result<std::string> serializeBinary(const Value& value)
{
    auto root = toNode(value, "", 1);
    if (!root)
        return root.error();
    char* bytes = nullptr;
    std::uint32_t length = 0;
    plist_to_bin(root.value().get(), &bytes, &length);
    std::unique_ptr<char, MallocFree> owned(bytes);
    if (!bytes)
        return plistError(PropertyList::Io, "cannot write the binary property list");
    return std::string(bytes, length);
}

}
