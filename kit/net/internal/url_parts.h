#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kit::net::internal {

// The parts of an absolute URL that cookies and redirects need.
struct UrlParts {
    std::string scheme; // lower case
    std::string host;   // lower case, without brackets for IPv6
    std::string path;   // as written, "/" when empty
    int port { 0 };     // as written, else the scheme's default (0 when it has none)
};

std::optional<UrlParts> parseUrl(std::string_view url);

// Whether both URLs have the same scheme, host and port; false when either is no URL.
bool sameOrigin(std::string_view a, std::string_view b);

// `location` (absolute or relative) read against `base`; nullopt when it makes no URL.
std::optional<std::string> resolveUrl(std::string_view base, std::string_view location);

}
