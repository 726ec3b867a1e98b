#include <cstring>
#include <mutex>
#include <string>
#include <string_view>

#include <libxml/HTMLparser.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include "core/helpers/string_helpers.h"
#include "kit/foundation/json.h"
#include "kit/foundation/log.h"
#include "kit/foundation/text_values.h"

kit::Value hv_jsonObject(const kit::Text& text)
{
    if (!text)
        return {};
    auto parsed = kit::parseJson(*text);
    if (!parsed) {
        kit::Log::error(kit::format("hv_jsonObject error:%@", parsed.error().message));
        return {};
    }
    return std::move(parsed).value();
}

namespace {

}

kit::Text hv_URLDecode(const kit::Text& text)
{
    if (!text)
        return text;
    std::string bytes;
    bytes.reserve(text->size());
    for (std::size_t i = 0; i < text->size(); ++i) {
        char c = (*text)[i];
        if (c != '%') {
            bytes.push_back(c);
            continue;
        }
        int high = i + 1 < text->size() ? kit::hexDigitValue((*text)[i + 1]) : -1;
        int low = i + 2 < text->size() ? kit::hexDigitValue((*text)[i + 2]) : -1;
        if (high < 0 || low < 0)
            return std::nullopt;
        bytes.push_back(static_cast<char>(high * 16 + low));
        i += 2;
    }
    if (!kit::isValidUtf8(bytes))
        return std::nullopt;
    return bytes;
}

kit::Text hv_toAttributeString(const kit::Text& text)
{
    return text;
}

namespace {

bool endsLine(const xmlChar* name)
{
    static constexpr const char* kBlocks[] = { "p", "div", "br", "li", "tr", "h1", "h2", "h3", "h4", "h5", "h6",
        "ul", "ol", "table", "blockquote", "pre", "hr", "dt", "dd", "title" };
    for (const char* block : kBlocks) {
        if (xmlStrcasecmp(name, reinterpret_cast<const xmlChar*>(block)) == 0)
            return true;
    }
    return false;
}

bool isHidden(const xmlChar* name)
{
    return xmlStrcasecmp(name, reinterpret_cast<const xmlChar*>("script")) == 0
        || xmlStrcasecmp(name, reinterpret_cast<const xmlChar*>("style")) == 0
        || xmlStrcasecmp(name, reinterpret_cast<const xmlChar*>("head")) == 0;
}

// The shown text of a node: white space runs collapse to one space, block elements end lines.
// Iterative, so a deeply nested document cannot exhaust the stack.
void appendShownText(xmlNode* root, std::string& out)
{
    auto endLine = [&out] {
        while (!out.empty() && out.back() == ' ')
            out.pop_back();
        if (!out.empty() && out.back() != '\n')
            out.push_back('\n');
    };
    xmlNode* node = root;
    while (node) {
        bool descend = false;
        if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
            for (const xmlChar* p = node->content; p && *p; ++p) {
                char c = static_cast<char>(*p);
                if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') {
                    if (!out.empty() && out.back() != ' ' && out.back() != '\n')
                        out.push_back(' ');
                } else {
                    out.push_back(c);
                }
            }
        } else if (node->type == XML_ELEMENT_NODE && !isHidden(node->name)) {
            if (endsLine(node->name))
                endLine();
            descend = node->children != nullptr;
        }
        if (descend) {
            node = node->children;
            continue;
        }
        while (node && node != root && !node->next) {
            node = node->parent;
            if (node && node->type == XML_ELEMENT_NODE && endsLine(node->name))
                endLine();
        }
        if (!node || node == root)
            break;
        node = node->next;
    }
}

}

kit::Text hv_toHTMLAttributeString(const kit::Text& text)
{
    if (!text || text->empty() || text->size() > INT32_MAX)
        return std::nullopt;
    static std::once_flag initialised;
    std::call_once(initialised, [] { xmlInitParser(); });
    htmlDocPtr document = htmlReadMemory(text->data(), static_cast<int>(text->size()), nullptr, "UTF-8",
        HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET);
    if (!document)
        return std::nullopt;
    std::string shown;
    if (xmlNode* root = xmlDocGetRootElement(document))
        appendShownText(root, shown);
    xmlFreeDoc(document);
    while (!shown.empty() && shown.back() == ' ')
        shown.pop_back();
    return shown;
}

kit::Text hv_filterHTML(const kit::Text& text)
{
    if (!text)
        return text;
    // Scan the original; remove each tag found there from the result, everywhere at once.
    const std::string& source = *text;
    std::string result = source;
    std::size_t position = 0;
    while (position < source.size()) {
        std::size_t open = source.find('<', position);
        if (open == std::string::npos)
            break;
        std::size_t close = source.find('>', open);
        std::string tag = source.substr(open, close == std::string::npos ? std::string::npos : close - open) + ">";
        position = close == std::string::npos ? source.size() : close;
        std::string filtered;
        std::size_t from = 0;
        for (std::size_t at; (at = result.find(tag, from)) != std::string::npos; from = at + tag.size())
            filtered.append(result, from, at - from);
        filtered.append(result, from);
        result = std::move(filtered);
    }
    return result;
}
