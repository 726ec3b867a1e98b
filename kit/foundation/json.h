#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/foundation/result.h"
#include "kit/foundation/value.h"

namespace kit {

// Error codes of the "json" domain.
enum JsonError {
    kJsonMalformed = 1, // not JSON text
    kJsonFragment = 2, // a bare value at the top while fragments are not allowed
    kJsonTooDeep = 3, // nesting beyond kJsonMaxDepth
    kJsonNotSerialisable = 4, // a value JSON cannot carry
};

// Deeper nesting is refused: no reader of ours needs it, and it guards the stack.
constexpr int kJsonMaxDepth = 512;

struct JsonReadOptions {
    // Accept a bare string, number, bool or null at the top (off: only an object or an array).
    bool allowFragments { false };
    // How reply bodies have always been read (kit::net), kept for what their readers rely on:
    // a NUL byte after the top value ends the text instead of making it malformed, and a
    // positive integer beyond the signed 64-bit range reads INT64_MAX instead of a double.
    bool nulEndsText { false };
    bool saturateLargeIntegers { false };
    // When set, each element of the array that is the value of `elementsOf` in the top object
    // is handed to `element` as soon as it has been read, and what that answers is kept in its
    // place: a listing can make its records one by one instead of holding every record both as
    // values and as records. The answer must not be absent.
    std::string elementsOf {};
    std::function<Value(Value&&)> element {};
    // When these three are set, an element that is an object comes to them instead, member by
    // member as it is read, and no list of its members is made: `objectStart` at its opening
    // brace, `objectMember` with each member (a repeated key comes again, its later value after
    // the earlier one; the key is valid during the call only), and what `objectEnd` answers
    // takes the element's place. For a caller that fills a record field by field.
    std::function<void()> objectStart {};
    std::function<void(std::string_view key, Value&& value)> objectMember {};
    std::function<Value()> objectEnd {};
};

// JSON text to a Value. Objects become Dicts in the order of their keys (a repeated key keeps
// its first place and its last value), true/false become bools (kept apart from 1/0), integers
// that fit 64 bits Integer, other numbers Double, null Null. Bytes that are not UTF-8 are
// replaced with U+FFFD instead of failing; a raw NUL byte anywhere is malformed. Never throws.
Result<Value> parseJson(std::string_view text, JsonReadOptions options = {});

// A Value to JSON text, keys in their order; `pretty` puts one member per line. Shared
// MutableArray/MutableDict objects are written as their content. Absent, data, dates, rects,
// index paths, other objects and non-finite numbers cannot be written and give an error.
// Text that is not UTF-8 is written with U+FFFD in place of the bad bytes.
Result<std::string> toJson(const Value& value, bool pretty = false);

// Appends `text` as a JSON string, quoted and escaped exactly as toJson writes it: for code
// that writes a fixed form of its own without building a Value first.
void appendJsonString(std::string& out, std::string_view text);

}
