#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "kit/foundation/value.h"

namespace kit::net::internal {

// The body as UTF-8 text, read in the named charset (UTF-8 when none is named or the name is
// unknown); nil when the bytes are not valid in that charset.
Text decodeText(std::string_view bytes, const std::optional<std::string>& charset);

// The body parsed as JSON when it is an object or an array (nulls kept as null); absent
// otherwise, and for nesting deep enough to threaten the stack. Bytes that are not UTF-8 read
// as U+FFFD.
Value parseJsonBody(std::string_view bytes);

}
