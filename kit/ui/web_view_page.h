#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kit::ui {

class WebViewPage;

namespace detail {
struct PageDocument;
}

// An element of a page. A handle stays safe to use while its page lives, even after the
// element was removed or the page loaded another document (it then answers from the
// detached element and changes nothing on screen).
class WebPageElement {
public:
    std::string tagName() const;
    std::optional<std::string> attribute(std::string_view name) const;
    void setAttribute(std::string_view name, std::string_view value);
    void removeAttribute(std::string_view name);
    // The markup of the children (UTF-8; text and attribute values escaped as HTML does).
    std::string innerHTML() const;
    // Replaces the children with `html` parsed as a fragment in this element's context.
    void setInnerHTML(std::string_view html);
    std::string textContent() const;
    void appendText(std::string_view text);
    // A new last child; attribute values are set as given (they are escaped on output).
    WebPageElement appendElement(std::string_view tag, const std::vector<std::pair<std::string, std::string>>& attributes = {});
    std::vector<WebPageElement> children() const;
    void remove();

    bool operator==(const WebPageElement& other) const { return m_node == other.m_node; }

private:
    friend class WebViewPage;
    WebPageElement(std::shared_ptr<detail::PageDocument> document, void* node) : m_document(std::move(document)), m_node(node) { }

    std::shared_ptr<detail::PageDocument> m_document;
    void* m_node { nullptr };
};

// The document a web view shows, parsed by libxml2's HTML parser the way a browser
// recovers from broken markup (nothing fetched, no script run). The html element always
// holds a head and a body, as in a browser.
class WebViewPage {
public:
    WebViewPage();
    ~WebViewPage();
    WebViewPage(const WebViewPage&) = delete;
    WebViewPage& operator=(const WebViewPage&) = delete;

    // Replaces the document by `html` (UTF-8). Empty text gives an empty document.
    void load(std::string_view html);
    void clear() { load({}); }

    // `document.documentElement.innerHTML`: the head and body markup.
    std::string documentInnerHTML() const;
    std::string title() const;

    WebPageElement documentElement() const;
    WebPageElement head() const;
    WebPageElement body() const;
    std::optional<WebPageElement> elementById(std::string_view id) const;
    std::vector<WebPageElement> elementsByTagName(std::string_view tag) const;
    // The first element that takes typing ("contenteditable" true or empty), if any.
    std::optional<WebPageElement> editableElement() const;

private:
    std::shared_ptr<detail::PageDocument> m_document;
};

}
