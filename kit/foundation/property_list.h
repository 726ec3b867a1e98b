#pragma once

#include <string>
#include <string_view>

#include "kit/foundation/result.h"
#include "kit/foundation/value.h"

namespace kit {

// Property lists, XML or binary ("bplist00"), holding one of dict (key order kept), array,
// string, integer, real, true, false, date and data. XML dates are whole seconds in UTC
// ("2026-12-13T08:30:00Z"; a fraction is read but never written); binary dates keep their
// fraction.
//
// Reading tells the two formats apart by the binary header, never fetches anything from the
// network and never expands entities; bad input (malformed XML or binary, an unknown element,
// a wrong root, a <key> without a value, nesting deeper than kMaxDepth) gives an Error.
// Writing refuses values the format cannot hold: absent inside an array, null, rect, index
// path, objects, text XML cannot carry (see canCarryText) and, in binary, text that is not
// UTF-8 or holds U+0000.
class PropertyList {
public:
    enum class Format {
        Xml,
        Binary,
    };

    // Error codes, in the domain "kit.plist".
    enum ErrorCode {
        Malformed = 1, // the input is not a property list we can read
        Unsupported = 2, // the value holds something the format cannot carry
        NotFound = 3, // readFile: no such file
        Io = 4, // reading or writing the file failed
    };
    static constexpr const char* kErrorDomain = "kit.plist";

    // Either format.
    static Result<Value> parse(std::string_view bytes);
    static Result<Value> readFile(const std::string& path);

    static Result<std::string> serialize(const Value& value, Format format = Format::Xml);
    // Atomic and durable: a temporary file in the same folder, flushed to disk, then renamed
    // over `path`, and the folder flushed. The file gets mode 0600: callers keep settings and
    // tokens in them.
    static Status writeFile(const std::string& path, const Value& value, Format format = Format::Xml);

    // Whether XML 1.0 can carry `text` as it is: valid UTF-8 made only of characters XML allows
    // (no U+0000 and no other control character but tab, line feed and carriage return).
    static bool canCarryText(std::string_view text);

    // Nesting deeper than this is refused both ways (it bounds the recursion).
    static constexpr int kMaxDepth = 128;
};

}
