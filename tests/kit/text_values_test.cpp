/*
 * Pins down how loosely typed text and values turn into numbers, booleans, decoded text,
 * descriptions and formatted strings. Each reader accepts a C string, a Text or a Value, and all
 * three must agree. Malformed or non-numeric input reads as zero or false rather than failing.
 * describe prints values in the platform's property-list style. format feeds each argument,
 * whatever its type, through a printf-like directive, and %@ routes it through describe. The UTF-8
 * checks compare isValidUtf8 with replaceInvalidUtf8.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <string>

#include "kit/foundation/mutable_collections.h"
#include "kit/foundation/object.h"
#include "kit/foundation/text_values.h"
#include "kit/foundation/value.h"

namespace {

TEST(TextValues, IntegerReadingsFollowThePlatformRules)
{
    struct Case {
        const char* text;
        int asInt;
        std::int64_t asInteger;
    };
    // Reading skips leading whitespace, takes one optional sign, then reads decimal digits up to
    // the first other character. So "0x1F" stops after 0, "3.9" after 3 and "1e3" after 1, and "-
    // 5" reads nothing because no digit follows the sign. Out-of-range results clamp: intValue to
    // int bounds and integerValue to 64-bit bounds, so 9999999999 gives INT_MAX but survives whole
    // as a 64-bit value.
    const Case cases[] = {
        { "  -12abc", -12, -12 },
        { "0x1F", 0, 0 },
        { "", 0, 0 },
        { " +0001", 1, 1 },
        { "\t\n42", 42, 42 },
        { "<null>", 0, 0 },
        { "- 5", 0, 0 },
        { "3.9", 3, 3 },
        { "1e3", 1, 1 },
        { "9999999999", INT_MAX, 9999999999LL },
        { "-9999999999", INT_MIN, -9999999999LL },
        { "2147483647", INT_MAX, 2147483647LL },
        { "-2147483648", INT_MIN, -2147483648LL },
        { "99999999999999999999", INT_MAX, INT64_MAX },
        { "-9223372036854775808", INT_MIN, INT64_MIN },
        { "-99999999999999999999", INT_MIN, INT64_MIN },
    };
    // Each row goes through the C-string, Text and Value entry points, which must all give the
    // same reading.
    for (auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(kit::intValue(c.text), c.asInt);
        EXPECT_EQ(kit::integerValue(c.text), c.asInteger);
        EXPECT_EQ(kit::longLongValue(kit::Text(c.text)), c.asInteger);
        EXPECT_EQ(kit::intValue(kit::Value(c.text)), c.asInt);
    }
}

TEST(TextValues, NilAndNonNumericKindsReadAsZero)
{
    // Binary data holding the bytes of "12" is not text, so it reads as zero, just like the
    // collections. A shared mutable array counts as a collection too.
    const kit::Value others[] = { kit::Value(), kit::Value::null(), kit::Value(kit::Data::fromString("12")),
        kit::Value(kit::Array { 1 }), kit::Value(kit::Dict { { "a", 1 } }), kit::Value(kit::MutableArray::create({ 7 })) };
    for (auto& value : others) {
        SCOPED_TRACE(kit::describe(value));
        EXPECT_EQ(kit::intValue(value), 0);
        EXPECT_EQ(kit::integerValue(value), 0);
        EXPECT_EQ(kit::doubleValue(value), 0);
        EXPECT_FALSE(kit::boolValue(value));
    }
    // A null Text and a null char pointer read as zero and false, the same as empty text.
    EXPECT_EQ(kit::intValue(kit::Text()), 0);
    EXPECT_EQ(kit::doubleValue(kit::Text()), 0);
    EXPECT_FALSE(kit::boolValue(kit::Text()));
    EXPECT_EQ(kit::intValue(static_cast<const char*>(nullptr)), 0);
}

TEST(TextValues, NumbersConvertByValueAndSaturate)
{
    // Doubles truncate toward zero, values beyond int range clamp to its bounds, NaN gives 0 and
    // true counts as 1.
    EXPECT_EQ(kit::intValue(kit::Value(3.99)), 3);
    EXPECT_EQ(kit::intValue(kit::Value(-3.99)), -3);
    EXPECT_EQ(kit::intValue(kit::Value(1e12)), INT_MAX);
    EXPECT_EQ(kit::intValue(kit::Value(std::int64_t(-5000000000))), INT_MIN);
    EXPECT_EQ(kit::intValue(kit::Value(std::nan(""))), 0);
    EXPECT_EQ(kit::integerValue(kit::Value(1e30)), INT64_MAX);
    EXPECT_EQ(kit::intValue(kit::Value(true)), 1);
    EXPECT_EQ(kit::doubleValue(kit::Value(7)), 7.0);
    // boolValue of a number is true for any nonzero value, so 0.5 and -2 are both true.
    EXPECT_TRUE(kit::boolValue(kit::Value(0.5)));
    EXPECT_FALSE(kit::boolValue(kit::Value(0)));
    EXPECT_TRUE(kit::boolValue(kit::Value(-2)));
    // floatValue does not clamp: 1e300 lies beyond float range and becomes infinity.
    EXPECT_TRUE(std::isinf(kit::floatValue(kit::Value(1e300))));
}

TEST(TextValues, DoubleReadingStopsAtTheFirstOtherCharacter)
{
    struct Case {
        const char* text;
        double expected;
    };
    // Unlike strtod, hexadecimal input and the word inf both read as 0. A fraction may lack digits
    // on one side (".5", "5.") but not on both. An exponent without digits is dropped, so "1e" is
    // 1, and a comma ends the number. Underflow gives 0; overflow gives infinity with its sign.
    const Case cases[] = {
        { "  -12abc", -12 },
        { "0x1F", 0 },
        { "", 0 },
        { "3.25kg", 3.25 },
        { ".5", 0.5 },
        { "5.", 5 },
        { ".", 0 },
        { "-.", 0 },
        { "1e3x", 1000 },
        { "1e", 1 },
        { "2E-2", 0.02 },
        { "1,5", 1 },
        { "+7", 7 },
        { "inf", 0 },
        { "1e-400", 0 },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_DOUBLE_EQ(kit::doubleValue(c.text), c.expected);
        EXPECT_FLOAT_EQ(kit::floatValue(c.text), static_cast<float>(c.expected));
    }
    EXPECT_TRUE(std::isinf(kit::doubleValue("1e400")));
    EXPECT_LT(kit::doubleValue("-1e400"), 0);
    // 1e39 fits in a double but exceeds the float maximum, so only the float reading overflows.
    EXPECT_TRUE(std::isinf(kit::floatValue("1e39")));
}

TEST(TextValues, BoolReadingLooksAtTheFirstSignificantCharacter)
{
    struct Case {
        const char* text;
        bool expected;
    };
    // After whitespace, a leading T, t, Y or y means true. Otherwise a sign and any zeros are
    // skipped, and the next character must be a digit from 1 to 9. So " +0001" and "-5" are true,
    // while "000" and "0.5" are false because the run of zeros ends in nothing or in a point.
    const Case cases[] = {
        { "TRUE", true },
        { "true", true },
        { "yes", true },
        { "Y", true },
        { " +0001", true },
        { "-5", true },
        { "000", false },
        { "0", false },
        { "0.5", false },
        { "false", false },
        { "no", false },
        { "", false },
        { "   ", false },
        { "<null>", false },
        { "(null)", false },
        { "x1", false },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(kit::boolValue(c.text), c.expected);
        EXPECT_EQ(kit::boolValue(kit::Value(c.text)), c.expected);
    }
}

TEST(TextValues, PercentDecodingKeepsMalformedEscapes)
{
    struct Case {
        const char* text;
        bool plusIsSpace;
        std::string decoded;
    };
    // A percent sign followed by two hex digits, in either case, becomes that byte; anything else
    // is kept as written. So "%zz%41" keeps %zz and still decodes the next escape to A. A plus
    // sign becomes a space only when asked, while an encoded %2B is always a plus. %00 yields a
    // real NUL byte, so that result has length one.
    const Case cases[] = {
        { "a%20b%2Fc", false, "a b/c" },
        { "%e4%B8%ad", false, "\xe4\xb8\xad" },
        { "a+b%2B", false, "a+b+" },
        { "a+b%2B", true, "a b+" },
        { "100%", false, "100%" },
        { "%4", false, "%4" },
        { "%zz%41", false, "%zzA" },
        { "%00", false, std::string(1, '\0') },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(kit::percentDecoded(c.text, c.plusIsSpace), c.decoded);
    }
}

TEST(Describe, ScalarsReadAsThePlatformPrintsThem)
{
    struct Case {
        kit::Value value;
        const char* expected;
    };
    // An unset Value prints (null) and the explicit null prints <null>. Booleans print as 1 and 0,
    // and doubles in shortest form: 3.0 as 3, and 1e20 with an exponent. Top-level text prints
    // verbatim without quotes, and data prints as hex in groups of four bytes inside angle
    // brackets.
    const Case cases[] = {
        { kit::Value(), "(null)" },
        { kit::Value::null(), "<null>" },
        { kit::Value(true), "1" },
        { kit::Value(false), "0" },
        { kit::Value(-42), "-42" },
        { kit::Value(0.1), "0.1" },
        { kit::Value(3.0), "3" },
        { kit::Value(1e20), "1e+20" },
        { kit::Value("a b\n"), "a b\n" },
        { kit::Value(kit::Data::fromString("Hello")), "<48656c6c 6f>" },
        { kit::Value(kit::Data()), "<>" },
        { kit::Value(kit::Date::fromSeconds(1797150600.5)), "2026-12-13 08:30:00 +0000" },
        { kit::Value(kit::Rect(1, 2, 30.5, 40)), "{{1, 2}, {30.5, 40}}" },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(kit::describe(c.value), c.expected);
    }
    // A null Text prints like an unset Value, while an empty Text prints nothing.
    EXPECT_EQ(kit::describe(kit::Text()), "(null)");
    EXPECT_EQ(kit::describe(kit::Text("")), "");
}

TEST(Describe, NestedCollectionsIndentAsThePlatformDoes)
{
    // Entries keep insertion order rather than being sorted. Each level indents by four spaces,
    // and a nested collection's opening bracket gets extra padding, as after "list =" and before
    // the inner dict. Text is quoted only when it holds spaces or quotes, with inner quotes
    // escaped; a slash path stays bare. Non-ASCII characters become \U escapes.
    kit::Value value = kit::Dict {
        { "name", "a b" },
        { "list", kit::Array { 1, kit::Dict { { "k", "v" } }, kit::Array {} } },
        { "empty", kit::Dict {} },
        { "none", nullptr },
        { "path", "/x/y.txt" },
        { "quote", "say \"hi\"" },
        { "中", "文" },
    };
    const char* expected = "{\n"
                           "    name = \"a b\";\n"
                           "    list =     (\n"
                           "        1,\n"
                           "                {\n"
                           "            k = v;\n"
                           "        },\n"
                           "                (\n"
                           "        )\n"
                           "    );\n"
                           "    empty =     {\n"
                           "    };\n"
                           "    none = <null>;\n"
                           "    path = /x/y.txt;\n"
                           "    quote = \"say \\\"hi\\\"\";\n"
                           "    \"\\U4e2d\" = \"\\U6587\";\n"
                           "}";
    EXPECT_EQ(kit::describe(value), expected);

    // An array puts each element on its own line; an empty array is just its two brackets on two
    // lines.
    EXPECT_EQ(kit::describe(kit::Value(kit::Array { "a", "b" })), "(\n    a,\n    b\n)");
    EXPECT_EQ(kit::describe(kit::Value(kit::Array {})), "(\n)");
}

TEST(Describe, SharedCollectionsDescribeAsTheirContentAndStopAtACycle)
{
    // Shared mutable collections describe the same as value collections, and description() on the
    // object matches describe().
    auto inner = kit::MutableDict::create({ { "k", 1 } });
    auto outer = kit::MutableArray::create({ "x", inner });
    EXPECT_EQ(kit::describe(kit::Value(outer)), "(\n    x,\n        {\n        k = 1;\n    }\n)");
    EXPECT_EQ(outer->description(), kit::describe(kit::Value(outer)));

    // An array that contains itself would recurse without end; instead, the description prints
    // (...) where the cycle closes.
    auto cycle = kit::MutableArray::create();
    cycle->append(cycle);
    std::string text = kit::describe(kit::Value(cycle));
    EXPECT_NE(text.find("(...)"), std::string::npos);
    cycle->removeAll(); // break the cycle, or the list would leak
}

TEST(Format, PrintfDirectivesWithWidthsAndFlags)
{
    // The width, left-justify, zero-pad and plus flags follow printf, and the l, ll and u
    // modifiers take 64-bit and unsigned arguments.
    EXPECT_EQ(kit::format("%d|%5d|%-5d|%05d|%+d", 42, 42, 42, 42, 42), "42|   42|42   |00042|+42");
    EXPECT_EQ(kit::format("%ld:%02ld", 3L, 7L), "3:07");
    EXPECT_EQ(kit::format("%lld %llu %u", -5000000000LL, 18446744073709551615ULL, 7u), "-5000000000 18446744073709551615 7");
    EXPECT_EQ(kit::format("%x %X %#x %o", 255, 255, 255, 8), "ff FF 0xff 10");
    EXPECT_EQ(kit::format("%.2f %f %g %e", 3.14159, 1.5, 0.0001, 12345.0), "3.14 1.500000 0.0001 1.234500e+04");
    // Arguments convert to what the directive asks for: the int 2 under %.2f prints 2.00, and a
    // double under %@ is described as 2.5.
    EXPECT_EQ(kit::format("%.2f %@", 2, 2.5), "2.00 2.5");
    EXPECT_EQ(kit::format("%c%c %s %% %5s|%-4s|%.2s", 'o', 'k', "text", "ab", "cd", "xyz"), "ok text %    ab|cd  |xy");
    // A star takes the width or precision from the next argument, and n$ picks an argument by its
    // position.
    EXPECT_EQ(kit::format("%*d|%-*d|%.*f", 4, 1, 3, 2, 1, 2.25), "   1|2  |2.2");
    EXPECT_EQ(kit::format("%2$@ %1$@", "a", "b"), "b a");
    // A length modifier narrows as printf does.
    EXPECT_EQ(kit::format("%d %hhd", 4294967297LL, 257), "1 1");
}

TEST(Format, ObjectDirectiveDescribesAnyValue)
{
    auto shared = kit::MutableArray::create({ 1 });
    // %@ accepts every argument type shown here: unset and null Values, booleans, doubles,
    // collections, Text, std::string, int, nullptr and shared collections all go through describe.
    EXPECT_EQ(kit::format("%@,%@,%@,%@", kit::Value(), kit::Value::null(), kit::Value(true), kit::Value(0.1)), "(null),<null>,1,0.1");
    EXPECT_EQ(kit::format("[%@]", kit::Array { "a" }), "[(\n    a\n)]");
    EXPECT_EQ(kit::format("%@ %@", kit::Text(), kit::Text("t")), "(null) t");
    EXPECT_EQ(kit::format("%@ %@ %@", std::string("s"), 12, nullptr), "s 12 (null)");
    EXPECT_EQ(kit::format("%@", shared), "(\n    1\n)");
    EXPECT_EQ(kit::format("%@=%@", kit::Dict { { "k", 1 } }["k"], kit::Value("v")), "1=v");
}

TEST(Format, MismatchedArgumentsNeverMisbehave)
{
    struct Case {
        std::string actual;
        const char* expected;
    };
    // Missing arguments print as (null), 0 or 0.000000, depending on the directive. Text given to
    // %d is not parsed and gives 0, a double truncates, and an int can fill %f or %s. Extra
    // arguments are ignored, %n writes nothing, an out-of-range position prints (null), and a lone
    // or unknown % directive is copied literally. Huge widths stay within the checked size. %.3s
    // counts bytes but keeps only whole characters, and the first character here takes three
    // bytes.
    const Case cases[] = {
        { kit::format("%@ and %s and %d and %f"), "(null) and (null) and 0 and 0.000000" },
        { kit::format("%d", "text"), "0" },
        { kit::format("%d", kit::Value("12")), "0" },
        { kit::format("%d", kit::Value(12)), "12" },
        { kit::format("%d", 3.9), "3" },
        { kit::format("%f", 2), "2.000000" },
        { kit::format("%s", 5), "5" },
        { kit::format("%s", static_cast<const char*>(nullptr)), "(null)" },
        { kit::format("%d", 1, 2, 3), "1" },
        { kit::format("a%nb", 1), "ab" },
        { kit::format("%3$@", "only"), "(null)" },
        { kit::format("50%"), "50%" },
        { kit::format("%ld%", 5L), "5%" },
        { kit::format("%y %k", 1), "%y %k" },
        { kit::format("%999999999999d", 1).size() <= 4096 ? std::string("bounded") : std::string("huge"), "bounded" },
        { kit::format("%.3s", "中文"), "中" },
        { kit::format("%*d|", INT64_MIN, 7).size() <= 4097 ? std::string("bounded") : std::string("huge"), "bounded" },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(c.actual, c.expected);
    }
}

TEST(Utf8, InvalidSequencesBecomeReplacementCharacters)
{
    struct Case {
        std::string input;
        std::string expected;
    };
    // Each invalid byte or sequence becomes the three-byte replacement character. An overlong
    // form, a surrogate and an out-of-range code point get one replacement per byte: two, three
    // and four.
    const Case cases[] = {
        { "plain", "plain" },
        { "\xE4\xB8\xAD", "\xE4\xB8\xAD" },
        { "a\xFF" "b", "a\xEF\xBF\xBD" "b" },
        { "\xE4\xB8", "\xEF\xBF\xBD" }, // cut short: one replacement for the whole sequence
        { "\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD" }, // overlong form
        { "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD" }, // a surrogate
        { "\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD" }, // beyond U+10FFFF
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(kit::replaceInvalidUtf8(c.input), c.expected);
        // Input counts as valid exactly when the replacement leaves it unchanged.
        EXPECT_EQ(kit::isValidUtf8(c.input), c.input == c.expected);
    }

    // A fault at any place of a longer text, which is checked several bytes at a time.
    const std::string plain = "abcdefghijklmnopqrstuvw";
    // Every offset from 0 to 23 is tried, so the fault falls at each position relative to those
    // chunks, including both ends.
    for (std::size_t at = 0; at <= plain.size(); ++at) {
        SCOPED_TRACE(at);
        for (const std::string bad : { "\xFF", "\xC3", "\xE4\xB8", "\xED\xA0\x80", "\x80" }) {
            std::string text = plain.substr(0, at) + bad + plain.substr(at);
            EXPECT_FALSE(kit::isValidUtf8(text));
        }
        EXPECT_TRUE(kit::isValidUtf8(plain.substr(0, at) + "\xE4\xB8\xAD" + plain.substr(at)));
        // An embedded NUL byte is valid UTF-8.
        EXPECT_TRUE(kit::isValidUtf8(plain.substr(0, at) + std::string(1, '\0') + plain.substr(at)));
    }
}

}
