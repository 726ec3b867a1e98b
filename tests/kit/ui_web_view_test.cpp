/*
 * Tests WebView, a page model driven without a network: scripts passed to
 * stringByEvaluatingJavaScript are recorded and answered by raw handlers, by named bridge
 * functions once parseScriptCall reads them as literal-only calls, or by queries on the loaded
 * markup tree, and a script none of these knows answers an empty string. Loads ask the delegate at
 * once, then report start and finish on later run loop turns, which settle drains. scriptCall
 * writes values as call text that parseScriptCall reads back unchanged, so app data reaches the
 * page tree as values, never as markup. Pages come only from HTML strings and local files.
 */
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "kit/foundation/notification_center.h"
#include "kit/foundation/run_loop.h"
#include "kit/testing/testing.h"
#include "kit/ui/keyboard.h"
#include "kit/ui/web_view.h"

namespace {

using kit::ui::ScriptValue;
using kit::ui::WebView;
using kit::ui::WebViewNavigationType;

// Records every callback as a string and allows any URL except those starting with refusedPrefix,
// which a test changes to refuse the page's own navigations.
class PageDelegate : public kit::ui::WebViewDelegate {
public:
    std::vector<std::string> log;
    std::string refusedPrefix = "refuse:";

    std::optional<bool> webViewShouldStartLoad(WebView&, const std::string& url, WebViewNavigationType type) override
    {
        // The navigation type is logged as its integer: in these tests loadRequest and
        // loadHTMLString log 5, navigate logs 0 and reload logs 3.
        log.push_back("should " + url + " " + std::to_string(static_cast<int>(type)));
        return !url.starts_with(refusedPrefix);
    }
    bool webViewDidStartLoad(WebView& web) override
    {
        // Records whether the view already reports loading when the start callback arrives; in
        // these tests it always does.
        log.push_back(std::string("start") + (web.isLoading() ? " loading" : ""));
        return true;
    }
    bool webViewDidFinishLoad(WebView& web) override
    {
        log.push_back("finish " + web.url());
        return true;
    }
    bool webViewDidFailLoad(WebView&, const kit::Error& error) override
    {
        log.push_back("fail " + std::to_string(error.code));
        return true;
    }
};

class UiWebView : public kit::testing::KitTest {
protected:
    // Each test gets its own delegate and a 600 by 400 web view; the delegate is attached in SetUp
    // after the base setup has run.
    std::shared_ptr<PageDelegate> delegate = std::make_shared<PageDelegate>();
    std::shared_ptr<WebView> web = WebView::create({ 0, 0, 600, 400 });

    void SetUp() override
    {
        KitTest::SetUp();
        web->setDelegate(delegate);
    }
    std::vector<std::string> settle()
    {
        // Runs queued work so pending start, finish and fail callbacks happen, then hands back the
        // log and leaves it empty for the next step.
        kit::RunLoop::main().runUntilIdle();
        return std::exchange(delegate->log, {});
    }
};

TEST_F(UiWebView, ScriptsAreRecordedAndAnsweredByTheMostRecentHandlerThatKnowsThem)
{
    // A small model of a page: a counter of pictures and editing commands that answer nothing.
    int pictures = 2;
    // Returning nullopt means this handler does not know the script, so another can answer it; an
    // empty string counts as an answer.
    web->addScriptHandler([&](const std::string& script) -> std::optional<std::string> {
        if (script == "RE.getImageCount()")
            return std::to_string(pictures);
        if (script.starts_with("RE.insertImage1(")) {
            ++pictures;
            return std::string();
        }
        return std::nullopt;
    });
    // answerScript registers a handler for one exact script text.
    web->answerScript("document.documentElement.innerHTML", "<p>note</p>");

    struct Case {
        std::string script;
        std::string answer;
    };
    const std::vector<Case> cases {
        { "RE.getImageCount()", "2" },
        { "RE.insertImage1('IMAGE_3','imageloading.gif','','')", "" },
        { "RE.getImageCount()", "3" },
        { "document.documentElement.innerHTML", "<p>note</p>" },
        { "document.execCommand('Bold','true',null)", "" }, // nobody answers
    };
    std::vector<std::string> scripts;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        // A script no handler answers yields an empty string, the same as an empty answer.
        EXPECT_EQ(web->stringByEvaluatingJavaScript(c.script), c.answer);
        scripts.push_back(c.script);
    }
    // Every evaluated script is recorded in call order, answered or not.
    EXPECT_EQ(web->evaluatedScripts(), scripts);

