/*
 * Checks HVUnity's text helpers (localization, size formatting, trimming, digest keys, row
 * heights) and its UI helpers. These are toasts, the window they go to, the date text, the server
 * address from the settings bundle, root view switching and thumbnails. The UnityInterface fixture
 * opens a 1024×768 key window with a root controller, the default target for toasts and root
 * switches. Its TearDown resets the window source, the bundle resource path and the test time
 * zone, which are process-wide and would otherwise reach later tests. Toast tests use a manual
 * clock so the two-second removal can be stepped.
 */
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "core/interface/hv_unity_interface.h"
#include "kit/foundation/bundle.h"
#include "kit/foundation/clock.h"
#include "kit/foundation/date_formatter.h"
#include "kit/foundation/run_loop.h"
#include "kit/testing/testing.h"
#include "kit/ui/animation.h"
#include "kit/ui/image.h"
#include "kit/ui/label.h"
#include "kit/ui/view_controller.h"
#include "kit/ui/window.h"

namespace {

using namespace HVUnity;

TEST(UnityTexts, LocalizedTextsComeFromTheCurrentLanguageAndMissingKeysShowThemselves)
{
    struct Case {
        const char* language;
        const char* key;
        const char* text;
    };
    // The last two cases show that a key missing from every language comes back as itself.
    const Case cases[] = {
        { "en", "Message", "Message" },
        { "en", "determine", "determine" },
        { "zh-Hans", "Message", "提示" },
        { "zh-Hans", "determine", "确定" },
        { "zh-Hans", "Network Error", "网络错误" },
        { "en", "A key nobody wrote", "A key nobody wrote" },
        { "zh-Hans", "A key nobody wrote", "A key nobody wrote" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.language) + " " + c.key);
        kit::Bundle::main().setCurrentLanguage(c.language);
        EXPECT_EQ(getLocalizedString(c.key), c.text);
    }
    // Bundle::main() is shared, so the language is put back for later tests.
    kit::Bundle::main().setCurrentLanguage("en");
}

TEST(UnityTexts, SizeTextsStepThroughUnitsInSinglePrecision)
{
    struct Case {
        kit::Text in;
        kit::Text out;
    };
    // Both 1 and 1024 give the integer "1KB" while 1025 gives "1.0KB", and "0" or unparsable text
    // gives "0KB". Larger values are divided by 1024 again while above 1024, with one decimal:
    // 1572864 / 1024 = 1536, and / 1024 again = 1.5MB. 1048576 gives exactly 1024, which is not
    // above it, so it stays "1024.0KB". "12MB" is returned as written.
    const Case cases[] = {
        { std::nullopt, std::nullopt },
        { "0", "0KB" },
        { "", "0KB" },
        { "abc", "0KB" },
        { "1", "1KB" },
        { "1024", "1KB" },
        { "1025", "1.0KB" },
        { "1536", "1.5KB" },
        { "1048576", "1024.0KB" },
        { "1572864", "1.5MB" },
        { "1610612736", "1.5GB" },
        { "1649267441664", "1.5TB" },
        { "1688849860263936", "1536.0TB" }, // three steps at most
        { "  2048 bytes", "2.0KB" },
        { "12MB", "12MB" },
        { "3 kb", "1KB" }, // only the units as written count as units
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in.value_or("(nil)"));
        EXPECT_EQ(fileSizeFormat(c.in), c.out);
    }
}

TEST(UnityTexts, TrimRemovesHorizontalSpaceOnlyAtBothEnds)
{
    struct Case {
        kit::Text in;
        kit::Text out;
    };
    // Spaces, tabs, no-break and ideographic spaces are removed at the ends only. Newlines, inner
    // spaces and other multibyte characters stay.
    const Case cases[] = {
        { std::nullopt, std::nullopt },
        { "", "" },
        { " \t name \t ", "name" },
        { "\n line \n", "\n line \n" },
        { " \tfirst\n", "first\n" },
        { "\xC2\xA0wide\xE3\x80\x80", "wide" }, // no-break space, ideographic space
        { "a b", "a b" },
        { "  ", "" },
        { "\xE6\x96\x87", "\xE6\x96\x87" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in.value_or("(nil)"));
        EXPECT_EQ(trim(c.in), c.out);
    }
}

