/*
 * Parses and resolves URLs through curl's URL API. Each call builds a fresh CURLU handle, owned by
 * a unique_ptr that frees it on every return path, and reads parts back through part(). parseUrl
 * lowers the scheme and host, strips IPv6 brackets and fills in the default port, so sameOrigin
 * can compare plain fields. resolveUrl lets curl join a location onto a base.
 */
#include "kit/net/internal/url_parts.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>

#include <curl/curl.h>

namespace kit::net::internal {

namespace {

struct UrlCloser {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlCloser>;

// curl allocates the returned text, which is copied and then freed here. A failed get, or a part
// the URL lacks (no port and no default for its scheme), comes back as nullopt.
std::optional<std::string> part(CURLU* url, CURLUPart which, unsigned flags = 0)
{
    char* text = nullptr;
    if (curl_url_get(url, which, &text, flags) != CURLUE_OK || !text)
        return std::nullopt;
    std::string result(text);
    curl_free(text);
    return result;
}

std::string lowered(std::string text)
{
    // Each char is cast to unsigned char first, because tolower on a negative char value is
    // undefined.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

}

std::optional<UrlParts> parseUrl(std::string_view url)
{
    UrlHandle handle(curl_url());
    // CURLU_NON_SUPPORT_SCHEME accepts schemes curl itself cannot fetch, so a URL with any scheme
    // parses.
    if (!handle || curl_url_set(handle.get(), CURLUPART_URL, std::string(url).c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return std::nullopt;
    auto scheme = part(handle.get(), CURLUPART_SCHEME);
    auto host = part(handle.get(), CURLUPART_HOST);
    if (!scheme || !host)
        return std::nullopt;
    UrlParts parts;
    parts.scheme = lowered(*scheme);
    parts.host = lowered(*host);
    if (parts.host.size() >= 2 && parts.host.front() == '[' && parts.host.back() == ']') {
        parts.host.pop_back();
        parts.host.erase(0, 1);
    }
    auto path = part(handle.get(), CURLUPART_PATH);
    parts.path = path && !path->empty() ? std::move(*path) : std::string(1, '/');
    if (auto port = part(handle.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT))
        parts.port = std::atoi(port->c_str());
    return parts;
}

bool sameOrigin(std::string_view a, std::string_view b)
{
    auto first = parseUrl(a);
    auto second = parseUrl(b);
    return first && second && first->scheme == second->scheme && first->host == second->host && first->port == second->port;
}

std::optional<std::string> resolveUrl(std::string_view base, std::string_view location)
{
    UrlHandle handle(curl_url());
    if (!handle || curl_url_set(handle.get(), CURLUPART_URL, std::string(base).c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return std::nullopt;
    // A location with characters the URL grammar does not allow (blanks) is escaped as it is read.
    if (curl_url_set(handle.get(), CURLUPART_URL, std::string(location).c_str(), CURLU_URLENCODE | CURLU_NON_SUPPORT_SCHEME)
        != CURLUE_OK)
        return std::nullopt;
    return part(handle.get(), CURLUPART_URL);
}

}