    // A later handler (a test's) takes precedence; the others still answer the rest.
    web->answerScript("RE.getImageCount()", "9");
    // The newest handler is asked first, so 9 replaces the counter's 3, and scripts it does not
    // know fall through to older handlers.
    EXPECT_EQ(web->stringByEvaluatingJavaScript("RE.getImageCount()"), "9");
    EXPECT_EQ(web->stringByEvaluatingJavaScript("document.documentElement.innerHTML"), "<p>note</p>");
    web->clearEvaluatedScripts();
    EXPECT_TRUE(web->evaluatedScripts().empty());
}

TEST_F(UiWebView, LoadsAskTheDelegateThenStartAndFinishOnLaterTurns)
{
    // The delegate is asked inside the call, and the view is already loading with its markup set
    // before the run loop turns.
    web->loadHTMLString("<html></html>", "file:///bundle/");
    EXPECT_EQ(delegate->log, std::vector<std::string> { "should file:///bundle/ 5" });
    EXPECT_TRUE(web->isLoading());
    EXPECT_EQ(web->html(), "<html></html>");
    // The earlier should entry was never cleared, so settle returns it with the start and finish
    // that ran later.
    EXPECT_EQ(settle(), (std::vector<std::string> { "should file:///bundle/ 5", "start loading", "finish file:///bundle/" }));
    EXPECT_FALSE(web->isLoading());

    struct Case {
        const char* what;
        std::function<void()> act;
        std::vector<std::string> log;
        std::string url;
    };
    const std::vector<Case> cases {
        { "HTML without a base", [&] { web->loadHTMLString(" "); }, { "should about:blank 5", "start loading", "finish about:blank" },
            "about:blank" },
        { "a refused URL changes nothing", [&] { web->loadRequest("refuse:x"); }, { "should refuse:x 5" }, "about:blank" },
        { "a newer load supersedes the first",
            [&] {
                // Both loads ask the delegate, but the second replaces the first before it starts,
                // so only the second starts and finishes.
                web->loadRequest("https://a.example/1");
                web->loadRequest("https://a.example/2");
            },
            { "should https://a.example/1 5", "should https://a.example/2 5", "start loading", "finish https://a.example/2" },
            "https://a.example/2" },
        { "the page follows a link", [&] { EXPECT_TRUE(web->navigate("https://a.example/3")); },
            { "should https://a.example/3 0", "start loading", "finish https://a.example/3" }, "https://a.example/3" },
        { "the page's change message is refused", [&] { EXPECT_FALSE(web->navigate("refuse:changed")); },
            { "should refuse:changed 0" }, "https://a.example/3" },
        { "reload", [&] { web->reload(); }, { "should https://a.example/3 3", "start loading", "finish https://a.example/3" },
            "https://a.example/3" },
        { "stopped", [&] {
             // The URL becomes the new one, but stopping right away means no start or finish
             // follows.
             web->loadRequest("https://a.example/4");
             web->stopLoading();
         },
            { "should https://a.example/4 5" }, "https://a.example/4" },
    };
    // Each case acts, drains the run loop and checks that step's whole log; a refused URL logs
    // only the question and keeps the old URL, and navigate returns whether the delegate allowed
    // it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.act();
        EXPECT_EQ(settle(), c.log);
        EXPECT_EQ(web->url(), c.url);
        // No case leaves a load in progress once the run loop is idle.
        EXPECT_FALSE(web->isLoading());
    }
    web->loadRequest("https://a.example/5");
    // failLoad ends the load in progress and returns true; the delegate hears of it with the
    // error's code instead of a start or finish.
    EXPECT_TRUE(web->failLoad(kit::Error { -1009, "offline" }));
    EXPECT_EQ(settle(), (std::vector<std::string> { "should https://a.example/5 5", "fail -1009" }));
    EXPECT_FALSE(web->failLoad(kit::Error { -1, "" })); // nothing loading
}