TEST(UnityTexts, UniqueKeyIsTheUpperCaseDigestOfTheUtf8Bytes)
{
    // The results are fixed 32-digit upper-case hex digests; an empty string still has one, and
    // only a missing text gives nothing.
    EXPECT_EQ(convertUniqueKey(std::string("abc")), kit::Text("900150983CD24FB0D6963F7D28E17F72"));
    EXPECT_EQ(convertUniqueKey(std::string("")), kit::Text("D41D8CD98F00B204E9800998ECF8427E"));
    EXPECT_EQ(convertUniqueKey(std::nullopt), std::nullopt);
}

TEST(UnityTexts, RowHeightGrowsForNamesOfTwoAndThreeLines)
{
    // At 16 points a line is 19 high and an ASCII character 8 wide.
    struct Case {
        std::string text;
        float width;
        float oneLine;
        float extra;
    };
    // At 8 points a character, a line holds 25 characters at width 200 and 20 at 160, so 30
    // characters at 160 wrap to two lines.
    const Case cases[] = {
        { "short.txt", 200, 15, 0 },
        { std::string(40, 'a'), 200, 15, 22 },  // two lines: 38 - 15 = 23
        { std::string(60, 'a'), 200, 15, 33 },  // three lines: 57 - 15 = 42 > 30
        { std::string(40, 'a'), 200, 16, 24 },
        { std::string(70, 'a'), 160, 20, 48 },  // four lines: 76 - 20 = 56 > 40
        { std::string(50, 'a'), 160, 20, 32 },  // three lines: 57 - 20 = 37, within (20, 41)
        { std::string(30, 'a'), 160, 20, 0 },   // two lines: 38 - 20 = 18
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.size());
        EXPECT_FLOAT_EQ(fileNameFontHeight(c.text, 16, c.width, c.oneLine), c.extra);
    }
    // Missing text adds no height, and textHeight of missing text is an empty size.
    EXPECT_FLOAT_EQ(fileNameFontHeight(std::nullopt, 16, 200, 15), 0);
    EXPECT_EQ(textHeight(std::nullopt, kit::ui::Font::system(16), 100), kit::Size {});
}

class UnityInterface : public kit::testing::KitTest {
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        // The window is made key and visible, so showAlertView with no view and no window source
        // shows its toast here.
        window = kit::ui::Window::create(kit::Rect(0, 0, 1024, 768));
        window->setRootViewController(kit::ui::ViewController::create());
        window->makeKeyAndVisible();
    }
    void TearDown() override
    {
        // An empty source makes toasts fall back to the key window for the next test.
        setApplicationWindowSource({});
        kit::Bundle::main().setResourcePath("");
        kit::DateFormatter::setDefaultTimeZoneForTesting("");
        KitTest::TearDown();
    }

    // The toasts now in `view`: black boxes whose first subview is a label.
    static std::vector<std::shared_ptr<kit::ui::View>> toasts(const std::shared_ptr<kit::ui::View>& view)
    {
        std::vector<std::shared_ptr<kit::ui::View>> found;
        for (const auto& subview : view->subviews()) {
            if (!subview->subviews().empty() && std::dynamic_pointer_cast<kit::ui::Label>(subview->subviews().front()))
                found.push_back(subview);
        }
        return found;
    }

    std::shared_ptr<kit::ui::Window> window;
};

TEST_F(UnityInterface, ToastAppearsInTheWindowAndIsGoneAfterTwoSeconds)
{
    // With a manual clock, timers fire only when the test advances it.
    useManualClock();
    showAlertView(std::string("Saved"));
    auto shown = toasts(window);
    ASSERT_EQ(shown.size(), 1u);
    auto box = shown.front();
    EXPECT_EQ(window->subviews().back(), box); // above the window's other content
    // The box is centred as a 200×150 box, x = (1024 − 200) / 2 = 412 and y = (768 − 150) / 2 =
    // 309, even though its height follows its text.
    EXPECT_EQ(box->frame().x(), (1024 - 200) / 2.0);
    EXPECT_EQ(box->frame().y(), (768 - 150) / 2.0);
    EXPECT_EQ(box->frame().width(), 200);
    EXPECT_EQ(box->backgroundColor(), kit::ui::Color::black());
    EXPECT_EQ(box->layer().cornerRadius, 10);
    auto label = std::static_pointer_cast<kit::ui::Label>(box->subviews().front());
    EXPECT_EQ(label->text(), kit::Text("Saved"));
    EXPECT_EQ(label->textColor(), kit::ui::Color::white());
    EXPECT_EQ(label->textAlignment(), kit::ui::TextAlignment::Center);

    // At 1.9 seconds the toast is still shown; after another 0.1 its removal timer is due, and
    // runUntilIdle runs it and takes the box out of its superview.
    kit::Clock::advance(1.9);
    kit::RunLoop::main().runUntilIdle();
    EXPECT_EQ(toasts(window).size(), 1u);
    kit::Clock::advance(0.1);
    kit::RunLoop::main().runUntilIdle();
    EXPECT_TRUE(toasts(window).empty());
    EXPECT_EQ(box->superview(), nullptr);
}

