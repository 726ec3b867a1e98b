/*
 * Reads binary property lists through libplist after checking their structure here, and writes
 * them with its own BinaryWriter. parseBinary runs checkStructure over the raw bytes, then
 * plist_from_bin, then fromNode, which turns the library's node tree into Values and reads dates
 * and large integers from each node's own binary form. BinaryWriter makes two passes. add()
 * flattens the Value into a vector of objects whose children are indexes, sharing equal texts;
 * write() then encodes each object, the offset table and the 32-byte trailer. Objects hold
 * pointers into the Value and views into its text, so the Value must outlive the write.
 */
#include "kit/foundation/property_list_binary.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <unordered_map>
#include <vector>

#include <plist/plist.h>

#include "kit/foundation/property_list.h"
#include "kit/foundation/text_values.h"

namespace kit::plist_detail {

namespace {

// Binary dates count from 2001-01-01T00:00:00Z.
constexpr double kReferenceDate = 978307200.0;

// Builds a Malformed error without the line number the XML side adds, since binary input has no
// lines.
Error malformed(std::string message)
{
    return plistError(PropertyList::Malformed, std::move(message));
}

Error unsupported(const std::string& what, const std::string& where)
{
    return plistError(PropertyList::Unsupported,
        "a binary property list cannot hold " + what + " (at " + (where.empty() ? "/" : where) + ")");
}

// Frees the root of libplist's tree, so every return after plist_from_bin releases it.
struct NodeFree {
    void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};
using Node = std::unique_ptr<void, NodeFree>;

// Frees the memory that libplist's getters and iterators hand back, which the caller owns.
struct MallocFree {
    void operator()(void* memory) const { std::free(memory); }
};

// readBigEndian(p, 2) on bytes 0x01 0x02 gives 0x0102 = 258; width 0 gives 0.
std::uint64_t readBigEndian(const unsigned char* p, std::size_t width)
{
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i)
        value = (value << 8) | p[i];
    return value;
}

// The reader recurses once per level of nesting with no limit of its own, so a deeply nested
// file would overflow the stack; it copies an object once per reference, so a few containers
// that each refer twice to the next would unfold into billions of values, and a long string
// referred to thousands of times into gigabytes; and its accessors abort on a string or key
// holding U+0000. Before it runs, the object graph is walked here (without recursion, each
// object once): references, offsets and lengths must stay inside the file, no string may hold
// U+0000, no container may hold itself, nesting may not pass kMaxDepth, the values as unfolded
// may not outnumber twice the file's bytes (every reference takes at least a byte, so only
// shared containers come near that), and their bytes as unfolded may not pass
// kMaxUnfoldingFactor times the file's (our own writer shares every text, so a repeated key or
// value is a reference of a byte or two standing for the whole text).
constexpr std::uint64_t kMaxUnfoldingFactor = 32;

// Returns an error, or nullopt once every object reachable from the top object has passed. Objects
// that no reference reaches are not examined.
std::optional<Error> checkStructure(std::string_view bytes)
{
    constexpr std::size_t kTrailer = 32;
    // The trailer is 32 bytes: six unused, the offset width, the reference width, then the object
    // count, the top object and the table offset as 8-byte big-endian numbers.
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
    // Limiting objectCount to the offsets that fit between the table and the trailer keeps
    // offsetOf inside the file. It also keeps the per-object vectors below no larger than the
    // file.
    if (offsetSize < 1 || offsetSize > 8 || refSize < 1 || refSize > 8 || objectCount == 0
        || topObject >= objectCount || tableOffset < kBinaryHeader.size() || tableOffset > tableEnd
        || objectCount > (tableEnd - tableOffset) / offsetSize)
        return malformed("binary property list with a bad trailer");

    auto offsetOf = [&](std::uint64_t object) { return readBigEndian(data + tableOffset + object * offsetSize, offsetSize); };
    // The count of a container at `at`, and where its references begin; nullopt when cut short.
    auto container = [&](std::uint64_t at) -> std::optional<std::pair<std::uint64_t, std::uint64_t>> {
        // The low nibble is the count unless it is 0x0F. In that case an integer object follows
        // (marker 0x1n, 2^n bytes) holding the count: a 20-item array starts 0xAF 0x10 0x14.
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
        // A dict (0xD) has a key reference and a value reference per entry, so the returned count
        // is of references, twice the entries.
        std::uint64_t perEntry = (data[at] >> 4) == 0xD ? 2 : 1;
        // The bound is checked by division, so count * refSize * perEntry cannot overflow before
        // the comparison.
        if (count > (tableOffset - refs) / (refSize * perEntry))
            return std::nullopt;
        return std::pair { count * perEntry, refs };
    };

    // A value that is not a container: its size as written (marker, length, payload), nullopt
    // when it runs past the objects or is text holding U+0000.
    auto leafSize = [&](std::uint64_t at) -> std::optional<std::uint64_t> {
        // The payload size depends on the high nibble. 0x0 holds everything in its marker. 0x1 and
        // 0x2 take 2^low bytes, 1 to 8, or 16 when low is 4 or more. 0x3 takes 8 bytes and 0x8
        // takes low + 1. From 0x4 to 0x7 the length is read like a container's count; for 0x6 it
        // counts two-byte units.
        unsigned kind = data[at] >> 4;
        std::uint64_t low = data[at] & 0x0F;
        std::uint64_t payloadAt = at + 1;
        std::uint64_t payload = 0;
        switch (kind) {
        case 0x0:
            break;
        case 0x1:
        case 0x2:
            payload = low < 4 ? std::uint64_t(1) << low : 16;
            break;
        case 0x3:
            payload = 8;
            break;
        case 0x8:
            payload = low + 1;
            break;
        case 0x4:
        case 0x5:
        case 0x6:
        case 0x7: {
            std::uint64_t count = low;
            if (count == 0x0F) {
                if (payloadAt >= tableOffset || (data[payloadAt] & 0xF0) != 0x10)
                    return std::nullopt;
                std::size_t width = std::size_t(1) << (data[payloadAt] & 0x0F);
                if (width > 8 || payloadAt + 1 + width > tableOffset)
                    return std::nullopt;
                count = readBigEndian(data + payloadAt + 1, width);
                payloadAt += 1 + width;
            }
            // Bounding count by tableOffset first keeps count * 2 below from overflowing.
            if (count > tableOffset)
                return std::nullopt;
            payload = kind == 0x6 ? count * 2 : count;
            break;
        }
        default:
            payload = 0; // the reader refuses what it does not know
        }
        // The payload must end before the offset table begins.
        if (payload > tableOffset - payloadAt)
            return std::nullopt;
        const unsigned char* text = data + payloadAt;
        // For 0x5 and 0x7 any zero byte is U+0000. For 0x6 a zero unit is two zero bytes at an
        // even position.
        if (kind == 0x5 || kind == 0x7) {
            if (std::memchr(text, 0, payload))
                return std::nullopt;
        } else if (kind == 0x6) {
            for (std::uint64_t i = 0; i < payload; i += 2) {
                if (text[i] == 0 && text[i + 1] == 0)
                    return std::nullopt;
            }
        }
        // The size as written covers the marker, any length integer and the payload.
        return payloadAt + payload - at;
    };

    // Heights (a value alone is 1) and unfolded sizes are kept per object, so that a container
    // reached along many paths is walked once.
    enum : std::uint8_t { Unseen, Open, Done };
    constexpr std::size_t kMax = std::size_t(PropertyList::kMaxDepth);
    // The extra 1024 keeps tiny files from being held to a bound of a few values.
    const std::uint64_t maxValues = std::uint64_t(bytes.size()) * 2 + 1024;
    const std::uint64_t maxBytes = std::uint64_t(bytes.size()) * kMaxUnfoldingFactor;
    // state is Open while an object is on the stack and Done once its totals are known, so meeting
    // an Open child means a cycle.
    std::vector<std::uint8_t> state(objectCount, Unseen);
    // Heights fit in a byte because the depth checks keep them at or below kMax, which is 128.
    std::vector<std::uint8_t> height(objectCount, 0);
    std::vector<std::uint64_t> unfolded(objectCount, 0);
    std::vector<std::uint64_t> unfoldedBytes(objectCount, 0);
    // children counts references, refs is where they start, and next is the index of the next one
    // to read.
    struct Frame {
        std::uint64_t object;
        std::uint64_t children;
        std::uint64_t refs;
        std::uint64_t next;
        std::size_t tallestChild;
        std::uint64_t values; // this container and what it holds so far, unfolded
        std::uint64_t bytes;  // their size as written, unfolded
    };
    std::vector<Frame> stack;
    auto tooDeep = [] { return malformed("property list nested too deeply"); };
    auto tooMany = [] { return malformed("binary property list whose shared containers unfold too far"); };
    auto tooLarge = [] { return malformed("binary property list whose shared values unfold too far"); };
    // Walks into `object` at depth stack.size() + 1.
    auto enter = [&](std::uint64_t object) -> std::optional<Error> {
        std::uint64_t at = offsetOf(object);
        if (at < kBinaryHeader.size() || at >= tableOffset)
            return malformed("binary property list with an object outside the file");
        if (stack.size() + 1 > kMax)
            return tooDeep();
        unsigned kind = data[at] >> 4;
        if (kind != 0xA && kind != 0xC && kind != 0xD) {
            auto size = leafSize(at);
            if (!size)
                return malformed("binary property list with a value cut short or text holding U+0000");
            state[object] = Done;
            height[object] = 1;
            unfolded[object] = 1;
            unfoldedBytes[object] = *size;
            return std::nullopt;
        }
        auto entries = container(at);
        if (!entries)
            return malformed("binary property list with a container cut short");
        state[object] = Open;
        // values starts at 1 for the container itself. bytes starts with its marker and count, but
        // not its references; each child then adds its own unfolded bytes.
        stack.push_back(Frame { object, entries->first, entries->second, 0, 0, 1, entries->second - at });
        return std::nullopt;
    };
    if (auto error = enter(topObject))
        return error;
    while (!stack.empty()) {
        Frame& frame = stack.back();
        // When every reference is read, the container's height and totals are final and are folded
        // into its parent, if any.
        if (frame.next == frame.children) {
            std::uint64_t object = frame.object;
            height[object] = std::uint8_t(frame.tallestChild + 1);
            unfolded[object] = frame.values;
            unfoldedBytes[object] = frame.bytes;
            state[object] = Done;
            stack.pop_back();
            if (!stack.empty()) {
                Frame& parent = stack.back();
                parent.tallestChild = std::max(parent.tallestChild, std::size_t(height[object]));
                parent.values += unfolded[object];
                parent.bytes += unfoldedBytes[object];
                if (parent.values > maxValues)
                    return tooMany();
                if (parent.bytes > maxBytes)
                    return tooLarge();
            }
            continue;
        }
        // References are refSize bytes each, read in order from refs.
        std::uint64_t child = readBigEndian(data + frame.refs + frame.next * refSize, refSize);
        ++frame.next;
        if (child >= objectCount)
            return malformed("binary property list with a reference outside the file");
        // An Open child is an ancestor still on the stack, so the graph loops.
        if (state[child] == Open)
            return malformed("binary property list whose container holds itself");
        // An unseen leaf is Done as soon as enter returns, and falls through to be added now. An
        // unseen container is pushed and walked first.
        if (state[child] == Unseen) {
            if (auto error = enter(child))
                return error;
            if (state[child] == Open)
                continue;
        }
        // A Done child has a known height, which must fit under the current depth: with 127 frames
        // on the stack, a child of height 2 makes 129 and is refused.
        if (stack.size() + height[child] > kMax)
            return tooDeep();
        Frame& parent = stack.back();
        parent.tallestChild = std::max(parent.tallestChild, std::size_t(height[child]));
        // A shared child adds its totals each time it is referenced. A chain of 40 containers,
        // each referring twice to the next, would count 2^40 values and stops at maxValues long
        // before.
        parent.values += unfolded[child];
        parent.bytes += unfoldedBytes[child];
        if (parent.values > maxValues)
            return tooMany();
        if (parent.bytes > maxBytes)
            return tooLarge();
    }
    return std::nullopt;
}

Result<Value> fromNode(plist_t node, const std::string& where, int depth);

// The library's accessors clip dates to 32-bit seconds (with the microseconds unsigned) and
// do not tell eight-byte integers from sixteen-byte ones; a node written alone in binary shows
// both exactly: its marker byte, then its bytes, right after the header.
std::string binaryOf(plist_t node)
{
    // plist_to_bin writes the node as a complete binary list of its own, so its marker sits right
    // after the header. If it fails, bytes stays null and the result is empty.
    char* bytes = nullptr;
    std::uint32_t length = 0;
    plist_to_bin(node, &bytes, &length);
    std::unique_ptr<char, MallocFree> owned(bytes);
    return bytes ? std::string(bytes, length) : std::string();
}

// depth starts at 1 for the top value, as readValue's does on the XML side.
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
        // Values up to INT64_MAX fit as they are, whatever width they were written with.
        if (value <= std::uint64_t(INT64_MAX))
            return Value(static_cast<std::int64_t>(value));
        // Eight bytes are signed, sixteen unsigned.
        std::string alone = binaryOf(node);
        // Marker 0x13 is an eight-byte integer, so its bits are reinterpreted: a stored -1 arrives
        // as 0xFFFFFFFFFFFFFFFF and leaves as -1.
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
        // Text that is not valid UTF-8 goes through replaceInvalidUtf8 instead of being refused,
        // so reading does not fail on text encoding.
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
        // A null buffer gives an empty Data.
        return Value(Data(bytes ? std::vector<std::uint8_t>(begin, begin + length) : std::vector<std::uint8_t>()));
    }
    case PLIST_DATE: {
        std::string alone = binaryOf(node);
        const auto* bytes = reinterpret_cast<const unsigned char*>(alone.data());
        std::size_t at = kBinaryHeader.size();
        // A date must be marker 0x33 followed by the eight big-endian bytes of a double.
        if (alone.size() < at + 9 || bytes[at] != 0x33)
            return malformed("bad date at " + (where.empty() ? std::string("/") : where));
        std::uint64_t bits = readBigEndian(bytes + at + 1, 8);
        double seconds = 0;
        // The bytes are copied into the double's representation, not converted from an integer.
        std::memcpy(&seconds, &bits, sizeof seconds);
        // Stored seconds count from kReferenceDate, so 0.0 reads back as 978307200 seconds since
        // 1970.
        return Value(Date::fromSeconds(kReferenceDate + seconds));
    }
    case PLIST_ARRAY: {
        // Through the iterator: a look-up by index walks the list from its start.
        Array array;
        // Only reserves; the items are still read through the iterator.
        array.items().reserve(plist_array_get_size(node));
        plist_array_iter iterator = nullptr;
        plist_array_new_iter(node, &iterator);
        // The iterator is owned here and freed with free on every path.
        std::unique_ptr<void, MallocFree> ownedIterator(iterator);
        for (std::size_t i = 0;; ++i) {
            plist_t child = nullptr;
            plist_array_next_item(node, iterator, &child);
            // A null child marks the end of the array.
            if (!child)
                break;
            auto item = fromNode(child, where + "/" + std::to_string(i), depth + 1);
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
            // The key is owned at once, so it is freed on the final call too, when item is null.
            std::unique_ptr<char, MallocFree> ownedKey(key);
            if (!item)
                break;
            // A null key becomes the empty name.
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

// The binary format can carry any code point but U+0000, which libplist's accessors refuse; it
// only needs valid UTF-8 to convert.
bool canCarryBinaryText(std::string_view text)
{
    return isValidUtf8(text) && text.find('\0') == std::string_view::npos;
}

// Writes the binary form: the header, every object (strings and keys written once however
// often they occur), the table of offsets, and the trailer. libplist 2.2's writer needs half a
// minute for 10 MB, so this one is ours; reading stays with the library.
class BinaryWriter {
public:
    // add() must finish before anything is encoded, because the reference width depends on the
    // object count. 300 objects give indexes up to 299, which need two-byte references.
    Result<std::string> write(const Value& root)
    {
        auto top = add(root, "", 1);
        if (!top)
            return top.error();
        // A successful add() has pushed at least the root, so count - 1 cannot wrap.
        std::size_t count = m_objects.size();
        m_refSize = byteWidth(count - 1);
        std::string out(kBinaryHeader);
        std::vector<std::uint64_t> offsets;
        offsets.reserve(count);
        for (const Object& object : m_objects) {
            offsets.push_back(out.size());
            encode(object, out);
        }
        // Offsets are written with the width of tableOffset, which is larger than every object's
        // offset.
        std::uint64_t tableOffset = out.size();
        std::size_t offsetSize = byteWidth(tableOffset);
        for (std::uint64_t offset : offsets)
            appendBigEndian(out, offset, offsetSize);
        // This layout matches the fields that checkStructure reads back from the last 32 bytes.
        out.append(6, '\0');
        out += char(offsetSize);
        out += char(m_refSize);
        appendBigEndian(out, count, 8);
        appendBigEndian(out, top.value(), 8);
        appendBigEndian(out, tableOffset, 8);
        return out;
    }

private:
    // An Object is one entry of the table. Its index is its reference, and it is encoded in vector
    // order.
    struct Object {
        const Value* value { nullptr }; // nullptr: the text below (a key)
        std::string_view text;
        std::vector<std::size_t> children; // arrays: items; dicts: keys, then values
    };

    // Only widths of 1, 2, 4 or 8 bytes are produced: 255 needs 1 byte, 256 needs 2.
    static std::size_t byteWidth(std::uint64_t largest)
    {
        if (largest <= 0xFF)
            return 1;
        if (largest <= 0xFFFF)
            return 2;
        if (largest <= 0xFFFFFFFF)
            return 4;
        return 8;
    }

    static void appendBigEndian(std::string& out, std::uint64_t value, std::size_t width)
    {
        for (std::size_t i = width; i-- > 0;)
            out += char((value >> (8 * i)) & 0xFF);
    }

    static void appendDouble(std::string& out, unsigned char marker, double value)
    {
        std::uint64_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        out += char(marker);
        appendBigEndian(out, bits, 8);
    }

    // 300 is written as 0x11 0x01 0x2C. -1 is written as 0x13 followed by eight bytes of 0xFF.
    static void appendInteger(std::string& out, std::int64_t value)
    {
        // Eight bytes are signed, so negative numbers take eight; others the fewest.
        std::size_t width = value < 0 ? 8 : byteWidth(std::uint64_t(value));
        out += char(0x10 | (width == 1 ? 0 : width == 2 ? 1 : width == 4 ? 2 : 3));
        appendBigEndian(out, std::uint64_t(value), width);
    }

    // A count of 15 or more moves into a following integer: 15 bytes of data start 0x4F 0x10 0x0F.
    static void appendHead(std::string& out, unsigned kind, std::size_t count)
    {
        if (count < 15) {
            out += char(kind << 4 | count);
            return;
        }
        out += char(kind << 4 | 0x0F);
        appendInteger(out, std::int64_t(count));
    }

    // ASCII text is written as kind 0x5 with a count of bytes; any other text is written as kind
    // 0x6 with a count of UTF-16 units.
    static void appendText(std::string& out, std::string_view text)
    {
        bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        if (ascii) {
            appendHead(out, 0x5, text.size());
            out += text;
            return;
        }
        // UTF-16, big-endian; the text is known to be valid UTF-8.
        std::vector<std::uint16_t> units;
        units.reserve(text.size());
        const auto* p = reinterpret_cast<const unsigned char*>(text.data());
        const auto* end = p + text.size();
        while (p < end) {
            std::uint32_t c = *p;
            // The lead byte alone decides the length. This relies on the UTF-8 check that add()
            // runs on every text and key.
            int extra = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
            c &= extra == 0 ? 0x7F : extra == 1 ? 0x1F : extra == 2 ? 0x0F : 0x07;
            for (int i = 1; i <= extra; ++i)
                c = (c << 6) | (p[i] & 0x3F);
            p += extra + 1;
            // Code points above U+FFFF become a surrogate pair: U+1F600 gives 0xD83D 0xDE00.
            if (c >= 0x10000) {
                c -= 0x10000;
                units.push_back(std::uint16_t(0xD800 | (c >> 10)));
                units.push_back(std::uint16_t(0xDC00 | (c & 0x3FF)));
            } else {
                units.push_back(std::uint16_t(c));
            }
        }
        appendHead(out, 0x6, units.size());
        for (std::uint16_t unit : units)
            appendBigEndian(out, unit, 2);
    }

    void encode(const Object& object, std::string& out) const
    {
        if (!object.value) {
            appendText(out, object.text);
            return;
        }
        const Value& value = *object.value;
        switch (value.kind()) {
        case Value::Kind::Bool:
            // 0x09 is true and 0x08 is false.
            out += char(*value.boolean() ? 0x09 : 0x08);
            break;
        case Value::Kind::Integer:
            appendInteger(out, *value.integer());
            break;
        case Value::Kind::Double:
            appendDouble(out, 0x23, *value.number());
            break;
        case Value::Kind::Date:
            // Dates are stored as seconds relative to kReferenceDate, the inverse of fromNode's
            // reading.
            appendDouble(out, 0x33, value.date()->secondsSince1970 - kReferenceDate);
            break;
        case Value::Kind::Data: {
            const Data& data = *value.data();
            appendHead(out, 0x4, data.size());
            out.append(reinterpret_cast<const char*>(data.bytes()), data.size());
            break;
        }
        case Value::Kind::Array:
        case Value::Kind::Dict: {
            bool isDict = value.kind() == Value::Kind::Dict;
            // A dict's count is its pairs. Its children hold all the keys first, then all the
            // values in the same order.
            appendHead(out, isDict ? 0xD : 0xA, isDict ? object.children.size() / 2 : object.children.size());
            for (std::size_t child : object.children)
                appendBigEndian(out, child, m_refSize);
            break;
        }
        default: // text is written from `text`; add() let no other kind through
            appendText(out, object.text);
        }
    }

    // The object's index; text and keys already written are shared.
    std::size_t addText(std::string_view text, const Value* value)
    {
        // The map is keyed by a view into the Value's own text, so the first occurrence's index is
        // reused. A key equal to a string value shares that same object.
        auto [at, inserted] = m_texts.try_emplace(text, m_objects.size());
        if (inserted)
            m_objects.push_back(Object { value, text, {} });
        return at->second;
    }

    Result<std::size_t> add(const Value& value, const std::string& where, int depth)
    {
        if (depth > PropertyList::kMaxDepth)
            return unsupported("nesting deeper than the limit", where);
        switch (value.kind()) {
        case Value::Kind::Text:
            if (!canCarryBinaryText(*value.text()))
                return unsupported("text that is not UTF-8 or holds U+0000", where);
            return addText(*value.text(), nullptr);
        // Only the date's finiteness is checked. Binary has no year range, unlike XML.
        case Value::Kind::Date:
            if (!std::isfinite(value.date()->secondsSince1970))
                return unsupported("a date that is not a number", where);
            [[fallthrough]];
        case Value::Kind::Bool:
        case Value::Kind::Integer:
        case Value::Kind::Double:
        case Value::Kind::Data:
            m_objects.push_back(Object { &value, {}, {} });
            return m_objects.size() - 1;
        case Value::Kind::Array: {
            // The container takes its index before its children, so a parent always precedes what
            // it holds. The children are stored through the index after the loop, because
            // recursive add() calls push into m_objects and may move its elements.
            std::size_t index = m_objects.size();
            m_objects.push_back(Object { &value, {}, {} });
            std::vector<std::size_t> children;
            children.reserve(value.array()->size());
            std::size_t position = 0;
            for (const Value& item : *value.array()) {
                auto child = add(item, where + "/" + std::to_string(position++), depth + 1);
                if (!child)
                    return child.error();
                children.push_back(child.value());
            }
            m_objects[index].children = std::move(children);
            return index;
        }
        case Value::Kind::Dict: {
            std::size_t index = m_objects.size();
            m_objects.push_back(Object { &value, {}, {} });
            const Dict& dict = *value.dict();
            // Keys go to [position] and values to [dict.size() + position].
            std::vector<std::size_t> children(dict.size() * 2);
            std::size_t position = 0;
            for (const auto& [key, item] : dict) {
                if (!canCarryBinaryText(key))
                    return unsupported("a key that is not UTF-8 or holds U+0000", where);
                children[position] = addText(key, nullptr);
                auto child = add(item, where + "/" + key, depth + 1);
                if (!child)
                    return child.error();
                children[dict.size() + position] = child.value();
                ++position;
            }
            m_objects[index].children = std::move(children);
            return index;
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
        // Reached only by a kind that none of the cases above names.
        return unsupported("this value", where);
    }

    // m_objects grows only in add(), and encode reads it in index order.
    std::vector<Object> m_objects;
    // Maps each distinct text to its object index, pointing into the Value being written.
    std::unordered_map<std::string_view, std::size_t> m_texts;
    // Set by write() once the object count is known; encode reads it for container references.
    std::size_t m_refSize { 1 };
};

}

bool isBinary(std::string_view bytes)
{
    // Only the header is examined; anything else is treated as XML.
    return bytes.starts_with(kBinaryHeader);
}

Result<Value> parseBinary(std::string_view bytes)
{
    // plist_from_bin takes a 32-bit length, so larger input is refused before the cast below.
    if (bytes.size() > std::numeric_limits<std::uint32_t>::max())
        return malformed("property list too large");
    // The structure is checked before libplist sees the bytes, because the library would recurse,
    // copy or abort on what the checks refuse.
    if (auto error = checkStructure(bytes))
        return *error;
    plist_t root = nullptr;
    plist_from_bin(bytes.data(), std::uint32_t(bytes.size()), &root);
    if (!root)
        return malformed("not a binary property list kit can read");
    // The tree is freed after fromNode has copied everything out of it.
    Node owned(root);
    return fromNode(root, "", 1);
}

Result<std::string> serializeBinary(const Value& value)
{
    // Each call gets a fresh writer, so text sharing never spans two values.
    return BinaryWriter().write(value);
}

}
