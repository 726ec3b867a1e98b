#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit/ui/label.h"
#include "kit/ui/text_layout.h"

namespace {

using kit::ui::Font;

// The file lists' extra row height for a long name, as they compute it from a measurement.
double extraRowHeight(const std::string& name, double labelWidth, double oneLine)
{
    // d is the height beyond the caller's one-line height, but the measurement always uses a 16
    // point font, so one line with oneLine 15 gives d = 19 - 15 = 4 and no extra height.
    double d = kit::ui::measureText(name, Font::system(16), { labelWidth, 0 }).height - oneLine;
    // Three or more lines: with oneLine 15, three lines give 57 - 15 = 42 > 30, so (15 - 4) * 3 =
    // 33, and four lines get the same 33.
    if (d > 2 * oneLine)
        return (oneLine - 4) * 3;
    // Two lines: 38 - 15 = 23 lies between 15 and 41, giving (15 - 4) * 2 = 22; with oneLine 16,
    // 38 - 16 = 22 gives 24.
    if (d > oneLine && d < 41)
        return (oneLine - 4) * 2;
    return 0;
}

TEST(TextLayout, FontMetricsFollowTheFixedModel)
{
    struct Case {
        double size;
        double lineHeight;
        double ascii;
        double other;
    };
    // Each row is size, line height, advance of an ASCII letter and advance of a wide character;
    // bold must match regular in every metric.
    for (const Case& c : std::vector<Case> { { 12, 14, 6, 12 }, { 15, 18, 7.5, 15 }, { 16, 19, 8, 16 }, { 17, 20, 8.5, 17 } }) {
        SCOPED_TRACE(c.size);
        for (const Font& font : { Font::system(c.size), Font::boldSystem(c.size) }) {
            EXPECT_EQ(font.lineHeight(), c.lineHeight);
            EXPECT_EQ(font.advance(U'a'), c.ascii);
            EXPECT_EQ(font.advance(U'\u6587'), c.other);
        }
    }
}

TEST(TextLayout, LongNamesGiveTheListsRowHeights)
{
    const std::string oneLine(27, 'a');       // 216 points: fits 219
    const std::string twoLines(28, 'a');      // one character over
    // At 219 points a line holds 27 characters, so 60 characters take three lines and 100 take
    // four, both capped at 33.
    const std::string threeLines(60, 'a');
    const std::string fourLines(100, 'a');
    std::string cjk;
    for (int i = 0; i < 14; ++i)
        cjk += "\xE6\x96\x87"; // 14 wide characters: 224 points
    struct Case {
        std::string name;
        double width;
        double oneLineHeight;
        double extra;
    };
    // The document name wraps at a space into lines of 20 and 24 characters; at 244 points a line
    // holds 30 characters, and at 324 points 40 characters (320) fit while 41 (328) do not.
    const std::vector<Case> cases {
        { oneLine, 219, 15, 0 },
        { twoLines, 219, 15, 22 },
        { "report for the third quarter of the year.docx", 219, 15, 22 },
        { cjk, 219, 15, 22 },
        { threeLines, 219, 15, 33 },
        { fourLines, 219, 15, 33 },
        { oneLine, 244, 16, 0 },
        { std::string(31, 'a'), 244, 16, 24 },
        { std::string(70, 'a'), 244, 16, 36 },
        { std::string(40, 'a'), 324, 16, 0 },
        { std::string(41, 'a'), 324, 16, 24 },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(extraRowHeight(c.name, c.width, c.oneLineHeight), c.extra);
    }
}

TEST(TextLayout, WrapsAtSpacesAndBreaksWordsWiderThanTheLine)
{
    struct Case {
        std::string text;
        double width;
        int maxLines;
        std::vector<std::string> lines;
        double widest;
    };
    // 16 pt: 8 points per ASCII character.
    const std::vector<Case> cases {
        { "", 100, 0, {}, 0 },
        { "abc def", 0, 0, { "abc def" }, 56 },
        { "abc def", 56, 0, { "abc def" }, 56 },
        { "abc def", 55, 0, { "abc", "def" }, 24 },
        { "abc   def", 40, 0, { "abc", "def" }, 24 }, // trailing spaces add no width
        { "abcdefgh", 32, 0, { "abcd", "efgh" }, 32 },
        { "ab abcdefgh", 32, 0, { "ab", "abcd", "efgh" }, 32 },
        { "one\ntwo", 0, 0, { "one", "two" }, 24 },
        { "one\n\ntwo", 0, 0, { "one", "", "two" }, 24 },
        { "a b c d", 8, 2, { "a", "b" }, 8 },
    };
    // Width 0 means no wrapping and maxLines 0 no line limit; a word wider than the line is split
    // at the last character that fits, 4 characters at 32 points, and maxLines 2 drops every line
    // after the second.
    for (auto& c : cases) {
        SCOPED_TRACE(c.text + " @" + std::to_string(c.width));
        auto layout = kit::ui::layoutText(c.text, Font::system(16), c.width, c.maxLines);
        EXPECT_EQ(layout.lines, c.lines);
        EXPECT_EQ(layout.size.width, c.widest);
        // The expected width is the widest kept line; height counts kept lines, including the
        // empty one two newlines make.
        EXPECT_EQ(layout.size.height, 19.0 * static_cast<double>(c.lines.size()));
    }
}

TEST(TextLayout, AHeightConstraintKeepsTheLinesThatFitButAlwaysOne)
{
    const std::string text = "aa bb cc dd";
    struct Case {
        double height;
        double expected;
    };
    // Width 20 puts each 16 point word on its own line, four lines of 19; height 0 sets no limit,
    // 40 keeps 2 lines, 57 keeps 3, and 5 fits none but still keeps one.
    for (const Case& c : std::vector<Case> { { 0, 76 }, { 40, 38 }, { 57, 57 }, { 5, 19 } }) {
        SCOPED_TRACE(c.height);
        EXPECT_EQ(kit::ui::measureText(text, Font::system(16), { 20, c.height }).height, c.expected);
    }
}

TEST(TextLayout, LabelWrapsOnlyWhenItHasMoreThanOneLine)
{
    auto label = kit::ui::Label::create(kit::Rect(0, 0, 40, 100));
    label->setFont(Font::system(16));
    label->setText("abc def ghi");
    // With the default number of lines the text stays on one unwrapped line, and sizeThatFits
    // reports its full 11 × 8 = 88 points although only 40 are offered.
    EXPECT_EQ(label->displayedLines(), std::vector<std::string> { "abc def ghi" });
    EXPECT_EQ(label->sizeThatFits({ 40, 0 }), (kit::Size { 88, 19 }));

    // Zero removes the line limit, so the text wraps at every space.
    label->setNumberOfLines(0);
    EXPECT_EQ(label->displayedLines(), (std::vector<std::string> { "abc", "def", "ghi" }));
    label->setNumberOfLines(2);
    EXPECT_EQ(label->displayedLines(), (std::vector<std::string> { "abc", "def" }));
    // sizeToFit takes the widest kept line, 3 × 8 = 24, and two lines of 19.
    label->sizeToFit();
    EXPECT_EQ(label->frame().size, (kit::Size { 24, 38 }));

    // Text with no value measures as a zero size.
    label->setText(std::nullopt);
    EXPECT_EQ(label->sizeThatFits({ 40, 0 }), kit::Size {});
}

}
