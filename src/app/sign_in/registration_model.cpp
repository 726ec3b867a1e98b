/*
 * Turns the registration start's reply into an HVRegisterModel and holds the helpers this needs.
 * These are hex decoding, XXTEA deciphering of the captcha under a key read from the bundle's
 * "Registration.plist", and a cookie-value check that decides whether the session becomes a Cookie
 * header. The account and password pages read and fill the model's fields. The e-mail and phone
 * checks are static and need no model.
 */
#include "app/sign_in/registration_model.h"

#include <array>

#include "core/helpers/string_helpers.h"
#include "kit/foundation/bundle.h"
#include "kit/foundation/property_list.h"
#include "kit/foundation/text_values.h"

namespace {

constexpr std::uint32_t kDelta = 0x9e3779b9;

std::uint32_t mix(std::uint32_t y, std::uint32_t z, std::uint32_t sum, std::size_t p, std::uint32_t e,
    const std::array<std::uint32_t, 4>& key)
{
    // The XXTEA mixing step. (p & 3) ^ e picks one of the four key words, so the key word changes
    // with both the word's position and the round's sum.
    return (((z >> 5) ^ (y << 2)) + ((y >> 3) ^ (z << 4))) ^ ((sum ^ y) + (key[(p & 3) ^ e] ^ z));
}

}

std::shared_ptr<HVRegisterModel> HVRegisterModel::create()
{
    return std::make_shared<HVRegisterModel>(Passkey {});
}

std::shared_ptr<HVRegisterModel> HVRegisterModel::createWithDictionary(const kit::Dict& reply)
{
    auto model = create();
    model->initWithDictionary(reply);
    return model;
}

void HVRegisterModel::initWithDictionary(const kit::Dict& reply)
{
    smsToken = reply["SMS_TOKEN"].optionalText();
    // Cleared first, so a re-init whose reply lacks a valid value leaves no older session behind.
    // A value "abc" gives "X-TOLVAR-SESS-ID=abc;".
    sessionID = std::nullopt;
    if (auto value = reply[kSessionKey].optionalText(); value && HVRegistration::isCookieValue(*value))
        sessionID = std::string(kSessionKey) + *value + ";";
    captcha = HVRegistration::decipherCaptcha(reply["captcha"].optionalText());
}

bool HVRegisterModel::predicteEmail(const kit::Text& text)
{
    return hv_matchWithRegular(text, std::string(R"(^\w+((-\w+)|(\.\w+))*\@[A-Za-z0-9]+((\.|-)[A-Za-z0-9]+)*\.[A-Za-z0-9]+$)"));
}

bool HVRegisterModel::predictePhone(const kit::Text& text)
{
    // Mobile numbers: eleven digits, "1" then one of 3, 4, 5, 7, 8 (no other character stands
    // in the second place).
    return hv_matchWithRegular(text, std::string(R"(^1[34578]\d{9}$)"));
}

void HVRegisterModel::setUser_slug(const kit::Text& slug)
{
    m_userSlug = slug;
    if (!slug) {
        m_userName = std::nullopt;
        return;
    }
    m_userName = slug->substr(0, slug->find('@'));
}

namespace HVRegistration {

std::optional<std::vector<std::uint8_t>> bytesFromHexText(std::string_view text)
{
    if (text.size() % 2 != 0)
        return std::nullopt;
    std::vector<std::uint8_t> bytes;
    bytes.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int high = kit::hexDigitValue(text[i]);
        const int low = kit::hexDigitValue(text[i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        // "0aFf" gives 0x0a (0*16+10), then 0xff (15*16+15).
        bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
    }
    return bytes;
}

std::optional<std::vector<std::uint8_t>> xxteaDecrypt(const std::vector<std::uint8_t>& data, std::string_view key)
{
    // Rounded up to whole words: 10 bytes make 3 words, and the last 2 bytes of the third word
    // stay zero.
    const std::size_t words = (data.size() + 3) / 4;
    // One word holds only the length, so nothing was enciphered: refused like an empty input.
    if (words < 2)
        return std::nullopt;
    std::vector<std::uint32_t> v(words, 0);
    for (std::size_t i = 0; i < data.size(); ++i)
        v[i / 4] |= std::uint32_t(data[i]) << (8 * (i % 4));
    std::array<std::uint32_t, 4> k {};
    for (std::size_t i = 0; i < 16 && i < key.size(); ++i)
        k[i / 4] |= std::uint32_t(static_cast<std::uint8_t>(key[i])) << (8 * (i % 4));

    const std::size_t n = words - 1;
    // The round count shrinks as the data grows: 3 words give 6 + 52/3 = 6 + 17 = 23 rounds.
    std::uint32_t rounds = 6 + 52 / static_cast<std::uint32_t>(words);
    std::uint32_t sum = rounds * kDelta;
    std::uint32_t y = v[0];
    std::uint32_t z = 0;
    // Deciphering runs the rounds backwards. sum starts at its final value and drops by kDelta
    // each round, and the words are walked from last to first, with y carrying the word just
    // restored.
    while (rounds-- > 0) {
        const std::uint32_t e = (sum >> 2) & 3;
        std::size_t p = n;
        for (; p > 0; --p) {
            z = v[p - 1];
            y = v[p] -= mix(y, z, sum, p, e, k);
        }
        z = v[n];
        // The inner loop leaves p at 0, so the first word is restored with key index 0 ^ e.
        y = v[0] -= mix(y, z, sum, p, e, k);
        sum -= kDelta;
    }

    const std::uint64_t length = v[n];
    const std::uint64_t capacity = std::uint64_t(words) * 4;
    // The plain length must fit before the length word and leave at most three padding bytes. With
    // 3 words (12 bytes), only lengths 5 to 8 pass, so the copy below never reaches the length
    // word or past the data.
    if (length + 7 < capacity || length + 4 > capacity)
        return std::nullopt;
    std::vector<std::uint8_t> plain(length);
    for (std::size_t i = 0; i < length; ++i)
        plain[i] = static_cast<std::uint8_t>(v[i / 4] >> (8 * (i % 4)));
    return plain;
}

kit::Text captchaKey()
{
    kit::Text path = kit::Bundle::main().pathForResource("Registration", "plist");
    if (!path)
        return std::nullopt;
    auto settings = kit::PropertyList::readFile(*path);
    if (!settings)
        return std::nullopt;
    // nil when the plist has no "captchaKey" or it is not text.
    return settings.value()["captchaKey"].optionalText();
}

kit::Text decipherCaptcha(const kit::Text& hexText)
{
    if (!hexText || hexText->empty())
        return std::nullopt;
    auto bytes = bytesFromHexText(*hexText);
    auto key = captchaKey();
    if (!bytes || !key)
        return std::nullopt;
    auto plain = xxteaDecrypt(*bytes, *key);
    if (!plain)
        return std::nullopt;
    // The bytes are copied unchanged; a result that is not valid UTF-8 gives nil rather than a
    // broken code.
    std::string code(plain->begin(), plain->end());
    if (!kit::isValidUtf8(code))
        return std::nullopt;
    return code;
}

bool isCookieValue(std::string_view text)
{
    // An empty value is refused, so sessionID is never "X-TOLVAR-SESS-ID=;".
    if (text.empty())
        return false;
    for (unsigned char c : text) {
        const bool allowed = c == 0x21 || (c >= 0x23 && c <= 0x2B) || (c >= 0x2D && c <= 0x3A) || (c >= 0x3C && c <= 0x5B)
            || (c >= 0x5D && c <= 0x7E);
        if (!allowed)
            return false;
    }
    return true;
}

}
