/*
 * Reduces a stored note to a tree of plain Node values that holds only listed elements and vetted
 * attributes. sanitise parses the markup with libxml2's HTML parser, takes the element with id
 * "content" (or else the body), reads its picture counter and hands it to copySanitised.
 * copySanitised walks the children recursively: text is copied, dangerous elements vanish with
 * their subtree, unlisted ones give way to their children, and kept ones pass each attribute
 * through keptAttribute. The parsed document is freed before sanitise returns, and toMarkup writes
 * such a tree back as escaped markup.
 */
#include "preview/note/sanitizer.h"

#include <algorithm>
#include <cctype>

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include "kit/foundation/text_values.h"

namespace {

constexpr const char* kContentId = "content";
constexpr const char* kNextImageAttribute = "data-next-image";
constexpr const char* kMetaAttribute = "data-meta";

const xmlChar* xml(const char* text) { return reinterpret_cast<const xmlChar*>(text); }

std::string lower(std::string_view text)
{
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return out;
}

// Names are compared lower-cased, so <IMG SRC> and <img src> meet the same lists. A null or
// nameless node gives an empty name. Attribute nodes come through here by a cast as well.
std::string nameOf(xmlNodePtr node) { return node && node->name ? lower(reinterpret_cast<const char*>(node->name)) : std::string(); }

// xmlGetProp hands back an allocated copy, which is freed once copied. nullopt means the attribute
// is absent, which differs from a present but empty value.
std::optional<std::string> attribute(xmlNodePtr node, const char* name)
{
    xmlChar* value = xmlGetProp(node, xml(name));
    if (!value)
        return std::nullopt;
    std::string text(reinterpret_cast<const char*>(value));
    xmlFree(value);
    return text;
}


// Searches depth-first in document order and returns the first element whose id equals id exactly,
// with case mattering.
xmlNodePtr findById(xmlNodePtr node, std::string_view id)
{
    for (xmlNodePtr child = node ? node->children : nullptr; child; child = child->next) {
        if (child->type != XML_ELEMENT_NODE)
            continue;
        if (auto value = attribute(child, "id"); value && *value == id)
            return child;
        if (xmlNodePtr found = findById(child, id))
            return found;
    }
    return nullptr;
}

xmlNodePtr findElement(xmlNodePtr node, std::string_view name)
{
    for (xmlNodePtr child = node ? node->children : nullptr; child; child = child->next) {
        if (child->type != XML_ELEMENT_NODE)
            continue;
        if (nameOf(child) == name)
            return child;
        if (xmlNodePtr found = findElement(child, name))
            return found;
    }
    return nullptr;
}


// --- Sanitising ------------------------------------------------------------------------------

bool contains(std::initializer_list<std::string_view> names, std::string_view name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Gone with everything inside them.
bool isDropped(std::string_view name)
{
    return contains({ "script", "style", "iframe", "frame", "frameset", "object", "embed", "applet", "noscript", "template",
                        "link", "meta", "base", "title", "head", "form", "input", "button", "textarea", "select", "option",
                        "svg", "math", "audio", "video", "source", "track", "canvas", "dialog", "portal" },
        name);
}

bool isKept(std::string_view name)
{
    // Only these elements are copied as themselves. An element on neither list is unwrapped, so <a
    // href="x">hi</a> leaves just the text hi.
    return contains({ "p", "div", "span", "br", "b", "strong", "i", "em", "u", "s", "strike", "font", "ol", "ul", "li",
                        "blockquote", "h1", "h2", "h3", "h4", "h5", "h6", "pre", "code", "sub", "sup", "hr", "img",
                        "table", "thead", "tbody", "tfoot", "tr", "td", "th", "center" },
        name);
}

// Letters and digits always pass, and the characters in allowed are added to them. An empty text
// passes too, since all_of over nothing is true.
bool onlyOf(std::string_view text, std::string_view allowed)
{
    return std::all_of(text.begin(), text.end(), [&](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || allowed.find(c) != std::string_view::npos;
    });
}

// A picture's address: a placeholder, a local file path (absolute or relative, or a file:
// address without a host) or an inline PNG, JPEG or GIF. It is judged as a browser reads it:
// blanks and control characters around it go, tabs and line breaks inside it go, and a
// backslash is a slash; so "//host/x" and "file://host/x" (which reach the network) are seen
// however they are written.
bool isSafeSource(std::string_view source)
{
    // Case is folded and tabs and line breaks are removed first, so "Java\tScript:" is tested as
    // "javascript:".
    std::string folded;
    for (char c : lower(source)) {
        if (c == '\t' || c == '\n' || c == '\r')
            continue;
        folded += c == '\\' ? '/' : c;
    }
    // Bytes at or below 0x20 are trimmed from both ends, so " //host/x" is refused just like
    // "//host/x".
    auto blank = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
    while (!folded.empty() && blank(folded.back()))
        folded.pop_back();
    folded.erase(folded.begin(), std::find_if_not(folded.begin(), folded.end(), blank));
    if (folded.starts_with("data:"))
        return folded.starts_with("data:image/png") || folded.starts_with("data:image/jpeg") || folded.starts_with("data:image/gif");
    if (folded.starts_with("//"))
        return false;
    if (folded.starts_with("file:")) {
        std::string_view rest = std::string_view(folded).substr(5);
        return !rest.starts_with("//") || rest.starts_with("///");
    }
    // Anything else that names a scheme ("javascript:", "http:") is refused.
    std::size_t colon = folded.find(':');
    // A colon counts as a scheme only when no slash comes before it. "img/a:b.png" (slash 3, colon
    // 5) passes as a relative path, "x:y" is refused, and "IMAGE_3" with no colon passes.
    std::size_t slash = folded.find('/');
    return colon == std::string::npos || (slash != std::string::npos && slash < colon);
}

// Inline styles of the kinds the formatting commands make; anything that could load or run.
bool isSafeStyle(std::string_view style)
{
    std::string folded = lower(style);
    // These are matched as substrings of the folded text, so "URL(" anywhere, even inside a value,
    // refuses the whole style.
    for (const char* bad : { "url(", "expression", "\\", "<", "javascript", "@import", "behavior", "-moz-binding" }) {
        if (folded.find(bad) != std::string::npos)
            return false;
    }
    // Each ';'-separated declaration must name a listed property. Values are checked only by the
    // scan above.
    std::size_t start = 0;
    while (start < folded.size()) {
        std::size_t end = folded.find(';', start);
        if (end == std::string::npos)
            end = folded.size();
        std::string_view declaration(folded.data() + start, end - start);
        start = end + 1;
        std::size_t colon = declaration.find(':');
        std::string_view property = declaration.substr(0, colon);
        while (!property.empty() && std::isspace(static_cast<unsigned char>(property.front())))
            property.remove_prefix(1);
        while (!property.empty() && std::isspace(static_cast<unsigned char>(property.back())))
            property.remove_suffix(1);
        // An empty piece, such as the one after a trailing ';', is skipped. ": red" has an empty
        // property but a colon, so it is refused.
        if (property.empty() && colon == std::string_view::npos)
            continue;
        if (!contains({ "text-align", "color", "background-color", "font-size", "font-weight", "font-style", "text-decoration",
                          "font-family", "width", "height" },
                property))
            return false;
    }
    return true;
}

// Returns the value to keep, or nullopt to drop the attribute. style and align are judged on any
// kept element, and the rest only on the elements named.
std::optional<std::string> keptAttribute(std::string_view element, std::string_view name, const std::string& value)
{
    if (name == "style")
        return isSafeStyle(value) ? std::optional(value) : std::nullopt;
    if (name == "align")
        return contains({ "left", "right", "center", "justify" }, lower(value)) ? std::optional(value) : std::nullopt;
    if (element == "font") {
        if (name == "size" || name == "color")
            return onlyOf(value, "#+-") ? std::optional(value) : std::nullopt;
        if (name == "face")
            return onlyOf(value, " ,-_'") ? std::optional(value) : std::nullopt;
    }
    if (element == "img") {
        // A picture's id must be 1 to 64 letters, digits, '_' or '-'. Ids on other elements are
        // never kept.
        if (name == "id")
            return !value.empty() && value.size() <= 64 && onlyOf(value, "_-") ? std::optional(value) : std::nullopt;
        if (name == "src")
            return isSafeSource(value) ? std::optional(value) : std::nullopt;
        if (name == kMetaAttribute || name == "alt")
            return value;
        if (name == "width" || name == "height")
            return onlyOf(value, "%") ? std::optional(value) : std::nullopt;
    }
    if ((element == "td" || element == "th") && (name == "colspan" || name == "rowspan"))
        return onlyOf(value, "") ? std::optional(value) : std::nullopt;
    return std::nullopt;
}

// depth counts every level walked, unwrapped ones included. From level 200 down, kept elements are
// unwrapped too, so the output is never deeper than 200 elements.
void copySanitised(xmlNodePtr source, std::vector<NoteSanitizer::Node>& target, int depth)
{
    // Deep nesting is flattened rather than followed without bound.
    constexpr int kMaxDepth = 200;
    for (xmlNodePtr child = source ? source->children : nullptr; child; child = child->next) {
        if (child->type == XML_TEXT_NODE) {
            xmlChar* text = xmlNodeGetContent(child);
            if (text) {
                // xmlNodeGetContent yields decoded text with entities resolved, so toMarkup must
                // escape it again.
                target.push_back({ .tag = {}, .text = reinterpret_cast<const char*>(text), .attributes = {}, .children = {} });
                xmlFree(text);
            }
            continue;
        }
        if (child->type != XML_ELEMENT_NODE)
            continue; // comments, processing instructions, CDATA
        std::string name = nameOf(child);
        if (isDropped(name))
            continue;
        // Unlisted and too-deep elements give their children to the current target, at the same
        // level.
        if (!isKept(name) || depth >= kMaxDepth) {
            copySanitised(child, target, depth + 1);
            continue;
        }
        NoteSanitizer::Node copy { .tag = name, .text = {}, .attributes = {}, .children = {} };
        for (xmlAttrPtr property = child->properties; property; property = property->next) {
            std::string attributeName = nameOf(reinterpret_cast<xmlNodePtr>(property));
            // Event handlers such as onclick are skipped before any list is consulted.
            if (attributeName.starts_with("on"))
                continue;
            auto value = attribute(child, attributeName.c_str());
            if (!value)
                continue;
            if (auto kept = keptAttribute(name, attributeName, *value))
                copy.attributes.emplace_back(attributeName, *kept);
        }
        copySanitised(child, copy.children, depth + 1);
        target.push_back(std::move(copy));
    }
}

// An empty input becomes one space so the parser always gets a buffer. Errors and warnings are
// silenced, and HTML_PARSE_NONET forbids network access while parsing.
htmlDocPtr parseHtml(std::string_view text)
{
    if (text.empty())
        text = " ";
    return htmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, "UTF-8",
        HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET);
}

// &, < and > are always escaped, and a double quote only inside an attribute, which toMarkup
// always wraps in double quotes.
void appendEscaped(std::string& out, std::string_view text, bool attribute)
{
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"':
            if (attribute) {
                out += "&quot;";
                break;
            }
            [[fallthrough]];
        default: out += c;
        }
    }
}

}

