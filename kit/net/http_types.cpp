/*
 * Implements case-insensitive lookup and editing over an ordered list of header fields, reads
 * Content-Length, the media type and the charset out of a Response's headers, and tells whether a
 * URL is plain http to a host other than loopback. Every name comparison goes through
 * equalsIgnoringCase, which folds ASCII letters byte by byte.
 */
#include "kit/net/http_types.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include <arpa/inet.h>
#include <netinet/in.h>

#include "kit/foundation/text_values.h"
#include "kit/net/internal/url_parts.h"

namespace kit::net {

namespace {

// The cast keeps bytes above 0x7F within the range std::tolower accepts.
char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

}

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

std::optional<std::string> Headers::get(std::string_view name) const
{
    for (auto& [key, value] : m_fields)
        if (equalsIgnoringCase(key, name))
            return value;
    return std::nullopt;
}

std::size_t Headers::count(std::string_view name) const
{
    return static_cast<std::size_t>(
        std::count_if(m_fields.begin(), m_fields.end(), [&](const Field& f) { return equalsIgnoringCase(f.first, name); }));
}

void Headers::set(std::string_view name, std::string_view value)
{
    auto first = std::find_if(m_fields.begin(), m_fields.end(), [&](const Field& f) { return equalsIgnoringCase(f.first, name); });
    if (first == m_fields.end()) {
        m_fields.emplace_back(name, value);
        return;
    }
    // Example: fields [A:1, b:2, a:3] with set("a", "x") become [A:x, b:2]; the first field keeps
    // its position and its original spelling of the name.
    first->second = value;
    m_fields.erase(std::remove_if(first + 1, m_fields.end(), [&](const Field& f) { return equalsIgnoringCase(f.first, name); }),
        m_fields.end());
}

void Headers::remove(std::string_view name)
{
    std::erase_if(m_fields, [&](const Field& f) { return equalsIgnoringCase(f.first, name); });
}

std::int64_t Response::expectedContentLength() const
{
    auto text = headers.get("Content-Length");
    if (!text)
        return -1;
    auto digits = trimSpacesAndTabs(*text);
    std::int64_t length = -1;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), length);
    // Signs, trailing text and overflow all give -1: " 12 " reads as 12, while "+5", "1e3" and
    // "-3" give -1.
    if (error != std::errc() || end != digits.data() + digits.size() || length < 0)
        return -1;
    return length;
}

std::string Response::mimeType() const
{
    auto type = headers.get("Content-Type");
    if (!type)
        return {};
    std::string_view view = *type;
    // Example: " Text/HTML ; charset=utf-8" gives "text/html".
    view = trimSpacesAndTabs(view.substr(0, view.find(';')));
    std::string result(view);
    std::transform(result.begin(), result.end(), result.begin(), lower);
    return result;
}

std::optional<std::string> Response::textEncodingName() const
{
    auto type = headers.get("Content-Type");
    if (!type)
        return std::nullopt;
    std::string_view rest = *type;
    // Looks at the parameter after each ';' and takes the first named charset, without quotes; an
    // empty value ends the search with nullopt. Example: "text/html; q=1; Charset=\"ISO-8859-1\""
    // gives "ISO-8859-1".
    while (true) {
        auto semicolon = rest.find(';');
        if (semicolon == std::string_view::npos)
            return std::nullopt;
        rest.remove_prefix(semicolon + 1);
        auto parameter = trimSpacesAndTabs(rest.substr(0, rest.find(';')));
        auto equals = parameter.find('=');
        if (equals == std::string_view::npos || !equalsIgnoringCase(trimSpacesAndTabs(parameter.substr(0, equals)), "charset"))
            continue;
        auto value = trimSpacesAndTabs(parameter.substr(equals + 1));
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        if (value.empty())
            return std::nullopt;
        return std::string(value);
    }
}

bool isCleartextOffLoopback(std::string_view url)
{
    auto parts = internal::parseUrl(url);
    if (!parts || parts->scheme != "http")
        return false;
    const std::string& host = parts->host;
    if (host == "localhost")
        return false;
    in_addr v4 {};
    if (inet_pton(AF_INET, host.c_str(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) != 127;
    in6_addr v6 {};
    if (inet_pton(AF_INET6, host.c_str(), &v6) == 1)
        return !IN6_IS_ADDR_LOOPBACK(&v6);
    // No name is resolved, so every host name other than "localhost" counts as off loopback.
    return true;
}

}
