/*
 * Checks two text helpers. rectFromString parses the nested-brace rectangle form and gives an
 * empty Rect for any malformed, partial, trailing-text or NaN input. htmlEscaped replaces the
 * HTML-special characters and passes everything else through unchanged.
 */
#include "kit/foundation/text_forms.h"

#include <gtest/gtest.h>

#include "kit/foundation/text_values.h"

namespace {

TEST(TextForms, RectFromStringReadsThePlatformFormAndGivesZeroForAnythingElse)
{
    struct Case {
        const char* text;
        kit::Rect expected;
    };
    // Whitespace is allowed around and inside the braces, and numbers may carry decimals, signs
    // and exponents, so 1e2 reads as 100. A flat list, a missing height or text after the closing
    // brace gives Rect().
    const Case cases[] = {
        { "{{10, 20}, {30, 40}}", kit::Rect(10, 20, 30, 40) },
        { "{{1.5,-2},{0.25,1e2}}", kit::Rect(1.5, -2, 0.25, 100) },
        { "  { { 3 , 4 } , { 5 , 6 } }  ", kit::Rect(3, 4, 5, 6) },
        { "", kit::Rect() },
        { "{10, 20, 30, 40}", kit::Rect() },
        { "{{10, 20}, {30}}", kit::Rect() },
        { "{{10, 20}, {30, 40}} trailing", kit::Rect() },
        { "{{a, 20}, {30, 40}}", kit::Rect() },
        { "{{nan, 20}, {30, 40}}", kit::Rect() },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(kit::rectFromString(c.text), c.expected);
    }
    // What describe() writes reads back.
    const kit::Rect frame(12.5, 7, 24, 24);
    EXPECT_EQ(kit::rectFromString(kit::describe(kit::Value(frame))), frame);
}

TEST(TextForms, HtmlEscapingCoversTagsQuotesAndAmpersands)
{
    EXPECT_EQ(kit::htmlEscaped("http://h/link/L1?a=1&b=<2>\"'"), "http://h/link/L1?a=1&amp;b=&lt;2&gt;&quot;&#39;");
    EXPECT_EQ(kit::htmlEscaped("plain 文本"), "plain 文本");
    EXPECT_EQ(kit::htmlEscaped(""), "");
}

}
