// Self-registration: the registration start (session, SMS token and an enciphered captcha),
// the mobile check, the SMS request and the account creation.

#include <array>
#include <cstdio>

#include "fake_server/server_internal.h"

namespace fake {

namespace {

// Added to the running sum once at the start of every round.
constexpr std::uint32_t kDelta = 0x9e3779b9;

// XXTEA over whole little-endian words, the plain length stored in an added last word, as the
// client deciphers it.
std::string encipher(const std::string& plain, const std::string& keyText)
{
    // One word per started group of 4 bytes, plus the length word: a 5-byte text gives 2 data
    // words and the length, 3 in all.
    const std::size_t words = (plain.size() + 3) / 4 + 1;
    std::vector<std::uint32_t> v(words, 0);
    for (std::size_t i = 0; i < plain.size(); ++i)
        v[i / 4] |= std::uint32_t(static_cast<unsigned char>(plain[i])) << (8 * (i % 4));
    v[words - 1] = static_cast<std::uint32_t>(plain.size());
    std::array<std::uint32_t, 4> k {};
    // The key is the first 16 bytes of keyText. A shorter key leaves zero bytes at the end, and
    // bytes past the sixteenth are ignored.
    for (std::size_t i = 0; i < 16 && i < keyText.size(); ++i)
        k[i / 4] |= std::uint32_t(static_cast<unsigned char>(keyText[i])) << (8 * (i % 4));
    auto mix = [&](std::uint32_t y, std::uint32_t z, std::uint32_t sum, std::size_t p, std::uint32_t e) {
        return (((z >> 5) ^ (y << 2)) + ((y >> 3) ^ (z << 4))) ^ ((sum ^ y) + (k[(p & 3) ^ e] ^ z));
    };
    const std::size_t n = words - 1;
    // Fewer words get more rounds: 3 words give 6 + 52/3 = 23 rounds.
    std::uint32_t rounds = 6 + 52 / static_cast<std::uint32_t>(words);
    std::uint32_t sum = 0;
    std::uint32_t z = v[n];
    std::uint32_t y = 0;
    while (rounds-- > 0) {
        sum += kDelta;
        const std::uint32_t e = (sum >> 2) & 3;
        std::size_t p = 0;
        // Every word but the last is mixed with its right neighbour y and the new value of its
        // left neighbour z. The last word then wraps round to v[0].
        for (; p < n; ++p) {
            y = v[p + 1];
            z = v[p] += mix(y, z, sum, p, e);
        }
        y = v[0];
        z = v[n] += mix(y, z, sum, p, e);
    }
    std::string hex;
    // Two lowercase hex digits per byte, low byte of each word first, so 3 words give 24 digits.
    for (std::size_t i = 0; i < words * 4; ++i) {
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02x", static_cast<unsigned>((v[i / 4] >> (8 * (i % 4))) & 0xff));
        hex += digits;
    }
    return hex;
}

// The error text goes under the given key, since message and msg are both in use. Status 400
// unless the caller gives another.
Outgoing refused(std::string_view key, const std::string& text, int status = 400)
{
    return jsonReply(Json { { std::string(key), text } }, status);
}

Outgoing regInit(State& state)
{
    Registration registration;
    // Each call makes a new session id and SMS token, which replace the earlier ones, so only the
    // latest registration start can send an SMS.
    const std::string sessionId = state.newToken();
    const std::string smsToken = state.newToken();
    state.updateService([&](Service& service) {
        service.registration.sessionId = sessionId;
        service.registration.smsToken = smsToken;
        registration = service.registration;
    });
    // A captchaHex that is set is sent as it stands. Otherwise captchaCode is enciphered with
    // captchaKey.
    const std::string captcha = registration.captchaHex.value_or(encipher(registration.captchaCode, registration.captchaKey));
    // The session id is returned in the body under the cookie name followed by "=", not as a
    // Set-Cookie header.
    return jsonReply(Json { { "SMS_TOKEN", smsToken }, { std::string(kSessionCookie) + "=", sessionId }, { "captcha", captcha } });
}

Outgoing validateMobile(State& state, const ReceivedRequest& request)
{
    const auto mobile = request.param("mobile").value_or("");
    const auto email = request.param("email").value_or("");
    if (mobile.empty() || email.empty())
        return refused("message", "The e-mail address and the mobile number are needed");
    if (state.account(email))
        return refused("message", "This e-mail address is already registered");
    // The code is checked only when a captcha parameter is sent, and it is compared with the SMS
    // code, not the picture captcha.
    if (auto code = request.param("captcha"); code && *code != state.service().registration.smsCode)
        return refused("message", "Incorrect verification code");
    return jsonReply(Json { { "success", true } });
}

Outgoing sendSms(State& state, const ReceivedRequest& request)
{
    const auto registration = state.service().registration;
    // The request must carry the cookie of the latest regInit session. An empty session id means
    // regInit was never called, which is refused even when no cookie is sent.
    if (registration.sessionId.empty() || request.cookie(kSessionCookie) != registration.sessionId)
        return refused("msg", "Registration session expired");
    if (request.param("sms_token") != registration.smsToken)
        return refused("msg", "Invalid SMS token");
    // Unlike validateMobile and registerAccount, this check compares against the picture captcha
    // code.
    if (request.param("captcha") != registration.captchaCode)
        return refused("msg", "Invalid captcha");
    const auto mobile = request.param("mobile").value_or("");
    // Records each number an SMS was requested for, repeats included, so tests can check who was
    // sent one.
    state.updateService([&](Service& service) { service.registration.smsSentTo.push_back(mobile); });
    return jsonReply(Json { { "success", true } });
}

Outgoing registerAccount(State& state, const ReceivedRequest& request)
{
    auto slug = request.param("user_slug").value_or("");
    // Requires "email:" followed by at least one character: size 6 is the bare prefix with no
    // address.
    if (!slug.starts_with("email:") || slug.size() == 6)
        return errorReply(400, "invalid_argument", "user_slug must be an e-mail address");
    // Drops the 6 characters of the "email:" prefix.
    const std::string email = slug.substr(6);
    if (request.param("captcha") != state.service().registration.smsCode)
        return errorReply(400, "captcha:wrong", "Incorrect verification code");
    if (state.account(email))
        return errorReply(409, "account:exists", "This e-mail address is already registered");
    Account account;
    account.userName = email;
    account.email = email;
    account.password = request.param("password").value_or("");
    account.displayName = request.param("user_name").value_or("");
    account.mobile = request.param("mobile").value_or("");
    // The e-mail serves as both the user name and the address. The reply is the stored account as
    // addAccount returns it.
    return jsonReply(userRecord(state.addAccount(account)));
}

}

// Matches exact method and path pairs only. nullopt lets the caller try its other handlers.
std::optional<Outgoing> serveAccount(State& state, const ReceivedRequest& request)
{
    const auto& method = request.method;
    const auto& path = request.path;
    if (method == "GET" && path == "/v2/account/regInit")
        return regInit(state);
    if (method == "POST" && path == "/v2/account/validate_mobile")
        return validateMobile(state, request);
    if (method == "POST" && path == "/captcha/sendSMS")
        return sendSms(state, request);
    if (method == "POST" && path == "/v2/account/register_ex")
        return registerAccount(state, request);
    return std::nullopt;
}

}
