/*
 * Converts bytes to and from text: UTF-8, upper-case hex, and base64 in the standard and URL-safe
 * alphabets. The encoders always produce text. The decoders skip or tolerate stray characters
 * instead of rejecting the input, and nil text answers nil or empty data.
 */
#include "core/helpers/data_helpers.h"

#include <algorithm>
#include <string>

#include "kit/crypto/base64.h"
#include "kit/foundation/text_values.h"

kit::Text hv_toUTF8String(const kit::Data& data)
{
    if (!kit::isValidUtf8(data.view()))
        return std::nullopt;
    return data.toString();
}

std::string hv_HEXString(const kit::Data& data)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(data.size() * 2);
    for (std::uint8_t byte : data.vector()) {
        // The high four bits pick the first digit and the low four the second: byte 60 gives 3 and
        // 12, which is "3C".
        text.push_back(kHex[byte >> 4]);
        text.push_back(kHex[byte & 0xF]);
    }
    return text;
}

std::string hv_base64EncodedString(const kit::Data& data)
{
    return kit::crypto::base64Encode(data);
}

std::string hv_URLSafeBase64EncodedString(const kit::Data& data)
{
    std::string text = kit::crypto::base64Encode(data);
    // Only the two alphabet symbols change and the "=" padding is kept, so the result is as long
    // as the standard form.
    std::replace(text.begin(), text.end(), '+', '-');
    std::replace(text.begin(), text.end(), '/', '_');
    return text;
}

namespace {

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    // Upper case never reaches this function, because the caller folds A to Z down first; only 0-9
    // and a-f count as digits.
    return -1;
}

}

std::optional<kit::Data> hv_dataWithHexString(const kit::Text& text)
{
    if (!text)
        return std::nullopt;
    std::string digits;
    digits.reserve(text->size());
    for (char c : *text) {
        if (c != ' ')
            digits.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    }
    // Text made only of spaces answers nil, but a single digit answers empty data, because the
    // pair loop never runs.
    if (digits.empty())
        return std::nullopt;
    kit::Data data;
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
        // Like a C string-to-number read of the pair: it stops at the first non-digit.
        int high = hexDigit(digits[i]);
        int low = hexDigit(digits[i + 1]);
        // "ag" reads as 10 because its second digit is bad, and "g1" reads as 0.
        int value = high < 0 ? 0 : (low < 0 ? high : high * 16 + low);
        data.vector().push_back(static_cast<std::uint8_t>(value));
    }
    return data;
}

kit::Data hv_dataWithBase64EncodedString(const kit::Text& text)
{
    if (!text)
        return {};
    // Gather the alphabet's symbols up to the first "=", then let kit decode whole groups.
    std::string symbols;
    symbols.reserve(text->size());
    bool padded = false;
    for (char c : *text) {
        if (c == '=') {
            padded = true;
            break;
        }
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/')
            symbols.push_back(c);
    }
    std::size_t rest = symbols.size() % 4;
    // An unpadded 3-symbol tail is dropped. The same tail followed by "=" is kept and gets one "="
    // appended. A 1-symbol tail is dropped either way.
    if (!padded || rest == 1)
        symbols.resize(symbols.size() - rest); // an incomplete group, or one symbol that makes no byte
    else if (rest != 0)
        symbols.append(4 - rest, '=');
    auto decoded = kit::crypto::base64Decode(symbols);
    // Text that kit refuses to decode yields empty data, the same as nil input.
    return decoded ? std::move(decoded).value() : kit::Data();
}
