#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "kit/foundation/run_loop.h"
#include "kit/testing/testing.h"
#include "kit/ui/web_view.h"

namespace {

using kit::ui::WebView;
using kit::ui::WebViewNavigationType;

class PageDelegate : public kit::ui::WebViewDelegate {
public:
    std::vector<std::string> log;
    std::string refusedPrefix = "refuse:";

    std::optional<bool> webViewShouldStartLoad(WebView&, const std::string& url, WebViewNavigationType type) override
    {
        log.push_back("should " + url + " " + std::to_string(static_cast<int>(type)));
        return !url.starts_with(refusedPrefix);
    }
    bool webViewDidStartLoad(WebView& web) override
    {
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
    std::shared_ptr<PageDelegate> delegate = std::make_shared<PageDelegate>();
    std::shared_ptr<WebView> web = WebView::create({ 0, 0, 600, 400 });

    void SetUp() override
    {
        KitTest::SetUp();
        web->setDelegate(delegate);
    }
    std::vector<std::string> settle()
    {
        kit::RunLoop::main().runUntilIdle();
        return std::exchange(delegate->log, {});
    }
};

TEST_F(UiWebView, ScriptsAreRecordedAndAnsweredByTheMostRecentHandlerThatKnowsThem)
{
    // A small model of a page: a counter of pictures and editing commands that answer nothing.
    int pictures = 2;
    web->addScriptHandler([&](const std::string& script) -> std::optional<std::string> {
        if (script == "RE.getImageCount()")
            return std::to_string(pictures);
        if (script.starts_with("RE.insertImage1(")) {
            ++pictures;
            return std::string();
        }
        return std::nullopt;
    });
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
        EXPECT_EQ(web->stringByEvaluatingJavaScript(c.script), c.answer);
        scripts.push_back(c.script);
    }
    EXPECT_EQ(web->evaluatedScripts(), scripts);

    // A later handler (a test's) takes precedence; the others still answer the rest.
    web->answerScript("RE.getImageCount()", "9");
    EXPECT_EQ(web->stringByEvaluatingJavaScript("RE.getImageCount()"), "9");
    EXPECT_EQ(web->stringByEvaluatingJavaScript("document.documentElement.innerHTML"), "<p>note</p>");
    web->clearEvaluatedScripts();
    EXPECT_TRUE(web->evaluatedScripts().empty());
}

TEST_F(UiWebView, LoadsAskTheDelegateThenStartAndFinishOnLaterTurns)
{
    web->loadHTMLString("<html></html>", "file:///bundle/");
    EXPECT_EQ(delegate->log, std::vector<std::string> { "should file:///bundle/ 5" });
    EXPECT_TRUE(web->isLoading());
    EXPECT_EQ(web->html(), "<html></html>");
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
             web->loadRequest("https://a.example/4");
             web->stopLoading();
         },
            { "should https://a.example/4 5" }, "https://a.example/4" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.act();
        EXPECT_EQ(settle(), c.log);
        EXPECT_EQ(web->url(), c.url);
        EXPECT_FALSE(web->isLoading());
    }
    web->loadRequest("https://a.example/5");
    EXPECT_TRUE(web->failLoad(kit::Error { -1009, "offline" }));
    EXPECT_EQ(settle(), (std::vector<std::string> { "should https://a.example/5 5", "fail -1009" }));
    EXPECT_FALSE(web->failLoad(kit::Error { -1, "" })); // nothing loading
}

}
