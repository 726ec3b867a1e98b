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
    // Raw uploads (block and whole-file uploads) are spooled to this file as they arrive, which
    // the server removes after the reply; `bodySize` is their length. `body` keeps them only
    // up to 64 KiB, so a large upload never sits in memory.
    std::string bodyFile {};
    std::uint64_t bodySize { 0 };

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
    bool isDeleted { false }; // in the recycle bin: listed only when deleted items are asked for
    bool isShared { false };  // deleting or moving it asks for confirmation first
    // A copy has the bytes of its original: its content is generated from the original's seed.
    std::int64_t contentNeid { 0 };
    std::int64_t contentVersion { 0 };
    // Content uploaded to the server: its blocks in order (SHA-256 hex, length), read from the
    // block store. Empty: the content is generated.
    std::vector<std::pair<std::string, std::uint64_t>> blocks {};
    std::string user {}; // who made this version
    // Sent as "access_mode" and "dir_type" only when set: most tests need neither.
    std::optional<std::int64_t> accessMode {};
    std::optional<std::int64_t> dirType {};
    std::int64_t lockUid { 0 };                // who locked it (0: nobody)
    bool beingEdited { false };                // opened in the online editor (extra metadata)

    std::pair<std::int64_t, std::int64_t> contentSeed() const
    {
        return contentNeid ? std::make_pair(contentNeid, contentVersion) : std::make_pair(neid, version);
    }
};

// One change of the tree, for the change list ("delta").
struct Change {
    std::int64_t cursor { 0 };
    std::string pathType {};
    std::string path {};
    bool deleted { false };
};

// Why the server refuses a file operation: the status and the error object's code.
struct Refusal {
    int status { 400 };
    std::string code {};
    std::string message {};
};

// A node, or why the operation was refused.
struct TreeResult {
    std::optional<Node> node {};
    std::optional<Refusal> refusal {};
    explicit operator bool() const { return node.has_value(); }
};

// Totals of a folder's subtree.
struct FolderTotals {
    std::int64_t folders { 0 };
    std::int64_t files { 0 };
    std::int64_t bytes { 0 };
    std::int64_t modified { 0 };
};

// A share link as the server keeps it.
struct ShareLink {
    std::string code {};
    std::string pathType {};
    std::string path {};
    std::int64_t neid { 0 };
    std::string mode {};
    std::string password {};
    std::string description {};
    std::string expiration {};
    bool watermark { false };
    std::int64_t created { 0 };
    std::string user {};
};

// Self-registration: the registration start's session and SMS token, the captcha it sends
// (the code enciphered under `captchaKey`, then hex; `captchaHex` replaces it when set), the SMS
// code the server "sends", and the SMS requests it accepted (the mobile numbers).
struct Registration {
    std::string captchaKey { "5820194736281057" };
    std::string captchaCode { "K7Q2" };
    std::optional<std::string> captchaHex {};
    std::string smsCode { "2468" };
    std::string sessionId {};
    std::string smsToken {};
    std::vector<std::string> smsSentTo {};
};

// The service's other state: share links, mails, push registrations and the answers of the
// region, directory-domain, version-file and video-address calls. Tests read and set it.
struct Service {
    std::vector<ShareLink> shareLinks {};
    std::vector<HeaderList> mails {};        // the parameters of each mail sent
    std::vector<HeaderList> pushAdded {};    // the parameters of each registration
    std::vector<HeaderList> pushRemoved {};
    std::string regionProtocol { "http://" };
    std::string regionDomain {};             // "": the host and port the request was sent to
    std::string authUploadRegion {};         // an upload authorisation's "region" ("": none)
    bool domainLoginEnabled { false };
    std::vector<std::vector<std::pair<std::string, std::string>>> domains {}; // "dnName", "domain", ...
    std::vector<std::pair<std::string, std::string>> versionInfo {}; // the version file's keys
    std::string videoTarget {};              // where a video address redirects ("": nowhere)
    std::int64_t nextShareCode { 1 };
    Registration registration {};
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
    // Accepts a session another server opened, as the region's file server accepts the
    // company server's sessions.
    void adoptSession(std::string_view sessionId, std::int64_t userId);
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
    // Live items only, unless deleted ones are asked for.
    std::optional<Node> node(std::string_view pathType, std::string_view path, bool includeDeleted = false) const;
    std::optional<Node> nodeById(std::int64_t neid, bool includeDeleted = false) const;
    // Direct children of a folder, folders first, then by name.
    std::vector<Node> children(std::string_view pathType, std::string_view path, bool includeDeleted = false) const;
    void setModified(std::string_view pathType, std::string_view path, std::int64_t seconds);
    void setShared(std::string_view pathType, std::string_view path, bool shared);
    // The item's rights mask ("access_mode") and folder kind ("dir_type").
    void setAccessMode(std::string_view pathType, std::string_view path, std::int64_t mask);
    void setDirType(std::string_view pathType, std::string_view path, std::int64_t kind);
    // Changes a live item in place (its lock, mask or editing state); false when there is none.
    bool updateNode(std::string_view pathType, std::string_view path, const std::function<void(Node&)>& change);

