/*
 * Feeds 400 random texts from a fixed seed through the text-taking helpers, so every run repeats
 * the same inputs. The test shows malformed input ending in a failure value rather than a crash
 * under the sanitizers. Each text is used directly, as a dictionary value, inside XML and plist
 * wrappers, and as both a date text and a date format. Results are summed into a counter checked
 * at the end, which gives every call's result a use.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>

#include "core/helpers/array_helpers.h"
#include "core/helpers/data_helpers.h"
#include "core/helpers/date_helpers.h"
#include "core/helpers/dictionary_helpers.h"
#include "core/helpers/number_helpers.h"
#include "core/helpers/string_helpers.h"
#include "kit/foundation/log.h"
#include "kit/foundation/text_values.h"
#include "kit/ui/font.h"

namespace {

// Random bytes, biased toward the characters the helpers give meaning to, so that inputs reach
// past the first check: escapes, tags, digits, hex prefixes, Base64 symbols, UTF-8 lead bytes.
std::string randomText(std::mt19937& random)
{
    // Characters the helpers treat specially; "<>" appears twice in the string, so those two
    // characters are drawn twice as often.
    static const std::string kMeaningful = "%<>/=.-+0123456789abcdefxXABCDEF &;\"' \t\n:@[]!<>TtNnYy";
    std::uniform_int_distribution<int> length(0, 48);
    std::uniform_int_distribution<int> kind(0, 3);
    std::uniform_int_distribution<int> byte(0, 255);
    std::string text;
    // Length 0 to 48 inclusive, so the empty text is among the inputs.
    int n = length(random);
    for (int i = 0; i < n; ++i) {
        // One draw in four is any byte, which can make invalid UTF-8; the other three pick from
        // the meaningful characters.
        if (kind(random) == 0)
            text.push_back(static_cast<char>(byte(random)));
        else
            text.push_back(kMeaningful[static_cast<std::size_t>(byte(random)) % kMeaningful.size()]);
    }
    return text;
}

// Malformed input of every kind gives a failure value, never a crash: the sanitizers watch.
TEST(HelpersFuzz, RandomBytesThroughEveryTextTakingHelper)
{
    kit::Log::setWritesToStandardError(false); // unreadable JSON logs a line each time
    // A fixed seed makes any failing input reproducible from run to run.
    std::mt19937 random(20261213);
    auto font = kit::ui::Font::system(14);
    // Sums the answers so no call is discarded; only the final nonzero check reads it.
    std::size_t answered = 0;
    for (int round = 0; round < 400; ++round) {
        std::string text = randomText(random);
        kit::Text t = text;
        // PrintToString escapes raw bytes, so a failure report shows the exact input.
        SCOPED_TRACE(testing::PrintToString(text));

        answered += hv_isEmptyWithString(t);
        answered += hv_isEqualIgnoreCaseToString(t, "abc");
        answered += hv_matchWithRegular(t, "[a-z%<>]+\\d*");
        answered += hv_isPureInt(t);
        // t comes from a std::string and is never nil, so these helpers are expected to return
        // text that can be dereferenced.
        answered += hv_trimLeft(t)->size() + hv_trimRight(t)->size() + hv_trim(t)->size() + hv_trimAll(t)->size();
        answered += hv_removeTheString(t, "<")->size();
        answered += hv_reversedString(t)->size();
        // round % 7 and round % 11 vary the start and length, often past the end of short texts,
        // which exercises clamping.
        answered += hv_substringWithString(t, round % 7, round % 11)->size();
        answered += hv_pathExtension(t).has_value();
        answered += hv_boolValue(t) + static_cast<std::size_t>(hv_unsignedCharValue(t));
        answered += static_cast<std::size_t>(hv_unsignedLongLongValue(t) & 1);
        answered += std::isnan(hv_doubleValue(t)) + std::isnan(hv_floatValue(t));
        answered += hv_jsonObject(t).hasValue();
        answered += hv_toURL(t).has_value();
        answered += hv_URLDecode(t).has_value();
        // Encoding then decoding must give back any valid UTF-8 text; for invalid bytes the test
        // expects no text at all.
        EXPECT_EQ(hv_URLDecode(hv_URLEncode(t)), kit::isValidUtf8(text) ? t : std::nullopt);
        answered += hv_toHTMLAttributeString(t).has_value();
        answered += hv_filterHTML(t)->size();
        answered += static_cast<std::size_t>(hv_heightOfAttributedStringconstrainedToSize(t, { 200, 400 }));
        answered += hv_isEmail(t) + hv_isMobilePhone(t) + hv_isTelNumber(t) + hv_isPersonID(t) + hv_isWebURL(t);
        answered += _hasCodeWithProvinceCode(t);
        answered += static_cast<std::size_t>(hv_sizeWithFont(t, font, { 120, 300 }).height);
        answered += static_cast<std::size_t>(hv_sizeWithFont(t, font).width);
        answered += hv_toMD5(t).has_value() + hv_to16MD5(t).has_value() + hv_sha1(t).has_value();
        answered += hv_sha256(t).has_value() + hv_sha512(t).has_value();
        answered += hv_toDesDecryptFromeHexStringWithKey(t, "12345678").has_value();
        // The text is its own key here, so texts under 8 bytes make encryption fail, and the
        // decrypt is then fed nil.
        answered += hv_toDesDecryptFromeHexStringWithKey(hv_toDesEncryptHexStringWithKey(t, t), t).has_value();

        answered += hv_numberWithString(t).hasValue();
        answered += hv_dataWithHexString(t).has_value();
        answered += hv_dataWithBase64EncodedString(t).size();
        answered += hv_toUTF8String(kit::Data::fromString(text)).has_value();

        // The same bytes as a dictionary value reach the keyed readers' conversions.
        kit::Dict dict { { "k", text } };
        answered += hv_boolValueForKey(dict, "k", false) + static_cast<std::size_t>(hv_charValueForKey(dict, "k", 0));
        answered += static_cast<std::size_t>(hv_unsignedIntegerValueForKey(dict, "k", 0) & 1);
        answered += std::isnan(hv_floatValueForKey(dict, "k", 0));
        answered += hv_numberValueForKey(dict, "k", {}).hasValue();
        answered += hv_stringValueForKey(dict, t, "").has_value();
        answered += hv_dictionaryWithXML(text).has_value();
        // Wrapping the text as both an attribute and element content lets malformed input get past
        // the outer tag.
        answered += hv_dictionaryWithXML("<r a=\"" + text + "\">" + text + "</r>").has_value();
        answered += hv_dictionaryWithPlistString(t).has_value() + hv_arrayWithPlistString(t).has_value();
        answered += hv_dictionaryWithPlistString("<plist version=\"1.0\"><dict><key>" + text + "</key><string/></dict></plist>").has_value();

        answered += hv_dateWithString(t, "yyyy-MM-dd+HH:mm:ssZ").has_value();
        // Here the random text serves as the format, against a fixed date text and a fixed date.
        answered += hv_dateWithString("2018-05-04", text).has_value();
        answered += hv_stringWithFormat(kit::Date { 1525400430 }, text).size();
        answered += hv_dateWithISOFormatString(t).has_value();
    }
    // Restores standard-error logging for later tests.
    kit::Log::setWritesToStandardError(true);
    EXPECT_GT(answered, 0u);
}

}
