/*
 * Tests kit::PropertyList, which turns kit::Value trees into XML or binary property lists and
 * back, reads and writes files, and reports failures as errors with a code, a domain and a
 * message. Values are serialized, parsed again and compared with expectSame, which is stricter
 * than Value equality. Inputs built by hand with wrap and binaryPlist drive the refusal cases,
 * each checked for its error code and for a phrase in its message. Further tests check memory use
 * and linear time through helpers, interoperate with Python's plistlib and check that files are
 * replaced atomically.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sys/stat.h>

#include "kit/foundation/object.h"
#include "kit/foundation/property_list.h"
#include "kit/foundation/value.h"
#include "kit/temp_folder.h"
#include "linear_time.h"
#include "memory_limit.h"

namespace {

using kit::PropertyList;
using kit::Value;

// Each int is cast to std::uint8_t, so a value outside 0 to 255 keeps only its low byte; for
// example, 0x1FF becomes 0xFF.
kit::Data bytes(std::initializer_list<int> list)
{
    std::vector<std::uint8_t> out;
    for (int b : list)
        out.push_back(std::uint8_t(b));
    return kit::Data(std::move(out));
}

// Equality that also tells integers, doubles and bools apart, and checks key order.
void expectSame(const Value& expected, const Value& actual, const std::string& where = "/")
{
    // where is the path to the current item, grown by a key or index and a slash at each level,
    // e.g. "/nested/a/0/", so a failure names the exact spot.
    SCOPED_TRACE(where);
    // Kinds are compared before contents, so an integer read back as a double fails here even when
    // the numbers match.
    ASSERT_EQ(expected.kind(), actual.kind());
    if (expected.isDict()) {
        // Comparing the key vectors checks order as well as membership; each child is then looked
        // up by key through operator[].
        ASSERT_EQ(expected.dict()->keys(), actual.dict()->keys());
        for (const auto& [key, item] : *expected.dict())
            expectSame(item, actual[key], where + key + "/");
    } else if (expected.isArray()) {
        ASSERT_EQ(expected.array()->size(), actual.array()->size());
        for (std::size_t i = 0; i < expected.array()->size(); ++i)
            expectSame(expected[i], actual[i], where + std::to_string(i) + "/");
    } else if (expected.isDouble() && std::isnan(expected.doubleOr())) {
        EXPECT_TRUE(std::isnan(actual.doubleOr()));
    } else {
        EXPECT_EQ(expected, actual);
    }
}

TEST(PropertyList, RoundTripKeepsEveryTypeKindAndKeyOrder)
{
    // The keys "z" and "a" are out of alphabetical order, and there are empty containers, so a
    // writer that sorts keys or drops empty collections fails the comparison.
    kit::Dict nested { { "z", 1 }, { "a", kit::Array { kit::Dict {}, kit::Array {} } } };
    // Covers XML-significant characters and a CDATA terminator, multibyte UTF-8, the int64
    // extremes, signed infinities and NaN, and dates on both sides of the epoch. Byte strings of
    // 1, 2 and 3 bytes need Base64 padding of "==", "=" and none respectively.
    kit::Dict root {
        { "text", "plain" },
        { "escaped", "<a & b> \"quoted\" 'single' ]]> tab\tline\ncarriage\r\nend" },
        { "unicode", "汉字 ✓ 😀" },
        { "empty", "" },
        { "spaces", "  padded  " },
        { "zero", 0 },
        { "negative", -42 },
        { "largest", std::numeric_limits<std::int64_t>::max() },
        { "smallest", std::numeric_limits<std::int64_t>::min() },
        { "real", 0.1 },
        { "whole real", 3.0 },
        { "tiny", -2.5e-300 },
        { "infinity", std::numeric_limits<double>::infinity() },
        { "minus infinity", -std::numeric_limits<double>::infinity() },
        { "nan", std::numeric_limits<double>::quiet_NaN() },
        { "yes", true },
        { "no", false },
        { "date", kit::Date::fromSeconds(1797150600) },
        { "date before 1970", kit::Date::fromSeconds(-1) },
        { "date with fraction", kit::Date::fromSeconds(1797150600.25) },
        { "no bytes", kit::Data() },
        { "one byte", bytes({ 0 }) },
        { "two bytes", bytes({ 0xFF, 0x00 }) },
        { "three bytes", bytes({ 0xFB, 0xEF, 0xBE }) },
        { "binary", kit::Data::fromString(std::string("\0\x01\x7F\x80\xFE text", 10)) },
        { "nested", nested },
        { "list", kit::Array { 1, "two", 3.5, false, kit::Array { kit::Array { "deep" } } } },
    };

    for (auto format : { PropertyList::Format::Xml, PropertyList::Format::Binary }) {
        bool xmlFormat = format == PropertyList::Format::Xml;
        SCOPED_TRACE(xmlFormat ? "XML" : "binary");
        // XML dates are whole seconds; binary ones keep their fraction.
        kit::Dict expected = root;
        if (xmlFormat)
            expected.set("date with fraction", kit::Date::fromSeconds(1797150600));
        // root itself is written each time; only the comparison target drops the fraction for XML.
        auto bytes = PropertyList::serialize(root, format);
        ASSERT_TRUE(bytes.ok()) << bytes.error().message;
        // Binary output must begin with the "bplist00" header, and XML output must not.
        EXPECT_EQ(bytes.value().starts_with("bplist00"), !xmlFormat);
        auto back = PropertyList::parse(bytes.value());
        // On failure the serialized bytes are printed after the message, showing what the reader
        // refused.
        ASSERT_TRUE(back.ok()) << back.error().message << "\n" << bytes.value();
        expectSame(Value(expected), back.value());

        // A lone value is a property list too.
        for (const Value& single : { Value("only"), Value(7), Value(kit::Array {}) }) {
            auto text = PropertyList::serialize(single, format);
            ASSERT_TRUE(text.ok());
            auto read = PropertyList::parse(text.value());
            ASSERT_TRUE(read.ok());
            expectSame(single, read.value());
        }
    }
}

TEST(PropertyList, ReadsHandWrittenDocuments)
{
    // The document has a DOCTYPE, a comment, an empty-element string, CDATA beside an entity,
    // Base64 split over indented lines, an integer padded with spaces and a leading plus, a
    // "+infinity" real and a repeated key, all of which the reader must accept.
    const char* text = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Example//DTD PLIST 1.0//EN" "http://example.invalid/plist.dtd">
<plist version="1.0">
<!-- a comment -->
<dict>
	<key>version</key>
	<string>0.1.0</string>
	<key>empty</key><string/>
	<key>cdata</key><string><![CDATA[<not markup>]]> &amp; more</string>
	<key>when</key>
	<date>2024-02-29T12:00:00Z</date>
	<key>payload</key>
	<data>
	aGVs
	bG8=
	</data>
	<key>count</key><integer> +12 </integer>
	<key>ratio</key><real>-1.5e3</real>
	<key>forever</key><real>+infinity</real>
	<key>flags</key><array><true/><false></false></array>
	<key>count</key><integer>13</integer>
</dict>
</plist>
)";
    auto value = PropertyList::parse(text);
    ASSERT_TRUE(value.ok()) << value.error().message;
    const Value& v = value.value();
    EXPECT_EQ(v["version"], Value("0.1.0"));
    EXPECT_EQ(v["empty"], Value(""));
    EXPECT_EQ(v["cdata"], Value("<not markup> & more"));
    // The trailing Z marks the stamp as UTC, so the seconds since 1970 come out without any local
    // zone offset.
    EXPECT_EQ(v["when"].date()->secondsSince1970, 1709208000);
    // The two Base64 lines are joined, with their whitespace dropped, before decoding into the
    // five bytes of "hello".
    EXPECT_EQ(v["payload"], Value(kit::Data::fromString("hello")));
    EXPECT_EQ(v["ratio"], Value(-1500.0));
    EXPECT_TRUE(std::isinf(v["forever"].doubleOr()));
    EXPECT_EQ(v["flags"], Value(kit::Array { true, false }));
    // A repeated key keeps its first place and takes the last value.
    EXPECT_EQ(v["count"], Value(13));
    // count sits in its first position, between payload and ratio, even though its kept value 13
    // comes from the last line.
    EXPECT_EQ(v.dict()->keys(),
        (std::vector<std::string> { "version", "empty", "cdata", "when", "payload", "count", "ratio", "forever", "flags" }));
}

// Wraps body in a minimal prolog and plist root, so each case differs only in the value under
// test.
std::string wrap(const std::string& body) { return "<?xml version=\"1.0\"?><plist version=\"1.0\">" + body + "</plist>"; }

TEST(PropertyList, DatesAreUtcStampsAcrossTheWholeRange)
{
    struct Case {
        double seconds;
        const char* text;
        double wholeSeconds; // what the XML text holds
    };
    // Cases cover the epoch, two leap days, the first and last years XML can write, and fractions
    // on both sides of zero, where flooring matters: -0.5 reads back as -1, not 0.
    const Case cases[] = {
        { 0, "1970-01-01T00:00:00Z", 0 },
        { -1, "1969-12-31T23:59:59Z", -1 },
        { 1797150600, "2026-12-13T08:30:00Z", 1797150600 },
        { 1709208000, "2024-02-29T12:00:00Z", 1709208000 },
        { 951782400, "2000-02-29T00:00:00Z", 951782400 },
        { -62135596800, "0001-01-01T00:00:00Z", -62135596800 },
        { 253402300799, "9999-12-31T23:59:59Z", 253402300799 },
        // Fractions are dropped in XML, toward the earlier second.
        { 1767323045.75, "2026-01-02T03:04:05Z", 1767323045 },
        { 0.999999, "1970-01-01T00:00:00Z", 0 },
        { -0.5, "1969-12-31T23:59:59Z", -1 },
        { 978307199.25, "2000-12-31T23:59:59Z", 978307199 }, // just before the binary format's zero
        { 978307200.25, "2001-01-01T00:00:00Z", 978307200 },
        // Beyond the 32-bit seconds (from 2001) that the binary library's accessors hand over.
        { -2208988799.5, "1900-01-01T00:00:00Z", -2208988800 },
        { 4102444800, "2100-01-01T00:00:00Z", 4102444800 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto xml = PropertyList::serialize(kit::Date::fromSeconds(c.seconds));
        ASSERT_TRUE(xml.ok()) << xml.error().message;
        // The exact text must appear, which holds the writer to four-digit years, two-digit fields
        // and a Z suffix.
        EXPECT_NE(xml.value().find(std::string("<date>") + c.text + "</date>"), std::string::npos) << xml.value();
        auto back = PropertyList::parse(xml.value());
        ASSERT_TRUE(back.ok());
        EXPECT_EQ(back.value().date()->secondsSince1970, c.wholeSeconds);

        auto binary = PropertyList::serialize(kit::Date::fromSeconds(c.seconds), PropertyList::Format::Binary);
        ASSERT_TRUE(binary.ok()) << binary.error().message;
        auto fromBinary = PropertyList::parse(binary.value());
        ASSERT_TRUE(fromBinary.ok()) << fromBinary.error().message;
        // Binary dates keep their fraction (counted from 2001, so to a few hundred nanoseconds).
        EXPECT_NEAR(fromBinary.value().date()->secondsSince1970, c.seconds, 1e-6);
    }
    // Readers take a fraction.
    auto fraction = PropertyList::parse(wrap("<date>1970-01-01T00:00:00.5Z</date>"));
    ASSERT_TRUE(fraction.ok());
    // The reader keeps the fraction even though the XML writer never produces one.
    EXPECT_EQ(fraction.value().date()->secondsSince1970, 0.5);
}

TEST(PropertyList, RefusesMalformedInputWithAClearError)
{
    // deep is kMaxDepth + 10 properly closed arrays, so the refusal must come from the depth
    // limit. veryDeep opens 100,000 arrays and never closes them, and that case expects the
    // generic "malformed XML" error instead.
    std::string deep;
    for (int i = 0; i < PropertyList::kMaxDepth + 10; ++i)
        deep += "<array>";
    for (int i = 0; i < PropertyList::kMaxDepth + 10; ++i)
        deep += "</array>";
    std::string veryDeep;
    for (int i = 0; i < 100000; ++i)
        veryDeep += "<array>";

    // Each entity refers to the one before it twenty times, so h would stand for 20^7, about 1.3
    // billion, copies of a's text. The reader must refuse this rather than expand it.
    const std::string laughs = R"(<?xml version="1.0"?>
<!DOCTYPE plist [
 <!ENTITY a "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa">
 <!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;">
 <!ENTITY c "&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;">
 <!ENTITY d "&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;">
 <!ENTITY e "&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;">
 <!ENTITY f "&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;">
 <!ENTITY g "&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;">
 <!ENTITY h "&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;">
]>
<plist><string>&h;</string></plist>)";
    // An entity that names an outside file must be refused as well; both cases expect a message
    // mentioning "entity".
    const std::string external = R"(<?xml version="1.0"?>
<!DOCTYPE plist [ <!ENTITY secret SYSTEM "file:///etc/passwd"> ]>
<plist><string>&secret;</string></plist>)";

    struct Case {
        const char* name;
        std::string xml;
        const char* says;
    };
    // Each case pairs an input with a phrase its message must contain, and several phrases quote
    // the offending key or element. 9223372036854775808 is one past the int64 maximum, so it must
    // fail rather than wrap. The year 2023 has no leap day, and five Base64 characters cannot form
    // whole groups of four.
    const Case cases[] = {
        { "empty input", "", "malformed XML" },
        { "not XML", "hello", "malformed XML" },
        { "unclosed", "<plist><dict><key>a</key><string>b</string>", "malformed XML" },
        { "wrong root", "<dict><key>a</key><string>b</string></dict>", "root element" },
        { "empty plist", wrap(""), "exactly one value" },
        { "two values", wrap("<string>a</string><string>b</string>"), "exactly one value" },
        { "unknown element", wrap("<dict><key>a</key><number>1</number></dict>"), "unknown element <number>" },
        { "key without value", wrap("<dict><key>a</key><key>b</key><string>x</string></dict>"), "has no value" },
        { "key at the end", wrap("<dict><key>a</key><string>x</string><key>b</key></dict>"), "\"b\" has no value" },
        { "value without key", wrap("<dict><string>x</string></dict>"), "expected <key>" },
        { "key outside dict", wrap("<array><key>a</key></array>"), "outside a <dict>" },
        { "text in a dict", wrap("<dict>stray</dict>"), "unexpected text" },
        { "element in a string", wrap("<string>a<b/>c</string>"), "unexpected element" },
        { "content in true", wrap("<true><string/></true>"), "must be empty" },
        { "bad integer", wrap("<integer>12abc</integer>"), "bad <integer>" },
        { "empty integer", wrap("<integer></integer>"), "bad <integer>" },
        { "integer overflow", wrap("<integer>9223372036854775808</integer>"), "bad <integer>" },
        { "bad real", wrap("<real>1.5.2</real>"), "bad <real>" },
        { "bad month", wrap("<date>2026-13-01T00:00:00Z</date>"), "bad <date>" },
        { "no leap day", wrap("<date>2023-02-29T00:00:00Z</date>"), "bad <date>" },
        { "date without zone", wrap("<date>2026-12-13T08:30:00</date>"), "bad <date>" },
        { "bad base64", wrap("<data>ab$c</data>"), "Base64" },
        { "cut base64", wrap("<data>abcde</data>"), "Base64" },
        { "nested too deeply", wrap(deep), "nested too deeply" },
        { "nested beyond the parser", wrap(veryDeep), "malformed XML" },
        { "entity expansion", laughs, "entity" },
        { "external entity", external, "entity" },
    };
    // Every refusal is checked for the Malformed code and PropertyList::kErrorDomain as well as
    // for its phrase.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto value = PropertyList::parse(c.xml);
        ASSERT_FALSE(value.ok());
        EXPECT_EQ(value.error().code, PropertyList::Malformed);
        EXPECT_EQ(value.error().domain, PropertyList::kErrorDomain);
        EXPECT_NE(value.error().message.find(c.says), std::string::npos) << value.error().message;
    }
}

// A binary property list put together by hand: objects in order, 4-byte references and offsets.
std::string binaryPlist(const std::vector<std::string>& objects, std::uint64_t top = 0)
{
    // Writes the low width bytes of value, most significant first; for example, 8 with width 4
    // gives the bytes 00 00 00 08.
    auto bigEndian = [](std::uint64_t value, int width) {
        std::string out;
        for (int i = width - 1; i >= 0; --i)
            out += char((value >> (8 * i)) & 0xFF);
        return out;
    };
    std::string out = "bplist00";
    std::string table;
    for (const auto& object : objects) {
        // Each offset is the output size before its object is appended, so the first object always
        // starts at 8, right after the header.
        table += bigEndian(out.size(), 4);
        out += object;
    }
    std::uint64_t tableOffset = out.size();
    out += table;
    // The trailer is six zero bytes, then offset and reference widths of 4, then the object count,
    // top index and table position as 8-byte numbers, 32 bytes in all. For example,
    // binaryPlist({"\x10\x07"}) is 8 + 2 + 4 + 32 = 46 bytes, with its table at 10.
    out += std::string(6, '\0') + char(4) + char(4);
    // top defaults to 0, the first object; one malformed case passes an index past the objects.
    out += bigEndian(objects.size(), 8) + bigEndian(top, 8) + bigEndian(tableOffset, 8);
    return out;
}

std::string ref(std::uint32_t object)
{
    // A 4-byte big-endian object index, matching the reference width the trailer declares. Each
    // char cast keeps only the low byte of its shifted value.
    return { char(object >> 24), char(object >> 16), char(object >> 8), char(object) };
}

TEST(PropertyList, BinaryIntegersReadBySize)
{
    // Eight bytes are signed; sixteen are unsigned, and beyond the signed range they saturate.
    auto minusOne = PropertyList::parse(binaryPlist({ "\x13" + std::string(8, '\xFF') }));
    ASSERT_TRUE(minusOne.ok()) << minusOne.error().message;
    EXPECT_EQ(minusOne.value(), Value(-1));
    // The low half of the sixteen bytes holds 2^63 + 5, which is past the signed range and must
    // come back as the int64 maximum.
    auto huge = PropertyList::parse(binaryPlist({ "\x14" + std::string(8, '\0') + "\x80" + std::string(6, '\0') + "\x05" }));
    ASSERT_TRUE(huge.ok()) << huge.error().message;
    EXPECT_EQ(huge.value(), Value(std::numeric_limits<std::int64_t>::max()));
}

TEST(PropertyList, RefusesMalformedBinaryWithoutReadingIt)
{
    // Each array holds the next: nesting as deep as the object count.
    auto chain = [](int depth) {
        std::vector<std::string> objects;
        // chain(depth) yields depth objects: depth - 1 arrays, each referring to the next index,
        // and a final integer. Nesting therefore equals the object count; chain(3) is three
        // levels.
        for (int i = 0; i < depth - 1; ++i)
            objects.push_back("\xA1" + ref(std::uint32_t(i + 1)));
        objects.push_back("\x10\x07"); // the integer 7
        return objects;
    };
    // Two references per level to one next array: 2^levels values from a few objects.
    auto lattice = [](int levels) {
        std::vector<std::string> objects;
        for (int i = 0; i < levels; ++i)
            objects.push_back("\xA2" + ref(std::uint32_t(i + 1)) + ref(std::uint32_t(i + 1)));
        objects.push_back("\x10\x07");
        return objects;
    };
    std::string good = binaryPlist(chain(3));
    ASSERT_TRUE(PropertyList::parse(good).ok());
    // A chain exactly kMaxDepth objects deep is accepted and one more is refused below, so the
    // limit counts the leaf as a level.
    ASSERT_TRUE(PropertyList::parse(binaryPlist(chain(PropertyList::kMaxDepth))).ok());
    auto shared = PropertyList::parse(binaryPlist(lattice(4)));
    ASSERT_TRUE(shared.ok()) << shared.error().message;
    // Four indexings pass through the four arrays to the shared integer; both slots of each array
    // lead to the same object.
    EXPECT_EQ(shared.value()[1][0][1][0], Value(7));

    struct Case {
        const char* name;
        std::string bytes;
        const char* says;
    };
    // The 200,000-level chain still expects the depth message. The self-holding array refers to
    // index 0, its own position. good is 8 + 12 + 12 + 32 = 64 bytes, and swapping its last 8
    // bytes puts the offset table at 127, past the end. Dropping 3 bytes cuts into the trailer.
    const Case cases[] = {
        { "header alone", "bplist00", "too short" },
        { "nested too deeply", binaryPlist(chain(PropertyList::kMaxDepth + 1)), "nested too deeply" },
        { "nested far beyond the reader's stack", binaryPlist(chain(200000)), "nested too deeply" },
        { "an array holding itself", binaryPlist({ "\xA1" + ref(0) }), "holds itself" },
        { "shared containers unfolding into 2^60 values", binaryPlist(lattice(60)), "unfold too far" },
        { "a reference past the objects", binaryPlist({ "\xA1" + ref(5) }), "reference outside" },
        { "a count past the end", binaryPlist({ "\xAF\x10\x7F" + ref(0) }), "cut short" },
        { "top object past the objects", binaryPlist({ "\x10\x07" }, 3), "bad trailer" },
        { "offset table past the end", good.substr(0, good.size() - 8) + std::string(7, '\0') + "\x7F", "bad trailer" },
        { "cut short", good.substr(0, good.size() - 3), "bad trailer" },
        { "an unknown marker", binaryPlist({ "\x90" }), "not a binary property list" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto value = PropertyList::parse(c.bytes);
        ASSERT_FALSE(value.ok());
        EXPECT_EQ(value.error().code, PropertyList::Malformed);
        EXPECT_NE(value.error().message.find(c.says), std::string::npos) << value.error().message;
    }
}

TEST(PropertyList, HostileInputEndsAsMalformedQuicklyAndWithinMemory)
{
    // ref doubles as a 4-byte big-endian length for the declared sizes of the long text and data.
    auto bigEndian32 = [](std::uint32_t value) { return ref(value); };
    // One 100 KB value and an array referring to it 2,000 times: 200 MB once unfolded.
    auto repeated = [&](const std::string& value) {
        // Every one of the 2,000 references is ref(1), the value that binaryPlist places right
        // after this array.
        std::string array = "\xAF\x11\x07\xD0";
        for (int i = 0; i < 2000; ++i)
            array += ref(1);
        return binaryPlist({ array, value });
    };
    const std::string longText = "\x5F\x12" + bigEndian32(100'000) + std::string(100'000, 'x');
    const std::string longData = "\x4F\x12" + bigEndian32(100'000) + std::string(100'000, 'd');
    // Ten references per level over nine levels, b through j, make j stand for 10^9 copies of a's
    // 64 characters, 64 GB, placed either in element text or in an attribute.
    auto laughs = [](const std::string& where) {
        std::string entities = "<!ENTITY a \"" + std::string(64, 'a') + "\">";
        for (char level = 'b'; level <= 'j'; ++level) {
            std::string body;
            for (int i = 0; i < 10; ++i)
                body += std::string("&") + char(level - 1) + ";";
            entities += std::string("<!ENTITY ") + level + " \"" + body + "\">";
        }
        std::string prolog = "<?xml version=\"1.0\"?><!DOCTYPE plist [" + entities + "]>";
        if (where == "attribute")
            return prolog + "<plist version=\"&j;\"><string>x</string></plist>";
        return prolog + "<plist><string>&j;</string></plist>";
    };

    struct Case {
        const char* name;
        std::string bytes;
    };
    const std::vector<Case> cases {
        { "UTF-16 string holding U+0000", binaryPlist({ std::string("\x61\x00\x00", 3) }) },
        { "UTF-16 string with U+0000 inside", binaryPlist({ std::string("\x63\x00h\x00\x00\x00i", 7) }) },
        { "ASCII string holding NUL", binaryPlist({ std::string("\x53" "a\0b", 4) }) },
        { "UTF-16 key holding U+0000", binaryPlist({ "\xD1" + ref(1) + ref(2), std::string("\x62\x00k\x00\x00", 5), "\x10\x07" }) },
        { "ASCII key holding NUL", binaryPlist({ "\xD1" + ref(1) + ref(2), std::string("\x52k\0", 3), "\x10\x07" }) },
        { "a 100 KB string referred to 2,000 times", repeated(longText) },
        { "100 KB of data referred to 2,000 times", repeated(longData) },
        { "a string longer than the file", binaryPlist({ "\x5F\x12" + bigEndian32(1'000'000) + "abc" }) },
        { "XML entities unfolding in text", laughs("text") },
        { "XML entities unfolding in an attribute", laughs("attribute") },
    };
    EXPECT_LT(cases[0].bytes.size(), 50u);
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The lambda returns true only when parsing fails with Malformed in kit's error domain; a
        // successful parse or any other error gives false.
        expectWithinMemory([&] {
            auto value = PropertyList::parse(c.bytes);
            return !value.ok() && value.error().code == PropertyList::Malformed && value.error().domain == PropertyList::kErrorDomain;
        });
    }

    // Sharing as our own writer does it stays readable: one text behind many keys and values.
    kit::Array rows;
    // 2,000 dictionaries repeat one key and one value. When they are written shared, the file
    // takes the shape of the repeated cases, so the reader must accept sharing of this size.
    for (int i = 0; i < 2000; ++i)
        rows.append(Value(kit::Dict { { "a fairly long key naming a column", Value("a fairly long shared value") } }));
    auto written = PropertyList::serialize(Value(rows), PropertyList::Format::Binary);
    ASSERT_TRUE(written.ok());
    auto read = PropertyList::parse(written.value());
    ASSERT_TRUE(read.ok()) << read.error().message;
    EXPECT_EQ(read.value()[1999]["a fairly long key naming a column"], Value("a fairly long shared value"));
    // Ten-byte text referred to 2,000 times unfolds to only 20,000 bytes, so the same shape as the
    // refused cases is accepted when it stays small.
    auto shared = PropertyList::parse(repeated("\x5A" + std::string(10, 'y')));
    ASSERT_TRUE(shared.ok()) << shared.error().message;
    EXPECT_EQ(shared.value()[1999], Value(std::string(10, 'y')));
}

// An empty kit::Object subclass gives a value that both the XML and the binary writer refuse.
class Thing : public kit::Object { };

TEST(PropertyList, SerializeRefusesWhatTheFormatCannotHold)
{
    // Wrapping kMaxDepth + 5 times leaves an empty array under more levels than the limit, so the
    // writer must refuse it before any reader sees it.
    kit::Value deep = kit::Array {};
    for (int i = 0; i < PropertyList::kMaxDepth + 5; ++i)
        deep = kit::Array { deep };

    struct Case {
        const char* name;
        Value value;
        const char* says;
    };
    // Messages give the path of the bad item after "at", e.g. "/outer/inner". 253402300800 is one
    // second after 253402300799, the last stamp the dates test writes as XML.
    const Case cases[] = {
        { "absent", Value(), "absent" },
        { "absent in an array", kit::Array { 1, Value() }, "absent value (at /1)" },
        { "null in a dict", kit::Dict { { "outer", kit::Dict { { "inner", nullptr } } } }, "null (at /outer/inner)" },
        { "rect", kit::Rect(0, 0, 1, 1), "rect" },
        { "index path", kit::IndexPath {}, "index path" },
        { "object", std::make_shared<Thing>(), "object" },
        { "text with U+0000", std::string("a\0b", 3), "text XML cannot carry" },
        { "invalid UTF-8", "bad \xC3\x28", "text XML cannot carry" },
        { "key with a control character", kit::Dict { { "a\x01", 1 } }, "key XML cannot carry" },
        { "date after 9999", kit::Date::fromSeconds(253402300800.0), "date outside" },
        { "date that is not a number", kit::Date::fromSeconds(std::nan("")), "date outside" },
        { "too deep", deep, "nesting" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // serialize with no format writes XML, as the dates test shows, so these refusals are
        // XML's, and each uses Unsupported rather than Malformed.
        auto xml = PropertyList::serialize(c.value);
        ASSERT_FALSE(xml.ok());
        EXPECT_EQ(xml.error().code, PropertyList::Unsupported);
        EXPECT_NE(xml.error().message.find(c.says), std::string::npos) << xml.error().message;
    }
}

TEST(PropertyList, BinaryRefusesTextThatIsNotUtf8AndCarriesControlCharacters)
{
    kit::Value deep = kit::Array {};
    for (int i = 0; i < PropertyList::kMaxDepth + 5; ++i)
        deep = kit::Array { deep };
    struct Case {
        const char* name;
        Value value;
        const char* says;
    };
    // Binary refuses null, objects, U+0000 and invalid UTF-8 too, but with its own wording, e.g.
    // "not UTF-8" instead of "text XML cannot carry".
    const Case cases[] = {
        { "null", kit::Array { nullptr }, "null (at /0)" },
        { "object", std::make_shared<Thing>(), "object" },
        { "text with U+0000", std::string("a\0b", 3), "U+0000" },
        { "invalid UTF-8", "bad \xC3\x28", "not UTF-8" },
        { "key with U+0000", kit::Dict { { std::string("k\0", 2), 1 } }, "key" },
        { "date that is not a number", kit::Date::fromSeconds(std::nan("")), "date that is not a number" },
        { "too deep", deep, "nesting" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto bytes = PropertyList::serialize(c.value, PropertyList::Format::Binary);
        ASSERT_FALSE(bytes.ok());
        EXPECT_EQ(bytes.error().code, PropertyList::Unsupported);
        EXPECT_NE(bytes.error().message.find(c.says), std::string::npos) << bytes.error().message;
    }
    // Control characters, and dates beyond the years XML can write.
    kit::Dict control { { "bell\x07", "form\x0C feed" }, { "year 10000", kit::Date::fromSeconds(253402300800.5) } };
    auto bytes = PropertyList::serialize(control, PropertyList::Format::Binary);
    ASSERT_TRUE(bytes.ok());
    EXPECT_EQ(PropertyList::parse(bytes.value()).value(), Value(control));
}

// Every kind a property list holds, written by kit, read and written again by Python's plistlib
// in both formats, then read by kit. Skipped where there is no python3.
TEST(PropertyList, RoundTripsThroughPythonPlistlibInBothFormats)
{
    // std::system runs the check through the shell; command -v exits non-zero when python3 cannot
    // be found.
    if (std::system("command -v python3 >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3 is not installed";
    // The dates in 1900 and 2100 lie outside the 32-bit seconds counted from 2001 noted in the
    // dates test.
    kit::Dict root {
        // No carriage return: Python writes it bare in XML, where readers fold it into a line feed.
        { "text", "plain <&> \"quoted\" tab\tline\nend" },
        { "unicode", "汉字 ✓ 😀" },
        { "empty text", "" },
        { "zero", 0 },
        { "negative", -42 },
        { "largest", std::numeric_limits<std::int64_t>::max() },
        { "smallest", std::numeric_limits<std::int64_t>::min() },
        { "real", 0.1 },
        { "whole real", 3.0 },
        { "infinity", std::numeric_limits<double>::infinity() },
        { "yes", true },
        { "no", false },
        { "date", kit::Date::fromSeconds(1767323045) },
        { "date with fraction", kit::Date::fromSeconds(1767323045.5) },
        { "date in 1900", kit::Date::fromSeconds(-2208988800) },
        { "date in 2100", kit::Date::fromSeconds(4102444800) },
        { "no bytes", kit::Data() },
        { "bytes", kit::Data::fromString(std::string("\0\x01\x7F\x80\xFE text", 10)) },
        { "empty list", kit::Array {} },
        { "empty dict", kit::Dict {} },
        { "list", kit::Array { 1, "two", 3.5, false, kit::Array { kit::Dict { { "z", 1 }, { "a", 2 } } } } },
    };
    TempFolder folder;
    const std::string script = folder.file("roundtrip.py");
    // The script loads whichever format kit wrote and writes both formats with sort_keys=False.
    // plistlib sorts keys by default, which would make expectSame fail on key order.
    std::ofstream(script) << "import plistlib, sys\n"
                             "src, xml_out, bin_out = sys.argv[1:4]\n"
                             "with open(src, 'rb') as f:\n"
                             "    value = plistlib.load(f)\n"
                             "with open(xml_out, 'wb') as f:\n"
                             "    plistlib.dump(value, f, fmt=plistlib.FMT_XML, sort_keys=False)\n"
                             "with open(bin_out, 'wb') as f:\n"
                             "    plistlib.dump(value, f, fmt=plistlib.FMT_BINARY, sort_keys=False)\n";
    for (auto format : { PropertyList::Format::Xml, PropertyList::Format::Binary }) {
        bool xmlFormat = format == PropertyList::Format::Xml;
        SCOPED_TRACE(xmlFormat ? "written as XML" : "written as binary");
        std::string source = folder.file(xmlFormat ? "kit.xml.plist" : "kit.bin.plist");
        ASSERT_TRUE(PropertyList::writeFile(source, root, format).ok());
        std::string fromPythonXml = folder.file("python.xml.plist");
        std::string fromPythonBinary = folder.file("python.bin.plist");
        // The paths are wrapped in single quotes for the shell; they all come from TempFolder.
        std::string command = "python3 '" + script + "' '" + source + "' '" + fromPythonXml + "' '" + fromPythonBinary + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;

        // A date written as XML has lost its fraction before Python sees it.
        kit::Dict expected = root;
        if (xmlFormat)
            expected.set("date with fraction", kit::Date::fromSeconds(1767323045));
        // The binary copy keeps the fraction only when kit wrote binary; after kit's XML it was
        // already dropped, which expected reflects.
        auto binaryBack = PropertyList::readFile(fromPythonBinary);
        ASSERT_TRUE(binaryBack.ok()) << binaryBack.error().message;
        expectSame(Value(expected), binaryBack.value());
        // Python writes XML dates in whole seconds too.
        expected.set("date with fraction", kit::Date::fromSeconds(1767323045));
        auto xmlBack = PropertyList::readFile(fromPythonXml);
        ASSERT_TRUE(xmlBack.ok()) << xmlBack.error().message;
        expectSame(Value(expected), xmlBack.value());
    }
}

// One dictionary of many keys and a list of small dictionaries, in each format.
TEST(PropertyList, LargeInputsReadInLinearTime)
{
    for (auto format : { PropertyList::Format::Xml, PropertyList::Format::Binary }) {
        SCOPED_TRACE(format == PropertyList::Format::Xml ? "XML" : "binary");
        auto build = [format](int keys, int rows) {
            kit::Dict wide;
            for (int i = 0; i < keys; ++i)
                wide.set("key-" + std::to_string(i), i);
            kit::Array list;
            for (int id = 0; id < rows; ++id)
                list.append(kit::Dict { { "id", id }, { "name", "file " + std::to_string(id) + ".txt" }, { "size", 12.5 } });
            auto written = PropertyList::serialize(kit::Dict { { "wide", wide }, { "rows", list } }, format);
            return written.ok() ? std::move(written).value() : std::string();
        };
        // Half of the bytes in keys, half in rows, from the sizes a thousand of each take.
        std::size_t empty = build(0, 0).size();
        // empty is the fixed cost of the outer dictionary. perKey and perRow are the average bytes
        // per added key or row over a thousand of each, rounded down.
        std::size_t perKey = (build(1000, 0).size() - empty) / 1000;
        std::size_t perRow = (build(0, 1000).size() - empty) / 1000;
        // expectLinearTime is handed a builder that takes a target byte size and a step that
        // parses what the builder produced.
        expectLinearTime(
            [&](std::size_t size) {
                // Half the target goes to keys and half to rows. Because the per-item sizes are
                // averages, the result can miss the target, so only 90% of size is required.
                auto bytes = build(int(size / 2 / perKey), int(size / 2 / perRow));
                EXPECT_GE(bytes.size(), size * 9 / 10);
                return bytes;
            },
            [](const std::string& bytes) {
                // The checks on key-999 and row 5 need every generated input to hold at least
                // 1,000 keys and 6 rows.
                auto back = PropertyList::parse(bytes);
                ASSERT_TRUE(back.ok()) << back.error().message;
                EXPECT_EQ(back.value()["wide"]["key-999"], Value(999));
                EXPECT_EQ(back.value()["rows"][5]["name"], Value("file 5.txt"));
            });
    }
}

TEST(PropertyList, CanCarryTextFollowsXmlCharacters)
{
    struct Case {
        std::string text;
        bool carried;
    };
    // The cases follow the XML 1.0 character set. Tab, line feed and carriage return are the only
    // controls below 0x20 allowed, while 0x7F is allowed. Malformed UTF-8, surrogates, U+FFFE and
    // code points past U+10FFFF are refused.
    const Case cases[] = {
        { "", true },
        { "tab\t line\n return\r", true },
        { "汉字 😀", true },
        { std::string("\0", 1), false },
        { "\x1F", false },
        { "\x7F", true },
        { "\xC3", false }, // cut short
        { "\xC0\xAF", false }, // over-long
        { "\xED\xA0\x80", false }, // a surrogate
        { "\xEF\xBF\xBE", false }, // U+FFFE
        { "\xF4\x90\x80\x80", false }, // beyond U+10FFFF
        { "\xFF", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        EXPECT_EQ(PropertyList::canCarryText(c.text), c.carried);
    }
}

TEST(PropertyList, WriteFileReplacesAtomicallyWithPrivateMode)
{
    TempFolder folder;
    std::string path = folder.file("settings.plist");
    {
        // An existing file with other content and mode 0644 is set up first, so the later checks
        // show that writeFile replaced it and set mode 0600 itself.
        std::ofstream old(path);
        old << "old content";
    }
    ::chmod(path.c_str(), 0644);

    kit::Dict value { { "token", "secret" }, { "n", 2 } };
    ASSERT_TRUE(PropertyList::writeFile(path, value).ok());
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // Only the permission bits are compared: read and write for the owner, nothing for group or
    // others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    auto back = PropertyList::readFile(path);
    ASSERT_TRUE(back.ok()) << back.error().message;
    EXPECT_EQ(back.value(), Value(value));
    // Nothing is left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);

    // A value that cannot be written leaves the file as it was.
    EXPECT_FALSE(PropertyList::writeFile(path, kit::Dict { { "bad", nullptr } }).ok());
    // The refused null value must leave the file untouched, so the earlier dictionary still reads
    // back.
    EXPECT_EQ(PropertyList::readFile(path).value(), Value(value));

    // A missing file reports NotFound, while writing into a folder that does not exist reports Io.
    auto missing = PropertyList::readFile(folder.file("none.plist"));
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().code, PropertyList::NotFound);
    auto noFolder = PropertyList::writeFile(folder.file("no/such/folder.plist"), value);
    ASSERT_FALSE(noFolder.ok());
    EXPECT_EQ(noFolder.error().code, PropertyList::Io);
}

}
