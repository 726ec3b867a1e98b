/*
 * Parses Set-Cookie fields into Cookie records, keeps them in one mutex-guarded vector ordered by
 * when each was last set, and picks those a request URL should carry by scheme, domain and path.
 * Parsing is given the reply URL's parsed parts and one reading of the run loop's clock. Storing
 * replaces by name, domain and path, and every read first prunes expired entries under the lock.
 */
#include "kit/net/cookie_store.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <limits>

#include <arpa/inet.h>
#include <curl/curl.h>

#include "kit/foundation/text_values.h"
#include "kit/net/internal/clock_bridge.h"
#include "kit/net/internal/url_parts.h"

namespace kit::net {

namespace {

std::string lowered(std::string_view text)
{
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return result;
}

// True when the host parses as an IPv4 or IPv6 literal; the buffer is sized for the larger,
// 16-byte IPv6 address.
bool isIpAddress(const std::string& host)
{
    unsigned char buffer[16];
    return inet_pton(AF_INET, host.c_str(), buffer) == 1 || inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

// An exact match always passes; otherwise the host must end with the domain right after a dot:
// "a.example.com" matches "example.com", "badexample.com" does not. Host-only cookies and IP hosts
// get only the exact match.
bool domainMatches(const std::string& host, const Cookie& cookie)
{
    if (host == cookie.domain)
        return true;
    if (cookie.hostOnly || isIpAddress(host) || host.size() <= cookie.domain.size())
        return false;
    return host.ends_with(cookie.domain) && host[host.size() - cookie.domain.size() - 1] == '.';
}

// Equal paths match; otherwise the cookie path must be a prefix ending at a segment boundary:
// "/docs" matches "/docs/x" but not "/docsx", and "/docs/" matches "/docs/x" by its own trailing
// slash.
bool pathMatches(const std::string& requestPath, const std::string& cookiePath)
{
    if (requestPath == cookiePath)
        return true;
    if (!requestPath.starts_with(cookiePath))
        return false;
    return cookiePath.ends_with('/') || requestPath[cookiePath.size()] == '/';
}

// Drops the last segment: "/a/b/c" gives "/a/b", "/a" gives "/"; an empty or relative path gives
// "/".
std::string defaultPath(const std::string& requestPath)
{
    if (requestPath.empty() || requestPath.front() != '/')
        return "/";
    auto slash = requestPath.rfind('/');
    return slash == 0 ? "/" : requestPath.substr(0, slash);
}

// A cookie without a date never expires here; one dated exactly now counts as expired.
bool isExpired(const Cookie& cookie, kit::Date now)
{
    return cookie.expiresDate && *cookie.expiresDate <= now;
}

bool sameIdentity(const Cookie& a, const Cookie& b)
{
    return a.name == b.name && a.domain == b.domain && a.path == b.path;
}

std::optional<Cookie> parseSetCookie(std::string_view field, const internal::UrlParts& url, kit::Date now)
{
    // A stored value goes back out inside a request's Cookie line: a line break (or NUL) in
    // it would let the server write header lines of its own into our later requests, and no
    // control character (tab included) belongs in a cookie at all.
    if (std::any_of(field.begin(), field.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }))
        return std::nullopt;
    // The name=value pair is the text before the first semicolon; a pair without '=' or with an
    // empty name yields no cookie.
    auto semicolon = field.find(';');
    auto pair = field.substr(0, semicolon);
    auto equals = pair.find('=');
    if (equals == std::string_view::npos)
        return std::nullopt;
    Cookie cookie;
    cookie.name = trimSpacesAndTabs(pair.substr(0, equals));
    cookie.value = trimSpacesAndTabs(pair.substr(equals + 1));
    if (cookie.name.empty())
        return std::nullopt;

    std::optional<std::string> domainAttribute;
    std::optional<std::string> pathAttribute;
    std::optional<kit::Date> expires;
    std::optional<kit::Date> maxAge;
    // Each attribute is split off at ';', its name lowered and its value trimmed; unknown names
    // are ignored, and a later usable repeat of a known attribute overwrites the earlier one.
    std::string_view rest = semicolon == std::string_view::npos ? std::string_view() : field.substr(semicolon + 1);
    while (!rest.empty()) {
        auto end = rest.find(';');
        auto attribute = trimSpacesAndTabs(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        auto attributeEquals = attribute.find('=');
        auto name = lowered(trimSpacesAndTabs(attribute.substr(0, attributeEquals)));
        auto value = attributeEquals == std::string_view::npos ? std::string_view() : trimSpacesAndTabs(attribute.substr(attributeEquals + 1));
        if (name == "domain") {
            // ".example.com" is stored as "example.com"; a value made only of dots leaves the
            // attribute unset.
            while (!value.empty() && value.front() == '.')
                value.remove_prefix(1);
            if (!value.empty())
                domainAttribute = lowered(value);
        } else if (name == "path") {
            // A path that does not start with '/' is ignored, so the default path derived from the
            // request applies.
            if (!value.empty() && value.front() == '/')
                pathAttribute = std::string(value);
        } else if (name == "expires") {
            // curl_getdate answers -1 for text it cannot read as a date, and such an Expires is
            // ignored.
            time_t seconds = curl_getdate(std::string(value).c_str(), nullptr);
            if (seconds != -1)
                expires = kit::Date::fromSeconds(static_cast<double>(seconds));
        } else if (name == "max-age") {
            long long seconds = 0;
            bool negative = !value.empty() && value.front() == '-';
            auto digits = negative ? value.substr(1) : value;
            // Only digits after at most one leading minus count: "12abc" or an empty value is
            // ignored, and "-0" expires at once. A number too large for long long saturates rather
            // than being dropped.
            auto [ptr, error] = std::from_chars(digits.data(), digits.data() + digits.size(), seconds);
            if (!digits.empty() && ptr == digits.data() + digits.size()) {
                if (error == std::errc::result_out_of_range)
                    seconds = std::numeric_limits<long long>::max();
                // Zero or less expires at once.
                maxAge = negative || seconds == 0 ? kit::Date::fromSeconds(0) : now.addingSeconds(static_cast<double>(seconds));
            }
        } else if (name == "secure") {
            cookie.secure = true;
        } else if (name == "httponly") {
            cookie.httpOnly = true;
        }
    }

    // The probe reuses domainMatches with hostOnly off, so the attribute passes for the host
    // itself or any parent domain of it.
    if (domainAttribute) {
        Cookie probe;
        probe.domain = *domainAttribute;
        probe.hostOnly = false;
        // A domain that does not cover the host, or a bare top-level name, is refused.
        if (!domainMatches(url.host, probe))
            return std::nullopt;
        // Example: Domain=com sent by host a.com is refused, while Domain=localhost sent by host
        // localhost is kept.
        if (domainAttribute->find('.') == std::string::npos && *domainAttribute != url.host)
            return std::nullopt;
        cookie.domain = *domainAttribute;
        cookie.hostOnly = isIpAddress(url.host); // an address has no subdomains
    } else {
        cookie.domain = url.host;
        cookie.hostOnly = true;
    }
    cookie.path = pathAttribute ? *pathAttribute : defaultPath(url.path);
    // Max-Age takes precedence over Expires whenever both parsed, whatever their order in the
    // field.
    cookie.expiresDate = maxAge ? maxAge : expires;
    return cookie;
}

}

CookieStore& CookieStore::shared()
{
    static auto* store = new CookieStore; // never destroyed: other statics may use it at exit
    return *store;
}

std::vector<Cookie> CookieStore::cookiesFromHeaders(const Headers& headers, std::string_view url)
{
    std::vector<Cookie> result;
    auto parts = internal::parseUrl(url);
    if (!parts)
        return result;
    // One clock reading serves every field, so all Max-Age values count from the same instant; an
    // unparseable URL yields no cookies.
    auto now = internal::clockNow();
    for (auto& [name, value] : headers)
        if (equalsIgnoringCase(name, "Set-Cookie"))
            if (auto cookie = parseSetCookie(value, *parts, now))
                result.push_back(std::move(*cookie));
    return result;
}

// Joins in the given order without escaping; an empty list gives an empty string.
std::string CookieStore::headerValue(const std::vector<Cookie>& cookies)
{
    std::string text;
    for (auto& cookie : cookies) {
        if (!text.empty())
            text += "; ";
        text += cookie.name;
        text += '=';
        text += cookie.value;
    }
    return text;
}

void CookieStore::setCookiesFromHeaders(const Headers& headers, std::string_view url)
{
    for (auto& cookie : cookiesFromHeaders(headers, url))
        setCookie(cookie);
}

void CookieStore::setCookie(const Cookie& cookie)
{
    // The clock is read before locking. Erasing before appending puts a replaced cookie at the
    // end, which is how the store keeps last-set order.
    auto now = internal::clockNow();
    std::lock_guard lock(m_mutex);
    std::erase_if(m_cookies, [&](const Cookie& c) { return sameIdentity(c, cookie); });
    if (!isExpired(cookie, now))
        m_cookies.push_back(cookie);
}

std::vector<Cookie> CookieStore::cookies() const
{
    std::lock_guard lock(m_mutex);
    // Every read prunes under the lock, which is why m_cookies is mutable for these const methods.
    dropExpiredLocked();
    return m_cookies;
}

std::vector<Cookie> CookieStore::cookiesForUrl(std::string_view url) const
{
    std::vector<Cookie> result;
    auto parts = internal::parseUrl(url);
    if (!parts)
        return result;
    std::lock_guard lock(m_mutex);
    dropExpiredLocked();
    for (auto& cookie : m_cookies) {
        // The check looks only at the scheme, so a secure cookie never goes over plain http,
        // loopback included.
        if (cookie.secure && parts->scheme != "https")
            continue;
        if (domainMatches(parts->host, cookie) && pathMatches(parts->path, cookie.path))
            result.push_back(cookie);
    }
    return result;
}

void CookieStore::deleteCookie(const Cookie& cookie)
{
    std::lock_guard lock(m_mutex);
    std::erase_if(m_cookies, [&](const Cookie& c) { return sameIdentity(c, cookie); });
}

std::size_t CookieStore::deleteCookiesNamed(std::string_view name)
{
    std::lock_guard lock(m_mutex);
    return std::erase_if(m_cookies, [&](const Cookie& c) { return c.name == name; });
}

void CookieStore::removeAll()
{
    std::lock_guard lock(m_mutex);
    m_cookies.clear();
}

// Callers must already hold m_mutex.
void CookieStore::dropExpiredLocked() const
{
    auto now = internal::clockNow();
    std::erase_if(m_cookies, [&](const Cookie& c) { return isExpired(c, now); });
}

}
