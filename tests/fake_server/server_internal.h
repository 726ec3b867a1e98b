#pragma once

// Shared by the fake server's own sources; not for tests.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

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

using Json = nlohmann::ordered_json;

inline constexpr std::string_view kSessionCookie = "X-TOLVAR-SESS-ID";

// Helpers of the endpoints (endpoints.cpp).
Outgoing jsonReply(const Json& body, int status = 200);
Outgoing errorReply(int status, std::string code, std::string message = {});
std::optional<std::int64_t> parseInteger(std::string_view text);
// The parameter's value, or `fallback` when it is absent or empty.
std::string paramOr(const ReceivedRequest& request, std::string_view name, std::string fallback);
std::string serverTime(std::int64_t seconds);
std::string sizeText(std::int64_t bytes);
Json entryJson(const State& state, const Node& node);
Json userRecord(const Account& account);
// The signed-in user of the request, or the reply that refuses it.
std::variant<Account, Outgoing> signedInUser(const State& state, const ReceivedRequest& request, const Conditions& conditions);
// The part of `path` after `prefix` ("/" when nothing follows); nullopt when it does not start
// with the prefix as a whole component.
std::optional<std::string> under(std::string_view path, std::string_view prefix);
// A listing of a folder or an item (by path, neid or "path" parameter).
Outgoing listing(State& state, const ReceivedRequest& request, std::string_view rest);

// The file-operation, search, change-list, configuration and account endpoints
// (file_endpoints.cpp); nullopt when none serves the request.
std::optional<Outgoing> serveFileOps(State& state, const ReceivedRequest& request, const Conditions& conditions);

// Uploads, downloads of files, versions, share links, mail, push, region, directory domains,
// the version file and the video address (service_endpoints.cpp).
std::optional<Outgoing> serveService(State& state, const ReceivedRequest& request, const Conditions& conditions);

// Self-registration: start, mobile check, SMS and account creation (account_endpoints.cpp).
std::optional<Outgoing> serveAccount(State& state, const ReceivedRequest& request);

// The built-in endpoints; nullopt when none serves the request.
std::optional<Outgoing> serveBuiltIn(State& state, const ReceivedRequest& request, const Conditions& conditions);

}
