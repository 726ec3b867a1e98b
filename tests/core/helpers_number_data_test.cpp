/*
 * Tests how text turns into numbers and bytes. It covers hv_numberWithString with its words,
 * hexadecimal and locale-dependent decimals, and hv_numberAs with its truncation, wrap and
 * saturation rules. It also covers hex, Base64 and UTF-8 conversion of kit::Data. The device
 * locale is process-wide, so the decimal tests set it before reading, and the German test resets
 * it at the end.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/helpers/data_helpers.h"
#include "core/helpers/number_helpers.h"
#include "kit/foundation/device_locale.h"

namespace {

// A nil text that feeds the helpers their absent-input case.
const kit::Text nil = std::nullopt;

TEST(NumberHelpers, NumberWithStringReadsWordsHexAndWholeDecimals)
{
    kit::DeviceLocale::setIdentifier("en_US"); // decimals are read as the device writes them
    struct Case {
        kit::Text text;
        kit::Value number; // absent: no number
    };
    // Words match regardless of case; "<null>", "NULL", empty, blank and nil text give no number.
    // Hex accepts either prefix case and a leading minus. A prefix with no digits or with bad
    // digits gives nothing.
    const Case cases[] = {
        { "TRUE", true },
        { "No", false },
        { " y e s ", true }, // spaces go before the words are looked up
        { "<null>", {} },
        { "NULL", {} },
        { "", {} },
        { "   ", {} },
        { nil, {} },
        { "0x1F", 31 },
        { "0X1f", 31 },
        { "-0x10", -16 },
        { "0xffffffff", -1 }, // 32-bit hexadecimal read as a signed number
        { "0x1ffffffff", -1 }, // saturates before it turns signed
        { "0x", {} },
        { "0xzz", {} },
        { "42", 42 },
        { "-7", -7 },
        { "1.5", 1.5 },
        { "-1.5e3", -1500.0 },
        { "abc", {} },
        { "12abc", {} }, // the decimal reading must take the whole text
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.text.value_or("(nil)"));
        kit::Value number = hv_numberWithString(c.text);
        // Absence is compared first, so a missing number is never compared by value.
        EXPECT_EQ(number.isAbsent(), c.number.isAbsent());
        if (c.number.hasValue()) {
            EXPECT_EQ(number, c.number);
        }
    }
    // The kind matters beyond equal values: words give a bool and whole decimals give an integer.
    EXPECT_TRUE(hv_numberWithString("TRUE").isBool());
    EXPECT_TRUE(hv_numberWithString("42").isInteger());
}

TEST(NumberHelpers, NumberWithStringReadsDecimalsAsTheDeviceWritesThem)
{
    // In German the comma is the decimal separator and the dot groups thousands, so "1.234" reads
    // 1234.
    kit::DeviceLocale::setIdentifier("de_DE");
    EXPECT_EQ(hv_numberWithString("1,5"), kit::Value(1.5));
    EXPECT_EQ(hv_numberWithString("1.234"), kit::Value(1234));
    // Overriding only the separator makes the dot decimal again while the locale stays German.
    kit::DeviceLocale::setDecimalSeparator(".");
    EXPECT_EQ(hv_numberWithString("1.5"), kit::Value(1.5));
    EXPECT_EQ(hv_numberWithString("0x10"), kit::Value(16)); // hexadecimal is no decimal
    // Resets the process-wide locale so later tests do not read German decimals.
    kit::DeviceLocale::reset();
}

TEST(NumberHelpers, ConversionFollowsNumberObjectRules)
{
    // Reals truncate toward zero: 3.9 gives 3 and -3.9 gives -3.
    EXPECT_EQ(hv_numberAs<int>(kit::Value(3.9)), 3);
    EXPECT_EQ(hv_numberAs<int>(kit::Value(-3.9)), -3);
    // 300 wraps modulo 256 to 44 in eight bits, and -1, whether integer or real, wraps to
    // UINT32_MAX.
    EXPECT_EQ(hv_numberAs<std::int8_t>(kit::Value(300)), 44);
    EXPECT_EQ(hv_numberAs<std::uint32_t>(kit::Value(-1)), UINT32_MAX);
    EXPECT_EQ(hv_numberAs<std::uint32_t>(kit::Value(-1.0)), UINT32_MAX);
    // Any nonzero real is true, even 0.5; true converts to 1.
    EXPECT_TRUE(hv_numberAs<bool>(kit::Value(0.5)));
    EXPECT_FALSE(hv_numberAs<bool>(kit::Value(0)));
    EXPECT_EQ(hv_numberAs<int>(kit::Value(true)), 1);
    EXPECT_EQ(hv_numberAs<double>(kit::Value(2)), 2.0);
    // Out-of-range reals are defined, never undefined behaviour.
    EXPECT_EQ(hv_numberAs<std::int64_t>(kit::Value(1e300)), INT64_MAX);
    EXPECT_EQ(hv_numberAs<std::int64_t>(kit::Value(-1e300)), INT64_MIN);
    EXPECT_EQ(hv_numberAs<std::uint64_t>(kit::Value(1e300)), UINT64_MAX);
    // NaN, a text value and an absent value all convert to 0.
    EXPECT_EQ(hv_numberAs<int>(kit::Value(std::nan(""))), 0);
    EXPECT_EQ(hv_numberAs<int>(kit::Value("12")), 0);
    EXPECT_EQ(hv_numberAs<int>(kit::Value()), 0);
}

// Builds kit::Data from a byte list to keep the cases short.
kit::Data bytes(std::vector<std::uint8_t> b)
{
    return kit::Data(std::move(b));
}

TEST(DataHelpers, HexTextBothWays)
{
    // Upper-case hex, two digits per byte; empty data gives empty text.
    EXPECT_EQ(hv_HEXString(bytes({ 0x00, 0xAB })), "00AB");
    EXPECT_EQ(hv_HEXString(kit::Data()), "");

    struct Case {
        kit::Text text;
        std::optional<kit::Data> data;
    };
    // Spaces between pairs are skipped. Empty, blank or nil text gives no data, while "a" gives
    // empty data, so one lone digit differs from no digits.
    const Case cases[] = {
        { "00 ab", bytes({ 0x00, 0xAB }) },
        { "00AB", bytes({ 0x00, 0xAB }) },
        { "abc", bytes({ 0xAB }) }, // a lone last digit is ignored
        { "a", kit::Data() },
        { "1g", bytes({ 0x01 }) }, // a bad second digit: the first alone
        { "g1", bytes({ 0x00 }) }, // a bad first digit reads 0
        { "", std::nullopt },
        { "   ", std::nullopt },
        { nil, std::nullopt },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.text.value_or("(nil)"));
        EXPECT_EQ(hv_dataWithHexString(c.text), c.data);
    }
}

TEST(DataHelpers, Base64FollowsTheRfcVectorsAndReadsLeniently)
{
    struct Encoded {
        const char* text;
        const char* base64;
    };
    // Each 3 bytes become 4 symbols, and 1 or 2 leftover bytes get "==" or "=". "fooba" is 5
    // bytes, one full group plus 2, hence a single "=". Each row is checked in both directions.
    const Encoded vectors[] = {
        { "", "" }, { "f", "Zg==" }, { "fo", "Zm8=" }, { "foo", "Zm9v" }, { "foob", "Zm9vYg==" },
        { "fooba", "Zm9vYmE=" }, { "foobar", "Zm9vYmFy" },
    };
    for (auto& v : vectors) {
        SCOPED_TRACE(v.text);
        EXPECT_EQ(hv_base64EncodedString(kit::Data::fromString(v.text)), v.base64);
        EXPECT_EQ(hv_dataWithBase64EncodedString(v.base64), kit::Data::fromString(v.text));
    }
    // 0xFB 0xFF yields symbols 62, 63 and 60, so both characters on which the standard and
    // URL-safe alphabets differ appear.
    EXPECT_EQ(hv_base64EncodedString(bytes({ 0xFB, 0xFF })), "+/8=");
    EXPECT_EQ(hv_URLSafeBase64EncodedString(bytes({ 0xFB, 0xFF })), "-_8=");

    struct Decoded {
        kit::Text text;
        const char* data;
    };
    // None of these fails: bad input only shortens the result, and nil gives empty data.
    const Decoded lenient[] = {
        { "Zm8=", "fo" },
        { "Zm9vYg", "foo" }, // an incomplete last group is dropped
        { "Zm9v\r\nYmFy", "foobar" }, // line breaks are skipped
        { "Zm9v-_Yg==", "foob" }, // so are the URL-safe symbols
        { "Zg==Zm9v", "f" }, // nothing after the first "=" is read
        { "Z=", "" }, // one symbol makes no byte
        { "", "" },
        { nil, "" },
    };
    for (auto& d : lenient) {
        SCOPED_TRACE(d.text.value_or("(nil)"));
        EXPECT_EQ(hv_dataWithBase64EncodedString(d.text), kit::Data::fromString(d.data));
    }
}

TEST(DataHelpers, Utf8TextOnlyFromUtf8Bytes)
{
    // Valid UTF-8 passes through unchanged, and empty data gives empty text rather than nil.
    EXPECT_EQ(hv_toUTF8String(kit::Data::fromString("h\xC3\xA9")), "h\xC3\xA9");
    EXPECT_EQ(hv_toUTF8String(kit::Data()), "");
    // A lead byte with no continuation byte is refused.
    EXPECT_EQ(hv_toUTF8String(bytes({ 0xC3 })), nil);
    EXPECT_EQ(hv_toUTF8String(bytes({ 0xED, 0xA0, 0x80 })), nil); // an encoded surrogate
}

}
