/*
 * Table-driven tests of the text helpers, each row run under SCOPED_TRACE so a failure names its
 * input. They pin down how nil kit::Text is treated, which characters trimming and URL encoding
 * touch, and how substring indices count UTF-16 units. They also fix the whole-text matching rules
 * for phone numbers, web addresses, email addresses and identity numbers.
 */
#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>

#include "core/helpers/string_helpers.h"

namespace {

const kit::Text nil = std::nullopt;

TEST(StringHelpers, EmptinessCountsNothingNullAndZeroLength)
{
    struct Case {
        const char* name;
        kit::Value value;
        bool empty;
    };
    // Empty means absent, null, zero-length text or zero-length data; a single space and the
    // number 0 are not empty.
    const Case cases[] = {
        { "absent", kit::Value(), true },
        { "null marker", kit::Value::null(), true },
        { "empty text", kit::Value(""), true },
        { "one space", kit::Value(" "), false },
        { "text", kit::Value("x"), false },
        { "empty data", kit::Value(kit::Data()), true },
        { "number", kit::Value(0), false },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(hv_isEmptyWithString(c.value), c.empty);
    }
    // A nil kit::Text counts as empty too.
    EXPECT_TRUE(hv_isEmptyWithString(nil));
}

TEST(StringHelpers, TrimmingTouchesOnlySpaces)
{
    struct Case {
        kit::Text text;
        kit::Text left, right, both, all;
    };
    // Only the space character is removed; tabs and newlines stay, and trimAll also deletes spaces
    // between words, as in "a b" becoming "ab". Nil stays nil.
    const Case cases[] = {
        { "   ", " ", "", "", "" },
        { "ab ", "ab ", "ab", "ab", "ab" },
        { "  a b  ", "a b  ", "  a b", "a b", "ab" },
        { "a\tb c", "a\tb c", "a\tb c", "a\tb c", "a\tbc" },
        { "\t x \n", "\t x \n", "\t x \n", "\t x \n", "\tx\n" },
        { "", "", "", "", "" },
        { nil, nil, nil, nil, nil },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.text.value_or("(nil)"));
        EXPECT_EQ(hv_trimLeft(c.text), c.left);
        EXPECT_EQ(hv_trimRight(c.text), c.right);
        EXPECT_EQ(hv_trim(c.text), c.both);
        EXPECT_EQ(hv_trimAll(c.text), c.all);
    }
}

TEST(StringHelpers, EditingCountsUtf16UnitsAndStaysValidText)
{
    EXPECT_EQ(hv_removeTheString("a-b-c", "-"), "abc");
    // An empty or nil pattern leaves the text as it is, and nil text stays nil.
    EXPECT_EQ(hv_removeTheString("abc", ""), "abc");
    EXPECT_EQ(hv_removeTheString("abc", nil), "abc");
    EXPECT_EQ(hv_removeTheString(nil, "a"), nil);

    // Reversal keeps each multi-byte character whole, so its bytes stay in order.
    EXPECT_EQ(hv_reversedString("abc"), "cba");
    EXPECT_EQ(hv_reversedString(""), "");
    EXPECT_EQ(hv_reversedStringWithString("h\xC3\xA9\xF0\x9F\x98\x80"), "\xF0\x9F\x98\x80\xC3\xA9h"); // "hé😀"

    // "é" is one unit, the emoji two.
    EXPECT_EQ(hv_substringWithString("h\xC3\xA9llo", 1, 3), "\xC3\xA9ll");
    // The emoji takes indices 0 and 1, so start 2 lands on "x".
    EXPECT_EQ(hv_substringFromIndex("\xF0\x9F\x98\x80x", 2, 1), "x");
    // A range beyond the text is clamped instead of failing.
    EXPECT_EQ(hv_substringWithString("abc", 2, 10), "c");
    // A start past the end gives empty text. A negative start moves to 0 with the length kept, so
    // (-1, 2) gives "ab".
    EXPECT_EQ(hv_substringWithString("abc", 7, 1), "");
    EXPECT_EQ(hv_substringWithString("abc", -1, 2), "ab");
}

