/*
 * Checks the HVUtil text helpers with tables of cases: whether a value counts as empty,
 * percent-encoding of parameters, substring containment, JSON text, Base64, form bodies and
 * sign-in names. Each case runs under SCOPED_TRACE so that a failure names its case. Each helper
 * that takes kit::Text is also given nil, which pins down what it returns for absent input.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/util/hv_util_text.h"
#include "kit/foundation/json.h"

namespace {

const kit::Text nil = std::nullopt;

TEST(UtilText, IsEmptyCountsOnlyNonEmptyTextAsPresent)
{
    struct Case {
        const char* name;
        kit::Value value;
        bool empty;
    };
    // Only non-empty text counts as present. The literal "(null)" counts as empty, but its
    // upper-case form and text made only of blanks do not, so the match is exact and untrimmed.
    const Case cases[] = {
        { "absent", kit::Value(), true },
        { "null", kit::Value::null(), true },
        { "number", kit::Value(12), true },
        { "empty text", kit::Value(""), true },
        { "(null)", kit::Value("(null)"), true },
        { "(NULL)", kit::Value("(NULL)"), false },
        { "blanks", kit::Value("   "), false },
        { "text", kit::Value("ent"), false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(HVUtil::IsEmpty(c.value), c.empty);
    }
}

TEST(UtilText, ParameterEncodingKeepsOnlyItsUnreservedSet)
{
    struct Case {
        const char* text;
        const char* encoded;
    };
    // Letters, digits, the listed marks and / : = @ pass through unchanged. Everything else,
    // including % itself, becomes an upper-case %XX escape, one escape per byte.
    const Case cases[] = {
        { "My Docs", "My%20Docs" },
        { "a&b+c", "a%26b%2Bc" },
        { "/x/y:z=w@v", "/x/y:z=w@v" },
        { "-_.!~'()", "-_.!~'()" },
        { "*;$,?#[]%", "%2A%3B%24%2C%3F%23%5B%5D%25" },
        { "\xC3\xA9", "%C3%A9" },
        { "\xE4\xBD\xA0", "%E4%BD%A0" }, // one CJK character: three escapes
        { "", "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(HVUtil::stringByURLEncodingStringParameter(std::string(c.text)), c.encoded);
    }
    EXPECT_EQ(HVUtil::stringByURLEncodingStringParameter(nil), nil);
}

// The second argument is the text that gets searched. A nil second argument answers true and an
// empty one holds nothing, while a nil first argument answers false.
TEST(UtilText, ContainmentTreatsNilHaystackAsContainingEverything)
{
    EXPECT_TRUE(HVUtil::isContainsSting(std::string("p"), std::string("pr")));
    EXPECT_TRUE(HVUtil::isContainsSting(std::string("p"), nil));
    EXPECT_FALSE(HVUtil::isContainsSting(std::string("p"), std::string("")));
    EXPECT_FALSE(HVUtil::isContainsSting(nil, std::string("pr")));
}

TEST(UtilText, JsonTextRoundTripsAndWrapsLeadingLists)
{
    kit::Dict dict { { "a", 1 }, { "b", kit::Array { "x", "y" } } };
    kit::Text text = HVUtil::dictionaryToString(dict);
    ASSERT_TRUE(text);
    EXPECT_NE(text->find('\n'), std::string::npos); // indented for reading
    EXPECT_EQ(HVUtil::stringToDictionary(text), kit::Value(dict));

    // A list is wrapped under "data" only when '[' is the very first character. After a leading
    // space it comes back bare, and unparsable or nil text gives an absent value.
    kit::Value wrapped = HVUtil::stringToDictionary(std::string("[1,2]"));
    EXPECT_EQ(wrapped, kit::Value(kit::Dict { { "data", kit::Array { 1, 2 } } }));
    EXPECT_EQ(HVUtil::stringToDictionary(std::string(" [1,2]")), kit::Value(kit::Array { 1, 2 }));
    EXPECT_TRUE(HVUtil::stringToDictionary(std::string("{oops")).isAbsent());
    EXPECT_TRUE(HVUtil::stringToDictionary(nil).isAbsent());
    EXPECT_EQ(HVUtil::dictionaryToString(kit::Value()), nil);
}

// The lengths 0 to 3 cover each padding case. Decoding gives nil on a line feed, on a character
// outside the alphabet, or on bytes that are not UTF-8.
TEST(UtilText, Base64RoundTripsAndDecodesStrictly)
{
    for (const char* text : { "", "a", "ab", "abc", "/path/\xE6\x96\x87\xE4\xBB\xB6.txt" }) {
        SCOPED_TRACE(text);
        EXPECT_EQ(HVUtil::decodeBase64(HVUtil::encodeBase64(std::string(text))), text);
    }
    EXPECT_EQ(HVUtil::encodeBase64(std::string("abc")), "YWJj");
    EXPECT_EQ(HVUtil::decodeBase64(std::string("YW\nJj")), nil);
    EXPECT_EQ(HVUtil::decodeBase64(std::string("YWJj!")), nil);
    EXPECT_EQ(HVUtil::decodeBase64(std::string("/w==")), nil); // 0xFF is not UTF-8
    EXPECT_EQ(HVUtil::encodeBase64(nil), nil);
}

TEST(UtilText, FormTextAndSignInNames)
{
    kit::Array list { kit::Dict { { "k", "v 1" }, { "n", 3 } }, kit::Dict { { "k", "w" } } };
    // The expected body holds no "n" pair and leaves the space in "v 1" unencoded. A value that is
    // not a list gives an empty body.
    EXPECT_EQ(HVUtil::HTTPBodyWithParameters(list), "k=v 1&k=w");
    EXPECT_EQ(HVUtil::HTTPBodyWithParameters(kit::Value("x")), "");

    struct Case {
        kit::Text name;
        const char* expected;
    };
    // The text is tested untrimmed and kept as it is. "a@b" has no dot after the @ and counts as a
    // phone, and nil prints as "(null)".
    const Case cases[] = {
        { std::string("a.b@example.com"), "email:a.b@example.com" },
        { std::string(" a@b.cn\n"), "email: a@b.cn\n" },
        { std::string("13800138000"), "phone:13800138000" },
        { std::string("a@b"), "phone:a@b" },
        { nil, "phone:(null)" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(HVUtil::loginUserName(c.name), c.expected);
    }
    // Both strings end in a three-byte sequence, yet only the first passes, so the check looks at
    // which character it is, not only at its length.
    EXPECT_TRUE(HVUtil::predicteChinese(std::string("abc\xE4\xB8\xAD")));
    EXPECT_FALSE(HVUtil::predicteChinese(std::string("abc \xE3\x80\x82")));
}

}
