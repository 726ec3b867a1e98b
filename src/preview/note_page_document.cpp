/*
 * Keeps an editor page as a libxml2 HTML tree and carries out on it the script calls such a page
 * receives. load parses the page, requires an element with id "content" and, when a note is given,
 * replaces that element's children with a sanitised copy of the note's content. Every later method
 * reaches that element again through Tree::content(), so all of them share one tree. evaluate
 * reads a script as a single call with literal arguments through CallParser, records
 * document.execCommand calls in m_commands, and applies "RE." calls to the content element's
 * pictures and attributes.
 */
#include "preview/note_page_document.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>

#include <libxml/HTMLparser.h>
#include <libxml/HTMLtree.h>
#include <libxml/tree.h>

#include "kit/foundation/text_values.h"
#include "preview/note_format.h"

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

// Names are lower-cased so tags and attributes match the lists in any case. This is also used on
// attribute nodes through a cast.
std::string nameOf(xmlNodePtr node) { return node && node->name ? lower(reinterpret_cast<const char*>(node->name)) : std::string(); }

// libxml2's copy is freed after it is taken. nullopt means absent, unlike an empty value.
std::optional<std::string> attribute(xmlNodePtr node, const char* name)
{
    xmlChar* value = xmlGetProp(node, xml(name));
    if (!value)
        return std::nullopt;
    std::string text(reinterpret_cast<const char*>(value));
    xmlFree(value);
    return text;
}

// The std::string temporary gives xmlSetProp a terminated copy of value and lives to the end of
// the call. An existing attribute of that name is replaced.
void setAttribute(xmlNodePtr node, const char* name, std::string_view value)
{
    xmlSetProp(node, xml(name), xml(std::string(value).c_str()));
}

// Returns the first element, depth-first in document order, whose id equals id exactly.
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

// name must be lower case, since it is compared with nameOf's folded names.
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

// Unlike findElement, this keeps going after a match, so every match lands in found in document
// order, nested ones included.
void collectElements(xmlNodePtr node, std::string_view name, std::vector<xmlNodePtr>& found)
{
    for (xmlNodePtr child = node ? node->children : nullptr; child; child = child->next) {
        if (child->type != XML_ELEMENT_NODE)
            continue;
        if (nameOf(child) == name)
            found.push_back(child);
        collectElements(child, name, found);
    }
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

// These are copied as themselves. An element on neither list is replaced by its children.
bool isKept(std::string_view name)
{
    return contains({ "p", "div", "span", "br", "b", "strong", "i", "em", "u", "s", "strike", "font", "ol", "ul", "li",
                        "blockquote", "h1", "h2", "h3", "h4", "h5", "h6", "pre", "code", "sub", "sup", "hr", "img",
                        "table", "thead", "tbody", "tfoot", "tr", "td", "th", "center" },
        name);
}

// Letters and digits always pass, and an empty text passes as well.
bool onlyOf(std::string_view text, std::string_view allowed)
{
    return std::all_of(text.begin(), text.end(), [&](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || allowed.find(c) != std::string_view::npos;
    });
}

// A picture's address: a placeholder, a local file path (absolute or relative, or a file:
// address) or an inline PNG, JPEG or GIF.
bool isSafeSource(std::string_view source)
{
    // Only case is folded here. Any "file:" address is accepted, and a data: address only as PNG,
    // JPEG or GIF. A colon before any slash names a scheme and refuses the address, as in "x:y",
    // while "img/a:b" passes.
    std::string folded = lower(source);
    if (folded.starts_with("data:"))
        return folded.starts_with("data:image/png") || folded.starts_with("data:image/jpeg") || folded.starts_with("data:image/gif");
    if (folded.starts_with("file:"))
        return true;
    // Anything else that names a scheme ("javascript:", "http:") is refused.
    std::size_t colon = folded.find(':');
    std::size_t slash = folded.find('/');
    return colon == std::string::npos || (slash != std::string::npos && slash < colon);
}

// Inline styles of the kinds the formatting commands make; anything that could load or run.
bool isSafeStyle(std::string_view style)
{
    std::string folded = lower(style);
    // These are substring matches on the folded text, so a bad word anywhere, even inside a value,
    // refuses the whole style.
    for (const char* bad : { "url(", "expression", "\\", "<", "javascript", "@import", "behavior", "-moz-binding" }) {
        if (folded.find(bad) != std::string::npos)
            return false;
    }
    // Each ';'-separated declaration must name a listed property after trimming. An empty piece,
    // such as the one after a trailing ';', is skipped, but ": red" is refused.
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
        if (property.empty() && colon == std::string_view::npos)
            continue;
        if (!contains({ "text-align", "color", "background-color", "font-size", "font-weight", "font-style", "text-decoration",
                          "font-family", "width", "height" },
                property))
            return false;
    }
    return true;
}

