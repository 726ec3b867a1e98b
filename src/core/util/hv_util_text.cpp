/*
 * Helpers over kit values used to build requests and to fill the sign-in page: percent-encoding,
 * JSON and Base64 conversion, form bodies, and tests on text for e-mail addresses, CJK ideographs
 * and name completion. Most functions check for a nil kit::Text first and answer nil, an empty
 * string or false instead of working on it.
 */
#include "core/util/hv_util_text.h"

#include <cstdint>
#include <string_view>

#include "api/records/server_model_records.h"
#include "core/helpers/string_helpers.h"
#include "kit/crypto/base64.h"
#include "kit/foundation/json.h"
#include "kit/foundation/text_values.h"

namespace HVUtil {

bool IsEmpty(const kit::Value& object)
{
    const std::string* text = object.text();
    // Non-text values have no text pointer, so numbers, lists and dictionaries all count as empty
    // here.
    return !text || text->empty() || *text == "(null)";
}

bool isContainsSting(const kit::Text& text, const kit::Text& inString)
{
    // The order is reversed from the names: `text` is searched for inside `inString`.
    if (!inString)
        return true;
    if (!text)
        return false;
    return inString->find(*text) != std::string::npos;
}

namespace {

bool keptUnencoded(unsigned char c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    switch (c) {
    case '-': case '_': case '.': case '!': case '~': case '\'': case '(': case ')':
    case '/': case ':': case '=': case '@':
        return true;
    default:
        return false;
    }
}

}

kit::Text stringByURLEncodingStringParameter(const kit::Text& text)
{
    if (!text)
        return {};
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text->size());
    // Bytes that are not UTF-8 are escaped like any other: nothing raw reaches a URL.
    for (unsigned char c : *text) {
        if (keptUnencoded(c)) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0xF]);
        }
    }
    return out;
}

kit::Text dictionaryToString(const kit::Value& object)
{
    if (!object.isDict() && !object.isArray())
        return {};
    auto json = kit::toJson(object, true);
    if (!json)
        return {};
    return std::move(json).value();
}

kit::Value stringToDictionary(const kit::Text& text)
{
    if (!text)
        return {};
    // Only a text whose very first character is "[" is wrapped, so leading blanks before a list
    // leave it unwrapped.
    auto parsed = (!text->empty() && text->front() == '[') ? kit::parseJson("{\"data\":" + *text + "}")
                                                           : kit::parseJson(*text);
    if (!parsed)
        return {};
    return std::move(parsed).value();
}

kit::Text encodeBase64(const kit::Text& text)
{
    if (!text)
        return {};
    return kit::crypto::base64Encode(std::string_view(*text));
}

kit::Text decodeBase64(const kit::Text& text)
{
    if (!text)
        return {};
    auto bytes = kit::crypto::base64Decode(*text, kit::crypto::Base64Whitespace::Refuse);
    // Bytes that decode but are not valid UTF-8 give nil, as does any whitespace or bad padding in
    // the input.
    if (!bytes || !kit::isValidUtf8(bytes.value().view()))
        return {};
    return bytes.value().toString();
}

std::string checkNullValueForString(const kit::Value& object)
{
    if (object.isNothing())
        return {};
    return kit::describe(object);
}

bool isEqualwithFirstString(const kit::Text& first, const kit::Text& second)
{
    return first && second && *first == *second;
}

kit::Value getJsonData(const kit::Data& data)
{
    auto parsed = kit::parseJson(data.view());
    if (!parsed)
        return {};
    return std::move(parsed).value();
}

namespace {

void appendFormItems(const kit::Dict& dict, std::string& out)
{
    for (const auto& [key, value] : dict) {
        const std::string* text = value.text();
        if (!text)
            continue;
        // The separator depends on `out` alone, so items from several dictionaries in a list join
        // into one "a=1&b=2" text. Keys and values are appended without encoding.
        if (!out.empty())
            out.push_back('&');
        out += key;
        out.push_back('=');
        out += *text;
    }
}

}

std::string HTTPBodyWithParameters(const kit::Value& parameters)
{
    std::string out;
    if (const kit::Dict* dict = parameters.dict()) {
        appendFormItems(*dict, out);
    } else if (const kit::Array* list = parameters.array()) {
        for (const kit::Value& element : *list) {
            if (const kit::Dict* item = element.dict())
                appendFormItems(*item, out);
        }
    }
    return out;
}

bool predicteEmail(const kit::Text& text)
{
    return hv_matchWithRegular(text, std::string(R"([A-Z0-9a-z._%+-]+@[A-Za-z0-9.-]+\.[A-Za-z]{2,4})"));
}

std::string loginUserName(const kit::Text& userName)
{
    kit::Text trimmed = userName;
    if (trimmed) {
        static constexpr std::string_view kBlanks = " \t\n\r\v\f";
        auto first = trimmed->find_first_not_of(kBlanks);
        auto last = trimmed->find_last_not_of(kBlanks);
        trimmed = first == std::string::npos ? std::string() : trimmed->substr(first, last - first + 1);
    }
    // The trimmed copy only picks the prefix; the name is formatted as it was passed in.
    return kit::format(predicteEmail(trimmed) ? "email:%@" : "phone:%@", userName);
}

bool predicteChinese(const kit::Text& text)
{
    if (!text)
        return false;
    const std::string& s = *text;
    // The ideographs from U+4E00 to U+9FA5 are all three-byte sequences.
    for (std::size_t i = 0; i + 2 < s.size(); ++i) {
        auto b0 = static_cast<unsigned char>(s[i]);
        if ((b0 & 0xF0) != 0xE0)
            continue;
        auto b1 = static_cast<unsigned char>(s[i + 1]);
        auto b2 = static_cast<unsigned char>(s[i + 2]);
        if ((b1 & 0xC0) != 0x80 || (b2 & 0xC0) != 0x80)
            continue;
        // Example: bytes E4 B8 AD give (0x4 << 12) | (0x38 << 6) | 0x2D = 0x4E2D, inside the
        // range.
        std::uint32_t code = ((b0 & 0x0Fu) << 12) | ((b1 & 0x3Fu) << 6) | (b2 & 0x3Fu);
        if (code >= 0x4E00 && code <= 0x9FA5)
            return true;
        // Together with the loop's ++i this skips the rest of a well-formed three-byte sequence
        // that is outside the range.
        i += 2;
    }
    return false;
}

kit::Text userPasswordForUsersArray(const kit::Array&, const kit::Text&)
{
    return {};
}

kit::Text predicteUserName(const kit::Text& text, const kit::Array& usersArray)
{
    if (!text || text->empty())
        return {};
    for (const auto& element : usersArray) {
        auto user = element.objectAs<HVUserInfo>();
        if (!user)
            continue;
        const kit::Text& email = user->email();
        // The prefix match is case-sensitive, and the stored address is returned as it is.
        if (email && email->starts_with(*text))
            return email;
    }
    return {};
}

std::string ToHex(std::int64_t number)
{
    constexpr int kMaxDigits = 9;
    // The magnitude in unsigned arithmetic, so that the most negative number has one too.
    std::uint64_t magnitude = number < 0 ? 0 - static_cast<std::uint64_t>(number) : static_cast<std::uint64_t>(number);
    std::string digits;
    do {
        digits.insert(digits.begin(), "0123456789ABCDEF"[magnitude % 16]);
        magnitude /= 16;
    } while (magnitude != 0 && digits.size() < kMaxDigits);
    return number < 0 ? "-" + digits : digits;
}

}
