#include "kit/net/internal/body_decoding.h"

#include <memory>
#include <vector>

#include <unicode/ucnv.h>
#include <unicode/ustring.h>

#include "kit/foundation/json.h"
#include "kit/foundation/text_values.h"

namespace kit::net::internal {

namespace {

bool isUtf8Name(std::string_view name)
{
    std::string lowered;
    for (char c : name)
        if (c != '-' && c != '_')
            lowered += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lowered == "utf8";
}

bool isValidUtf8(std::string_view bytes)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* end = p + bytes.size();
    while (p < end) {
        unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int length;
        std::uint32_t codePoint;
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
            codePoint = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            codePoint = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            codePoint = c & 0x07;
        } else {
            return false;
        }
        if (end - p < length)
            return false;
        for (int i = 1; i < length; ++i) {
            if ((p[i] & 0xC0) != 0x80)
                return false;
            codePoint = (codePoint << 6) | (p[i] & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
        if ((length == 3 && codePoint < 0x800) || (length == 4 && (codePoint < 0x10000 || codePoint > 0x10FFFF))
            || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
            return false;
        p += length;
    }
    return true;
}

struct ConverterCloser {
    void operator()(UConverter* converter) const { ucnv_close(converter); }
};

}

Text decodeText(std::string_view bytes, const std::optional<std::string>& charset)
{
    if (charset && !isUtf8Name(*charset)) {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<UConverter, ConverterCloser> converter(ucnv_open(charset->c_str(), &status));
        if (U_SUCCESS(status)) {
            // Stop at the first byte sequence the charset does not define, rather than
            // substituting: text that does not read in its charset is no text.
            ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
            std::vector<UChar> utf16(bytes.size() * 2 + 2);
            UChar* target = utf16.data();
            const char* source = bytes.data();
            ucnv_toUnicode(converter.get(), &target, utf16.data() + utf16.size(), &source, bytes.data() + bytes.size(),
                nullptr, true, &status);
            if (U_FAILURE(status))
                return std::nullopt;
            auto units = static_cast<int32_t>(target - utf16.data());
            int32_t needed = 0;
            UErrorCode sizeStatus = U_ZERO_ERROR;
            u_strToUTF8(nullptr, 0, &needed, utf16.data(), units, &sizeStatus);
            std::string text(static_cast<std::size_t>(needed), '\0');
            status = U_ZERO_ERROR;
            u_strToUTF8(text.data(), needed, nullptr, utf16.data(), units, &status);
            if (U_FAILURE(status))
                return std::nullopt;
            return text;
        }
        // A charset nobody knows: read the bytes as UTF-8, as when none is named.
    }
    if (!isValidUtf8(bytes))
        return std::nullopt;
    return std::string(bytes);
}

Value parseJsonBody(std::string_view bytes)
{
    // kit's reader, in the form reply bodies have always been read in: a stray byte that is
    // not UTF-8 costs that character, not the whole reply (it reads as U+FFFD); a NUL byte
    // after the value ends the text; a positive integer beyond the signed range saturates.
    auto parsed = kit::parseJson(bytes, { .nulEndsText = true, .saturateLargeIntegers = true });
    if (!parsed.ok())
        return {};
    return std::move(parsed).value();
}

}
