#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/foundation/object.h"
#include "kit/foundation/value.h"

// One self-registration: what the registration start answered, then what the account page
// collected. The password page reads it.
class HVRegisterModel final : public kit::Object {
    struct Passkey {};

public:
    static constexpr const char* kSessionKey = "X-TOLVAR-SESS-ID=";

    static std::shared_ptr<HVRegisterModel> create();
    // From the registration start's reply: "SMS_TOKEN", the session under "X-TOLVAR-SESS-ID="
    // and the enciphered "captcha".
    static std::shared_ptr<HVRegisterModel> createWithDictionary(const kit::Dict& reply);
    explicit HVRegisterModel(Passkey) { }

    std::string className() const override { return "HVRegisterModel"; }

    void initWithDictionary(const kit::Dict& reply);

    // Whole-text checks of an e-mail address and a mobile number.
    static bool predicteEmail(const kit::Text& text);
    static bool predictePhone(const kit::Text& text);

    const kit::Text& user_slug() const { return m_userSlug; }
    // Also sets user_name to the part before the first "@".
    void setUser_slug(const kit::Text& slug);
    const kit::Text& user_name() const { return m_userName; }

    kit::Text captcha;   // deciphered; nil when the reply's text did not decipher
    kit::Text smsCode;
    kit::Text smsToken;
    // The whole cookie header for the SMS request: "X-TOLVAR-SESS-ID=<value>;". nil when the
    // reply's value is missing or holds anything but cookie-value characters, so that no
    // server text ever turns into a header of its own.
    kit::Text sessionID;
    kit::Text mobile;

private:
    kit::Text m_userName;
    kit::Text m_userSlug;
};

namespace HVRegistration {

// Two characters a byte, high half first, hex digits of either case; nullopt for any other
// character or an odd length.
std::optional<std::vector<std::uint8_t>> bytesFromHexText(std::string_view text);
// XXTEA deciphering of whole little-endian words (a short tail is filled with zero bytes) with
// the stored plain length in the last word. nullopt for empty input or a length that does not
// fit the words, so nothing is ever read past the data.
std::optional<std::vector<std::uint8_t>> xxteaDecrypt(const std::vector<std::uint8_t>& data, std::string_view key);
// The captcha code of a registration reply's "captcha": hex, then XXTEA under the configured
// key, read as UTF-8. nil when any step fails.
kit::Text decipherCaptcha(const kit::Text& hexText);
// The key setting: "captchaKey" of the bundle resource "Registration.plist"; nil when missing.
kit::Text captchaKey();
// Whether the text may stand as a cookie's value (RFC 6265 cookie-octets, not empty).
bool isCookieValue(std::string_view text);

}