TEST_F(UnityInterface, ToastsDoNotQueueAndGrowDownwardsFromAFixedTop)
{
    useManualClock();
    auto area = kit::ui::View::create(kit::Rect(0, 0, 600, 400));
    window->addSubview(area);
    // The second toast is added while the first is still shown, and both remain side by side in
    // the view.
    showAlertView(std::string("one"), area);
    showAlertView(std::string(200, 'x'), area);
    auto shown = toasts(area);
    ASSERT_EQ(shown.size(), 2u);
    auto shortBox = shown[0];
    auto longBox = shown[1];
    // Both boxes share the top (400 − 150) / 2 = 125 and grow downward with their text instead of
    // staying centred.
    EXPECT_EQ(shortBox->frame().y(), longBox->frame().y());
    EXPECT_EQ(longBox->frame().y(), (400 - 150) / 2.0);
    // One line of the 17-point label font is 20 high; the box is the text plus 15.
    EXPECT_EQ(shortBox->frame().height(), 20 + 15);
    // The label is 195 wide: 22 'x' of 8.5 points a line, so 200 of them take 10 lines of 20.
    const double textHeight = 10 * 20;
    EXPECT_EQ(longBox->subviews().front()->frame().width(), 195);
    EXPECT_EQ(longBox->frame().height(), textHeight + 15);
    EXPECT_EQ(longBox->subviews().front()->frame().height(), textHeight + 5);
    EXPECT_TRUE(kit::testing::pumpUntil([&] { return toasts(area).empty(); }));
}

TEST_F(UnityInterface, ToastGoesToTheWindowTheApplicationRegistered)
{
    useManualClock();
    auto other = kit::ui::Window::create(kit::Rect(0, 0, 320, 480));
    // A registered window source wins over the key window.
    setApplicationWindowSource([other] { return other; });
    showAlertView(std::string("Moved"));
    EXPECT_EQ(toasts(other).size(), 1u);
    EXPECT_TRUE(toasts(window).empty());
    EXPECT_TRUE(kit::testing::pumpUntil([&] { return toasts(other).empty(); }));
}

TEST_F(UnityInterface, CurrentDateTimeUsesTheCalendarYearOfLateDecember)
{
    kit::DateFormatter::setDefaultTimeZoneForTesting("UTC");
    // 2024-12-30 08:05:09 UTC: the week-based year would already be 2025.
    useManualClock(kit::Date::fromSeconds(1735545909));
    // The clock stands at a late-year instant whose week-based year differs, so the text must use
    // the calendar year. In the other zone the same instant reads eight hours later.
    EXPECT_EQ(currentDateTime(), "2024-12-30 08:05:09");
    kit::DateFormatter::setDefaultTimeZoneForTesting("Asia/Shanghai");
    EXPECT_EQ(currentDateTime(), "2024-12-30 16:05:09");
}