TEST(WebViewScript, CallsParseOnlyAsLiteralArguments)
{
    struct Case {
        std::string script;
        bool ok;
        std::string function;
        std::vector<ScriptValue> arguments;
        // Defaults to true so only the bare-property case has to set it.
        bool isCall { true };
    };
    const std::vector<Case> cases {
        { "RE.getImageCount()", true, "RE.getImageCount", {} },
        { " document.documentElement.innerHTML ; ", true, "document.documentElement.innerHTML", {}, false },
        { "document.execCommand('Bold','true',null)", true, "document.execCommand", { "Bold", "true", nullptr } },
        { "RE.setEditorHeight(640, -2.5e1)", true, "RE.setEditorHeight", { 640, -25.0 } },
        { R"(RE.updateImage('IMAGE_1','/a/it\'s "x" <b>.png','a\\b\n\u4e2d\uD83D\uDE00\x41'))", true, "RE.updateImage",
            { "IMAGE_1", "/a/it's \"x\" <b>.png", "a\\b\n中😀A" } },
        { R"(f("it's", true, undefined))", true, "f", { "it's", true, nullptr } },
        // Nothing but literals: no expression, second statement or call can ride in an argument.
        { "RE.updateImage('a' + document.cookie)", false, "", {} },
        { "RE.updateImage('a'); alert(1)", false, "", {} },
        { "RE.updateImage('a'', alert(1))", false, "", {} },
        { "RE.updateImage(alert(1))", false, "", {} },
        { "RE.updateImage('unterminated)", false, "", {} },
        { "RE.updateImage('\\101')", false, "", {} },
        { "RE.updateImage('line\nbreak')", false, "", {} },
        { "(function(){})()", false, "", {} },
        { "", false, "", {} },
    };
    // Accepted scripts are a dotted name, optionally called with literal arguments: quoted strings
    // with escapes, numbers with sign and exponent, true, and null or undefined, both read as
    // null; a bare name with spaces and a trailing semicolon parses with isCall false.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        auto call = kit::ui::parseScriptCall(c.script);
        // Anything else is refused whole: concatenation, a second statement, a call or function as
        // an argument, an unterminated string, an octal escape, a raw line break in a string, and
        // empty text.
        ASSERT_EQ(call.ok(), c.ok);
        if (!c.ok)
            continue;
        EXPECT_EQ(call.value().function, c.function);
        EXPECT_EQ(call.value().arguments, c.arguments);
        EXPECT_EQ(call.value().isCall, c.isCall);
    }
}

TEST(WebViewScript, BuiltCallsCarryAnyTextBackUnchanged)
{
    const std::vector<std::string> texts {
        "plain",
        "it's \"quoted\"",
        "back\\slash\\",
        "</script><script>alert(1)</script>",
        "line\nbreak\r\ttab\b\f",
        std::string("nul\0inside", 10),
        "separators \xE2\x80\xA8 and \xE2\x80\xA9",
        "中文 😀",
        "'); alert(1); ('",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        // An id, the text under test and a number check that each argument survives beside the
        // others.
        std::string script = kit::ui::scriptCall("RE.updateImage", { "IMAGE_2", text, 3 });
        // No raw quote of the other kind, angle bracket or line break leaves the literal.
        EXPECT_EQ(script.find('<'), std::string::npos);
        EXPECT_EQ(script.find('\n'), std::string::npos);
        EXPECT_EQ(script.find("\xE2\x80\xA8"), std::string::npos);
        // Whatever escaping scriptCall chose, parsing returns the arguments equal to what went in,
        // the embedded NUL and multibyte text included.
        auto call = kit::ui::parseScriptCall(script);
        ASSERT_TRUE(call.ok()) << script;
        EXPECT_EQ(call.value().arguments, (std::vector<ScriptValue> { "IMAGE_2", text, 3 }));
    }
    // Numbers without digits, and one too large for a double, are read back as written.
    auto numbers = kit::ui::parseScriptCall(kit::ui::scriptCall("f", { std::numeric_limits<double>::infinity(),
        -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN() }));
    // Infinities and NaN have no digit form, yet the written call reads back as the same values;
    // NaN is checked with isnan because it never equals itself.
    ASSERT_TRUE(numbers.ok());
    ASSERT_EQ(numbers.value().arguments.size(), 3u);
    EXPECT_EQ(numbers.value().arguments[0], ScriptValue(std::numeric_limits<double>::infinity()));
    EXPECT_EQ(numbers.value().arguments[1], ScriptValue(-std::numeric_limits<double>::infinity()));
    EXPECT_TRUE(numbers.value().arguments[2].isNumber() && std::isnan(numbers.value().arguments[2].number()));
    // 9e999 is beyond the double range yet parses, and writing the parsed value and reading it
    // again gives the same arguments.
    auto huge = kit::ui::parseScriptCall("f(9e999)");
    ASSERT_TRUE(huge.ok());
    auto again = kit::ui::parseScriptCall(kit::ui::scriptCall("f", huge.value().arguments));
    ASSERT_TRUE(again.ok()) << kit::ui::scriptCall("f", huge.value().arguments);
    EXPECT_EQ(again.value().arguments, huge.value().arguments);
    // Text that merely begins with Infinity is refused.
    EXPECT_FALSE(kit::ui::parseScriptCall("f(Infinityx)").ok());
    // Whole numbers are written without a fraction.
    EXPECT_EQ(kit::ui::scriptCall("RE.setNextimagesuffix", { 4 }), "RE.setNextimagesuffix(4)");
    // Values convert between kinds: a number gives its text, and a string with surrounding spaces
    // gives its number.
    EXPECT_EQ(ScriptValue(0.5).text(), "0.5");
    EXPECT_EQ(ScriptValue(" 12 ").number(), 12);
}

