#include "kit/ui/web_view.h"

#include "kit/ui/ui_thread.h"

namespace kit::ui {

void WebView::initWithFrame(Rect frame)
{
    View::initWithFrame(frame);
    m_scrollView = ScrollView::create(Rect({}, frame.size));
    addSubview(m_scrollView);
}

void WebView::setFrame(Rect frame)
{
    View::setFrame(frame);
    if (m_scrollView)
        m_scrollView->setFrame(Rect({}, frame.size));
}

void WebView::loadHTMLString(std::string html, std::string baseURL)
{
    std::string url = baseURL.empty() ? "about:blank" : std::move(baseURL);
    if (startLoad(url, WebViewNavigationType::Other)) {
        m_html = std::move(html);
        m_url = std::move(url);
    }
}

void WebView::loadRequest(std::string url)
{
    if (startLoad(url, WebViewNavigationType::Other)) {
        m_html.clear();
        m_url = std::move(url);
    }
}

void WebView::reload()
{
    startLoad(m_url.empty() ? std::string("about:blank") : m_url, WebViewNavigationType::Reload);
}

void WebView::stopLoading()
{
    ++m_loadGeneration;
    m_loading = false;
}

bool WebView::navigate(const std::string& url, WebViewNavigationType type)
{
    if (!startLoad(url, type))
        return false;
    m_html.clear();
    m_url = url;
    return true;
}

bool WebView::startLoad(const std::string& url, WebViewNavigationType type)
{
    assertMainThread();
    auto self = sharedAs<WebView>();
    if (auto d = delegate(); d && !d->webViewShouldStartLoad(*this, url, type).value_or(true))
        return false;
    unsigned long long generation = ++m_loadGeneration;
    m_loading = true;
    std::weak_ptr<WebView> weakSelf = self;
    // Start and finish on two later turns, so that a test can see the page loading.
    runLater([weakSelf, generation] {
        auto web = weakSelf.lock();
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
    for (auto it = handlers.rbegin(); it != handlers.rend(); ++it) {
        if (auto answer = (*it)(script))
            return *answer;
    }
    return {};
}

void WebView::addScriptHandler(ScriptHandler handler)
{
    if (handler)
        m_handlers.push_back(std::move(handler));
}

void WebView::answerScript(std::string script, std::string answer)
{
    addScriptHandler([script = std::move(script), answer = std::move(answer)](const std::string& asked) -> std::optional<std::string> {
        if (asked == script)
            return answer;
        return std::nullopt;
    });
}

}