    // File operations as the service performs them (file_tree.cpp). Each refuses what the
    // service refuses: a missing item or parent ("nameentry_not_exist", 404), a name that is
    // taken ("nameentry_exists", 409), a folder moved or copied into itself
    // ("move_into_itself", 400), a shared item without confirmation ("share_confirm", 412).
    TreeResult createFolder(std::string_view pathType, std::string_view path);
    TreeResult remove(std::string_view pathType, std::string_view path, bool ignoreShare);
    // `toPath` is the item's new full path (a rename changes only its last component).
    TreeResult move(std::string_view fromType, std::string_view fromPath, std::string_view toType,
        std::string_view toPath, bool ignoreShare);
    TreeResult copy(std::string_view fromType, std::string_view fromPath, std::string_view toType, std::string_view toPath);
    TreeResult undelete(std::string_view pathType, std::string_view path);
    // Whether the live item or anything under it is shared.
    bool hasShared(std::string_view pathType, std::string_view path) const;
    // Removes a deleted item for good.
    TreeResult purge(std::string_view pathType, std::string_view path);
    // Live items under `folder` (at any depth) whose name contains `query`, ignoring case.
    std::vector<Node> search(std::string_view pathType, std::string_view folder, std::string_view query) const;
    std::optional<FolderTotals> folderTotals(std::string_view pathType, std::string_view path) const;
    // The latest cursor, and the changes after `cursor` under `folder` of the space.
    std::int64_t changeCursor() const;
    std::vector<Change> changesSince(std::int64_t cursor, std::string_view pathType, std::string_view folder) const;

    // --- Block store, uploads and versions (block_store.cpp) ---
    // Blocks live as files named by their SHA-256 in a private folder of the server's, made on
    // first use and removed with the state.
    std::string storeDirectory() const;
    // A new file name in the store for an incoming body.
    std::string spoolPath();
    bool hasBlock(std::string_view hash) const;
    // Checks the spooled body against `hash` and keeps it as that block; the spool file is
    // consumed either way. Refuses a body whose digest differs ("hash_mismatch").
    std::optional<Refusal> storeBlock(const std::string& spoolFile, std::string_view hash);
    // A block-hash query: a new upload id, and the hashes the store lacks (in order, once each).
    std::pair<std::string, std::vector<std::string>> openUpload(const std::vector<std::string>& hashes);
    bool knowsUpload(std::string_view uploadId) const;
    // Assembles a file from stored blocks. Refuses missing blocks ("block_missing"), a length
    // that is not the blocks' total ("bytes_mismatch"), a stale `parentRev` ("parent_rev_mismatch",
    // 409) and an existing file without overwrite or parent revision ("nameentry_exists").
    TreeResult commitUpload(std::string_view pathType, std::string_view path, const std::vector<std::string>& hashes,
        std::int64_t bytes, std::string_view parentRev, bool overwrite, std::string_view user);
    // Stores a whole spooled file in 4 MiB blocks and commits it (overwriting).
    TreeResult putFile(std::string_view pathType, std::string_view path, const std::string& spoolFile,
        std::string_view parentRev, std::string_view user);
    // Reads content of a file version, generated or from its blocks.
    void readContent(const Node& file, std::uint64_t offset, char* out, std::size_t length) const;
    // The versions of a file, newest (the current one) first.
    std::vector<Node> revisions(std::string_view pathType, std::string_view path) const;
    // Makes version `rev` current again, as a new version with its content.
    TreeResult restoreRevision(std::string_view pathType, std::string_view path, std::string_view rev);

    Service service() const;
    void updateService(const std::function<void(Service&)>& change);

    bool changePassword(std::int64_t userId, std::string_view oldPassword, std::string_view newPassword);
    // The display configuration items ("name", "value") the server sends at sign-in.
    void setDisplayConfig(std::vector<std::pair<std::string, std::string>> items);
    std::vector<std::pair<std::string, std::string>> displayConfig() const;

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
    // Every request is kept for received(); a benchmark of thousands of requests, which never
    // asks, goes without, so that the log is no part of what it measures.
    bool logsRequests { true };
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
    // Releases the replies held now. A request is in received() a moment before it is held:
    // wait for heldCount() rather than received(), or a release may come too early to free it.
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