TEST_F(UiWebView, ALoadedPageAnswersItsMarkupAndBridgeCallsWorkOnIt)
{
    // The markup is parsed into the page tree at once, so it can be queried before settle.
    web->loadHTMLString("<!DOCTYPE html><html><head><title>Note</title><script>var RE={};</script></head>"
                        "<body><div id=\"editor\" contenteditable=\"true\"><p>caf\xC3\xA9 &amp; co</p><img id=\"IMAGE_0\" src=\"a.png\"></div></body></html>",
        "file:///bundle/");
    // documentElement.innerHTML gives the html element's contents, so the doctype and html tag are
    // left out and entities stay as written.
    EXPECT_EQ(web->stringByEvaluatingJavaScript("document.documentElement.innerHTML"),
        "<head><title>Note</title><script>var RE={};</script></head>"
        "<body><div id=\"editor\" contenteditable=\"true\"><p>caf\xC3\xA9 &amp; co</p><img id=\"IMAGE_0\" src=\"a.png\"></div></body>");
    EXPECT_EQ(web->stringByEvaluatingJavaScript("document.title"), "Note");

    // A model of the page's bridge: its functions act on the tree with the arguments as values.
    web->addScriptFunction("RE.getImageCount", [&](const std::vector<ScriptValue>&) {
        // The count comes from the tree, so it follows images added or removed later.
        return std::to_string(web->page().elementsByTagName("img").size());
    });
    web->addScriptFunction("RE.updateImage", [&](const std::vector<ScriptValue>& args) {
        // A call with any other argument count changes nothing and answers empty.
        if (args.size() != 3)
            return std::string();
        // An id that matches no element is ignored.
        if (auto image = web->page().elementById(args[0].text())) {
            image->setAttribute("src", args[1].text());
            image->setAttribute("data-meta", args[2].text());
        }
        return std::string();
    });
    std::string hostile = "/x/it's \"a\" <b onclick=alert(1)>bold</b>.png";
    // scriptCall makes the hostile path a string literal, so the function receives it as one
    // argument value.
    web->stringByEvaluatingJavaScript(kit::ui::scriptCall("RE.updateImage", { "IMAGE_0", hostile, "path=/a&rev=2" }));
    auto image = web->page().elementById("IMAGE_0");
    ASSERT_TRUE(image);
    EXPECT_EQ(image->attribute("src"), hostile);
    EXPECT_TRUE(web->page().elementsByTagName("b").empty()); // it stayed a value, never became markup
    EXPECT_EQ(web->stringByEvaluatingJavaScript("RE.getImageCount()"), "1");
    // Serializing escapes the quotes and angle brackets inside src and the ampersand in data-meta,
    // so both values read back as text.
    EXPECT_EQ(web->stringByEvaluatingJavaScript("document.body.innerHTML"),
        "<div id=\"editor\" contenteditable=\"true\"><p>caf\xC3\xA9 &amp; co</p>"
        "<img id=\"IMAGE_0\" src=\"/x/it's &quot;a&quot; &lt;b onclick=alert(1)&gt;bold&lt;/b&gt;.png\" data-meta=\"path=/a&amp;rev=2\"></div>");

    // A script outside the grammar is recorded and answers nothing; a raw handler still wins.
    EXPECT_EQ(web->stringByEvaluatingJavaScript("RE.getImageCount() + 1"), "");
    // The exact-text answer 7 overrides the count of 1 the tree would give.
    web->answerScript("RE.getImageCount()", "7");
    EXPECT_EQ(web->stringByEvaluatingJavaScript("RE.getImageCount()"), "7");

    // Elements are built and replaced through the tree, and reloading returns to what was loaded.
    auto editor = web->page().elementById("editor");
    ASSERT_TRUE(editor);
    // appendElement builds the element from a tag and attribute pairs and adds it as the editor's
    // last child.
    editor->appendElement("img", { { "id", "IMAGE_1" }, { "src", "imageloading.gif" } });
    EXPECT_EQ(web->page().elementsByTagName("img").size(), 2u);
    image->remove();
    EXPECT_EQ(image->attribute("id"), "IMAGE_0"); // a removed element's handle stays usable
    // setInnerHTML parses the string into elements, and reading it back gives the same markup,
    // script element included.
    editor->setInnerHTML("<p>new</p><script>alert(1)</script>");
    EXPECT_EQ(editor->innerHTML(), "<p>new</p><script>alert(1)</script>");
    // Reload rebuilds the tree from the loaded HTML, dropping the added image, the removal and the
    // new editor content.
    web->reload();
    settle();
    EXPECT_EQ(web->page().elementsByTagName("img").size(), 1u);
    EXPECT_EQ(web->page().elementById("IMAGE_0")->attribute("src"), "a.png");
}