TEST(StringHelpers, PathExtensionTakesThePartBeforeTheLastOfThreeOrMore)
{
    struct Case {
        kit::Text path;
        kit::Text extension;
    };
    // With two dots the middle piece is returned, so "a.tar.gz" gives "tar". A dot only counts in
    // the last path component, so "/dir.d/file" has none, and a leading dot still counts.
    const Case cases[] = {
        { "/x/report.pdf", "pdf" },
        { "a.tar.gz", "tar" },
        { "README", nil },
        { "/x/", nil },
        { "/dir.d/file", nil },
        { ".profile", "profile" },
        { nil, nil },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.path.value_or("(nil)"));
        EXPECT_EQ(hv_pathExtension(c.path), c.extension);
    }
}

TEST(StringHelpers, ComparisonPatternAndPureInteger)
{
    // Case folding covers non-ASCII letters, not only A to Z.
    EXPECT_TRUE(hv_isEqualIgnoreCaseToString("Stra\xC3\x9F" "E", "stra\xC3\x9F" "e"));
    EXPECT_TRUE(hv_isEqualIgnoreCaseToString("\xC3\x89t\xC3\xA9", "\xC3\xA9T\xC3\x89"));
    EXPECT_FALSE(hv_isEqualIgnoreCaseToString("a", "b"));
    EXPECT_FALSE(hv_isEqualIgnoreCaseToString(nil, "a"));

    EXPECT_TRUE(hv_matchWithRegular("abc123", "[a-z]+\\d+"));
    EXPECT_FALSE(hv_matchWithRegular("abc123x", "[a-z]+\\d+")); // the whole text must match
    // An empty pattern answers false, as does one that fails to compile.
    EXPECT_FALSE(hv_matchWithRegular("abc", ""));
    EXPECT_FALSE(hv_matchWithRegular("abc", "(")); // invalid pattern

    struct Case {
        const char* text;
        bool pure;
    };
    // Surrounding whitespace and one sign are allowed. The value must fit a 32-bit int, so
    // 2147483648 fails while -2147483648 passes. Fractions, hex, a bare sign and empty text fail.
    const Case cases[] = {
        { "42", true }, { " -7 ", true }, { "+3\n", true }, { "2147483647", true }, { "-2147483648", true },
        { "2147483648", false }, { "12abc", false }, { "1.5", false }, { "", false }, { "-", false }, { "0x1F", false },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(hv_isPureInt(c.text), c.pure);
    }
    EXPECT_FALSE(hv_isPureInt(nil));
}

