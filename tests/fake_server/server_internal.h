#pragma once

// Shared by the fake server's own sources; not for tests.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "fake_server/fake_server.h"

namespace fake {

// "/a//b/" -> "/a/b"; "" -> "/".
std::string normalizePath(std::string_view path);
std::string parentPath(std::string_view path);
std::string lastComponent(std::string_view path);
// %XX decoding; with `plusIsSpace` also "+" -> " " (form and query values).
std::string percentDecode(std::string_view text, bool plusIsSpace);
// "a=1&b=2" -> decoded pairs in order.
HeaderList parseFormText(std::string_view text);

// A reply on its way out: either a body or a generated stream of `streamLength` bytes.
struct Outgoing {
    int status { 200 };
    HeaderList headers;
    std::string body;
    bool streamed { false };
    std::uint64_t streamLength { 0 };
    std::function<void(std::uint64_t offset, char* out, std::size_t length)> generate;

    static Outgoing from(Reply reply)
    {
        Outgoing outgoing;
        outgoing.status = reply.status;
        outgoing.headers = std::move(reply.headers);
        outgoing.body = std::move(reply.body);
        return outgoing;
    }
};

// What the faults ask of the built-in endpoints.
struct Conditions {
    bool ignoreRange { false };
    bool expireSession { false };
};

// The built-in endpoints; nullopt when none serves the request.
std::optional<Outgoing> serveBuiltIn(State& state, const ReceivedRequest& request, const Conditions& conditions);

}
