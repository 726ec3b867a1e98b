/*
 * Tests for the kit::crypto ciphers, DES in ECB mode with PKCS#7 padding and RC4, checked against
 * known vectors, round trips and error codes, plus the check that the legacy provider is
 * available. Each call returns a result whose ok() is checked before value() or error() is read.
 * The codes kErrorBadKey, kErrorBadInput and kErrorBadPadding distinguish the kinds of failure.
 */
#include <gtest/gtest.h>

#include <string>

#include "kit/crypto/cipher.h"
#include "kit/crypto/crypto_error.h"
#include "kit/crypto/digest.h"

namespace {

// Turns each pair of hex digits into one byte, so "0a1b" gives bytes 0x0a and 0x1b; a trailing odd
// digit is dropped, and text that isn't hex makes std::stoi throw.
std::string fromHex(std::string_view hex)
{
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
    return bytes;
}

// Only the first ciphertext block is compared with the expected hex, because the second block
// encrypts the padding.
TEST(DesEcb, EncryptsPublishedVectorsAndAppendsAFullPaddingBlock)
{
    struct Case {
        const char* key;
        const char* plain;
        const char* firstBlock;
    };
    const Case cases[] = {
        { "133457799bbcdff1", "0123456789abcdef", "85e813540f0ab405" },
        { "0e329232ea6d0d73", "8787878787878787", "0000000000000000" },
        { "0101010101010101", "8000000000000000", "95f8a5e5dd31d900" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        std::string key = fromHex(c.key);
        std::string plain = fromHex(c.plain);
        auto sealed = kit::crypto::desEcbEncrypt(key, plain);
        ASSERT_TRUE(sealed.ok()) << sealed.error().message;
        // A whole-block input still gets a block of eight 0x08 bytes after it.
        ASSERT_EQ(sealed.value().size(), 16u);
        EXPECT_EQ(kit::crypto::toHex(sealed.value().view().substr(0, 8)), c.firstBlock);
        auto opened = kit::crypto::desEcbDecrypt(key, sealed.value().view());
        ASSERT_TRUE(opened.ok()) << opened.error().message;
        EXPECT_EQ(opened.value().view(), plain);
    }
}

// Lengths 0 to 19 cover empty input, whole blocks and partial ones; padding always adds 1 to 8
// bytes, so length 7 gives 8 bytes and length 8 gives 16, which is (length / 8 + 1) * 8.
TEST(DesEcb, RoundTripsEveryLengthAroundTheBlockSize)
{
    const std::string key = "8bytekey";
    const std::string text = "The quick brown fox";
    for (std::size_t length = 0; length <= text.size(); ++length) {
        SCOPED_TRACE(length);
        std::string plain = text.substr(0, length);
        auto sealed = kit::crypto::desEcbEncrypt(key, plain);
        ASSERT_TRUE(sealed.ok());
        EXPECT_EQ(sealed.value().size(), (length / 8 + 1) * 8);
        auto opened = kit::crypto::desEcbDecrypt(key, sealed.value().view());
        ASSERT_TRUE(opened.ok());
        EXPECT_EQ(opened.value().view(), plain);
    }
}

TEST(DesEcb, RefusesInvalidPaddingBrokenBlocksAndWrongKeys)
{
    const std::string key = "8bytekey";
    // The first block of a whole-block encryption, decrypted alone, shows its own last bytes as
    // padding: only valid PKCS#7 endings may pass.
    struct Padding {
        std::string block;
        bool valid;
        std::string plain;
    };
    const Padding paddings[] = {
        { std::string("abcde\x03\x03\x03", 8), true, "abcde" },
        { std::string(8, '\x08'), true, "" },
        { std::string("abcdefg\x01", 8), true, "abcdefg" },
        { std::string("abcde\x03\x03\x02", 8), false, "" },
        { std::string("abcdefg\x00", 8), false, "" },
        { std::string("abcdefg\x09", 8), false, "" },
        { std::string("\x07\x07\x07\x07\x07\x07\x07\x08", 8), false, "" },
    };
    // The last byte n counts as padding only if 1 ≤ n ≤ 8 and the last n bytes all equal n. So 03
    // 03 03 strips three bytes, a final 00 or 09 is out of range, and 03 03 02, or seven 07 bytes
    // before an 08, fail the equality check.
    for (const Padding& c : paddings) {
        SCOPED_TRACE(kit::crypto::toHex(c.block));
        auto sealed = kit::crypto::desEcbEncrypt(key, c.block);
        ASSERT_TRUE(sealed.ok());
        auto opened = kit::crypto::desEcbDecrypt(key, sealed.value().view().substr(0, 8));
        ASSERT_EQ(opened.ok(), c.valid);
        if (c.valid) {
            EXPECT_EQ(opened.value().view(), c.plain);
        } else {
            EXPECT_EQ(opened.error().code, kit::crypto::kErrorBadPadding);
        }
    }

    // The 9-byte text seals to 16 bytes, so cutting one byte or adding one leaves a length that
    // isn't a multiple of 8.
    auto sealed = kit::crypto::desEcbEncrypt(key, "some text").value().toString();
    struct Broken {
        std::string key;
        std::string cipherText;
        int code;
    };
    // DES keys must be exactly 8 bytes; empty ciphertext and lengths that aren't a multiple of 8
    // give kErrorBadInput.
    const Broken broken[] = {
        { key, "", kit::crypto::kErrorBadInput },
        { key, sealed.substr(0, 15), kit::crypto::kErrorBadInput },
        { key, sealed + "x", kit::crypto::kErrorBadInput },
        { "7 bytes", sealed, kit::crypto::kErrorBadKey },
        { "9 bytes!!", sealed, kit::crypto::kErrorBadKey },
    };
    for (const Broken& c : broken) {
        SCOPED_TRACE(c.key + " / " + std::to_string(c.cipherText.size()));
        auto opened = kit::crypto::desEcbDecrypt(c.key, c.cipherText);
        ASSERT_FALSE(opened.ok());
        EXPECT_EQ(opened.error().code, c.code);
    }
    // Encryption checks the key length as well.
    EXPECT_EQ(kit::crypto::desEcbEncrypt("short", "x").error().code, kit::crypto::kErrorBadKey);
}

// Each case is checked forward against its expected hex and then backward: RC4 XORs the input with
// a keystream that depends only on the key, so applying it again returns the input.
TEST(Rc4, MatchesPublishedKeystreamsAndIsItsOwnInverse)
{
    struct Case {
        std::string key;
        std::string input;
        const char* outputHex;
    };
    // Encrypting zeros returns the keystream itself, so these cases check the keystream directly.
    const std::string zeros(32, '\0');
    const Case cases[] = {
        // Key lengths from 40 to 256 bits, keystream from offset 0.
        { fromHex("0102030405"), zeros, "b2396305f03dc027ccc3524a0a1118a86982944f18fc82d589c403a47a0d0919" },
        { fromHex("01020304050607"), zeros, "293f02d47f37c9b633f2af5285feb46be620f1390d19bd84e2e0fd752031afc1" },
        { fromHex("0102030405060708"), zeros, "97ab8a1bf0afb96132f2f67258da15a88263efdb45c4a18684ef87e6b19e5b09" },
        { fromHex("0102030405060708090a0b0c0d0e0f10"), zeros,
            "9ac7cc9a609d1ef7b2932899cde41b975248c4959014126a6e8a84f11d1a9e1c" },
        { fromHex("0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20"), zeros,
            "eaa6bd25880bf93d3f5d1e4ca2611d91cfa45c9f7e714b54bdfa80027cb14380" },
        { "Key", "Plaintext", "bbf316e8d940af0ad3" },
        { "Wiki", "pedia", "1021bf0420" },
        { "Secret", "Attack at dawn", "4543cb48deea40ac797757fb1333" },
        // The shortest and longest keys (from an independent implementation of the algorithm).
        { std::string("\x07", 1), std::string(16, '\0'), "8a8828e80332162093ac404ace9e7723" },
        { fromHex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f"
                  "202122232425262728292a2b2c2d2e2f303132333435363738393a3b3c3d3e3f"
                  "404142434445464748494a4b4c4d4e4f505152535455565758595a5b5c5d5e5f"
                  "606162636465666768696a6b6c6d6e6f707172737475767778797a7b7c7d7e7f"
                  "808182838485868788898a8b8c8d8e8f909192939495969798999a9b9c9d9e9f"
                  "a0a1a2a3a4a5a6a7a8a9aaabacadaeafb0b1b2b3b4b5b6b7b8b9babbbcbdbebf"
                  "c0c1c2c3c4c5c6c7c8c9cacbcccdcecfd0d1d2d3d4d5d6d7d8d9dadbdcdddedf"
                  "e0e1e2e3e4e5e6e7e8e9eaebecedeeeff0f1f2f3f4f5f6f7f8f9fafbfcfdfeff"),
            std::string(16, '\0'), "5e2eb7b20d86864f73d39dd95c5a1525" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.outputHex);
        auto output = kit::crypto::rc4(c.key, c.input);
        ASSERT_TRUE(output.ok()) << output.error().message;
        EXPECT_EQ(kit::crypto::toHex(output.value()), c.outputHex);
        auto back = kit::crypto::rc4(c.key, output.value().view());
        ASSERT_TRUE(back.ok());
        EXPECT_EQ(back.value().view(), c.input);
    }
    // Empty input is not an error and gives empty output.
    EXPECT_TRUE(kit::crypto::rc4("k", "").value().empty());
}

// Keys of 0 and of 257 bytes, just outside the allowed range, both give kErrorBadKey.
TEST(Rc4, RefusesKeysOutsideOneTo256Bytes)
{
    for (std::size_t length : { std::size_t(0), std::size_t(257) }) {
        SCOPED_TRACE(length);
        auto output = kit::crypto::rc4(std::string(length, 'k'), "text");
        ASSERT_FALSE(output.ok());
        EXPECT_EQ(output.error().code, kit::crypto::kErrorBadKey);
    }
}

// tryLegacyProviderIn probes a given module folder; a folder that doesn't exist must fail with the
// crypto error domain, the legacy-unavailable code and a message naming the legacy provider.
TEST(LegacyProvider, IsLoadedHereAndItsAbsenceIsAClearError)
{
    kit::Status here = kit::crypto::legacyCiphersAvailable();
    EXPECT_TRUE(here.ok()) << here.error().message;

    kit::Status missing = kit::crypto::detail::tryLegacyProviderIn("/nonexistent/kit-no-modules");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().code, kit::crypto::kErrorLegacyUnavailable);
    EXPECT_EQ(missing.error().domain, kit::crypto::kErrorDomain);
    EXPECT_NE(missing.error().message.find("legacy provider"), std::string::npos) << missing.error().message;
    // The process-wide provider is unaffected by the failed probe.
    EXPECT_TRUE(kit::crypto::rc4("Key", "Plaintext").ok());
}

}
