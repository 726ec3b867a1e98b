#pragma once

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/foundation/value.h"
#include "kit/net/http_types.h"

namespace kit::net {

struct Cookie {
    std::string name;
    std::string value;
    std::string domain; // lower case, without a leading dot
    std::string path { "/" };
    std::optional<kit::Date> expiresDate; // nullopt: lives as long as the process
    bool hostOnly { true };               // sent to `domain` exactly, not to its subdomains
    bool secure { false };                // sent over https only
    bool httpOnly { false };
};

// kit's own process-wide cookie store (libcurl's cookie engine stays off). Replies fill it
// from their Set-Cookie fields; a request without a "Cookie" header of its own gets the
// cookies that match its URL. The store keeps the order in which cookies were last set;
// reads list them in that order. Thread-safe.
class CookieStore {
public:
    static CookieStore& shared();

    // The cookies that the Set-Cookie fields of a reply from `url` set, in order, after the
    // domain and path rules; fields that set nothing valid for that URL, or hold a control
    // character (C0, DEL), are left out whole.
    // Expired ones are included (they delete when stored).
    static std::vector<Cookie> cookiesFromHeaders(const Headers& headers, std::string_view url);
    // "a=1; b=2"
    static std::string headerValue(const std::vector<Cookie>& cookies);

    void setCookiesFromHeaders(const Headers& headers, std::string_view url);
    // Replaces the cookie of the same name, domain and path; an expired cookie only deletes.
    void setCookie(const Cookie& cookie);

    std::vector<Cookie> cookies() const;
    std::vector<Cookie> cookiesForUrl(std::string_view url) const;

    // Deletes the cookie of the same name, domain and path.
    void deleteCookie(const Cookie& cookie);
    // Deletes every cookie of that name; answers how many went.
    std::size_t deleteCookiesNamed(std::string_view name);
    void removeAll();

private:
    void dropExpiredLocked() const;

    mutable std::mutex m_mutex; // guards m_cookies
    mutable std::vector<Cookie> m_cookies;
};

}
