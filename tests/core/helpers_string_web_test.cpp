/*
 * Tests the heavier text helpers: URL decoding, JSON parsing and the log line its failures write,
 * and HTML tag removal. Tag removal is checked against a slow reference and for linear time.
 * Further tests cover HTML import, digests, the DES text cipher, the random generators, and text
 * measurement with the headless font. The JSON test redirects the process-wide log to a temporary
 * file and switches file logging off again before reading it back.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <set>
#include <string>

#include "core/helpers/data_helpers.h"
#include "core/helpers/string_helpers.h"
#include "kit/foundation/log.h"
#include "kit/ui/font.h"
#include "linear_time.h"

namespace {

const kit::Text nil = std::nullopt;

TEST(StringHelpers, UrlDecodingUndoesEveryEscapeAndRefusesMalformedOnes)
{
    struct Case {
        const char* text;
        kit::Text decoded;
    };
    // "+" stays a plus and escapes may use either case. A cut-off escape, a non-hex escape or
    // bytes that are not UTF-8 give nil.
    const Case cases[] = {
        { "a%20b%26c%3Dd%2F%C3%A9~", "a b&c=d/\xC3\xA9~" },
        { "key_1.x-y", "key_1.x-y" },
        { "100%25", "100%" },
        { "a+b", "a+b" },
        { "%e4%BD%A0", "\xE4\xBD\xA0" },
        { "100%", nil },
        { "%2", nil },
        { "%zz", nil },
        { "%C3", nil }, // a lone lead byte is no UTF-8
        { "%FF%FE", nil },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(hv_URLDecode(c.text), c.decoded);
    }
    EXPECT_EQ(hv_URLDecode(nil), nil);
    // Encoding then decoding must give the original back, including a four-byte sequence and a
    // literal "+" or "%".
    for (const char* text : { "a b&c=d/\xC3\xA9~", "100%", "\xF0\x9F\x98\x80 +" }) {
        SCOPED_TRACE(text);
        EXPECT_EQ(hv_URLDecode(hv_URLEncode(text)), text);
    }
}

TEST(StringHelpers, JsonObjectNeedsAnObjectOrArrayAtTheTop)
{
    auto array = hv_jsonObject("[1, \"two\"]");
    ASSERT_TRUE(array.isArray());
    EXPECT_EQ(array.array()->size(), 2u);

    auto object = hv_jsonObject("{\"a\": null, \"b\": {\"c\": true}}");
    ASSERT_TRUE(object.isDict());
    EXPECT_TRUE(object["a"].isNull());
    EXPECT_EQ(object["b"]["c"], kit::Value(true));

    // A bare number or string is valid JSON, but the helper wants an object or array at the top; a
    // trailing comma is refused.
    for (const char* bad : { "42", "\"text\"", "", "[1,]" }) {
        SCOPED_TRACE(bad);
        EXPECT_TRUE(hv_jsonObject(bad).isAbsent());
    }
    EXPECT_TRUE(hv_jsonObject(nil).isAbsent());

    // A failure leaves one line in the log.
    auto logFile = std::filesystem::temp_directory_path() / ("hv_json_" + std::to_string(::getpid()) + ".log");
    ASSERT_TRUE(kit::Log::setLogFile(logFile.string()));
    kit::Log::setWritesToStandardError(false);
    // One failing and one succeeding parse, so exactly one line is expected, from the failure.
    EXPECT_TRUE(hv_jsonObject("{").isAbsent());
    EXPECT_TRUE(hv_jsonObject("[]").isArray());
    // The empty path switches file logging off before the file is read back.
    ASSERT_TRUE(kit::Log::setLogFile(""));
    kit::Log::setWritesToStandardError(true);
    std::ifstream log(logFile);
    std::string line;
    int lines = 0;
    while (std::getline(log, line)) {
        ++lines;
        EXPECT_NE(line.find("hv_jsonObject error:"), std::string::npos) << line;
    }
    EXPECT_EQ(lines, 1);
    std::filesystem::remove(logFile);
}

TEST(StringHelpers, FilterHtmlRemovesEachDistinctTagEverywhere)
{
    struct Case {
        const char* html;
        const char* text;
    };
    // Each distinct tag is removed everywhere. "1 < 2" has no ">", so nothing goes, and both
    // "<br>" vanish while the spaces around them stay.
    const Case cases[] = {
        { "<p>a</p><p>b</p>", "ab" },
        { "<b>x</b> and <b>y</b>", "x and y" },
        { "<a href=\"u\">link</a> text", "link text" },
        { "plain text", "plain text" },
        { "1 < 2", "1 < 2" },
        { "a <br> b <br>", "a  b " },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.html);
        EXPECT_EQ(hv_filterHTML(c.html), c.text);
    }
    EXPECT_EQ(hv_filterHTML(nil), nil);
}

// The removal rule spelled out the slow way: each tag of the original, in order, replaced by
// nothing throughout the text as it then stands.
std::string filterByRepeatedReplace(const std::string& source)
{
    std::string result = source;
    // Tags are found in the original text, but each removal applies to the result as it then
    // stands, so earlier removals can join pieces into a later tag.
    for (std::size_t position = 0; position < source.size();) {
        std::size_t open = source.find('<', position);
        if (open == std::string::npos)
            break;
        std::size_t close = source.find('>', open);
        // A tag runs from "<" to the first ">" and may hold another "<": in "<<b>b>" the tag is
        // "<<b>", and removing it leaves "b>". With no ">", the rest plus an added ">" is
        // searched, so "<a" looks for "<a>" and removes nothing.
        std::string tag = source.substr(open, close == std::string::npos ? std::string::npos : close - open) + ">";
        position = close == std::string::npos ? source.size() : close;
        std::string filtered;
        std::size_t from = 0;
        // Copies the text between occurrences, removing each one from left to right without
        // overlap.
        for (std::size_t at; (at = result.find(tag, from)) != std::string::npos; from = at + tag.size())
            filtered.append(result, from, at - from);
        filtered.append(result, from);
        result = std::move(filtered);
    }
    return result;
}

TEST(StringHelpers, FilterHtmlAnswersAsRepeatedReplacementWould)
{
    // Removals that join pieces into a later tag, tags inside tags, unclosed tags.
    const char* joins[] = { "<<b>b>", "<a<b>>x<a>", "<b<b>>", "x<a><<a>a>y", "<<a>>", "<a", ">", "<>", "<><>a<>" };
    for (const char* html : joins) {
        SCOPED_TRACE(html);
        EXPECT_EQ(hv_filterHTML(std::string(html)), filterByRepeatedReplace(html));
    }
    // Fixed seed. "<" and ">" are each listed twice so tags form often, and lengths run from 0 to
    // 23.
    std::mt19937 random(7);
    const char alphabet[] = { '<', '>', 'a', 'b', '<', '>' };
    for (int round = 0; round < 20000; ++round) {
        std::string html;
        for (std::size_t length = random() % 24; length > 0; --length)
            html += alphabet[random() % sizeof alphabet];
        // ASSERT_EQ stops at the first mismatch and prints the input that caused it.
        ASSERT_EQ(hv_filterHTML(html), filterByRepeatedReplace(html)) << html;
    }
}

TEST(StringHelpers, FilterHtmlOfLargeTextTakesLinearTime)
{
    expectLinearTime(
        [](std::size_t size) {
            // Builds HTML of at least the requested size from repeated rows, then the second
            // lambda filters it and checks the result.
            std::string html = "<html><body>";
            for (int i = 0; html.size() < size; ++i)
                html += "<div class=\"row" + std::to_string(i % 5000) + "\"><p>Item <b>" + std::to_string(i)
                    + "</b> &amp; more</p><br/></div>\n";
            return html + "</body></html>";
        },
        [](const std::string& html) {
            auto text = hv_filterHTML(html);
            ASSERT_TRUE(text);
            // Entities stay as written, since only tags go; each row's text ends with the newline
            // written after its row.
            EXPECT_TRUE(text->starts_with("Item 0 &amp; more\nItem 1 &amp; more\n"));
            EXPECT_EQ(text->find('<'), std::string::npos);
        });
}

TEST(StringHelpers, HtmlImportGivesTheShownText)
{
    // Import drops markup and script, turns paragraphs and <br> into line ends, collapses runs of
    // spaces, decodes entities and ends with a newline. Empty HTML gives nil, and
    // hv_toAttributeString keeps the text as it is.
    EXPECT_EQ(hv_toHTMLAttributeString("<html><body><p>a</p><p>b  <i>c</i></p></body></html>"), "a\nb c\n");
    EXPECT_EQ(hv_toHTMLAttributeString("<div>x<script>alert(1)</script><br>y</div>"), "x\ny\n");
    EXPECT_EQ(hv_toHTMLAttributeString("just text &amp; more"), "just text & more\n");
    EXPECT_EQ(hv_toHTMLAttributeString(""), nil);
    EXPECT_EQ(hv_toAttributeString("<b>kept</b>"), "<b>kept</b>");
}

TEST(StringHelpers, DigestsOfUtf8BytesInLowerCaseHex)
{
    // Digests of "abc"; the 16-character MD5 is the middle of the 32-character one, characters 8
    // to 23.
    EXPECT_EQ(hv_toMD5("abc"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(hv_to16MD5("abc"), "3cd24fb0d6963f7d");
    EXPECT_EQ(hv_sha1("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(hv_sha256("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(hv_sha512("abc"),
        "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
        "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f");
    // Empty and nil text both give nil rather than the digest of zero bytes.
    for (const kit::Text& empty : { kit::Text(""), nil }) {
        EXPECT_EQ(hv_toMD5(empty), nil);
        EXPECT_EQ(hv_to16MD5(empty), nil);
        EXPECT_EQ(hv_sha1(empty), nil);
        EXPECT_EQ(hv_sha256(empty), nil);
        EXPECT_EQ(hv_sha512(empty), nil);
    }
}

TEST(StringHelpers, DesTextCipherUsesEcbUnderTheKeysFirstEightBytes)
{
    // Only the first eight key bytes count, so a longer key with the same start gives the same
    // cipher text. Empty text still yields one 8-byte block, 16 hex digits.
    EXPECT_EQ(hv_toDesEncryptHexStringWithKey("hello", "12345678"), "BA16C6A0257125AF");
    EXPECT_EQ(hv_toDesEncryptHexStringWithKey("hello", "12345678 and more"), "BA16C6A0257125AF");
    EXPECT_EQ(hv_toDesEncryptHexStringWithKey("", "12345678"), "FEB959B7D4642FCB");
    // ECB has no vector: every variant gives the same answer.
    EXPECT_EQ(hv_toDesEncryptHexStringWithKeyIvString("hello", "12345678", "ignored!"), "BA16C6A0257125AF");
    EXPECT_EQ(hv_toDesEncryptHexStringWithKeyIvData("hello", "12345678", kit::Data::fromString("iv")), "BA16C6A0257125AF");
    EXPECT_EQ(hv_toDesDecryptFromeHexStringWithKey("BA16C6A0257125AF", "12345678"), "hello");
    // Decryption skips spaces in the hex and ignores case; nil and empty vectors are accepted.
    EXPECT_EQ(hv_toDesDecryptFromeHexStringWithKeyIvString("ba16 c6a0 2571 25af", "12345678", nil), "hello");
    EXPECT_EQ(hv_toDesDecryptFromeHexStringWithKeyIvData("BA16C6A0257125AF", "12345678", {}), "hello");

    std::string text = "\xE4\xBD\xA0\xE5\xA5\xBD, world";
    EXPECT_EQ(hv_toDesDecryptFromeHexStringWithKey(hv_toDesEncryptHexStringWithKey(text, "k3y-k3y!"), "k3y-k3y!"), text);

    struct Failure {
        const char* name;
        kit::Text result;
    };
    // Each failure gives nil: a short or nil key, a result past 1024 bytes, a wrong key, hex that
    // is not whole blocks, empty hex, or nil text.
    const Failure failures[] = {
        { "key shorter than 8 bytes", hv_toDesEncryptHexStringWithKey("hello", "1234567") },
        { "nil key", hv_toDesEncryptHexStringWithKey("hello", nil) },
        { "result beyond the 1024-byte buffer", hv_toDesEncryptHexStringWithKey(std::string(1024, 'a'), "12345678") },
        { "wrong key", hv_toDesDecryptFromeHexStringWithKey("BA16C6A0257125AF", "87654321") },
        { "not whole blocks", hv_toDesDecryptFromeHexStringWithKey("BA16C6", "12345678") },
        { "empty hex", hv_toDesDecryptFromeHexStringWithKey("", "12345678") },
        { "nil text", hv_toDesDecryptFromeHexStringWithKey(nil, "12345678") },
    };
    for (auto& f : failures) {
        SCOPED_TRACE(f.name);
        EXPECT_EQ(f.result, nil);
    }
    // 1023 bytes pad to 1024, which still fits, while 1024 bytes pad to 1032, which does not.
    EXPECT_TRUE(hv_toDesEncryptHexStringWithKey(std::string(1023, 'a'), "12345678").has_value());
}

TEST(StringHelpers, GeneratorsGiveTheirShapes)
{
    std::set<std::string> uuids;
    for (int i = 0; i < 50; ++i) {
        std::string uuid = hv_stringWithUUID();
        // Upper-case hex in 8-4-4-4-12 groups, with version digit 4 and variant 8, 9, A or B.
        ASSERT_TRUE(hv_matchWithRegular(uuid, "[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}")) << uuid;
        uuids.insert(uuid);
    }
    // 50 distinct values; any repeat would shrink the set.
    EXPECT_EQ(uuids.size(), 50u);

    std::set<char> letters;
    for (int i = 0; i < 200; ++i) {
        std::string password = hv_randomPasswordWithLength(13);
        ASSERT_TRUE(hv_matchWithRegular(password, "[a-z]{13}")) << password;
        letters.insert(password.begin(), password.end());
    }
    EXPECT_EQ(letters.size(), 26u); // 2600 draws reach every letter
    EXPECT_TRUE(hv_matchWithRegular(hv_randomDeliveryPassword(), "[a-z]{4}"));
    // Length 0 gives empty text.
    EXPECT_EQ(hv_randomPasswordWithLength(0), "");
}

}

namespace {

TEST(StringHelpers, LayoutMeasurementRoundsUpAndStaysInsideTheConstraint)
{
    // The headless font: line height round(1.1875 × size), 0.5 × size per ASCII character.
    auto font = kit::ui::Font::system(10);
    struct Case {
        const char* name;
        kit::Text text;
        kit::Size constraint;
        kit::Size size;
    };
    // For "abc" at size 10: 3 × 5 = 15 wide, one line of round(11.875) = 12. Width 25 fits "abcd"
    // (20) but not " efgh", giving two lines of 24, and height 20 keeps one. "abcdefghij" splits
    // 4, 4, 2 within width 22, so 3 lines are 36 high.
    const Case cases[] = {
        { "one line", "abc", { 100, 100 }, { 15, 12 } },
        { "wrapped at the space", "abcd efgh", { 25, 100 }, { 20, 24 } },
        { "lines beyond the height dropped", "abcd efgh", { 25, 20 }, { 20, 12 } },
        { "a long word kept within the width", "abcdefghij", { 22, 100 }, { 20, 36 } },
        { "empty", "", { 100, 100 }, { 0, 0 } },
        { "nil", std::nullopt, { 100, 100 }, { 0, 0 } },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(hv_sizeWithFont(c.text, font, c.constraint), c.size);
        EXPECT_EQ(hv_heightWithFont(c.text, font, c.constraint), c.size.height);
        EXPECT_EQ(hv_widthWithFont(c.text, font, c.constraint), c.size.width);
    }
    // Fractional advances are rounded up: 3 × 5.5 = 16.5.
    EXPECT_EQ(hv_sizeWithFont("abc", kit::ui::Font::system(11), { 100, 100 }), (kit::Size { 17, 13 }));
    // One line, however long.
    EXPECT_EQ(hv_sizeWithFont(std::string(100, 'a'), font), (kit::Size { 500, 12 }));
    // Without a constraint a newline does not start a second line: 100 × 5 = 500 wide, and "a\nb"
    // stays 12 high.
    EXPECT_EQ(hv_sizeWithFont("a\nb", font).height, 12);
}

TEST(StringHelpers, HtmlHeightIsTheImportedTextsHeight)
{
    // Two paragraphs in the 12-point font: two lines of round(14.25) = 14.
    EXPECT_EQ(hv_heightOfAttributedStringconstrainedToSize("<p>a</p><p>b</p>", { 300, 1000 }), 28);
    // Empty or nil HTML measures 0.
    EXPECT_EQ(hv_heightOfAttributedStringconstrainedToSize("", { 300, 1000 }), 0);
    EXPECT_EQ(hv_heightOfAttributedStringconstrainedToSize(std::nullopt, { 300, 1000 }), 0);
}

}