TEST(StringHelpers, NumbersReadFromTextAndWrittenAsText)
{
    struct Case {
        kit::Text text;
        bool boolean;
        int integer;
        double real;
    };
    // "3.9" is true and truncates to 3, and "0x1" is read as hex. "no", "nil", empty and
    // non-numeric text all give false, 0 and 0.0.
    const Case cases[] = {
        { "true", true, 1, 1 },
        { "YES", true, 1, 1 },
        { "1", true, 1, 1 },
        { "0x1", true, 1, 1 },
        { "no", false, 0, 0 },
        { "nil", false, 0, 0 },
        { "", false, 0, 0 },
        { "abc", false, 0, 0 },
        { "3.9", true, 3, 3.9 },
        { "-3.9", true, -3, -3.9 },
        { nil, false, 0, 0 },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.text.value_or("(nil)"));
        EXPECT_EQ(hv_boolValue(c.text), c.boolean);
        EXPECT_EQ(hv_intValue(c.text), c.integer);
        EXPECT_DOUBLE_EQ(hv_doubleValue(c.text), c.real);
    }
    // Narrower types keep the low bits, as a number object converts.
    EXPECT_EQ(hv_charValue("300"), 44);
    // "-1" wraps to UINT_MAX, and "0xffffffff" read as long long gives -1, matching
    // hv_numberWithString's signed 32-bit reading of hex.
    EXPECT_EQ(hv_unsignedIntValue("-1"), UINT_MAX);
    EXPECT_EQ(hv_longLongValue("0xffffffff"), -1);

    // Bool writes as "1", and 0.1 prints as "0.1" for both float and double rather than as a long
    // binary expansion.
    EXPECT_EQ(hv_stringWithBool(true), "1");
    EXPECT_EQ(hv_stringWithShort(-12), "-12");
    // INT64_MIN is spelled -9223372036854775807 - 1 because the positive literal
    // 9223372036854775808 does not fit a long long.
    EXPECT_EQ(hv_stringWithLongLong(-9223372036854775807LL - 1), "-9223372036854775808");
    EXPECT_EQ(hv_stringWithFloat(1.5f), "1.5");
    EXPECT_EQ(hv_stringWithFloat(0.1f), "0.1");
    EXPECT_EQ(hv_stringWithDouble(1.5), "1.5");
    EXPECT_EQ(hv_stringWithDouble(0.1), "0.1");
}

TEST(StringHelpers, UrlEncodingKeepsOnlyUnreservedCharacters)
{
    struct Case {
        const char* text;
        const char* encoded;
    };
    // Only letters, digits and "-", ".", "_", "~" stay; every other byte, including each UTF-8
    // byte, becomes %XX in upper-case hex.
    const Case cases[] = {
        { "a b&c=d/\xC3\xA9~", "a%20b%26c%3Dd%2F%C3%A9~" },
        { "key_1.x-y", "key_1.x-y" },
        { "100%", "100%25" },
        { "!*'();:@+$,?#[]", "%21%2A%27%28%29%3B%3A%40%2B%24%2C%3F%23%5B%5D" },
        { "", "" },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(hv_URLEncode(c.text), c.encoded);
    }
    EXPECT_EQ(hv_URLEncode(nil), nil);
}

TEST(StringHelpers, ToUrlRefusesCharactersUrlsCannotHold)
{
    struct Case {
        const char* text;
        bool valid;
    };
    // Spaces, bad or short escapes, a second "#" and raw non-ASCII bytes make the text invalid;
    // relative text is accepted and empty text refused.
    const Case cases[] = {
        { "http://127.0.0.1:8080/v2/a?x=1&y=%20#top", true },
        { "relative/path", true },
        { "http://h/a b", false },
        { "http://h/%zz", false },
        { "http://h/%2", false },
        { "http://h/#a#b", false },
        { "http://h/\xC3\xA9", false },
        { "", false },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(hv_toURL(c.text).has_value(), c.valid);
    }
}

TEST(StringHelpers, SizeTextsStepBy1024)
{
    struct Case {
        std::int64_t bytes;
        const char* text;
    };
    // Units step by 1024 and stop at TB, so 2048 TB is not converted further. Every case shows two
    // decimals, for example 1536 / 1024 = 1.50 KB.
    const Case cases[] = {
        { 0, "0.00 bytes" },
        { 1023, "1023.00 bytes" },
        { 1024, "1.00 KB" },
        { 1536, "1.50 KB" },
        { 1048576, "1.00 MB" },
        { 1073741824LL * 3, "3.00 GB" },
        { 1099511627776LL * 2048, "2048.00 TB" },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(hv_formatedStringWithBytes(c.bytes), c.text);
    }
}

