/*
 * Holds a page's HTML document as a libxml2 tree and hands out element handles over it.
 * WebViewPage::load parses the text, or makes an empty HTML document when the text is blank or
 * fails to parse, then completeDocument makes sure the html element holds a head and a body; the
 * tree goes into a new shared PageDocument. Each WebPageElement shares that PageDocument, so
 * loading another document does not free nodes a handle points at. Nodes unlinked by setInnerHTML
 * or remove are kept in its detached list until the last holder lets go. Markup is read back
 * through serialize, which writes browser-style fragment text instead of libxml2's own output, and
 * lookups walk the tree in document order through collectElements.
 */
#include "kit/ui/web_view_page.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include <libxml/HTMLparser.h>
#include <libxml/HTMLtree.h>
#include <libxml/tree.h>

namespace kit::ui {

namespace detail {

// One parsed document and the nodes taken out of it, which live as long as the document so
// that element handles never dangle.
struct PageDocument {
    // Set by WebViewPage::load straight after construction, which falls back to an empty document,
    // so a loaded page never has a null doc.
    xmlDocPtr doc { nullptr };
    // Unlinked subtrees are no longer reached by xmlFreeDoc, so they are listed here to be freed
    // with the document.
    std::vector<xmlNodePtr> detached;

    // Detached subtrees are freed first, while the document they were created in still exists.
    ~PageDocument()
    {
        for (xmlNodePtr node : detached)
            xmlFreeNode(node);
        if (doc)
            xmlFreeDoc(doc);
    }
};

}

namespace {

// Recover from broken markup instead of failing, report no errors or warnings, and never touch the
// network.
constexpr int kParseOptions = HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET;

// Views the same UTF-8 bytes as libxml2's unsigned xmlChar.
const xmlChar* xml(const char* text)
{
    return reinterpret_cast<const xmlChar*>(text);
}

// A null libxml2 string reads as "", so a missing value and an empty one look the same here.
std::string str(const xmlChar* text)
{
    return text ? std::string(reinterpret_cast<const char*>(text)) : std::string();
}

// ASCII letters only, e.g. "DIV" becomes "div"; bytes of multi-byte UTF-8 characters stay as they
// are.
std::string lower(std::string_view text)
{
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return out;
}

// Empty or whitespace-only text gives null without calling the parser, and load then builds the
// empty document itself.
xmlDocPtr parseDocument(std::string_view html)
{
    if (html.find_first_not_of(" \t\r\n\f") == std::string_view::npos)
        return nullptr;
    return htmlReadMemory(html.data(), static_cast<int>(html.size()), nullptr, "UTF-8", kParseOptions);
}

// Searches only the direct children, comparing names case-insensitively; a null parent gives null.
xmlNodePtr childElement(xmlNodePtr parent, const char* name)
{
    for (xmlNodePtr child = parent ? parent->children : nullptr; child; child = child->next) {
        if (child->type == XML_ELEMENT_NODE && xmlStrcasecmp(child->name, xml(name)) == 0)
            return child;
    }
    return nullptr;
}

// Every document has html > head, body, as a browser builds it.
void completeDocument(xmlDocPtr doc)
{
    // A document made by htmlNewDocNoDtD has no root yet.
    xmlNodePtr root = xmlDocGetRootElement(doc);
    if (!root) {
        root = xmlNewDocNode(doc, nullptr, xml("html"), nullptr);
        xmlDocSetRootElement(doc, root);
    }
    // The head goes in as the first child so that it comes before any body, as in a browser's
    // tree.
    if (!childElement(root, "head")) {
        xmlNodePtr head = xmlNewDocNode(doc, nullptr, xml("head"), nullptr);
        if (root->children)
            xmlAddPrevSibling(root->children, head);
        else
            xmlAddChild(root, head);
    }
    // The body goes last, after whatever the parser put under html.
    if (!childElement(root, "body"))
        xmlAddChild(root, xmlNewDocNode(doc, nullptr, xml("body"), nullptr));
}

// Written with a start tag only; no children and no end tag.
bool isVoidElement(const std::string& name)
{
    static const char* const names[] = { "area", "base", "br", "col", "embed", "hr", "img", "input", "keygen", "link", "meta",
        "param", "source", "track", "wbr" };
    return std::any_of(std::begin(names), std::end(names), [&](const char* n) { return name == n; });
}

// The children of these are written verbatim, never escaped.
bool isRawTextElement(const std::string& name)
{
    return name == "script" || name == "style" || name == "xmp" || name == "iframe" || name == "noembed" || name == "noframes"
        || name == "plaintext";
}

// Escapes &, < and > everywhere and " only in attribute values. The UTF-8 pair C2 A0 (no-break
// space) becomes "&nbsp;" and both bytes are consumed, e.g. "a<b" gives "a&lt;b".
void escapeInto(std::string& out, const std::string& text, bool attribute)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else if (c == '"' && attribute)
            out += "&quot;";
        else if (c == '\xC2' && i + 1 < text.size() && text[i + 1] == '\xA0') {
            out += "&nbsp;";
            ++i;
        } else
            out += c;
    }
}