// Gives the value to keep, or nullopt to drop it. style and align are judged on any element, and
// the rest only on the elements named. Ids are kept only on img, and only when 1 to 64 letters,
// digits, '_' or '-'.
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

// Rebuilds the sanitised children of source as new nodes of document under target. Unlisted
// elements, and from depth 200 every element, give their children to target at the same level.
void copySanitised(xmlNodePtr source, xmlNodePtr target, xmlDocPtr document, int depth)
{
    // Deep nesting is flattened rather than followed without bound.
    constexpr int kMaxDepth = 200;
    for (xmlNodePtr child = source ? source->children : nullptr; child; child = child->next) {
        if (child->type == XML_TEXT_NODE) {
            xmlChar* text = xmlNodeGetContent(child);
            if (text) {
                // The decoded text becomes a fresh text node, so entities are escaped again when
                // the tree is written out.
                xmlAddChild(target, xmlNewDocText(document, text));
                xmlFree(text);
            }
            continue;
        }
        if (child->type != XML_ELEMENT_NODE)
            continue; // comments, processing instructions, CDATA
        std::string name = nameOf(child);
        if (isDropped(name))
            continue;
        if (!isKept(name) || depth >= kMaxDepth) {
            copySanitised(child, target, document, depth + 1);
            continue;
        }
        // The copy is created without a namespace in the page's document. Its attributes are then
        // checked one by one, with "on" attributes skipped first.
        xmlNodePtr copy = xmlNewDocNode(document, nullptr, xml(name.c_str()), nullptr);
        for (xmlAttrPtr property = child->properties; property; property = property->next) {
            std::string attributeName = nameOf(reinterpret_cast<xmlNodePtr>(property));
            if (attributeName.starts_with("on"))
                continue;
            auto value = attribute(child, attributeName.c_str());
            if (!value)
                continue;
            if (auto kept = keptAttribute(name, attributeName, *value))
                setAttribute(copy, attributeName.c_str(), *kept);
        }
        // The copy is attached before recursing, so its children go under it.
        xmlAddChild(target, copy);
        copySanitised(child, copy, document, depth + 1);
    }
}

htmlDocPtr parseHtml(std::string_view text)
{
    // An empty text becomes one space so the parser always has input. HTML_PARSE_NONET keeps the
    // parser off the network.
    if (text.empty())
        text = " ";
    return htmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, "UTF-8",
        HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET);
}

// --- Script calls ----------------------------------------------------------------------------

class CallParser {
public:
    // Reads a whole script as name(arguments) with an optional ';'. The name may hold letters,
    // digits, '_' and '.', as in "RE.insertImage1", and each argument is a literal. m_text is a
    // view, so the script must outlive the parser.
    explicit CallParser(std::string_view text) : m_text(text) { }