TEST_F(UnityInterface, DefaultServerAddressComesFromTheSettingsBundle)
{
    // Without a resource path override, the bundle's own settings supply a default, so the
    // fallback argument is not used.
    EXPECT_EQ(getHost(std::string("http://fallback")), kit::Text("http://127.0.0.1:8080"));

    struct Case {
        const char* name;
        const char* items;
        const char* host;
    };
    // getHost scans entries in order for the matching title and skips one without DefaultValue.
    // With no match or no items, it returns its argument.
    const Case cases[] = {
        { "no such title", "<dict><key>Title</key><string>Other</string><key>DefaultValue</key><string>x</string></dict>",
            "http://fallback" },
        { "title without value first",
            "<dict><key>Title</key><string>服务器地址</string></dict>"
            "<dict><key>Title</key><string>服务器地址</string><key>DefaultValue</key><string>https://b</string></dict>",
            "https://b" },
        { "no items", "", "http://fallback" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::create_directories(homePath() + "/bundle/Settings.bundle");
        std::ofstream(homePath() + "/bundle/Settings.bundle/Root.plist")
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict><key>PreferenceSpecifiers</key><array>"
            << c.items << "</array></dict></plist>";
        // Points the bundle at the written settings; TearDown clears this again.
        kit::Bundle::main().setResourcePath(homePath() + "/bundle");
        EXPECT_EQ(getHost(std::string("http://fallback")), kit::Text(c.host));
    }
    // Once the settings bundle is gone, getHost falls back to its argument.
    std::filesystem::remove_all(homePath() + "/bundle/Settings.bundle");
    EXPECT_EQ(getHost(std::string("http://fallback")), kit::Text("http://fallback"));
}

TEST_F(UnityInterface, RootSwitchKeepsThePreviousRootsTransform)
{
    auto first = window->rootViewController();
    first->view()->layer().transform = kit::ui::Transform3D::rotation(1.5);
    auto second = kit::ui::ViewController::create();
    second->view()->setTag(7);
    bool completed = false;
    switchViewWithController(second, window, 0.3f, kit::ui::AnimationOption::TransitionFlipFromLeft, [&](bool) { completed = true; });
    // The new root takes over, its tag is cleared to 0, it inherits the previous root's rotation,
    // and the old root's view leaves the window.
    EXPECT_EQ(window->rootViewController(), second);
    EXPECT_EQ(second->view()->tag(), 0);
    EXPECT_EQ(second->view()->layer().transform.m, kit::ui::Transform3D::rotation(1.5).m);
    EXPECT_EQ(first->viewIfLoaded()->superview(), nullptr);
    // The switch is recorded as a transition on the window, and its completion runs only once the
    // run loop is pumped.
    auto records = kit::ui::Animation::recorded();
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.back().kind, kit::ui::AnimationRecord::Kind::Transition);
    EXPECT_EQ(records.back().view.lock(), window);
    EXPECT_TRUE(kit::testing::pumpUntil([&] { return completed; }));
}

TEST_F(UnityInterface, ThumbnailFillsTheSizeCentredAndCutsTheOverflow)
{
    // A 4 × 2 picture: left half red, right half blue.
    kit::ui::Image::Pixels pixels;
    pixels.width = 4;
    pixels.height = 2;
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 4; ++x) {
            std::uint8_t red = x < 2 ? 255 : 0;
            pixels.rgba.insert(pixels.rgba.end(), { red, 0, static_cast<std::uint8_t>(255 - red), 255 });
        }
    }
    auto source = kit::ui::Image::fromPixels(pixels);
    ASSERT_NE(source, nullptr);
    // scaleToSize stretches to the exact size without keeping the aspect ratio, so each source
    // pixel covers 2×4 pixels.
    auto stretched = scaleToSize(source, kit::Size { 8, 8 });
    ASSERT_NE(stretched, nullptr);
    EXPECT_EQ(stretched->size(), (kit::Size { 8, 8 }));
    auto drawn = stretched->pixels();
    ASSERT_TRUE(drawn.ok());
    EXPECT_EQ(drawn.value().rgba[0], 255);                 // top-left red
    // (7 * 8 + 7) * 4 + 2 is the blue byte of the last pixel in an 8×8 RGBA bitmap.
    EXPECT_EQ(drawn.value().rgba[(7 * 8 + 7) * 4 + 2], 255); // bottom-right blue

    // Unreadable file: an empty bitmap of the size.
    auto empty = image(homePath() + "/missing.png", kit::Size { 10, 6 });
    // A missing file still yields a bitmap of the asked size, with every byte zero, alpha
    // included.
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->size(), (kit::Size { 10, 6 }));
    auto blank = empty->pixels();
    ASSERT_TRUE(blank.ok());
    EXPECT_EQ(std::count(blank.value().rgba.begin(), blank.value().rgba.end(), 0), 10 * 6 * 4);

    // The bundle's 80 × 80 icon into a 40 × 20 box: scaled by 0.5, 10 rows cut off top and bottom.
    auto icon = kit::Bundle::main().pathForResource("pdf_80", "png");
    ASSERT_TRUE(icon.has_value());
    auto thumb = image(*icon, kit::Size { 40, 20 });
    ASSERT_NE(thumb, nullptr);
    EXPECT_EQ(thumb->size(), (kit::Size { 40, 20 }));
    auto thumbPixels = thumb->pixels();
    ASSERT_TRUE(thumbPixels.ok());
    // Byte 3 is the alpha of the top-left pixel; it is opaque because the scaled icon covers the
    // whole box.
    EXPECT_EQ(thumbPixels.value().rgba[3], 255); // filled to the corner
}

}
