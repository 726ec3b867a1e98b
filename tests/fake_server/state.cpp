/*
 * Keeps the fake server's in-memory state: accounts, sessions, sign-in records, a tree of nodes
 * keyed by (space, path), and cached content hashes, all in a shared Data object guarded by
 * m_mutex. Most methods hold the lock for their whole body. newToken, children and contentHash
 * release it before their slower work. File bytes are never stored: fileContent derives them from
 * a node's seed pair, and contentHash hashes them in 4 MiB blocks. Paths pass through
 * normalizePath before any key is built, and the constructor creates the root folder of each of
 * the four spaces.
 */
#include "fake_server/fake_server.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <ctime>
#include <map>
#include <random>
#include <stdexcept>

#include <openssl/evp.h>

#include "fake_server/server_internal.h"
#include "fake_server/state_data.h"

namespace fake {

namespace {

constexpr std::uint64_t kGolden = 0x9E3779B97F4A7C15ULL;
// offset >> 12 gives the chunk index; for example, offset 10000 lies in chunk 2.
constexpr std::size_t kChunkShift = 12; // content is seeded per 4 KiB chunk
// Each block of this size gets its own SHA-256, and the size also caps the read buffer.
constexpr std::size_t kHashBlock = 4 * 1024 * 1024;

// A pure bit-mixing function: equal inputs give equal outputs, so generated content can be
// reproduced.
std::uint64_t mix(std::uint64_t z)
{
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

// Writes two lowercase digits per byte, high nibble first, so byte 0xA5 becomes "a5".
std::string hexOf(const unsigned char* bytes, std::size_t length)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex(length * 2, '0');
    for (std::size_t i = 0; i < length; ++i) {
        hex[2 * i] = kDigits[bytes[i] >> 4];
        hex[2 * i + 1] = kDigits[bytes[i] & 15];
    }
    return hex;
}

// Owns one EVP_MD_CTX and frees it on destruction. It throws if allocation or init fails and
// cannot be copied, so the context is freed exactly once.
class Digest {
public:
    explicit Digest(const EVP_MD* md) : m_context(EVP_MD_CTX_new())
    {
        if (!m_context || EVP_DigestInit_ex(m_context, md, nullptr) != 1)
            throw std::runtime_error("digest init failed");
    }
    ~Digest() { EVP_MD_CTX_free(m_context); }
    Digest(const Digest&) = delete;
    Digest& operator=(const Digest&) = delete;

