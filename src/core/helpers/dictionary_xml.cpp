#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <unicode/uchar.h>

#include "core/helpers/dictionary_helpers.h"
#include "core/helpers/utf16.h"

namespace {

// The dictionary of one element while the document is read. An entry holds one item, or
// several once its key repeats (it then becomes an array).
struct Element;
using Item = std::variant<std::string, std::unique_ptr<Element>>;

struct Entry {
    std::string key;
    std::vector<Item> items;
};

struct Element {
    std::vector<Entry> entries;
    std::unordered_map<std::string, std::size_t> index;

    // Adds under `key`: the first item is kept as it is, a second one turns the entry into an array.
    std::size_t add(const std::string& key, Item item)
    {
        auto [at, inserted] = index.try_emplace(key, entries.size());
        if (inserted)
            entries.push_back(Entry { key, {} });
        entries[at->second].items.push_back(std::move(item));
        return at->second;
    }

    const Entry* find(const std::string& key) const
    {
        auto at = index.find(key);
        return at == index.end() ? nullptr : &entries[at->second];
    }
};

kit::Value toValue(const Item& item);

kit::Dict toDict(const Element& element)
{
    kit::Dict dict;
    for (auto& entry : element.entries) {
        if (entry.items.size() == 1) {
            dict.set(entry.key, toValue(entry.items.front()));
        } else {
            kit::Array array;
            for (auto& item : entry.items)
                array.append(toValue(item));
            dict.set(entry.key, kit::Value(std::move(array)));
        }
    }
    return dict;
}

kit::Value toValue(const Item& item)
{
    if (auto* text = std::get_if<std::string>(&item))
        return *text;
    return kit::Value(toDict(*std::get<std::unique_ptr<Element>>(item)));
}

std::string trimmedWhiteSpace(const std::string& text)
{
    // ASCII white space first, without ICU; most character data ends in ASCII and needs no more.
    auto isAsciiSpace = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    std::size_t first = 0;
    std::size_t last = text.size();
    while (first < last && isAsciiSpace(text[first]))
        ++first;
    while (last > first && isAsciiSpace(text[last - 1]))
        --last;
    if (first == last || (static_cast<unsigned char>(text[first]) < 0x80 && static_cast<unsigned char>(text[last - 1]) < 0x80))
        return text.substr(first, last - first);
    icu::UnicodeString unicode = hv_detail::toUnicode(text);
    int32_t begin = 0;
    int32_t end = unicode.length();
    while (begin < end && u_isUWhiteSpace(unicode.char32At(begin)))
        begin = unicode.moveIndex32(begin, 1);
    while (end > begin && u_isUWhiteSpace(unicode.char32At(end - 1)))
        end = unicode.moveIndex32(end, -1);
    return hv_detail::toUtf8(unicode.tempSubStringBetween(begin, end));
}

std::string qualifiedName(const xmlChar* prefix, const xmlChar* localName)
{
    std::string name;
    if (prefix) {
        name = reinterpret_cast<const char*>(prefix);
        name += ':';
    }
    name += reinterpret_cast<const char*>(localName);
    return name;
}

class XmlDictionaryReader {
public:
    std::optional<kit::Dict> read(std::string_view xml)
    {
        if (xml.empty() || xml.size() > INT32_MAX)
            return std::nullopt;
        static std::once_flag initialised;
        std::call_once(initialised, [] { xmlInitParser(); });

        xmlSAXHandler handler;
        std::memset(&handler, 0, sizeof handler);
        handler.initialized = XML_SAX2_MAGIC;
        handler.startElementNs = &XmlDictionaryReader::startElement;
        handler.endElementNs = &XmlDictionaryReader::endElement;
        handler.characters = &XmlDictionaryReader::characters;
        handler.cdataBlock = &XmlDictionaryReader::characters;
        handler.serror = [](void*, auto*) { }; // a malformed document is an answer, not a log line

        xmlParserCtxtPtr context = xmlCreateMemoryParserCtxt(xml.data(), static_cast<int>(xml.size()));
        if (!context)
            return std::nullopt;
        xmlSAXHandlerPtr original = context->sax;
        context->sax = &handler;
        context->userData = this;
        // No network, no external entities, no DTD loading.
        xmlCtxtUseOptions(context, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
        xmlParseDocument(context);
        // Entity declarations are kept in a document of the parser's own, even while it only
        // reports events; it frees that document itself only after a well-formed one.
        if (context->myDoc) {
            xmlFreeDoc(context->myDoc);
            context->myDoc = nullptr;
        }
        context->sax = original;
        xmlFreeParserCtxt(context);

        if (!m_root)
            return std::nullopt;
        return toDict(*m_root);
    }

private:
    struct Open {
        Element* element;
        std::size_t entryInParent; // where it sits in its parent (unused for the root)
    };

    static XmlDictionaryReader& self(void* context)
    {
        return *static_cast<XmlDictionaryReader*>(context); // the parser's user data
    }

    // Pending character data goes to the innermost open element, trimmed; empty data is dropped.
    void storeText()
    {
        if (!m_stack.empty()) {
            std::string text = trimmedWhiteSpace(m_text);
            if (!text.empty())
                m_stack.back().element->add("_text", std::move(text));
        }
        m_text.clear();
    }

    static void startElement(void* context, const xmlChar* localName, const xmlChar* prefix, const xmlChar*,
        int namespaceCount, const xmlChar** namespaces, int attributeCount, int, const xmlChar** attributes)
    {
        auto& reader = self(context);
        reader.storeText();
        auto element = std::make_unique<Element>();
        Element* raw = element.get();
        std::string name = qualifiedName(prefix, localName);
        if (!reader.m_root)
            raw->add("_name", name);
        for (int i = 0; i < namespaceCount; ++i) {
            const xmlChar* nsPrefix = namespaces[2 * i];
            const xmlChar* uri = namespaces[2 * i + 1];
            std::string key = nsPrefix ? "xmlns:" + std::string(reinterpret_cast<const char*>(nsPrefix)) : "xmlns";
            raw->add(key, std::string(uri ? reinterpret_cast<const char*>(uri) : ""));
        }
        for (int i = 0; i < attributeCount; ++i) {
            const xmlChar** attribute = attributes + 5 * i; // local name, prefix, URI, value, end
            std::string value(reinterpret_cast<const char*>(attribute[3]), static_cast<std::size_t>(attribute[4] - attribute[3]));
            raw->add(qualifiedName(attribute[1], attribute[0]), std::move(value));
        }
        if (!reader.m_root) {
            reader.m_root = std::move(element);
            reader.m_stack.push_back({ raw, 0 });
        } else if (!reader.m_stack.empty()) {
            std::size_t at = reader.m_stack.back().element->add(name, std::move(element));
            reader.m_stack.push_back({ raw, at });
        }
    }

    static void endElement(void* context, const xmlChar*, const xmlChar*, const xmlChar*)
    {
        auto& reader = self(context);
        reader.storeText();
        if (reader.m_stack.empty())
            return;
        Open closed = reader.m_stack.back();
        reader.m_stack.pop_back();
        // The document element, and any element with attributes or children, stays a dictionary.
        if (reader.m_stack.empty())
            return;
        for (auto& entry : closed.element->entries) {
            if (entry.key != "_text" && entry.key != "_name")
                return;
        }
        const Entry* text = closed.element->find("_text");
        if (!text)
            return;
        std::string joined;
        for (auto& piece : text->items) {
            if (!joined.empty())
                joined += '\n';
            joined += std::get<std::string>(piece);
        }
        // The element just closed is the last item of its entry in the parent.
        reader.m_stack.back().element->entries[closed.entryInParent].items.back() = std::move(joined);
    }

    static void characters(void* context, const xmlChar* text, int length)
    {
        self(context).m_text.append(reinterpret_cast<const char*>(text), static_cast<std::size_t>(length));
    }

    std::unique_ptr<Element> m_root;
    std::vector<Open> m_stack;
    std::string m_text;
};

}

std::optional<kit::Dict> hv_dictionaryWithXML(const kit::Value& xml)
{
    XmlDictionaryReader reader;
    if (auto* text = xml.text())
        return reader.read(*text);
    if (auto* data = xml.data())
        return reader.read(data->view());
    return std::nullopt;
}
