#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fake {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// One request exactly as it reached the server.
struct ReceivedRequest {
    std::string method {};
    std::string target {}; // raw request target: path and query as sent, still percent-encoded
    std::string path {};   // the target's path, percent-decoded, without the query
    HeaderList headers {}; // in the order they were sent, names as sent
    std::string body {};   // raw bytes

    // First value of a header (names compare without case), "" when absent.
    std::string header(std::string_view name) const;
    std::size_t headerCount(std::string_view name) const;
    // The raw query (after "?"), "" when there is none.
    std::string query() const;
    // Decoded query items, then decoded form-body items when the body is form-encoded, in order.
    HeaderList params() const;
    // First value of a parameter; nullopt when absent.
    std::optional<std::string> param(std::string_view name) const;
    // Value of a cookie in the Cookie header; nullopt when absent.
    std::optional<std::string> cookie(std::string_view name) const;
};

// What a route answers.
struct Reply {
    int status { 200 };
    HeaderList headers {};
    std::string body {};

    static Reply json(std::string body, int status = 200);
    // {"type": "error", "code", "message", "state", "request_id"}
    static Reply error(int status, std::string code, std::string message = {});
};

// A misbehaviour applied to the requests it matches. A request matches when its method and
// decoded path equal the given ones (empty matches any, a path ending in "*" is a prefix);
// the first `skip` matching requests pass untouched, the next `times` get the fault
// (times < 0: every later one). Several faults may apply to one request.
struct Fault {
    enum class Kind {
        Status,        // answer `status`, with an error object for `errorCode` unless !withErrorBody
        Delay,         // wait `seconds` before answering normally
        Hold,          // keep the reply until releaseHeld() or stop()
        CutShort,      // announce the whole body, send `bytes` of it, then close
        DropAfter,     // close the connection after `bytes` bytes of the reply (head included)
        IgnoreRange,   // answer a ranged download with the whole file and 200
        ExpireSession, // treat the request's session as unknown
        Drip,          // send the body one byte every `seconds` (a slow peer that never goes idle)
    };

    Kind kind { Kind::Status };
    std::string method {};
    std::string path {};
    int skip { 0 };
    int times { 1 };

    int status { 500 };
    bool withErrorBody { true };
    std::string errorCode { "server_error" };
    double seconds { 0 };
    std::size_t bytes { 0 };
};

struct Account {
    std::int64_t userId { 0 };
    std::string userName {}; // the sign-in name ("user_slug")
    std::string password {};
    std::string role { "regular" };
    std::string displayName {};
    std::string email {};
    std::string mobile {};
    std::int64_t quota { std::int64_t(10) << 30 };
    std::int64_t used { 0 };
};

// One sign-in as the server remembers it: where it came from ("" when unknown) and when.
struct SignInRecord {
    std::string city {};
    std::int64_t time { 0 }; // seconds since 1970
};

// A file or folder. Paths are absolute within their space ("/", "/Docs/a.txt").
struct Node {
    std::int64_t neid { 0 };
    std::string pathType { "self" }; // "self": the user's own space, "ent": the company space
    std::string path {};
    bool isDir { false };
    std::int64_t size { 0 };
    std::int64_t version { 1 };
    std::int64_t modified { 0 }; // seconds since 1970
    std::string creator {};
};

// Accounts, sessions and the file tree. Thread-safe; handlers and tests read and change it.
class State {
public:
    State();

    Account addAccount(Account account); // assigns a user id when 0
    std::optional<Account> account(std::string_view userName) const;
    std::optional<Account> accountById(std::int64_t userId) const;

    // A new session for the user; returns its id.
    std::string openSession(std::int64_t userId);
    // The user of a live session.
    std::optional<std::int64_t> sessionUser(std::string_view sessionId) const;
    void expireSession(std::string_view sessionId);
    void expireAllSessions();
    // A fresh anti-forgery token (hex, URL-safe).
    std::string newToken();

    // The city the server places the following sign-ins in ("" unknown), as its address
    // lookup would. A sign-in from another city than the account's previous one gets the
    // "last_login_info" cookie naming the previous one.
    void setSignInCity(std::string city);
    std::string signInCity() const;
    // Remembers a sign-in of the user now, from the current city; answers the one before.
    std::optional<SignInRecord> recordSignIn(std::int64_t userId);
    std::optional<SignInRecord> lastSignIn(std::int64_t userId) const;

    // Folders are created with their parents; adding an existing path replaces the node.
    Node addFolder(std::string_view pathType, std::string_view path);
    Node addFile(std::string_view pathType, std::string_view path, std::int64_t size);
    std::optional<Node> node(std::string_view pathType, std::string_view path) const;
    std::optional<Node> nodeById(std::int64_t neid) const;
    // Direct children of a folder, folders first, then by name.
    std::vector<Node> children(std::string_view pathType, std::string_view path) const;

    // Content hash of a file: MD5 (lower hex) of the comma-joined lower-hex SHA-256 digests of
    // its 4 MiB blocks. Computed on first use and kept.
    std::string contentHash(const Node& file) const;

    // A small tree in both spaces and the demo account.
    void seedDemo(std::string_view userName = "demo", std::string_view password = "demo123");

private:
    struct Data;
    mutable std::mutex m_mutex; // guards *m_data
    std::shared_ptr<Data> m_data;
};

// Bytes of a file's content: a pure function of (neid, version, offset), cheap to make, so a
// file of any size needs no storage and different blocks differ.
void fileContent(std::int64_t neid, std::int64_t version, std::uint64_t offset, char* out, std::size_t length);
std::string fileContent(const Node& file, std::uint64_t offset, std::size_t length);

struct ServerOptions {
    bool tls { false };
    std::string certFile {};
    std::string keyFile {};
    std::string caFile {};
};

using Handler = std::function<Reply(const ReceivedRequest&)>;

// The stand-in for the storage service: HTTP (or HTTPS) on 127.0.0.1, routes under "/v2".
class FakeServer {
public:
    using Options = ServerOptions;

    FakeServer();
    explicit FakeServer(Options options);
    ~FakeServer(); // stops
    FakeServer(const FakeServer&) = delete;
    FakeServer& operator=(const FakeServer&) = delete;

    // Listens on the given port (0: any free one). False when it cannot.
    bool start(int port = 0);
    // Releases held replies, closes every connection and waits for the workers.
    void stop();
    int port() const;
    std::string baseUrl() const; // "http://127.0.0.1:<port>" or "https://..."

    std::vector<ReceivedRequest> received() const;
    void clearReceived();

    void addFault(Fault fault);
    void clearFaults();
    void releaseHeld();
    std::size_t heldCount() const; // replies waiting now

    // A route of the test's own; it wins over the built-in ones. `path` is the full decoded
    // path ("/v2/echo"); a path ending in "*" matches by prefix.
    void addRoute(std::string method, std::string path, Handler handler);

    State& state();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}
