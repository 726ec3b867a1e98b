#pragma once

#include <string>
#include <string_view>

#include "kit/foundation/result.h"
#include "kit/foundation/value.h"

namespace kit::crypto {

// Base64 with the standard alphabet and "=" padding, on one line.
std::string base64Encode(std::string_view bytes);
inline std::string base64Encode(const Data& bytes) { return base64Encode(bytes.view()); }

enum class Base64Whitespace {
    Refuse, // any character outside the alphabet is an error
    Ignore, // spaces, tabs, CR and LF are skipped (wrapped text); anything else is an error
};

// Decodes padded Base64. The length (whitespace aside) must be a multiple of 4, and "=" may
// only end the text, at most twice.
Result<Data> base64Decode(std::string_view text, Base64Whitespace whitespace = Base64Whitespace::Refuse);

}