TEST_F(UiWebView, PagesComeFromHtmlTextAndLocalFilesOnly)
{
    // The folder name has a space, so a file URL has to percent-encode it; homePath comes from the
    // KitTest fixture.
    std::string folder = homePath() + "/pages with space";
    std::filesystem::create_directories(folder);
    // The temporary stream writes and closes the file before any load.
    std::ofstream(folder + "/page.html") << "<p>from the file</p>";

    struct Case {
        const char* what;
        std::function<void()> load;
        std::string markup;
    };
    // File URLs are percent-decoded before reading: page%20.html names a file that does not exist,
    // while the folder's %20 decodes to its space and finds page.html; an https page is never
    // fetched, and any load without content gives an empty head and body.
    const std::vector<Case> cases {
        { "a blank", [&] { web->loadHTMLString(" "); }, "<head></head><body></body>" },
        { "a fragment is completed", [&] { web->loadHTMLString("<b>x</b>"); }, "<head></head><body><b>x</b></body>" },
        { "broken markup recovers", [&] { web->loadHTMLString("<p>a<div>b"); }, "<head></head><body><p>a</p><div>b</div></body>" },
        { "a file URL", [&] { web->loadRequest("file://" + folder + "/page%20.html"); }, "<head></head><body></body>" },
        { "a file URL, escaped", [&] { web->loadRequest("file://" + std::string(folder).replace(folder.find(' '), 1, "%20") + "/page.html"); },
            "<head></head><body><p>from the file</p></body>" },
        { "a server page is not fetched", [&] { web->loadRequest("https://server.example/v2/preview_router?type=doc"); },
            "<head></head><body></body>" },
    };
    // Each case loads, drains the run loop, then reads the resulting tree.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.load();
        settle();
        EXPECT_EQ(web->stringByEvaluatingJavaScript("document.documentElement.innerHTML"), c.markup);
    }
}

TEST_F(UiWebView, TypingIntoAnEditablePageShowsTheKeyboardAndRunsItsKeyUpHandlers)
{
    std::vector<std::string> keyboard;
    // Counts keyboard-will-show notifications; the returned observer is held for the whole test.
    auto observer = kit::NotificationCenter::defaultCenter().addObserver(kit::ui::kKeyboardWillShowNotification,
        [&](const kit::Notification&) { keyboard.push_back("show"); });
    // The page's script starts a navigation on each key release, as the editor page does.
    web->addPageEventHandler("keyup", [](WebView& page) { page.navigate("keyup://changed"); });

    // On a page with nothing editable typing is ignored: no keyboard, no key handler and no change
    // to the markup.
    web->loadHTMLString("<p>read only</p>");
    settle();
    web->typeText("x");
    EXPECT_TRUE(keyboard.empty());
    EXPECT_TRUE(delegate->log.empty());
    EXPECT_EQ(web->page().body().innerHTML(), "<p>read only</p>");

    delegate->refusedPrefix = "keyup:"; // the owner notes the change and stays on the page
    web->loadHTMLString("<div contenteditable=\"true\">Hi</div>");
    settle();
    // Typing into the editable element appends the text, escaped in the markup, shows the keyboard
    // once, makes the view first responder and runs the keyup handler once for the whole call.
    web->typeText(" <there>");
    EXPECT_EQ(keyboard, std::vector<std::string> { "show" });
    EXPECT_TRUE(web->isFirstResponder());
    // The handler's navigation is refused, so the page and its typed text stay.
    EXPECT_EQ(delegate->log, std::vector<std::string> { "should keyup://changed 0" });
    EXPECT_EQ(web->page().body().innerHTML(), "<div contenteditable=\"true\">Hi &lt;there&gt;</div>");
    web->resignFirstResponder();
}

}
