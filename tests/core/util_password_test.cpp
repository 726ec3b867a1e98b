/*
 * Tests the password scrambling and storage helpers in HVUtil. rc4EncryptPassword works on UTF-16
 * code units: the UTF-8 input becomes units, each unit is combined with a keystream that depends
 * only on a key read from the main bundle, and the result goes back to UTF-8, so applying it twice
 * restores the input. The units and utf8 helpers convert with ICU so expected results can be
 * written as UTF-16 units. Stored passwords are scrambled and then sealed with kit::crypto; the
 * tests check that a sealed value opens back, that altered or unsealed text is refused, and that
 * the password never appears in the defaults file.
 */
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <unicode/unistr.h>

#include "core/util/hv_util_password.h"
#include "kit/crypto/seal.h"
#include "kit/foundation/bundle.h"
#include "kit/foundation/user_defaults.h"
#include "kit/testing/testing.h"

namespace {

// Returns the UTF-16 code units of the UTF-8 text, so a character outside the basic plane counts
// as two units; text is dereferenced, so it must hold a value.
std::u16string units(const kit::Text& text)
{
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(*text);
    return std::u16string(unicode.getBuffer(), static_cast<std::size_t>(unicode.length()));
}

// Builds UTF-8 from UTF-16 units through ICU, so test inputs can be written as units, including an
// embedded zero unit.
std::string utf8(const std::u16string& text)
{
    std::string result;
    icu::UnicodeString(text.data(), static_cast<int32_t>(text.size())).toUTF8String(result);
    return result;
}

TEST(PasswordScrambling, MatchesTheStoredFormatVectors)
{
    struct Case {
        const char* name;
        std::u16string input;
        std::u16string output;
    };
    const Case cases[] = {
        // Zero units show the keystream itself.
        { "keystream", std::u16string(8, u'\0'), { 0x4d, 0xc7, 0xb2, 0x06, 0x74, 0x8f, 0xb2, 0x49 } },
        { "ascii", u"password", { 0x3d, 0xa6, 0xc1, 0x75, 0x03, 0xe0, 0xc0, 0x2d } },
        // Only the low byte changes: a Chinese character stays in its 256-unit block.
        { "chinese", u"\u5bc6\u7801", { 0x5b8b, 0x78c6 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The input goes to UTF-8 before the call and the result comes back as units, so the
        // comparison is made unit by unit.
        kit::Text scrambled = HVUtil::rc4EncryptPassword(utf8(c.input));
        ASSERT_TRUE(scrambled);
        EXPECT_EQ(units(scrambled), c.output);
    }
}

TEST(PasswordScrambling, IsItsOwnInverseAndKeepsLength)
{
    // A character outside the basic plane followed by 'x' makes three units, two of them a
    // surrogate pair.
    std::u16string pair = u"\U0001F600x";
    std::u16string longText(40000, u'a');
    // The cases cover empty text, a surrogate pair, an embedded zero unit and 40,000 units, which
    // is more than the 32,768 units that get scrambled.
    const std::u16string cases[] = { u"", u"a", u"password", u"\u5bc6\u7801", pair, std::u16string(u"a\0b", 3), longText };
    for (const auto& input : cases) {
        SCOPED_TRACE(input.size());
        kit::Text scrambled = HVUtil::rc4EncryptPassword(utf8(input));
        ASSERT_TRUE(scrambled);
        // Length is kept in UTF-16 units, not in UTF-8 bytes.
        EXPECT_EQ(units(scrambled).size(), input.size());
        // Scrambling the scrambled text again gives back the exact input.
        EXPECT_EQ(units(HVUtil::rc4EncryptPassword(scrambled)), input);
    }
    // The fixed keystream: a shared beginning scrambles to a shared beginning.
    auto shortForm = units(HVUtil::rc4EncryptPassword(std::string("secret")));
    auto longForm = units(HVUtil::rc4EncryptPassword(std::string("secret-longer")));
    EXPECT_EQ(longForm.substr(0, shortForm.size()), shortForm);
    // Units past the 32,768th pass unchanged.
    auto scrambledLong = units(HVUtil::rc4EncryptPassword(utf8(longText)));
    EXPECT_NE(scrambledLong.substr(0, 32768), longText.substr(0, 32768));
    EXPECT_EQ(scrambledLong.substr(32768), longText.substr(32768));

    EXPECT_EQ(HVUtil::rc4EncryptPassword(std::nullopt), std::nullopt);
    // rc4String gives nullopt when its second argument is empty.
    EXPECT_EQ(HVUtil::rc4String(std::string("x"), std::string("")), std::nullopt);
}

TEST(PasswordScrambling, StandardRc4RelativesMatchTheKnownVector)
{
    // RC4 with key "Key" over "Plaintext" gives BB F3 16 E8 D9 40 AF 0A D3.
    const std::vector<std::uint8_t> expected = { 0xbb, 0xf3, 0x16, 0xe8, 0xd9, 0x40, 0xaf, 0x0a, 0xd3 };
    // rc4Key2 works on bytes and returns Data, so the result is compared byte for byte with the
    // known RC4 output.
    auto bytes = HVUtil::rc4Key2(std::string("Key"), kit::Data::fromString("Plaintext"));
    ASSERT_TRUE(bytes);
    EXPECT_EQ(bytes->vector(), expected);
    auto text = HVUtil::rc4Key(std::string("Key"), std::string("Plaintext"));
    ASSERT_TRUE(text);
    // rc4Key returns text whose units carry the cipher bytes, one unit per byte with the same
    // value.
    EXPECT_EQ(units(text), std::u16string(expected.begin(), expected.end()));
}

class StoredPasswordTest : public kit::testing::KitTest {
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        kit::UserDefaults::resetStandardForTesting();
    }
};

TEST_F(StoredPasswordTest, SealedPasswordOpensBackAndRefusesAnythingElse)
{
    // The password includes a non-ASCII character, so the round trip also covers multi-byte UTF-8.
    kit::Text sealed = HVUtil::sealStoredPassword(std::string("pa55\u5bc6"));
    ASSERT_TRUE(sealed);
    EXPECT_TRUE(kit::crypto::isSealed(*sealed));
    EXPECT_EQ(HVUtil::openStoredPassword(sealed), "pa55\u5bc6");
    // What is sealed is the scrambled form, as the stored format has it.
    EXPECT_EQ(kit::crypto::open(*sealed).value(), *HVUtil::rc4EncryptPassword(std::string("pa55\u5bc6")));

    std::string tampered = *sealed;
    char& middle = tampered[tampered.size() / 2]; // every bit of a middle Base64 character counts
    // Swapping between 'A' and 'B' makes sure the character really changes.
    middle = middle == 'A' ? 'B' : 'A';
    EXPECT_EQ(HVUtil::openStoredPassword(tampered), std::nullopt);
    // A value that is scrambled but not sealed is refused, so only sealed values open.
    EXPECT_EQ(HVUtil::openStoredPassword(HVUtil::rc4EncryptPassword(std::string("plain"))), std::nullopt);
    // Empty text passes through sealing and opening as empty text, and nullopt as nullopt.
    EXPECT_EQ(HVUtil::sealStoredPassword(std::string("")), "");
    EXPECT_EQ(HVUtil::openStoredPassword(std::string("")), "");
    EXPECT_EQ(HVUtil::sealStoredPassword(std::nullopt), std::nullopt);
}

TEST_F(StoredPasswordTest, StoredPasswordIsNotReadableInTheDefaultsFile)
{
    const std::string password = "hunter2-secret";
    auto& defaults = kit::UserDefaults::standard();
    // Stores the sealed value through the standard store, then reads the raw file to search it.
    ASSERT_TRUE(defaults.setObject("password", kit::Value(HVUtil::sealStoredPassword(password))));
    std::ifstream file(defaults.path());
    std::stringstream content;
    content << file.rdbuf();
    EXPECT_NE(content.str().find("<key>password</key>"), std::string::npos);
    EXPECT_EQ(content.str().find(password), std::string::npos);
    // Neither the plain password nor its scrambled form appears in the file; only the sealed form
    // is stored.
    EXPECT_EQ(content.str().find(*HVUtil::rc4EncryptPassword(password)), std::string::npos);
    EXPECT_EQ(HVUtil::openStoredPassword(defaults.string("password")), password);
}

TEST_F(StoredPasswordTest, ScramblingKeyIsABundleSetting)
{
    // passwordScramblingKey reads the key from the main bundle's settings.
    EXPECT_EQ(HVUtil::passwordScramblingKey(), "qmzrtwe");
    // With the bundle pointed at the empty home folder the setting is missing, and both scrambling
    // and sealing then give nullopt instead of running without a key.
    kit::Bundle::main().setResourcePath(homePath()); // a bundle without the setting
    EXPECT_EQ(HVUtil::rc4EncryptPassword(std::string("password")), std::nullopt);
    EXPECT_EQ(HVUtil::sealStoredPassword(std::string("password")), std::nullopt);
    // An empty resource path puts the default bundle back for later tests.
    kit::Bundle::main().setResourcePath("");
}

}
