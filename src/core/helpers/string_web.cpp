#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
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
    // Positions in the text; the caller keeps texts of 4 GiB and more away.
    using Index = std::uint32_t;

    explicit TagRemover(const std::string& source) : m_source(source)
    {
        auto n = static_cast<Index>(source.size());
        // The characters, in a ring closed by the sentinel n (the text is not empty).
        m_next.resize(n + 1);
        m_prev.resize(n + 1);
        for (Index i = 0; i <= n; ++i) {
            m_next[i] = i == n ? 0 : i + 1;
            m_prev[i] = i == 0 ? n : i - 1;
        }
        m_alive.assign(n, true);
        // The brackets alone, by their rank among the brackets, in a ring of their own.
        for (Index i = 0; i < n; ++i) {
            if (source[i] == '<' || source[i] == '>')
                m_brackets.push_back(i);
        }
        auto b = static_cast<Index>(m_brackets.size());
        m_nextBracket.resize(b + 1);
        m_prevBracket.resize(b + 1);
        for (Index k = 0; k <= b; ++k) {
            m_nextBracket[k] = k == b ? 0 : k + 1;
            m_prevBracket[k] = k == 0 ? b : k - 1;
        }
        m_brackets.push_back(n); // the sentinel's position
        m_keyOf.assign(b, kNoKey);
        Suffix suffix;
        Index k = b;
        for (Index i = n; i-- > 0;) {
            bool bracket = k > 0 && m_brackets[k - 1] == i;
            if (bracket)
                --k;
            if (source[i] == '>')
                suffix = Suffix {};
            if (source[i] == '>' || suffix.length > 0)
                suffix.prepend(source[i]);
            if (source[i] == '<' && suffix.length > 0)
                assignKey(k, suffix.key());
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
        Index id = found->second;
        std::vector<Index> starts;
        std::vector<Index> others; // same length and hash, other text: they stay
        for (Index bracket : m_byKey[id]) {
            if (!m_alive[m_brackets[bracket]] || m_keyOf[bracket] != id)
                continue;
            (spells(m_brackets[bracket], tag) ? starts : others).push_back(bracket);
        }
        m_byKey[id] = std::move(others);
        if (starts.empty())
            return;
        // Ranks follow text order: left to right, each left neighbour stays alive while the
        // spans after it go.
        std::sort(starts.begin(), starts.end());
        // A bracket listed twice (its candidate changed and changed back) goes once.
        starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
        std::vector<Index> joins;
        for (Index start : starts) {
            // The span's brackets are a run of the bracket ring, from its "<" to its ">".
            Index bracketBefore = m_prevBracket[start];
            Index end = start;
            while (m_source[m_brackets[end]] != '>') {
                m_keyOf[end] = kNoKey;
                end = m_nextBracket[end];
            }
            m_keyOf[end] = kNoKey;
            Index bracketAfter = m_nextBracket[end];
            m_nextBracket[bracketBefore] = bracketAfter;
            m_prevBracket[bracketAfter] = bracketBefore;

            Index before = m_prev[m_brackets[start]];
            Index node = m_brackets[start];
            for (Index last = m_brackets[end];; node = m_next[node]) {
                m_alive[node] = false;
                if (node == last)
                    break;
            }
            node = m_next[node];
            m_next[before] = node;
            m_prev[node] = before;
            if (bracketBefore != bracketSentinel() && (joins.empty() || joins.back() != bracketBefore))
                joins.push_back(bracketBefore);
        }
        for (Index join : joins)
            refreshCandidatesBefore(join);
    }

    std::string result() const
    {
        std::string out;
        for (Index node = m_next[sentinel()]; node != sentinel(); node = m_next[node])
            out.push_back(m_source[node]);
        return out;
    }

private:
    static constexpr Index kNoKey = static_cast<Index>(-1);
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

    Index sentinel() const { return static_cast<Index>(m_source.size()); }
    Index bracketSentinel() const { return static_cast<Index>(m_keyOf.size()); }

    bool spells(Index node, std::string_view tag) const
    {
        for (char c : tag) {
            if (node == sentinel() || m_source[node] != c)
                return false;
            node = m_next[node];
        }
        return true;
    }

    void assignKey(Index bracket, Key key)
    {
        auto [at, inserted] = m_ids.try_emplace(key, static_cast<Index>(m_byKey.size()));
        if (inserted)
            m_byKey.emplace_back();
        m_keyOf[bracket] = at->second;
        m_byKey[at->second].push_back(bracket);
    }

    // The "<"s from the bracket `join` back to the previous ">" now reach the first ">" after
    // the removal. Brackets alone are walked to find them, so text between costs nothing.
    void refreshCandidatesBefore(Index join)
    {
        Index first = bracketSentinel();
        for (Index k = join; k != bracketSentinel() && m_source[m_brackets[k]] == '<'; k = m_prevBracket[k])
            first = k;
        if (first == bracketSentinel())
            return;
        Index close = m_nextBracket[join];
        while (close != bracketSentinel() && m_source[m_brackets[close]] != '>')
            close = m_nextBracket[close];
        if (close == bracketSentinel()) {
            for (Index k = first; k != m_nextBracket[join]; k = m_nextBracket[k])
                m_keyOf[k] = kNoKey;
            return;
        }
        // Back from the ">" through the characters, meeting the brackets on the way in order.
        Suffix suffix;
        Index bracket = close;
        for (Index node = m_brackets[close];; node = m_prev[node]) {
            suffix.prepend(m_source[node]);
            if (node == m_brackets[bracket]) {
                if (bracket <= join && m_source[node] == '<')
                    assignKey(bracket, suffix.key());
                if (bracket == first)
                    break;
                bracket = m_prevBracket[bracket];
            }
        }
    }

    const std::string& m_source;
    std::vector<Index> m_next; // by position
    std::vector<Index> m_prev;
    std::vector<bool> m_alive;
    std::vector<Index> m_brackets; // positions of "<" and ">", then the sentinel's
    std::vector<Index> m_nextBracket; // by rank
    std::vector<Index> m_prevBracket;
    std::vector<Index> m_keyOf; // by rank: the id of each "<"'s candidate, kNoKey without one
    std::unordered_map<Key, Index, KeyHash> m_ids;
    std::vector<std::vector<Index>> m_byKey; // ranks, some stale, checked when read
};

// The same rule done plainly, for texts too long for the remover's positions.
std::string filterByRepeatedReplace(const std::string& source)
{
    std::string result = source;
    for (std::size_t position = 0; position < source.size();) {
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

}

kit::Text hv_filterHTML(const kit::Text& text)
{
    if (!text)
        return text;
    const std::string& source = *text;
    if (source.find('<') == std::string::npos)
        return text;
    if (source.size() >= std::numeric_limits<TagRemover::Index>::max())
        return filterByRepeatedReplace(source);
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