    void update(const void* data, std::size_t length) { EVP_DigestUpdate(m_context, data, length); }
    // OpenSSL sets length to the digest size, so SHA-256 gives 64 hex characters and MD5 gives 32.
    std::string finishHex()
    {
        unsigned char out[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        EVP_DigestFinal_ex(m_context, out, &length);
        return hexOf(out, length);
    }

private:
    EVP_MD_CTX* m_context;
};

}

// The roots must exist first, because put on "/x" looks for a live parent "/" in the same space.
State::State() : m_data(std::make_shared<Data>())
{
    std::scoped_lock lock(m_mutex);
    for (const char* space : { "self", "ent", "share_in", "share_out" })
        m_data->put(space, "/", true, 0);
}

// A userId of 0 means "assign the next one" (starting at 1001). An account with the same userName
// is replaced. The returned copy shows the assigned id and name.
Account State::addAccount(Account account)
{
    std::scoped_lock lock(m_mutex);
    if (account.userId == 0)
        account.userId = m_data->nextUserId++;
    if (account.displayName.empty())
        account.displayName = account.userName;
    auto& accounts = m_data->accounts;
    std::erase_if(accounts, [&](const Account& a) { return a.userName == account.userName; });
    accounts.push_back(account);
    return account;
}

// The first account in insertion order whose userName, or non-empty email, equals the argument
// wins.
std::optional<Account> State::account(std::string_view userName) const
{
    std::scoped_lock lock(m_mutex);
    for (const auto& a : m_data->accounts) {
        if (a.userName == userName || (!a.email.empty() && a.email == userName))
            return a;
    }
    return std::nullopt;
}

std::optional<Account> State::accountById(std::int64_t userId) const
{
    std::scoped_lock lock(m_mutex);
    for (const auto& a : m_data->accounts) {
        if (a.userId == userId)
            return a;
    }
    return std::nullopt;
}

std::string State::openSession(std::int64_t userId)
{
    // newToken takes m_mutex itself, so it runs before this lock is taken.
    auto id = newToken();
    std::scoped_lock lock(m_mutex);
    m_data->sessions[id] = userId;
    return id;
}

std::optional<std::int64_t> State::sessionUser(std::string_view sessionId) const
{
    std::scoped_lock lock(m_mutex);
    auto it = m_data->sessions.find(sessionId);
    if (it == m_data->sessions.end())
        return std::nullopt;
    return it->second;
}

void State::adoptSession(std::string_view sessionId, std::int64_t userId)
{
    std::scoped_lock lock(m_mutex);
    // The caller picks the id; an existing entry under it is overwritten.
    m_data->sessions[std::string(sessionId)] = userId;
}

void State::expireSession(std::string_view sessionId)
{
    std::scoped_lock lock(m_mutex);
    auto it = m_data->sessions.find(sessionId);
    if (it != m_data->sessions.end())
        m_data->sessions.erase(it);
}

void State::expireAllSessions()
{
    std::scoped_lock lock(m_mutex);
    m_data->sessions.clear();
}

void State::setSignInCity(std::string city)
{
    std::scoped_lock lock(m_mutex);
    m_data->signInCity = std::move(city);
}

std::string State::signInCity() const
{
    std::scoped_lock lock(m_mutex);
    return m_data->signInCity;
}

// Returns the record as it was before this call, or nothing on a first sign-in. The new record
// uses the city set at call time and the current time in seconds.
std::optional<SignInRecord> State::recordSignIn(std::int64_t userId)
{
    std::scoped_lock lock(m_mutex);
    std::optional<SignInRecord> previous;
    if (auto it = m_data->signIns.find(userId); it != m_data->signIns.end())
        previous = it->second;
    m_data->signIns[userId] = SignInRecord { m_data->signInCity, std::int64_t(std::time(nullptr)) };
    return previous;
}

std::optional<SignInRecord> State::lastSignIn(std::int64_t userId) const
{
    std::scoped_lock lock(m_mutex);
    auto it = m_data->signIns.find(userId);
    if (it == m_data->signIns.end())
        return std::nullopt;
    return it->second;
}

std::string State::newToken()
{
    unsigned char bytes[16];
    {
        std::scoped_lock lock(m_mutex);
        // Two 64-bit draws fill 16 bytes, giving 32 hex characters. The lock guards the shared
        // random engine.
        for (std::size_t i = 0; i < sizeof bytes; i += 8) {
            auto value = m_data->random();
            std::memcpy(bytes + i, &value, 8);
        }
    }
    return hexOf(bytes, sizeof bytes);
}

Node State::addFolder(std::string_view pathType, std::string_view path)
{
    std::scoped_lock lock(m_mutex);
    return m_data->put(pathType, normalizePath(path), true, 0);
}

// The root is rejected and a negative size is stored as 0. Adding at an existing live path makes a
// new version of that node, and missing parent folders are created.
Node State::addFile(std::string_view pathType, std::string_view path, std::int64_t size)
{
    auto normalized = normalizePath(path);
    if (normalized == "/")
        throw std::invalid_argument("the root is a folder");
    std::scoped_lock lock(m_mutex);
    return m_data->put(pathType, normalized, false, std::max<std::int64_t>(size, 0));
}

std::optional<Node> State::node(std::string_view pathType, std::string_view path, bool includeDeleted) const
{
    std::scoped_lock lock(m_mutex);
    auto it = m_data->nodes.find(NodeKey { std::string(pathType), normalizePath(path) });
    // Deleted nodes stay in the map and are hidden unless includeDeleted is set.
    if (it == m_data->nodes.end() || (it->second.isDeleted && !includeDeleted))
        return std::nullopt;
    return it->second;
}

std::optional<Node> State::nodeById(std::int64_t neid, bool includeDeleted) const
{
    std::scoped_lock lock(m_mutex);
    auto answers = [&](const Node& node) { return node.neid == neid && (!node.isDeleted || includeDeleted); };
    // The node a walk would find first, unless the tree changed under the hint since.
    if (auto hint = m_data->idHints.find(neid); hint != m_data->idHints.end()) {
        // A hint can go stale, for example when the node it names is deleted, so it is checked
        // against answers before use.
        if (auto it = m_data->nodes.find(hint->second); it != m_data->nodes.end() && answers(it->second))
            return it->second;
    }
    // On a miss the hints are rebuilt during the full walk. try_emplace keeps the first key per
    // neid in map order, which matches the node the walk finds first.
    m_data->idHints.clear();
    std::optional<Node> found;
    for (const auto& [key, node] : m_data->nodes) {
        m_data->idHints.try_emplace(node.neid, key);
        if (!found && answers(node))
            found = node;
    }
    return found;
}

std::vector<Node> State::children(std::string_view pathType, std::string_view path, bool includeDeleted) const
{
    auto folder = normalizePath(path);
    std::vector<Node> result;
    {
        std::scoped_lock lock(m_mutex);
        for (const auto& key : m_data->subtree(pathType, folder)) {
            const Node& node = m_data->nodes.at(key);
            // subtree returns all descendants, so only direct children are kept. Under "/a",
            // "/a/b" is kept and "/a/b/c" is dropped.
            if (node.path != folder && parentPath(node.path) == folder && (!node.isDeleted || includeDeleted))
                result.push_back(node);
        }
    }
    // Sorting happens after the lock is released: folders come first, then the rest in path order.
    std::stable_sort(result.begin(), result.end(), [](const Node& a, const Node& b) {
        if (a.isDir != b.isDir)
            return a.isDir;
        return a.path < b.path;
    });
    return result;
}

void State::setModified(std::string_view pathType, std::string_view path, std::int64_t seconds)
{
    std::scoped_lock lock(m_mutex);
    // A missing or deleted path is silently ignored.
    if (Node* node = m_data->live(pathType, path))
        node->modified = seconds;
}

void State::setShared(std::string_view pathType, std::string_view path, bool shared)
{
    std::scoped_lock lock(m_mutex);
    if (Node* node = m_data->live(pathType, path))
        node->isShared = shared;
}

void State::setAccessMode(std::string_view pathType, std::string_view path, std::int64_t mask)
{
    updateNode(pathType, path, [mask](Node& node) { node.accessMode = mask; });
}

void State::setDirType(std::string_view pathType, std::string_view path, std::int64_t kind)
{
    updateNode(pathType, path, [kind](Node& node) { node.dirType = kind; });
}

// Returns whether a live node was found. change runs while the lock is held, so it must not call
// back into State.
bool State::updateNode(std::string_view pathType, std::string_view path, const std::function<void(Node&)>& change)
{
    std::scoped_lock lock(m_mutex);
    Node* node = m_data->live(pathType, path);
    if (node)
        change(*node);
    return node != nullptr;
}

std::string State::contentHash(const Node& file) const
{
    // The cache key is the (neid, version) pair, so each new version is hashed again.
    auto key = file.contentSeed();
    {
        std::scoped_lock lock(m_mutex);
        auto it = m_data->hashes.find(key);
        if (it != m_data->hashes.end())
            return it->second;
    }
    // Outside the lock: a large file takes a while and other requests must go on.
    std::string joined;
    // At least one byte, so a zero-size file still gets a valid buffer.
    std::vector<char> block(std::min<std::size_t>(kHashBlock, std::size_t(std::max<std::int64_t>(file.size, 1))));
    // A file of 9 MiB + 3 bytes gives blocks of 4 MiB, 4 MiB and 1 MiB + 3 bytes. Their three
    // SHA-256 hex strings are joined by commas into 194 characters, and that string is fed to MD5.
    // An empty file skips the loop and hashes empty input.
    for (std::uint64_t offset = 0; offset < std::uint64_t(file.size); offset += kHashBlock) {
        auto length = std::size_t(std::min<std::uint64_t>(kHashBlock, std::uint64_t(file.size) - offset));
        readContent(file, offset, block.data(), length);
        Digest sha(EVP_sha256());
        sha.update(block.data(), length);
        if (!joined.empty())
            joined += ',';
        joined += sha.finishHex();
    }
    Digest md5(EVP_md5());
    md5.update(joined.data(), joined.size());
    auto hash = md5.finishHex();
    // Two threads may hash the same file at once. The content is deterministic, so both store the
    // same value.
    std::scoped_lock lock(m_mutex);
    m_data->hashes[key] = hash;
    return hash;
}

void State::seedDemo(std::string_view userName, std::string_view password)
{
    Account account;
    account.userName = std::string(userName);
    account.password = std::string(password);
    account.displayName = std::string(userName);
    account.email = std::string(userName) + "@example.com";
    account.role = "admin";
    // Every call below takes the lock on its own; the demo tree is not built atomically.
    addAccount(account);

    addFolder("self", "/Documents");
    addFile("self", "/Documents/notes.txt", 1200);
    addFile("self", "/Documents/report.pdf", 350 * 1024);
    addFolder("self", "/Photos");
    addFile("self", "/Photos/beach.jpg", 2 * 1024 * 1024 + 17);
    addFile("self", "/readme.txt", 64);
    addFolder("ent", "/Shared");
    addFile("ent", "/Shared/plan.xlsx", 48 * 1024);
    addFile("ent", "/Shared/video.mp4", 9 * 1024 * 1024 + 3);
}

void fileContent(std::int64_t neid, std::int64_t version, std::uint64_t offset, char* out, std::size_t length)
{
    // Each 4 KiB chunk gets its own seed; each 8-byte word is a counter-based value of it, so
    // any offset is reached without generating what lies before it.
    const std::uint64_t fileSeed = mix(std::uint64_t(neid) * kGolden) ^ mix(std::uint64_t(version) + 0x632BE59BD9B4E019ULL);
    // All ones matches no real chunk, so the first pass always computes a seed.
    std::uint64_t chunk = ~std::uint64_t(0);
    std::uint64_t chunkSeed = 0;
    while (length > 0) {
        std::uint64_t word = offset >> 3;
        if ((offset >> kChunkShift) != chunk) {
            chunk = offset >> kChunkShift;
            chunkSeed = mix(fileSeed ^ (chunk * 0xD1B54A32D192ED03ULL));
        }
        // The fast path needs an aligned offset, at least 8 bytes and a little-endian host. The
        // byte path below extracts the low byte first, so both paths produce the same bytes.
        if ((offset & 7) == 0 && length >= 8 && std::endian::native == std::endian::little) {
            // Whole words up to the end of the chunk, stored as they are (little-endian).
            auto chunkEnd = (chunk + 1) << kChunkShift;
            // Words stop at the chunk end so the seed stays right; offset 4088 with length 100
            // takes one word.
            auto words = std::size_t(std::min<std::uint64_t>(length, chunkEnd - offset) / 8);
            for (std::size_t i = 0; i < words; ++i) {
                // word & 511 is the word's index within its 4096-byte chunk. Offset 4100 is word
                // 512, which gives index 0 of chunk 1.
                std::uint64_t value = mix(chunkSeed + ((word + i) & 511) * kGolden);
                std::memcpy(out + 8 * i, &value, 8);
            }
            out += 8 * words;
            offset += 8 * words;
            length -= 8 * words;
            continue;
        }
        std::uint64_t value = mix(chunkSeed + (word & 511) * kGolden);
        unsigned char bytes[8];
        for (int i = 0; i < 8; ++i)
            bytes[i] = static_cast<unsigned char>(value >> (8 * i));
        // With offset 13 and length 2, skip is 5 and take is 2, so bytes 5 and 6 of word 1 are
        // copied.
        std::size_t skip = offset & 7;
        std::size_t take = std::min<std::size_t>(8 - skip, length);
        std::memcpy(out, bytes + skip, take);
        out += take;
        offset += take;
        length -= take;
    }
}

std::string fileContent(const Node& file, std::uint64_t offset, std::size_t length)
{
    std::string bytes(length, '\0');
    fileContent(file.contentSeed().first, file.contentSeed().second, offset, bytes.data(), length);
    return bytes;
}

// Prepends '/', collapses repeated slashes and drops a trailing one, so "a//b/" becomes "/a/b" and
// "" becomes "/". "." and ".." are kept as they are.
std::string normalizePath(std::string_view path)
{
    std::string result = "/";
    for (char c : path) {
        if (c == '/' && result.back() == '/')
            continue;
        result += c;
    }
    if (result.size() > 1 && result.back() == '/')
        result.pop_back();
    return result;
}

// "/a/b" gives "/a"; "/a" and a path with no slash both give "/".
std::string parentPath(std::string_view path)
{
    auto slash = path.rfind('/');
    if (slash == std::string_view::npos || slash == 0)
        return "/";
    return std::string(path.substr(0, slash));
}

}
