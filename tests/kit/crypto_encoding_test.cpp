/*
 * Checks base64 encoding and decoding against published vectors and across all 256 byte values. It
 * checks that strict decoding refuses every malformed form, and that the whitespace-ignoring mode
 * accepts wrapped text while still enforcing group and padding rules. It also checks that
 * randomBytes returns the requested length and varies between draws.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "kit/crypto/base64.h"
#include "kit/crypto/crypto_error.h"
#include "kit/crypto/random.h"

namespace {

using kit::crypto::Base64Whitespace;

TEST(Base64, EncodesAndDecodesPublishedVectors)
{
    struct Case {
        const char* plain;
        const char* encoded;
    };
    const Case cases[] = {
        { "", "" },
        { "f", "Zg==" },
        { "fo", "Zm8=" },
        { "foo", "Zm9v" },
        { "foob", "Zm9vYg==" },
        { "fooba", "Zm9vYmE=" },
        { "foobar", "Zm9vYmFy" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.encoded);
        EXPECT_EQ(kit::crypto::base64Encode(std::string_view(c.plain)), c.encoded);
        auto decoded = kit::crypto::base64Decode(c.encoded);
        ASSERT_TRUE(decoded.ok()) << decoded.error().message;
        EXPECT_EQ(decoded.value().view(), c.plain);
    }
}

TEST(Base64, RoundTripsEveryByteValueAndUsesTheStandardAlphabet)
{
    std::string all;
    for (int i = 0; i < 256; ++i)
        all += static_cast<char>(i);
    // Lengths 254, 255 and 256 leave remainders 2, 0 and 1 modulo 3, which covers one "=", no
    // padding and two "=". For example, 256 gives (256+2)/3*4 = 344 characters.
    for (std::size_t length : { std::size_t(254), std::size_t(255), std::size_t(256) }) {
        SCOPED_TRACE(length);
        // Taking the tail of the 0..255 table keeps the high bytes in every length.
        std::string bytes = all.substr(256 - length);
        std::string encoded = kit::crypto::base64Encode(bytes);
        EXPECT_EQ(encoded.size(), (length + 2) / 3 * 4);
        EXPECT_EQ(encoded.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
            std::string::npos);
        auto decoded = kit::crypto::base64Decode(encoded);
        ASSERT_TRUE(decoded.ok());
        EXPECT_EQ(decoded.value().view(), bytes);
    }
    // The expected output shows that these three bytes encode only to "+" and "/", the characters
    // where the standard alphabet differs from the URL-safe one.
    EXPECT_EQ(kit::crypto::base64Encode(std::string("\xfb\xff\xbf", 3)), "+/+/");
}

TEST(Base64, DecodingRefusesMalformedText)
{
    const char* malformed[] = {
        "Zg",         // unpadded
        "Zg=",        // short padding
        "Z===",       // padding after one character
        "====",       // padding only
        "Zg==Zg==",   // data after a padded group
        "Zm9=v",      // data after padding
        "Zm9vY",      // stray character
        "Zm9v!A==",   // outside the alphabet
        "Zm9-",       // URL-safe alphabet
        "Zm9v\n",     // whitespace when not allowed
        "Zm 9v",
    };
    for (const char* text : malformed) {
        SCOPED_TRACE(text);
        auto decoded = kit::crypto::base64Decode(text);
        ASSERT_FALSE(decoded.ok());
        EXPECT_EQ(decoded.error().code, kit::crypto::kErrorBadInput);
    }
    // The explicit length keeps the embedded NUL; a bare const char* would stop before it and
    // decode a valid "Zm9v".
    auto nul = kit::crypto::base64Decode(std::string_view("Zm9v\0", 5));
    EXPECT_FALSE(nul.ok());
}

TEST(Base64, IgnoringWhitespaceAcceptsWrappedTextOnly)
{
    struct Case {
        const char* text;
        bool valid;
        const char* plain;
    };
    const Case cases[] = {
        { "Zm9v\r\nYmFy\r\n", true, "foobar" },
        { " Zm 9v\tYg= =\n", true, "foob" },
        { "\n", true, "" },
        { "Zm9v!YmFy", false, "" },
        { "Zm9\nvY", false, "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto decoded = kit::crypto::base64Decode(c.text, Base64Whitespace::Ignore);
        ASSERT_EQ(decoded.ok(), c.valid);
        if (c.valid) {
            EXPECT_EQ(decoded.value().view(), c.plain);
        }
    }
}

TEST(Random, GivesTheAskedNumberOfBytesAndDiffersBetweenDraws)
{
    std::set<std::string> draws;
    for (int i = 0; i < 4; ++i) {
        auto bytes = kit::crypto::randomBytes(32);
        ASSERT_TRUE(bytes.ok());
        EXPECT_EQ(bytes.value().size(), 32u);
        // Four 32-byte draws must all differ, so the set ends with four entries.
        draws.insert(bytes.value().toString());
    }
    EXPECT_EQ(draws.size(), 4u);
    // A zero-byte request must succeed; value() is read without checking ok(), and the result must
    // be empty.
    EXPECT_TRUE(kit::crypto::randomBytes(0).value().empty());
}

}
