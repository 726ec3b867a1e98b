#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kit/foundation/clock.h"
#include "kit/foundation/value.h"

namespace kit::net {

// Header fields in the order they are sent or were received; names compare without case.
class Headers {
public:
    using Field = std::pair<std::string, std::string>;

    Headers() = default;
    Headers(std::initializer_list<Field> fields) : m_fields(fields) { }

    // The first field of that name; nullopt when there is none.
    std::optional<std::string> get(std::string_view name) const;
    std::size_t count(std::string_view name) const;
    bool contains(std::string_view name) const { return count(name) > 0; }
    // Replaces the first field of that name in its place (dropping later ones), or appends.
    void set(std::string_view name, std::string_view value);
    void add(std::string_view name, std::string_view value) { m_fields.emplace_back(name, value); }
    void remove(std::string_view name);

    std::size_t size() const { return m_fields.size(); }
    bool empty() const { return m_fields.empty(); }
    std::vector<Field>::const_iterator begin() const { return m_fields.begin(); }
    std::vector<Field>::const_iterator end() const { return m_fields.end(); }
    const std::vector<Field>& fields() const { return m_fields; }

    bool operator==(const Headers&) const = default;

private:
    std::vector<Field> m_fields;
};

bool equalsIgnoringCase(std::string_view a, std::string_view b);

// What to send. The time-out is an idle time-out: the request fails when nothing arrives or
// leaves for that long (connecting included), however long the whole exchange takes.
struct Request {
    std::string url;
    std::string method { "GET" };
    Headers headers;
    kit::Data body;
    Seconds timeout { 60 };
    // A peer can keep an exchange from going idle by trickling a byte now and then. With a
    // window set, the request fails as timed out when fewer than `stallMinimumBytes` (sent and
    // received together) move during `stallWindow` seconds. Scaled like the time-out.
    Seconds stallWindow { 0 };
    std::int64_t stallMinimumBytes { 0 };
    // Header fields that carry this server's credentials, besides Cookie, Authorization and
    // Proxy-Authorization, which always count: a redirect to another origin drops them all.
    std::vector<std::string> credentialHeaders;
    // Sent on a connection of its own, never on one kept from an earlier exchange. The transport
    // sends a request again by itself when a kept connection turns out closed before any reply
    // byte; a request that changes the server's state must reach it at most once, so its caller
    // sets this and the request fails instead.
    bool freshConnection { false };

    Request() = default;
    explicit Request(std::string address) : url(std::move(address)) { }
};

// Whether `url` is plain "http://" to a host other than this machine's own loopback
// ("localhost", 127.0.0.0/8, ::1): what it carries can be read and changed on the way.
bool isCleartextOffLoopback(std::string_view url);

// The HTTP response of the last step of an exchange (after redirects were followed).
struct Response {
    std::string url; // the URL that answered
    int statusCode { 0 };
    Headers headers;

    // Content-Length, or -1 when the reply does not say.
    std::int64_t expectedContentLength() const;
    // The media type of Content-Type without parameters, lower case ("" when absent).
    std::string mimeType() const;
    // The charset parameter of Content-Type as given; nullopt when absent.
    std::optional<std::string> textEncodingName() const;
};

}