// Declared ahead because serialize and serializeChildren call each other.
void serialize(std::string& out, xmlNodePtr node);

// Every child node is written, including text and comments, not only elements.
void serializeChildren(std::string& out, xmlNodePtr parent)
{
    for (xmlNodePtr child = parent->children; child; child = child->next)
        serialize(out, child);
}

// The HTML fragment serialisation of browsers: void elements have no end tag, the text of
// script and style is written as is, everything else is escaped.
void serialize(std::string& out, xmlNodePtr node)
{
    switch (node->type) {
    case XML_ELEMENT_NODE: {
        // Tag and attribute names are written in lower case whatever case the tree holds.
        std::string name = lower(str(node->name));
        out += '<';
        out += name;
        for (xmlAttrPtr attr = node->properties; attr; attr = attr->next) {
            out += ' ';
            out += lower(str(attr->name));
            out += "=\"";
            xmlChar* value = xmlNodeListGetString(node->doc, attr->children, 1);
            // NodeListGetString with inLine gives the raw value; escape it ourselves.
            escapeInto(out, str(value), true);
            // xmlNodeListGetString allocates its result, so it is freed once it has been copied.
            xmlFree(value);
            out += '"';
        }
        out += '>';
        // Any children a void element holds in the tree are left out.
        if (isVoidElement(name))
            return;
        if (isRawTextElement(name)) {
            for (xmlNodePtr child = node->children; child; child = child->next) {
                xmlChar* content = xmlNodeGetContent(child);
                out += str(content);
                xmlFree(content);
            }
        } else {
            serializeChildren(out, node);
        }
        out += "</";
        out += name;
        out += '>';
        return;
    }
    // This branch handles the innerHTML of a script or style element, where serializeChildren
    // reaches its text directly and must not escape it.
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE: {
        if (node->parent && node->parent->type == XML_ELEMENT_NODE && isRawTextElement(lower(str(node->parent->name))))
            out += str(node->content);
        else
            escapeInto(out, str(node->content), false);
        return;
    }
    // The comment text is written unchanged.
    case XML_COMMENT_NODE:
        out += "<!--";
        out += str(node->content);
        out += "-->";
        return;
    // Any other node type, such as a processing instruction, writes nothing.
    default:
        return;
    }
}

// Each element is offered to visit before its own descendants; text and comment nodes are skipped.
// A true answer from visit ends the loop over that node's remaining children.
void collectElements(xmlNodePtr node, const std::function<bool(xmlNodePtr)>& visit)
{
    for (xmlNodePtr child = node ? node->children : nullptr; child; child = child->next) {
        if (child->type != XML_ELEMENT_NODE)
            continue;
        if (visit(child))
            return;
        collectElements(child, visit);
    }
}

}

// The constructor loads empty text, so head(), body() and documentElement() always have a document
// to read.
WebViewPage::WebViewPage()
{
    xmlInitParser();
    load({});
}

WebViewPage::~WebViewPage() = default;

// The old PageDocument is only released here; handles that still share it keep its nodes alive.
void WebViewPage::load(std::string_view html)
{
    auto document = std::make_shared<detail::PageDocument>();
    document->doc = parseDocument(html);
    if (!document->doc)
        document->doc = htmlNewDocNoDtD(nullptr, nullptr);
    completeDocument(document->doc);
    m_document = std::move(document);
}