TEST(StringHelpers, PhoneNumbersAndWebAddressesMatchTheWholeText)
{
    struct Case {
        const char* text;
        bool mobile;
        bool tel;
        bool web;
    };
    // In these rows, mobile numbers are 11 digits starting 13, 15 (but not 154), 17 or 18.
    // Landlines start with a 0 area code, where 021 passes and 026 does not. Web addresses need
    // http or https at the very start.
    const Case cases[] = {
        { "13812345678", true, false, false },
        { "15912345678", true, false, false },
        { "15412345678", false, false, false },
        { "17012345678", true, false, false },
        { "18012345678", true, false, false },
        { "16012345678", false, false, false },
        { "1381234567", false, false, false },
        { "138123456789", false, false, false },
        { "01012345678", false, true, false },
        { "0211234567", false, true, false },
        { "075512345678", false, true, false },
        { "0261234567", false, false, false },
        { "http://example.com/a?b=1", false, false, true },
        { "https://a.b", false, false, true },
        { "ftp://a.b", false, false, false },
        { "see http://a.b", false, false, false },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Each row also checks that the WithString variant and the short name agree.
        EXPECT_EQ(hv_isMobilePhoneWithString(c.text), c.mobile);
        EXPECT_EQ(hv_isMobilePhone(c.text), c.mobile);
        EXPECT_EQ(hv_isTelNumberWithString(c.text), c.tel);
        EXPECT_EQ(hv_isWebURL(c.text), c.web);
    }
}

TEST(StringHelpers, EmailAddressesFollowTheAddressGrammar)
{
    struct Case {
        const char* text;
        bool valid;
    };
    // A quoted local part may hold dots and "@". Domain literals need valid IPv4 octets, so 256
    // fails. Dots cannot start or double in the local part, labels cannot start with "-" or hold
    // "_", and a domain needs a dot.
    const Case cases[] = {
        { "user@example.com", true },
        { "First.Last@Example.COM", true }, // lower-cased before the match
        { "a+tag@sub.example.org", true },
        { "\"john..doe@home\"@example.com", true }, // anything but a bare quote or backslash when quoted
        { "x@[192.168.0.1]", true },
        { "x@[256.1.1.1]", false },
        { "no-at.example.com", false },
        { "a..b@example.com", false },
        { ".a@example.com", false },
        { "a@-example.com", false },
        { "a@example", false },
        { "a@exa_mple.com", false },
        { "a b@example.com", false },
        { "", false },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(hv_isEmailWithString(c.text), c.valid);
        EXPECT_EQ(hv_isEmail(c.text), c.valid);
    }
    EXPECT_FALSE(hv_isEmail(nil));
}

TEST(StringHelpers, IdentityNumbersCheckRegionBirthDateAndCheckCharacter)
{
    struct Case {
        const char* name;
        const char* id;
        bool valid;
    };
    // 18 characters are 6 region digits, an 8-digit birth date, 3 digits and a check character;
    // 15-character numbers carry a two-digit year. The check character must match, with lower-case
    // x accepted. The date must exist, so 29 February passes in 2000 and fails in 1900.
    const Case cases[] = {
        { "valid, check digit", "110105194912310011", true },
        { "valid, check X", "11010519491231002X", true },
        { "lower-case x counts as X", "11010519491231002x", true },
        { "valid 15 characters", "110105491231002", true },
        { "16 characters", "1101051949123100", false },
        { "region outside the table", "990105194912310021", false },
        { "month 13", "110105194913310021", false },
        { "February 30", "110105194902300021", false },
        { "single-digit month and day", "110105194902030024", true },
        { "29 February of a leap year", "110105200002290021", true },
        { "29 February of 1900", "110105190002290025", false },
        { "wrong check character", "110105194912310012", false },
        { "letter among the digits", "11010519491A310021", false },
        { "18 characters but not ASCII", "11010519491231\xC3\xA9" "1", false },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(hv_isPersonIDWithString(c.id), c.valid);
    }
    // Takes a two-digit region code: 91 is in the table, while 10 and nil are not.
    EXPECT_TRUE(_hasCodeWithProvinceCode("91"));
    EXPECT_FALSE(_hasCodeWithProvinceCode("10"));
    EXPECT_FALSE(_hasCodeWithProvinceCode(nil));
}

}