namespace NoteSanitizer {

// A failed parse, or a note with neither an element with id content nor a body, yields empty nodes
// and no nextImage.
Content sanitise(std::string_view noteMarkup)
{
    Content content;
    htmlDocPtr note = parseHtml(noteMarkup);
    if (!note)
        return content;
    xmlNodePtr root = xmlDocGetRootElement(note);
    xmlNodePtr source = findById(root, kContentId);
    if (!source)
        source = findElement(root, "body");
    if (source) {
        // The picture counter travels with the note so a number is never given twice.
        if (auto next = attribute(source, kNextImageAttribute);
            next && !next->empty() && next->size() < 10 && std::all_of(next->begin(), next->end(), [](char c) { return c >= '0' && c <= '9'; }))
            content.nextImage = kit::longLongValue(*next);
        copySanitised(source, content.nodes, 0);
    }
    xmlFreeDoc(note);
    return content;
}

// Text is escaped, and attributes come out in stored order inside double quotes. img, br and hr
// get no closing tag, and any children they have are left out.
std::string toMarkup(const std::vector<Node>& nodes)
{
    std::string out;
    for (const Node& node : nodes) {
        if (node.tag.empty()) {
            appendEscaped(out, node.text, false);
            continue;
        }
        out += '<' + node.tag;
        for (const auto& [name, value] : node.attributes) {
            out += ' ' + name + "=\"";
            appendEscaped(out, value, true);
            out += '"';
        }
        out += '>';
        if (node.tag == "img" || node.tag == "br" || node.tag == "hr")
            continue;
        out += toMarkup(node.children);
        out += "</" + node.tag + '>';
    }
    return out;
}

}
