/*
 * Provides a web view with no network behind it: pages come from an HTML string or from a file URL
 * read from disk, and any other URL leaves the page blank. Every load goes through startLoad(),
 * which asks the delegate, bumps a generation counter and reports start and finish on two later
 * run-loop turns. stopLoading() and failLoad() bump the same counter, so callbacks queued for a
 * superseded load do nothing. Scripts are answered first by registered handlers, newest first,
 * then by named script functions, and finally by a few document properties read from the page.
 */
#include "kit/ui/web_view.h"

#include <fstream>
#include <iterator>

#include "kit/foundation/text_values.h"
#include "kit/ui/ui_thread.h"

namespace kit::ui {

namespace {

// The local path of a file URL ("file:///a%20b/c.html" is "/a b/c.html"); empty for other URLs.
std::string pathOfFileURL(std::string_view url)
{
    constexpr std::string_view scheme = "file://";
    if (url.size() < scheme.size() || url.substr(0, scheme.size()) != scheme)
        return {};
    url.remove_prefix(scheme.size());
    if (url.starts_with("localhost/"))
        url.remove_prefix(9);
    // The query and fragment are cut before decoding, so an encoded "%3F" stays part of the file
    // name.
    url = url.substr(0, url.find_first_of("?#"));
    std::string path = percentDecoded(url);
    // A path that decodes to contain a NUL byte is treated like a non-file URL, so the page is
    // cleared.
    if (path.find('\0') != std::string::npos)
        return {};
    return path;
}

}

void WebView::initWithFrame(Rect frame)
{
    View::initWithFrame(frame);
    // The scroll view fills the bounds at the origin, and setFrame() keeps it sized to match.
    m_scrollView = ScrollView::create(Rect({}, frame.size));
    addSubview(m_scrollView);
}

void WebView::setFrame(Rect frame)
{
    View::setFrame(frame);
    // m_scrollView stays null until initWithFrame() has created it.
    if (m_scrollView)
        m_scrollView->setFrame(Rect({}, frame.size));
}

void WebView::loadHTMLString(std::string html, std::string baseURL)
{
    // An empty base URL is stored as "about:blank", so a later reload still has a URL to offer the
    // delegate.
    std::string url = baseURL.empty() ? "about:blank" : std::move(baseURL);
    // State changes only when the delegate allows the load; a refused load keeps the previous page
    // and URL.
    if (startLoad(url, WebViewNavigationType::Other)) {
        m_html = std::move(html);
        m_url = std::move(url);
        m_page->load(m_html);
    }
}

void WebView::loadRequest(std::string url)
{
    if (startLoad(url, WebViewNavigationType::Other)) {
        // Clearing m_html records that this page came from a URL, so reload() reads the file again
        // instead of reusing a string.
        m_html.clear();
        m_url = std::move(url);
        showURL(m_url);
    }
}

void WebView::reload()
{
    // A view that has never loaded anything asks the delegate about "about:blank".
    if (!startLoad(m_url.empty() ? std::string("about:blank") : m_url, WebViewNavigationType::Reload))
        return;
    // The page returns to what was loaded; changes made by scripts are gone.
    if (!m_html.empty())
        m_page->load(m_html);
    else
        showURL(m_url);
}

void WebView::showURL(const std::string& url)
{
    std::string path = pathOfFileURL(url);
    if (path.empty()) {
        m_page->clear();
        return;
    }
    std::ifstream in(path, std::ios::binary);
    std::string text;
    // A missing or unreadable file loads an empty page rather than failing the load.
    if (in)
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    m_page->load(text);
}

void WebView::stopLoading()
{
    // Bumping the generation makes the queued start and finish callbacks return early, so the
    // delegate hears neither.
    ++m_loadGeneration;
    m_loading = false;
}

// Works like loadRequest(), but passes the caller's navigation type to the delegate and reports
// whether the load went ahead.
bool WebView::navigate(const std::string& url, WebViewNavigationType type)
{
    if (!startLoad(url, type))
        return false;
    m_html.clear();
    m_url = url;
    showURL(m_url);
    return true;
}

bool WebView::startLoad(const std::string& url, WebViewNavigationType type)
{
    assertMainThread();
    // Holding a shared_ptr keeps the view alive while the delegate runs, even if the delegate
    // releases it.
    auto self = sharedAs<WebView>();
    // A delegate that gives no answer (nullopt) allows the load.
    if (auto d = delegate(); d && !d->webViewShouldStartLoad(*this, url, type).value_or(true))
        return false;
    unsigned long long generation = ++m_loadGeneration;
    m_loading = true;
    std::weak_ptr<WebView> weakSelf = self;
    // Start and finish on two later turns, so that a test can see the page loading.
    runLater([weakSelf, generation] {
        auto web = weakSelf.lock();
        // A newer load, stopLoading() or failLoad() has changed the generation, so this callback
        // belongs to a dead load.
        if (!web || web->m_loadGeneration != generation)
            return;
        if (auto d = web->delegate())
            d->webViewDidStartLoad(*web);
        runLater([weakSelf, generation] {
            auto page = weakSelf.lock();
            if (!page || page->m_loadGeneration != generation)
                return;
            page->m_loading = false;
            if (auto d = page->delegate())
                d->webViewDidFinishLoad(*page);
        });
    });
    return true;
}

bool WebView::failLoad(Error error)
{
    // A failure that arrives after the load has finished or been stopped is ignored, and false is
    // returned.
    if (!m_loading)
        return false;
    auto self = sharedAs<WebView>();
    ++m_loadGeneration;
    m_loading = false;
    if (auto d = delegate())
        d->webViewDidFailLoad(*this, error);
    return true;
}

std::string WebView::stringByEvaluatingJavaScript(const std::string& script)
{
    assertMainThread();
    auto self = sharedAs<WebView>();
    m_scripts.push_back(script);
    auto handlers = m_handlers; // a handler may register others
    // Handlers are tried newest first, so a later answerScript() for the same script wins.
    for (auto it = handlers.rbegin(); it != handlers.rend(); ++it) {
        if (auto answer = (*it)(script))
            return *answer;
    }
    auto call = parseScriptCall(script);
    if (!call)
        return {};
    const ScriptCall& parsed = call.value();
    if (parsed.isCall) {
        for (const auto& [name, function] : m_functions) {
            if (name == parsed.function) {
                auto copy = function; // the function may replace itself
                return copy(parsed.arguments);
            }
        }
        // A call to a function that has not been registered returns an empty string.
        return {};
    }
    // Only these three property reads are understood; any other non-call expression gives an empty
    // string.
    if (parsed.function == "document.documentElement.innerHTML")
        return m_page->documentInnerHTML();
    if (parsed.function == "document.body.innerHTML")
        return m_page->body().innerHTML();
    if (parsed.function == "document.title")
        return m_page->title();
    return {};
}

void WebView::addScriptFunction(std::string name, ScriptFunction function)
{
    // An existing name is replaced in place, so each name appears once and keeps its position.
    for (auto& entry : m_functions) {
        if (entry.first == name) {
            entry.second = std::move(function);
            return;
        }
    }
    m_functions.emplace_back(std::move(name), std::move(function));
}

bool WebView::canBecomeFirstResponder() const
{
    return m_page->editableElement().has_value();
}

bool WebView::showsKeyboard() const
{
    return canBecomeFirstResponder();
}

void WebView::typeText(std::string_view text)
{
    assertMainThread();
    auto self = sharedAs<WebView>();
    auto editable = m_page->editableElement();
    if (!editable)
        return;
    // The text goes in only if the view is, or can become, first responder.
    if (!isFirstResponder() && !becomeFirstResponder())
        return;
    editable->appendText(text);
    // The handlers are copied so that a handler which adds handlers does not disturb this loop.
    auto handlers = m_eventHandlers;
    for (const auto& [event, handler] : handlers) {
        if (event == "keyup")
            handler(*this);
    }
}

void WebView::addPageEventHandler(std::string event, std::function<void(WebView&)> handler)
{
    if (handler)
        m_eventHandlers.emplace_back(std::move(event), std::move(handler));
}

void WebView::addScriptHandler(ScriptHandler handler)
{
    if (handler)
        m_handlers.push_back(std::move(handler));
}

void WebView::answerScript(std::string script, std::string answer)
{
    // The stored answer is returned only for an exact text match with the script.
    addScriptHandler([script = std::move(script), answer = std::move(answer)](const std::string& asked) -> std::optional<std::string> {
        if (asked == script)
            return answer;
        return std::nullopt;
    });
}

}
