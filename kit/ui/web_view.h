#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <string>
#include <vector>

#include "kit/foundation/result.h"
#include "kit/foundation/value.h"
#include "kit/ui/scroll_view.h"
#include "kit/ui/view.h"
#include "kit/ui/web_view_page.h"
#include "kit/ui/web_view_script.h"

namespace kit::ui {

class WebView;

enum class WebViewNavigationType { LinkClicked = 0, FormSubmitted = 1, BackForward = 2, Reload = 3, FormResubmitted = 4, Other = 5 };

// Questions answer nullopt when the delegate does not ask them (the load then goes ahead);
// notices answer whether they were handled.
class WebViewDelegate {
public:
    virtual ~WebViewDelegate() = default;
    virtual std::optional<bool> webViewShouldStartLoad(WebView&, const std::string& /*url*/, WebViewNavigationType)
    {
        return std::nullopt;
    }
    virtual bool webViewDidStartLoad(WebView&) { return false; }
    virtual bool webViewDidFinishLoad(WebView&) { return false; }
    virtual bool webViewDidFailLoad(WebView&, const Error&) { return false; }
};

// A page, headless: nothing is fetched or rendered and no script runs. HTML text and local
// files (file URLs) are parsed into page() at once; other URLs show an empty page. A load
// asks the delegate, then reports did-start and did-finish on later turns of the main run
// loop (a newer load, stopLoading() or failLoad() supersedes it).
//
// Scripts are recorded in order, then answered by, first, the handlers registered with
// addScriptHandler (the most recent first); then, when the script is a bridge call of the
// small grammar of parseScriptCall, by the function registered under its name; then by the
// page itself for "document.documentElement.innerHTML", "document.body.innerHTML" and
// "document.title". Anything else answers "". The owning code models its page's script with
// these functions, working on page(); arguments reach them as parsed values, never as text
// to paste.
class WebView : public View {
public:
    using ScriptHandler = std::function<std::optional<std::string>(const std::string& script)>;
    using ScriptFunction = std::function<std::string(const std::vector<ScriptValue>& arguments)>;

    static std::shared_ptr<WebView> create(Rect frame = {}) { return makeView<WebView>(frame); }

    std::string className() const override { return "WebView"; }
    void initWithFrame(Rect frame) override;
    // The page's scroll view fills the web view.
    void setFrame(Rect frame) override;

    std::shared_ptr<WebViewDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(std::weak_ptr<WebViewDelegate> delegate) { m_delegate = std::move(delegate); }

    // An empty base URL loads as "about:blank".
    void loadHTMLString(std::string html, std::string baseURL = {});
    void loadRequest(std::string url);
    void reload();
    void stopLoading();
    bool isLoading() const { return m_loading; }

    // What was last loaded: the HTML text (empty for a URL load) and the URL (the base URL
    // for HTML text).
    const std::string& html() const { return m_html; }
    const std::string& url() const { return m_url; }
    bool scalesPageToFit() const { return m_scalesPageToFit; }
    void setScalesPageToFit(bool scales) { m_scalesPageToFit = scales; }
    const std::shared_ptr<ScrollView>& scrollView() const { return m_scrollView; }

    std::string stringByEvaluatingJavaScript(const std::string& script);
    void addScriptHandler(ScriptHandler handler);
    // A handler that answers exactly `script` with `answer`.
    void answerScript(std::string script, std::string answer);
    // Registers (or replaces) the page function `name` ("RE.getImageCount").
    void addScriptFunction(std::string name, ScriptFunction function);
    const std::vector<std::string>& evaluatedScripts() const { return m_scripts; }
    void clearEvaluatedScripts() { m_scripts.clear(); }

    // The document shown; scripts and the owner may change it.
    WebViewPage& page() { return *m_page; }
    const WebViewPage& page() const { return *m_page; }

    // The page takes typing when it has an editable element: it then becomes first responder
    // (the keyboard shows) on typeText.
    bool canBecomeFirstResponder() const override;
    bool showsKeyboard() const override;
    // The user types `text` into the page's editable element (appended at its end), then
    // releases the key: the handlers of the page's "keyup" event run (the page's script, as
    // the owner models it). Nothing when the page has no editable element.
    void typeText(std::string_view text);
    // Registers a handler of the page's `event` ("keyup").
    void addPageEventHandler(std::string event, std::function<void(WebView&)> handler);

    // The page itself navigates (a link, a form, a script setting the location): the delegate
    // is asked and, when it allows, the URL loads. Answers whether it was allowed.
    bool navigate(const std::string& url, WebViewNavigationType type = WebViewNavigationType::LinkClicked);
    // The load in progress fails: the delegate hears did-fail. False when nothing was loading.
    bool failLoad(Error error);

private:
    bool startLoad(const std::string& url, WebViewNavigationType type);
    // What the page of a URL is: a local file's text, nothing for other schemes.
    void showURL(const std::string& url);

    std::shared_ptr<WebViewPage> m_page = std::make_shared<WebViewPage>();
    std::vector<std::pair<std::string, ScriptFunction>> m_functions;
    std::vector<std::pair<std::string, std::function<void(WebView&)>>> m_eventHandlers;

    std::weak_ptr<WebViewDelegate> m_delegate;
    std::shared_ptr<ScrollView> m_scrollView;
    std::string m_html;
    std::string m_url;
    bool m_loading { false };
    bool m_scalesPageToFit { false };
    unsigned long long m_loadGeneration { 0 };
    std::vector<ScriptHandler> m_handlers;
    std::vector<std::string> m_scripts;
};

}