    std::optional<NotePageDocument::Call> parse()
    {
        NotePageDocument::Call call;
        skipSpace();
        while (m_at < m_text.size() && (std::isalnum(static_cast<unsigned char>(m_text[m_at])) || m_text[m_at] == '_' || m_text[m_at] == '.'))
            call.name += m_text[m_at++];
        // take skips blanks first, so "f (1)" and "f( 1 , 2 )" both parse.
        if (call.name.empty() || !take('('))
            return std::nullopt;
        skipSpace();
        if (!take(')')) {
            for (;;) {
                auto argument = literal();
                if (!argument)
                    return std::nullopt;
                call.arguments.push_back(std::move(*argument));
                skipSpace();
                if (take(')'))
                    break;
                if (!take(','))
                    return std::nullopt;
            }
        }
        skipSpace();
        // At most one ';' may follow, and anything after it fails the whole call: "f(1); g()"
        // gives nullopt.
        take(';');
        skipSpace();
        if (m_at != m_text.size())
            return std::nullopt;
        return call;
    }

private:
    void skipSpace()
    {
        while (m_at < m_text.size() && std::isspace(static_cast<unsigned char>(m_text[m_at])))
            ++m_at;
    }
    bool take(char c)
    {
        skipSpace();
        if (m_at < m_text.size() && m_text[m_at] == c) {
            ++m_at;
            return true;
        }
        return false;
    }
    // No word boundary is checked, so "truex" takes "true" and the parse then fails on the
    // leftover "x".
    bool takeWord(std::string_view word)
    {
        if (m_text.substr(m_at, word.size()) != word)
            return false;
        m_at += word.size();
        return true;
    }
    // Reads exactly digits hex digits in either case and moves past them only on success. A "\x4"
    // at the end of the text fails.
    std::optional<unsigned> hex(std::size_t digits)
    {
        if (m_at + digits > m_text.size())
            return std::nullopt;
        unsigned value = 0;
        for (std::size_t i = 0; i < digits; ++i) {
            char c = m_text[m_at + i];
            int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                : (c >= 'a' && c <= 'f')                            ? c - 'a' + 10
                : (c >= 'A' && c <= 'F')                            ? c - 'A' + 10
                                                                    : -1;
            if (digit < 0)
                return std::nullopt;
            value = value * 16 + unsigned(digit);
        }
        m_at += digits;
        return value;
    }
    // Encodes one code point in UTF-8: 0xE9 becomes C3 A9, and 0x1F600 becomes four bytes starting
    // with F0.
    static void appendUtf8(std::string& out, unsigned code)
    {
        if (code < 0x80) {
            out += char(code);
        } else if (code < 0x800) {
            out += char(0xC0 | (code >> 6));
            out += char(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += char(0xE0 | (code >> 12));
            out += char(0x80 | ((code >> 6) & 0x3F));
            out += char(0x80 | (code & 0x3F));
        } else {
            out += char(0xF0 | (code >> 18));
            out += char(0x80 | ((code >> 12) & 0x3F));
            out += char(0x80 | ((code >> 6) & 0x3F));
            out += char(0x80 | (code & 0x3F));
        }
    }
    // An argument is a string, true, false, null or a number. A number is an optional sign
    // followed by digits and dots, handed as text to kit::doubleValue.
    std::optional<kit::Value> literal()
    {
        skipSpace();
        if (m_at >= m_text.size())
            return std::nullopt;
        char c = m_text[m_at];
        if (c == '\'' || c == '"')
            return string(c);
        if (takeWord("true"))
            return kit::Value(true);
        if (takeWord("false"))
            return kit::Value(false);
        if (takeWord("null"))
            return kit::Value::null();
        std::size_t start = m_at;
        if (m_text[m_at] == '-' || m_text[m_at] == '+')
            ++m_at;
        while (m_at < m_text.size() && (std::isdigit(static_cast<unsigned char>(m_text[m_at])) || m_text[m_at] == '.'))
            ++m_at;
        std::string_view number = m_text.substr(start, m_at - start);
        // A bare sign, or no digits at all, is no number. This also stops "f(x)" at x.
        if (number.empty() || number == "-" || number == "+")
            return std::nullopt;
        return kit::Value(kit::doubleValue(kit::Value(std::string(number))));
    }
    std::optional<kit::Value> string(char quote)
    {
        ++m_at;
        std::string out;
        while (m_at < m_text.size()) {
            char c = m_text[m_at++];
            if (c == quote)
                return kit::Value(std::move(out));
            // A raw line break inside quotes fails the literal. Only a backslash before a line
            // feed continues the line.
            if (c == '\n' || c == '\r')
                return std::nullopt; // a line ends a literal
            if (c != '\\') {
                out += c;
                continue;
            }
            if (m_at >= m_text.size())
                return std::nullopt;
            char escape = m_text[m_at++];
            switch (escape) {
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'v': out += '\v'; break;
            case '0': out += '\0'; break;
            case 'x': {
                auto code = hex(2);
                if (!code)
                    return std::nullopt;
                appendUtf8(out, *code);
                break;
            }
            case 'u': {
                auto code = hex(4);
                if (!code)
                    return std::nullopt;
                unsigned value = *code;
                if (value >= 0xD800 && value < 0xDC00 && m_text.substr(m_at, 2) == "\\u") {
                    m_at += 2;
                    auto low = hex(4);
                    if (!low || *low < 0xDC00 || *low > 0xDFFF)
                        return std::nullopt;
                    value = 0x10000 + ((value - 0xD800) << 10) + (*low - 0xDC00);
                }
                appendUtf8(out, value);
                break;
            }
            case '\n': break; // a continued line
            default: out += escape; break;
            }
        }
        // Reaching the end before the closing quote fails.
        return std::nullopt;
    }

    std::string_view m_text;
    std::size_t m_at { 0 };
};

// Gives the argument at index as text. It is empty when missing, a string comes back as it is, and
// any other value goes through kit::describe.
std::string argumentText(const NotePageDocument::Call& call, std::size_t index)
{
    if (index >= call.arguments.size())
        return {};
    const kit::Value& value = call.arguments[index];
    if (value.text())
        return *value.text();
    return kit::describe(value);
}

}