// The handle shares the document, so it stays usable after a later load.
WebPageElement WebViewPage::documentElement() const
{
    return WebPageElement(m_document, xmlDocGetRootElement(m_document->doc));
}

// If the head has since been removed, the handle holds a null node, and every element method then
// does nothing or answers empty.
WebPageElement WebViewPage::head() const
{
    return WebPageElement(m_document, childElement(xmlDocGetRootElement(m_document->doc), "head"));
}

WebPageElement WebViewPage::body() const
{
    return WebPageElement(m_document, childElement(xmlDocGetRootElement(m_document->doc), "body"));
}

// The children of the html element, which is the head and body markup without the html tags.
std::string WebViewPage::documentInnerHTML() const
{
    return documentElement().innerHTML();
}

// Uses the first title in document order, e.g. "<title>A</title>" gives "A", and "" when there is
// none.
std::string WebViewPage::title() const
{
    auto titles = elementsByTagName("title");
    return titles.empty() ? std::string() : titles.front().textContent();
}

// The document node is walked as a node, so the html element itself is also checked. The id must
// match exactly, case included.
std::optional<WebPageElement> WebViewPage::elementById(std::string_view id) const
{
    xmlNodePtr found = nullptr;
    std::string wanted(id);
    collectElements(reinterpret_cast<xmlNodePtr>(m_document->doc), [&](xmlNodePtr node) {
        xmlChar* value = xmlGetProp(node, xml("id"));
        bool match = value && str(value) == wanted;
        xmlFree(value);
        if (match)
            found = node;
        return match;
    });
    if (!found)
        return std::nullopt;
    return WebPageElement(m_document, found);
}

// Tags compare in lower case, so "DIV" finds div elements; results come in document order.
std::vector<WebPageElement> WebViewPage::elementsByTagName(std::string_view tag) const
{
    std::vector<WebPageElement> found;
    std::string wanted = lower(tag);
    collectElements(reinterpret_cast<xmlNodePtr>(m_document->doc), [&](xmlNodePtr node) {
        if (lower(str(node->name)) == wanted)
            found.push_back(WebPageElement(m_document, node));
        return false;
    });
    return found;
}

// contenteditable counts when it is "true" in any case or present with an empty value; "false" or
// any other value does not.
std::optional<WebPageElement> WebViewPage::editableElement() const
{
    xmlNodePtr found = nullptr;
    collectElements(reinterpret_cast<xmlNodePtr>(m_document->doc), [&](xmlNodePtr node) {
        xmlChar* value = xmlGetProp(node, xml("contenteditable"));
        bool editable = value && (lower(str(value)) == "true" || str(value).empty());
        xmlFree(value);
        if (editable)
            found = node;
        return editable;
    });
    if (!found)
        return std::nullopt;
    return WebPageElement(m_document, found);
}

std::string WebPageElement::tagName() const
{
    return m_node ? lower(str(static_cast<xmlNodePtr>(m_node)->name)) : std::string();
}

// The name is lowered before the lookup; the value comes back with entities already decoded.
std::optional<std::string> WebPageElement::attribute(std::string_view name) const
{
    if (!m_node)
        return std::nullopt;
    std::string key = lower(name);
    xmlChar* value = xmlGetProp(static_cast<xmlNodePtr>(m_node), xml(key.c_str()));
    if (!value)
        return std::nullopt;
    std::string text = str(value);
    xmlFree(value);
    return text;
}

// An empty name is ignored, and an existing value under the same lowered name is replaced.
void WebPageElement::setAttribute(std::string_view name, std::string_view value)
{
    if (!m_node || name.empty())
        return;
    std::string key = lower(name);
    std::string text(value);
    // The value is stored as text, never read as markup or entities.
    xmlSetProp(static_cast<xmlNodePtr>(m_node), xml(key.c_str()), xml(text.c_str()));
}

// An absent attribute leaves the element unchanged.
void WebPageElement::removeAttribute(std::string_view name)
{
    if (!m_node)
        return;
    std::string key = lower(name);
    xmlUnsetProp(static_cast<xmlNodePtr>(m_node), xml(key.c_str()));
}

std::string WebPageElement::innerHTML() const
{
    std::string out;
    if (m_node)
        serializeChildren(out, static_cast<xmlNodePtr>(m_node));
    return out;
}

