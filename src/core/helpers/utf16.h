#pragma once

#include <string>
#include <string_view>

#include <unicode/unistr.h>

// UTF-8 text to and from ICU's UTF-16 strings, for the helpers that count UTF-16 units.
// Private to the helpers' .cpp files: ICU stays out of public headers.
namespace hv_detail {

inline icu::UnicodeString toUnicode(std::string_view text)
{
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

inline std::string toUtf8(const icu::UnicodeString& text)
{
    std::string result;
    text.toUTF8String(result);
    return result;
}

}