// Owns the parsed page and frees it on destruction, so replacing m_tree frees the previous
// document.
struct NotePageDocument::Tree {
    htmlDocPtr document { nullptr };

    ~Tree()
    {
        if (document)
            xmlFreeDoc(document);
    }
    // The content element is looked up afresh on every call, so changes made through the tree are
    // always seen. It is null when nothing is loaded.
    xmlNodePtr content() const { return document ? findById(xmlDocGetRootElement(document), kContentId) : nullptr; }
};

NotePageDocument::NotePageDocument() : m_tree(std::make_unique<Tree>()) { }
NotePageDocument::~NotePageDocument() = default;

bool NotePageDocument::load(std::string_view editorPage, std::optional<std::string_view> noteMarkup)
{
    // Each load starts from a fresh Tree and clears the recorded commands and the height.
    m_tree = std::make_unique<Tree>();
    m_commands.clear();
    m_editorHeight = 0;
    m_tree->document = parseHtml(editorPage);
    xmlNodePtr content = m_tree->content();
    if (!content) {
        // A page without an element with id content leaves an empty Tree, so isLoaded() is false.
        m_tree = std::make_unique<Tree>();
        return false;
    }
    // Without a note, or with one that fails to parse or has neither content nor body, the page
    // keeps its own content.
    if (!noteMarkup)
        return true;
    htmlDocPtr note = parseHtml(*noteMarkup);
    if (!note)
        return true;
    xmlNodePtr root = xmlDocGetRootElement(note);
    xmlNodePtr source = findById(root, kContentId);
    if (!source)
        source = findElement(root, "body");
    if (source) {
        // The picture counter travels with the note so ids are never given twice.
        if (auto next = attribute(source, kNextImageAttribute); next && !next->empty() && onlyOf(*next, "") && next->size() < 10)
            setAttribute(content, kNextImageAttribute, *next);
        // Each old child is unlinked before it is freed, so the list stays valid while it is
        // emptied.
        while (content->children) {
            xmlNodePtr old = content->children;
            xmlUnlinkNode(old);
            xmlFreeNode(old);
        }
        copySanitised(source, content, m_tree->document, 0);
    }
    // The note's document is freed only after copySanitised has made new nodes in the page.
    xmlFreeDoc(note);
    return true;
}