// The old children are unlinked but kept in detached, so handles to them stay usable.
void WebPageElement::setInnerHTML(std::string_view html)
{
    if (!m_node)
        return;
    auto node = static_cast<xmlNodePtr>(m_node);
    while (xmlNodePtr child = node->children) {
        xmlUnlinkNode(child);
        m_document->detached.push_back(child);
    }
    // An empty fragment just clears the element.
    if (html.empty())
        return;
    // The fragment is parsed as the content of a body and its nodes copied in.
    std::string wrapped = "<html><body>";
    wrapped.append(html);
    xmlDocPtr fragment = htmlReadMemory(wrapped.data(), static_cast<int>(wrapped.size()), nullptr, "UTF-8", kParseOptions);
    // If parsing fails, the element is left empty.
    if (!fragment)
        return;
    xmlNodePtr root = xmlDocGetRootElement(fragment);
    // Content the parser placed under head (e.g. a leading <title>) or body has its children
    // copied; any other top-level node is copied as a single node.
    for (xmlNodePtr part = root ? root->children : nullptr; part; part = part->next) {
        bool isBody = part->type == XML_ELEMENT_NODE && xmlStrcasecmp(part->name, xml("body")) == 0;
        bool isHead = part->type == XML_ELEMENT_NODE && xmlStrcasecmp(part->name, xml("head")) == 0;
        xmlNodePtr from = isBody || isHead ? part->children : part;
        for (xmlNodePtr child = from; child; child = isBody || isHead ? child->next : nullptr) {
            // This is a deep copy into the page's document, so the fragment document can be freed
            // afterwards.
            xmlNodePtr copy = xmlDocCopyNode(child, m_document->doc, 1);
            // A copy that could not be attached is freed here so that it does not leak.
            if (copy && !xmlAddChild(node, copy))
                xmlFreeNode(copy);
        }
    }
    xmlFreeDoc(fragment);
}

// The text of all descendants concatenated, with tags dropped.
std::string WebPageElement::textContent() const
{
    if (!m_node)
        return {};
    xmlChar* content = xmlNodeGetContent(static_cast<xmlNodePtr>(m_node));
    std::string text = str(content);
    xmlFree(content);
    return text;
}

// Empty text is ignored. The text becomes a text node as given and is never read as markup.
void WebPageElement::appendText(std::string_view text)
{
    if (!m_node || text.empty())
        return;
    std::string copy(text);
    xmlNodePtr node = xmlNewDocText(m_document->doc, xml(copy.c_str()));
    if (node && !xmlAddChild(static_cast<xmlNodePtr>(m_node), node))
        xmlFreeNode(node);
}

// The tag is lowered but not otherwise checked. Attributes go through setAttribute, so their names
// are lowered and empty names are skipped. A null element or an empty tag gives a handle with a
// null node.
WebPageElement WebPageElement::appendElement(std::string_view tag, const std::vector<std::pair<std::string, std::string>>& attributes)
{
    if (!m_node || tag.empty())
        return WebPageElement(m_document, nullptr);
    std::string name = lower(tag);
    xmlNodePtr node = xmlNewDocNode(m_document->doc, nullptr, xml(name.c_str()), nullptr);
    xmlAddChild(static_cast<xmlNodePtr>(m_node), node);
    WebPageElement element(m_document, node);
    for (const auto& [key, value] : attributes)
        element.setAttribute(key, value);
    return element;
}

// Only element children; text and comments are left out.
std::vector<WebPageElement> WebPageElement::children() const
{
    std::vector<WebPageElement> found;
    for (xmlNodePtr child = m_node ? static_cast<xmlNodePtr>(m_node)->children : nullptr; child; child = child->next) {
        if (child->type == XML_ELEMENT_NODE)
            found.push_back(WebPageElement(m_document, child));
    }
    return found;
}

// A node that is already detached has no parent and is left alone, so removing it twice does
// nothing.
void WebPageElement::remove()
{
    auto node = static_cast<xmlNodePtr>(m_node);
    // The html element stays; anything else leaves the tree but lives on with the document.
    if (!node || !node->parent || node->parent->type == XML_DOCUMENT_NODE || node->parent->type == XML_HTML_DOCUMENT_NODE)
        return;
    xmlUnlinkNode(node);
    m_document->detached.push_back(node);
}

}
