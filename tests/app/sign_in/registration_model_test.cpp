/*
 * Checks how HVRegisterModel reads a registration-start reply. The captcha arrives as hex
 * ciphertext and is deciphered with a key found through the bundle's resource path. The session
 * value becomes cookie text only when it is a plain token, and the tests cover the e-mail and
 * mobile patterns and the slug-to-name split. One test sends the real regInit request to a fake
 * server, covering the path from server state through the network reply to the model; the others
 * feed dictionaries or texts straight to the model's static helpers.
 */
#include <string>

#include <gtest/gtest.h>

#include "app/sign_in/registration_model.h"
#include "app/sign_in/registration_requests.h"
#include "fake_server/fake_server.h"
#include "kit/foundation/bundle.h"
#include "kit/foundation/user_defaults.h"
#include "kit/net/operation.h"
#include "kit/testing/testing.h"

namespace {

// Shorthand for an absent kit::Text in expected values.
const kit::Text nil = std::nullopt;

class RegistrationModel : public kit::testing::KitTest {
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        kit::Bundle::main().setResourcePath(TOLVAR_RESOURCES_DIR); // the captcha key
    }
    void TearDown() override
    {
        kit::Bundle::main().setResourcePath("");
        KitTest::TearDown();
    }
};

TEST_F(RegistrationModel, CaptchaFromTheServerDeciphersWithTheConfiguredKey)
{
    fake::FakeServer server;
    ASSERT_TRUE(server.start());
    // regInit finds the server through the SEVERURL user default, so the default is pointed at the
    // fake server first.
    kit::UserDefaults::standard().setObject("SEVERURL", kit::Value(server.baseUrl()));
    struct Case {
        const char* code;
        kit::Text expected;
    };
    // An empty code enciphers to the length word alone, which holds nothing to decipher.
    const Case cases[] = { { "K7Q2", std::string("K7Q2") }, { "abcdefgh", std::string("abcdefgh") },
        { "验证码9", std::string("验证码9") }, { "", nil } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // Only the plain code is set here; the fake server enciphers it, so each case makes a
        // round trip through the cipher.
        server.state().updateService([&](fake::Service& service) { service.registration.captchaCode = c.code; });
        kit::Value reply;
        bool done = false;
        // Both callbacks set done, so a failed request also ends the wait; reply then stays empty
        // and dictOrEmpty gives the model an empty dictionary.
        HVRegistrationRequests::regInit([&](const kit::Value& body) { reply = body, done = true; },
            [&](const std::optional<kit::Data>&) { done = true; });
        ASSERT_TRUE(kit::testing::pumpUntil([&] { return done; }));
        auto model = HVRegisterModel::createWithDictionary(reply.dictOrEmpty());
        const auto registration = server.state().service().registration;
        EXPECT_EQ(model->captcha, c.expected);
        EXPECT_EQ(model->smsToken, kit::Text(registration.smsToken));
        // The session id is wrapped as cookie text: an id s becomes X-TOLVAR-SESS-ID=s;.
        EXPECT_EQ(model->sessionID, kit::Text("X-TOLVAR-SESS-ID=" + registration.sessionId + ";"));
    }
    kit::net::closeIdleConnections();
    server.stop();
}

TEST_F(RegistrationModel, CaptchaDeciphersKnownCiphertexts)
{
    // Enciphered outside this code base with the published algorithm under the configured key.
    EXPECT_EQ(HVRegistration::decipherCaptcha(std::string("1b3ebc42650a40a3")), kit::Text("K7Q2"));
    EXPECT_EQ(HVRegistration::decipherCaptcha(std::string("A340FC8017646E481BE4663E")), kit::Text("abcdefgh"));
}

TEST_F(RegistrationModel, CaptchaThatIsNotHexOrWhoseLengthDoesNotFitGivesNoCode)
{
    struct Case {
        const char* name;
        const char* captcha;
    };
    // Each case fails a different check. Some fail hex decoding (odd length, a letter past f, a
    // blank); the others fail on the trailing length word, which needs data before it and a value
    // in range.
    const Case cases[] = {
        { "empty", "" },
        { "odd length", "abc" },
        { "letter past f", "0g" },
        { "blank inside", "00 0" },
        { "one word only (no data before the length)", "04000000" },
        { "length word out of range", "00000000000000000000000000000000" },
        { "length word out of range, short tail", "0102030405" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto model = HVRegisterModel::createWithDictionary(kit::Dict { { "captcha", kit::Value(std::string(c.captcha)) } });
        EXPECT_EQ(model->captcha, nil);
    }
    // A dictionary with no captcha key also gives nil. bytesFromHexText takes hex digits in either
    // case, so 0aFf gives 0x0a and 0xff.
    EXPECT_EQ(HVRegisterModel::createWithDictionary({})->captcha, nil);
    EXPECT_EQ(HVRegistration::bytesFromHexText("0aFf"), (std::vector<std::uint8_t> { 0x0a, 0xff }));
}

TEST_F(RegistrationModel, SessionTextBecomesACookieOnlyWhenItIsACookieValue)
{
    struct Case {
        const char* name;
        kit::Value value;
        kit::Text sessionID;
    };
    // The value is read under the key X-TOLVAR-SESS-ID= including its '='. Text with a line break
    // or a ';' is refused, so the value cannot end the header or add a second cookie; empty text,
    // a number or a missing value also give nil.
    const Case cases[] = {
        { "token", kit::Value(std::string("a1B2-c3_d4.e5")), std::string("X-TOLVAR-SESS-ID=a1B2-c3_d4.e5;") },
        { "header break", kit::Value(std::string("abc\r\nX-Other: 1")), nil },
        { "second cookie", kit::Value(std::string("abc; S=1")), nil },
        { "empty", kit::Value(std::string()), nil },
        { "number", kit::Value(std::int64_t(12)), nil },
        { "missing", kit::Value(), nil },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto model = HVRegisterModel::createWithDictionary(kit::Dict { { "X-TOLVAR-SESS-ID=", c.value } });
        EXPECT_EQ(model->sessionID, c.sessionID);
    }
}

TEST_F(RegistrationModel, EmailAndMobilePatterns)
{
    struct Case {
        const char* text;
        bool email;
        bool mobile;
    };
    // An e-mail needs a name before @ and a dotted host with text after the last dot. A mobile
    // needs exactly eleven digits; 12800138000 fails on its second digit.
    const Case cases[] = {
        { "first.last-name@mail-host.example.com", true, false },
        { "a_b@host.cn", true, false },
        { "user@localhost", false, false },
        { "@host.com", false, false },
        { "user@host.", false, false },
        { "13800138000", false, true },
        { "18912345678", false, true },
        { "12800138000", false, false }, // second digit 2
        { "1|800138000", false, false },
        { "1380013800", false, false },   // ten digits
        { "138001380001", false, false }, // twelve digits
        { "", false, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(HVRegisterModel::predicteEmail(std::string(c.text)), c.email);
        EXPECT_EQ(HVRegisterModel::predictePhone(std::string(c.text)), c.mobile);
    }
}

TEST_F(RegistrationModel, SlugSetsTheNameBeforeTheFirstAt)
{
    auto model = HVRegisterModel::create();
    // The name is the text before the first @, the whole text when there is no @, and nil when the
    // slug is nil.
    model->setUser_slug(std::string("someone@example.com"));
    EXPECT_EQ(model->user_name(), kit::Text("someone"));
    model->setUser_slug(std::string("no-at-sign"));
    EXPECT_EQ(model->user_name(), kit::Text("no-at-sign"));
    model->setUser_slug(nil);
    EXPECT_EQ(model->user_name(), nil);
}

}
