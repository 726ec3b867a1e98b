#pragma once

#include <string>
#include <string_view>

#include "kit/foundation/result.h"
#include "kit/foundation/value.h"

namespace kit {

// XML property lists: <plist> holding one of dict (key order kept), array, string, integer,
// real, true, false, date ("2026-12-13T08:30:00Z", UTC) and data (Base64).
//
// Reading never fetches anything from the network and never expands entities; bad input
// (malformed XML, an unknown element, a wrong root, a <key> without a value, deep nesting)
// gives an Error. Writing refuses values the format cannot hold: absent inside an array, null,
// rect, index path, objects, and text XML cannot carry (see canCarryText).
class PropertyList {
public:
    // Error codes, in the domain "kit.plist".
    enum ErrorCode {
        Malformed = 1, // the input is not a property list we can read
        Unsupported = 2, // the value holds something the format cannot carry
        NotFound = 3, // readFile: no such file
        Io = 4, // reading or writing the file failed
    };
    static constexpr const char* kErrorDomain = "kit.plist";

    static Result<Value> parse(std::string_view xml);
    static Result<Value> readFile(const std::string& path);

    static Result<std::string> serialize(const Value& value);
    // Atomic and durable: a temporary file in the same folder, flushed to disk, then renamed
    // over `path`, and the folder flushed. The file gets mode 0600: callers keep settings and
    // tokens in them.
    static Status writeFile(const std::string& path, const Value& value);

    // Whether XML 1.0 can carry `text` as it is: valid UTF-8 made only of characters XML allows
    // (no U+0000 and no other control character but tab, line feed and carriage return).
    static bool canCarryText(std::string_view text);

    // Nesting deeper than this is refused both ways (it bounds the recursion).
    static constexpr int kMaxDepth = 128;
};

}