bool NotePageDocument::isLoaded() const { return m_tree->content() != nullptr; }

// Serialises each child of the root element in turn, leaving out the root's own tag, as
// documentElement.innerHTML does. The output buffer is flushed before reading and closed before
// its buffer is freed.
std::string NotePageDocument::innerHTML() const
{
    xmlNodePtr root = m_tree->document ? xmlDocGetRootElement(m_tree->document) : nullptr;
    if (!root)
        return {};
    xmlBufferPtr buffer = xmlBufferCreate();
    xmlOutputBufferPtr output = xmlOutputBufferCreateBuffer(buffer, nullptr);
    for (xmlNodePtr child = root->children; child; child = child->next)
        htmlNodeDumpFormatOutput(output, m_tree->document, child, "UTF-8", 0);
    xmlOutputBufferFlush(output);
    std::string markup(reinterpret_cast<const char*>(xmlBufferContent(buffer)), static_cast<std::size_t>(xmlBufferLength(buffer)));
    xmlOutputBufferClose(output);
    xmlBufferFree(buffer);
    return markup;
}

// Returns the text of every descendant of the content element joined together, or empty when
// nothing is loaded.
std::string NotePageDocument::contentText() const
{
    xmlNodePtr content = m_tree->content();
    if (!content)
        return {};
    xmlChar* text = xmlNodeGetContent(content);
    std::string out = text ? reinterpret_cast<const char*>(text) : "";
    xmlFree(text);
    return out;
}

bool NotePageDocument::isEditable() const
{
    xmlNodePtr content = m_tree->content();
    // The page is editable only when contenteditable is exactly "true". An absent attribute or any
    // other value counts as not editable.
    return content && attribute(content, "contenteditable").value_or("") == "true";
}

// Lists every img under the content element in document order, with missing attributes as empty
// strings.
std::vector<NotePageDocument::Picture> NotePageDocument::pictures() const
{
    std::vector<xmlNodePtr> images;
    collectElements(m_tree->content(), "img", images);
    std::vector<Picture> pictures;
    for (xmlNodePtr image : images)
        pictures.push_back({ attribute(image, "id").value_or(""), attribute(image, "src").value_or(""), attribute(image, kMetaAttribute).value_or("") });
    return pictures;
}

void NotePageDocument::typeText(std::string_view text)
{
    // Appends the text at the end of the content element. Nothing happens when nothing is loaded.
    if (xmlNodePtr content = m_tree->content())
        xmlAddChild(content, xmlNewDocText(m_tree->document, xml(std::string(text).c_str())));
}

std::optional<NotePageDocument::Call> NotePageDocument::parseCall(std::string_view script) { return CallParser(script).parse(); }

