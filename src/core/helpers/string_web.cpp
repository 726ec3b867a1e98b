#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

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

namespace {

// Removes tags the way a repeated search-and-replace over the whole text would: the tags of the
// original are taken in order, and each one's every occurrence in the text as it then stands is
// removed at once (so a removal may join pieces into a tag that a later one removes). Done by
// replacing text again for each tag, that costs the text's length per tag; here it costs about
// the length of the text around each removal.
//
// A tag is "<", then no ">", then ">", so an occurrence of one starts at a "<" of the text and
// ends at the first ">" after it. Each "<" thus has one candidate (its text up to that ">"), and
// the occurrences of a tag are among the "<"s whose candidate has the tag's length and hash
// (each is compared in full before it goes). A removal changes only the candidates of the "<"s
// just before it (back to the previous ">"), which now reach further.
class TagRemover {
public:
    explicit TagRemover(const std::string& source) : m_source(source)
    {
        std::size_t n = source.size();
        m_next.resize(n + 1);
        m_prev.resize(n + 1);
        // Node n is the sentinel that closes the ring (the text is not empty).
        for (std::size_t i = 0; i <= n; ++i) {
            m_next[i] = i == n ? 0 : i + 1;
            m_prev[i] = i == 0 ? n : i - 1;
        }
        m_alive.assign(n, true);
        m_keyOf.assign(n, kNoKey);
        m_seen.assign(n, 0);
        Suffix suffix;
        for (std::size_t i = n; i-- > 0;) {
            if (source[i] == '>')
                suffix = Suffix {};
            if (source[i] == '>' || suffix.length > 0)
                suffix.prepend(source[i]);
            if (source[i] == '<' && suffix.length > 0)
                assignKey(i, suffix.key());
        }
    }

    void removeEverywhere(std::string_view tag)
    {
        Suffix whole;
        for (std::size_t i = tag.size(); i-- > 0;)
            whole.prepend(tag[i]);
        auto found = m_ids.find(whole.key());
        if (found == m_ids.end())
            return;
        std::size_t id = found->second;
        ++m_stamp;
        std::vector<std::size_t> starts;
        std::vector<std::size_t> others; // same length and hash, other text: they stay
        for (std::size_t node : m_byKey[id]) {
            if (!m_alive[node] || m_keyOf[node] != id || m_seen[node] == m_stamp)
                continue;
            m_seen[node] = m_stamp;
            (spells(node, tag) ? starts : others).push_back(node);
        }
        m_byKey[id] = std::move(others);
        if (starts.empty())
            return;
        // Positions never move, so node order is text order: left to right, each left
        // neighbour stays alive while the spans after it go.
        std::sort(starts.begin(), starts.end());
        std::vector<std::size_t> joins;
        for (std::size_t start : starts) {
            std::size_t before = m_prev[start];
            std::size_t node = start;
            for (;;) {
                m_alive[node] = false;
                m_keyOf[node] = kNoKey;
                bool closes = m_source[node] == '>';
                node = m_next[node];
                if (closes)
                    break;
            }
            m_next[before] = node;
            m_prev[node] = before;
            if (before != sentinel() && (joins.empty() || joins.back() != before))
                joins.push_back(before);
        }
        for (std::size_t join : joins)
            refreshCandidatesBefore(join);
    }

    std::string result() const
    {
        std::string out;
        for (std::size_t node = m_next[sentinel()]; node != sentinel(); node = m_next[node])
            out.push_back(m_source[node]);
        return out;
    }

private:
    static constexpr std::size_t kNoKey = static_cast<std::size_t>(-1);
    // Two polynomial hashes modulo 2^31 - 1, so that products fit in 64 bits.
    static constexpr std::uint64_t kModulus = (std::uint64_t(1) << 31) - 1;
    static constexpr std::uint64_t kBases[2] = { 1'000'003, 1'664'525 };

    struct Key {
        std::size_t length { 0 };
        std::uint64_t hash { 0 }; // the two hashes side by side
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& key) const { return std::size_t(key.hash * 31 + key.length); }
    };

    // Hashes built from the right, so that every suffix of a run has its own.
    struct Suffix {
        std::size_t length { 0 };
        std::uint64_t hashes[2] { 0, 0 };
        std::uint64_t powers[2] { 1, 1 }; // base^length
        void prepend(char c)
        {
            std::uint64_t digit = static_cast<unsigned char>(c) + 1;
            for (int i = 0; i < 2; ++i) {
                hashes[i] = (hashes[i] + digit * powers[i]) % kModulus;
                powers[i] = powers[i] * kBases[i] % kModulus;
            }
            ++length;
        }
        Key key() const { return Key { length, hashes[0] << 32 | hashes[1] }; }
    };

    std::size_t sentinel() const { return m_source.size(); }

    bool spells(std::size_t node, std::string_view tag) const
    {
        for (char c : tag) {
            if (node == sentinel() || m_source[node] != c)
                return false;
            node = m_next[node];
        }
        return true;
    }

    void assignKey(std::size_t node, Key key)
    {
        auto [at, inserted] = m_ids.try_emplace(key, m_byKey.size());
        if (inserted)
            m_byKey.emplace_back();
        m_keyOf[node] = at->second;
        m_byKey[at->second].push_back(node);
    }

    // The "<"s from `join` back to the previous ">" now reach the first ">" after `join`.
    void refreshCandidatesBefore(std::size_t join)
    {
        std::size_t first = sentinel();
        for (std::size_t node = join; node != sentinel() && m_source[node] != '>'; node = m_prev[node]) {
            if (m_source[node] == '<')
                first = node;
        }
        if (first == sentinel())
            return;
        std::size_t close = m_next[join];
        while (close != sentinel() && m_source[close] != '>')
            close = m_next[close];
        if (close == sentinel()) {
            for (std::size_t node = first; node != m_next[join]; node = m_next[node])
                m_keyOf[node] = kNoKey;
            return;
        }
        Suffix suffix;
        for (std::size_t node = close;; node = m_prev[node]) {
            suffix.prepend(m_source[node]);
            if (node <= join && m_source[node] == '<')
                assignKey(node, suffix.key());
            if (node == first)
                break;
        }
    }

    const std::string& m_source;
    std::vector<std::size_t> m_next;
    std::vector<std::size_t> m_prev;
    std::vector<bool> m_alive;
    std::vector<std::size_t> m_keyOf; // the id of each "<"'s candidate, kNoKey without one
    std::vector<std::uint32_t> m_seen;
    std::uint32_t m_stamp { 0 };
    std::unordered_map<Key, std::size_t, KeyHash> m_ids;
    std::vector<std::vector<std::size_t>> m_byKey; // may hold stale nodes, checked when read
};

}

kit::Text hv_filterHTML(const kit::Text& text)
{
    if (!text)
        return text;
    const std::string& source = *text;
    if (source.find('<') == std::string::npos)
        return text;
    TagRemover remover(source);
    std::size_t position = 0;
    while (position < source.size()) {
        std::size_t open = source.find('<', position);
        if (open == std::string::npos)
            break;
        std::size_t close = source.find('>', open);
        std::string tag = source.substr(open, close == std::string::npos ? std::string::npos : close - open) + ">";
        position = close == std::string::npos ? source.size() : close;
        remover.removeEverywhere(tag);
    }
    return remover.result();
}