// Returns nullopt for a script it does not handle, and an empty string for a handled call with no
// result.
std::optional<std::string> NotePageDocument::evaluate(std::string_view script)
{
    std::string_view trimmed = script;
    // Trailing blanks and ';' are trimmed only for this one property read. Calls are parsed from
    // the untrimmed script.
    while (!trimmed.empty() && (std::isspace(static_cast<unsigned char>(trimmed.back())) || trimmed.back() == ';'))
        trimmed.remove_suffix(1);
    if (trimmed == "document.documentElement.innerHTML")
        return innerHTML();
    auto call = parseCall(script);
    if (!call)
        return std::nullopt;
    xmlNodePtr content = m_tree->content();
    // execCommand is recorded as its whole script, before the content check, and is not applied to
    // the tree.
    if (call->name == "document.execCommand") {
        m_commands.push_back(std::string(script));
        return std::string();
    }
    if (!call->name.starts_with("RE."))
        return std::nullopt;
    std::string operation = call->name.substr(3);
    // An "RE." call on a page without content counts as handled and gives an empty string.
    if (!content)
        return std::string();

    // Images are collected once, before any change this call makes.
    std::vector<xmlNodePtr> images;
    collectElements(content, "img", images);
    auto imageById = [&](const std::string& id) -> xmlNodePtr {
        for (xmlNodePtr image : images) {
            if (attribute(image, "id").value_or("") == id)
                return image;
        }
        return nullptr;
    };
    // The next picture number is the largest of the image count, the stored counter and each
    // "IMAGE_n" id plus one. With images IMAGE_0 and IMAGE_7 and a counter of 3, max(2, 3, 8)
    // gives 8.
    auto nextIndex = [&] {
        long long next = static_cast<long long>(images.size());
        next = std::max(next, kit::longLongValue(kit::Value(attribute(content, kNextImageAttribute).value_or("0"))));
        for (xmlNodePtr image : images) {
            std::string id = attribute(image, "id").value_or("");
            if (id.starts_with("IMAGE_") && id.size() > 6 && onlyOf(id.substr(6), ""))
                next = std::max(next, kit::longLongValue(kit::Value(id.substr(6))) + 1);
        }
        return next;
    };

    if (operation == "getImageCount")
        return std::to_string(nextIndex());
    // Joins ids and metas as "id:meta" separated by '|', skipping images without an id, as in
    // "IMAGE_0:a|IMAGE_1:".
    if (operation == "getImageMetas") {
        std::string metas;
        for (xmlNodePtr image : images) {
            auto id = attribute(image, "id");
            if (!id || id->empty())
                continue;
            if (!metas.empty())
                metas += '|';
            metas += *id + ":" + attribute(image, kMetaAttribute).value_or("");
        }
        return metas;
    }
    // Appends a new img at the end of the content, with id, src and data-meta taken from the first
    // three arguments. Each is empty when its argument is missing.
    if (operation == "insertImage1") {
        xmlNodePtr image = xmlNewDocNode(m_tree->document, nullptr, xml("img"), nullptr);
        setAttribute(image, "id", argumentText(*call, 0));
        setAttribute(image, "src", argumentText(*call, 1));
        setAttribute(image, kMetaAttribute, argumentText(*call, 2));
        xmlAddChild(content, image);
        return std::string();
    }
    if (operation == "updateImage") {
        // An unknown id changes nothing and still counts as handled.
        if (xmlNodePtr image = imageById(argumentText(*call, 0))) {
            setAttribute(image, "src", argumentText(*call, 1));
            setAttribute(image, kMetaAttribute, argumentText(*call, 2));
        }
        return std::string();
    }
    // Keeps the larger of the stored counter and the asked number plus one. Stored 3 and asked 5
    // give 6, asked 1 keeps 3, and no argument counts as 0.
    if (operation == "setNextimagesuffix") {
        long long asked = call->arguments.empty() ? 0 : kit::longLongValue(call->arguments[0]);
        long long stored = kit::longLongValue(kit::Value(attribute(content, kNextImageAttribute).value_or("0")));
        setAttribute(content, kNextImageAttribute, std::to_string(std::max(stored, asked + 1)));
        return std::string();
    }
    if (operation == "disableEditable") {
        setAttribute(content, "contenteditable", "false");
        return std::string();
    }
    // m_editorHeight takes the first argument as a double, or 0 when there is none.
    if (operation == "setEditorHeight") {
        m_editorHeight = call->arguments.empty() ? 0 : kit::doubleValue(call->arguments[0]);
        return std::string();
    }
    return std::nullopt;
}
