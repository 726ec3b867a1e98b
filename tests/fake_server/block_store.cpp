// The fake service's block store: blocks kept as files named by their SHA-256, uploads
// assembled from them, and the versions of files.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <unistd.h>
#include <vector>

#include <openssl/evp.h>

#include "fake_server/fake_server.h"
#include "fake_server/server_internal.h"
#include "fake_server/state_data.h"

namespace fake {

namespace {

// The piece size of the content hash, independent of the sizes of the uploaded blocks.
constexpr std::uint64_t kBlockSize = 4 * 1024 * 1024;

// Owns one OpenSSL digest context and frees it on destruction; copying is deleted so that two
// owners can never free the same context. hex finalises the digest, so each Sha gives one hash,
// and a new one is needed for the next.
class Sha {
public:
    explicit Sha(const EVP_MD* md) : m_context(EVP_MD_CTX_new())
    {
        if (!m_context || EVP_DigestInit_ex(m_context, md, nullptr) != 1)
            throw std::runtime_error("digest init failed");
    }
    ~Sha() { EVP_MD_CTX_free(m_context); }
    Sha(const Sha&) = delete;
    Sha& operator=(const Sha&) = delete;
    void update(const void* data, std::size_t length) { EVP_DigestUpdate(m_context, data, length); }
    // Lowercase hex, two digits per byte: SHA-256 gives 64 characters, the only form hasBlock
    // accepts.
    std::string hex()
    {
        unsigned char out[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        EVP_DigestFinal_ex(m_context, out, &length);
        static constexpr char kDigits[] = "0123456789abcdef";
        std::string text;
        for (unsigned i = 0; i < length; ++i) {
            text += kDigits[out[i] >> 4];
            text += kDigits[out[i] & 15];
        }
        return text;
    }

private:
    EVP_MD_CTX* m_context;
};

// Reads a file piece by piece; false when it cannot be read whole.
template<typename Each>
bool readFile(const std::string& path, Each each)
{
    // Passes the file to each in reads of at most 1 MiB. Gives false if opening or any read fails;
    // pieces already passed stay passed.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // Not zeroed: clearing a megabyte per read was most of the cost of small uploads.
    constexpr std::size_t kPiece = 1 << 20;
    std::unique_ptr<char[]> buffer(new char[kPiece]);
    bool ok = true;
    for (;;) {
        ssize_t n = ::read(fd, buffer.get(), kPiece);
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0)
            break;
        each(buffer.get(), std::size_t(n));
    }
    ::close(fd);
    return ok;
}

// A result with no node and a refusal carrying the status, code and message.
TreeResult refused(int status, std::string code, std::string message)
{
    return TreeResult { std::nullopt, Refusal { status, std::move(code), std::move(message) } };
}


}

namespace {

// Store directories still to delete when the process exits, each with the pid that registered it.
struct StoresAtExit {
    std::mutex mutex; // guards dirs
    std::vector<std::pair<pid_t, std::string>> dirs; // the process that made each
};

StoresAtExit& storesAtExit()
{
    // Allocated and never freed, so it still exists when the atexit handler runs during process
    // teardown.
    static auto* stores = new StoresAtExit; // never destroyed: read by the exit handler
    return *stores;
}

// Deletes only this process's directories, ignoring errors, and then empties the list.
void removeStoresLeft()
{
    auto& stores = storesAtExit();
    std::scoped_lock lock(stores.mutex);
    for (const auto& [pid, dir] : stores.dirs) {
        // A forked child that exits normally must not remove its parent's stores.
        if (pid != ::getpid())
            continue;
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
    stores.dirs.clear();
}

}

void removeAtExit(const std::string& dir)
{
    static std::once_flag registered;
    // The exit handler is registered once per process, however many stores are created.
    std::call_once(registered, [] { std::atexit(removeStoresLeft); });
    auto& stores = storesAtExit();
    std::scoped_lock lock(stores.mutex);
    stores.dirs.emplace_back(::getpid(), dir);
}

// Drops every entry for the directory whatever its pid, so it will no longer be deleted at exit.
void forgetAtExit(const std::string& dir)
{
    auto& stores = storesAtExit();
    std::scoped_lock lock(stores.mutex);
    std::erase_if(stores.dirs, [&](const auto& entry) { return entry.second == dir; });
}

std::string State::storeDirectory() const
{
    std::scoped_lock lock(m_mutex);
    // Under the lock, so the store directory is set up by one thread only.
    return m_data->ensureStore();
}

std::string State::spoolPath()
{
    std::scoped_lock lock(m_mutex);
    // The counter makes each spool name unique within the store: spool-0, spool-1 and so on.
    return m_data->ensureStore() + "/spool-" + std::to_string(m_data->nextSpool++);
}

bool State::hasBlock(std::string_view hash) const
{
    // Only 64 lowercase hex digits count as a block name, so no other text is ever joined onto the
    // store directory and looked up.
    if (hash.size() != 64 || hash.find_first_not_of("0123456789abcdef") != std::string_view::npos)
        return false;
    std::error_code ignored;
    return std::filesystem::exists(storeDirectory() + "/" + std::string(hash), ignored);
}

std::optional<Refusal> State::storeBlock(const std::string& spoolFile, std::string_view hash)
{
    Sha sha(EVP_sha256());
    // The spool file is rehashed, so a block is stored only under the hash of its actual bytes.
    bool read = readFile(spoolFile, [&](const char* data, std::size_t length) { sha.update(data, length); });
    std::error_code ignored;
    if (!read || sha.hex() != hash) {
        // An unreadable or mismatched spool file is deleted either way, so a refused block leaves
        // nothing behind.
        std::filesystem::remove(spoolFile, ignored);
        return Refusal { 400, "hash_mismatch", "The block does not match its hash" };
    }
    // Moves the verified spool file into the store under its hash; a block stored again replaces
    // the same content.
    std::filesystem::rename(spoolFile, storeDirectory() + "/" + std::string(hash), ignored);
    return std::nullopt;
}

std::pair<std::string, std::vector<std::string>> State::openUpload(const std::vector<std::string>& hashes)
{
    std::vector<std::string> needed;
    // Lists each missing hash once, in first-seen order: [a, b, a] with b already stored gives
    // [a].
    for (const auto& hash : hashes) {
        if (!hasBlock(hash) && std::find(needed.begin(), needed.end(), hash) == needed.end())
            needed.push_back(hash);
    }
    auto id = newToken();
    std::scoped_lock lock(m_mutex);
    // Records the upload id so knowsUpload accepts it later.
    m_data->uploads.insert(id);
    return { id, needed };
}

bool State::knowsUpload(std::string_view uploadId) const
{
    std::scoped_lock lock(m_mutex);
    return m_data->uploads.count(uploadId) > 0;
}

TreeResult State::commitUpload(std::string_view pathType, std::string_view path, const std::vector<std::string>& hashes,
    std::int64_t bytes, std::string_view parentRev, bool overwrite, std::string_view user)
{
    auto target = normalizePath(path);
    auto dir = storeDirectory();
    std::vector<std::pair<std::string, std::uint64_t>> blocks;
    std::uint64_t total = 0;
    // Every hash must name a stored block, and each block's size is taken from its file in the
    // store.
    for (const auto& hash : hashes) {
        std::error_code error;
        auto size = hasBlock(hash) ? std::filesystem::file_size(dir + "/" + hash, error) : 0;
        if (!hasBlock(hash) || error)
            return refused(400, "block_missing", "A block of the file has not been uploaded");
        blocks.emplace_back(hash, size);
        total += size;
    }
    // The declared length must equal the sum of the stored blocks' sizes.
    if (bytes < 0 || std::uint64_t(bytes) != total)
        return refused(400, "bytes_mismatch", "The length does not match the blocks");

    // The content hash as the client computes it: SHA-256 of each 4 MiB of the file, joined.
    std::string joined;
    {
        Sha block(EVP_sha256());
        auto current = std::make_unique<Sha>(EVP_sha256());
        std::uint64_t inBlock = 0;
        // Stored blocks are rehashed in file order and cut at every 4 MiB, whatever their own
        // sizes: two 3 MiB blocks give one hash over the first 4 MiB and one over the last 2 MiB.
        for (const auto& [hash, size] : blocks) {
            readFile(dir + "/" + hash, [&](const char* data, std::size_t length) {
                while (length > 0) {
                    // Takes at most what is left of the current 4 MiB piece. A read can span a
                    // boundary, so the loop can close a piece and carry on with the rest of the
                    // same read.
                    auto take = std::size_t(std::min<std::uint64_t>(length, kBlockSize - inBlock));
                    current->update(data, take);
                    data += take;
                    length -= take;
                    inBlock += take;
                    if (inBlock == kBlockSize) {
                        if (!joined.empty())
                            joined += ',';
                        joined += current->hex();
                        current = std::make_unique<Sha>(EVP_sha256());
                        inBlock = 0;
                    }
                }
            });
        }
        // A trailing partial piece gets its own hash. A zero-length file leaves joined empty.
        if (inBlock > 0) {
            if (!joined.empty())
                joined += ',';
            joined += current->hex();
        }
    }
    // The stored content hash is the MD5 of the comma-joined list of piece hashes.
    Sha md5(EVP_md5());
    md5.update(joined.data(), joined.size());
    auto contentHash = md5.hex();

    std::scoped_lock lock(m_mutex);
    Node* existing = m_data->live(pathType, target);
    // Refusals in order: a folder at the target, a stale parent revision, an existing file with
    // neither a parent revision nor overwrite, and a missing parent folder for a new file.
    if (existing && existing->isDir)
        return refused(409, "nameentry_exists", "A folder of that name exists");
    if (existing && !parentRev.empty() && parentRev != std::to_string(existing->version))
        return refused(409, "parent_rev_mismatch", "The file changed since that version");
    if (existing && parentRev.empty() && !overwrite)
        return refused(409, "nameentry_exists", "A file of that name exists");
    if (!existing) {
        Node* parent = m_data->live(pathType, parentPath(target));
        if (!parent || !parent->isDir)
            return TreeResult { std::nullopt, Refusal { 404, "nameentry_not_exist", "The folder does not exist" } };
    }
    // put creates or replaces the node. The blocks and uploader are attached, and the content hash
    // is filed under the node's content seed, where contentHash can find it.
    Node& node = m_data->put(pathType, target, false, std::int64_t(total));
    node.blocks = std::move(blocks);
    node.user = std::string(user);
    m_data->hashes[node.contentSeed()] = contentHash;
    return TreeResult { node, std::nullopt };
}

TreeResult State::putFile(
    std::string_view pathType, std::string_view path, const std::string& spoolFile, std::string_view parentRev, std::string_view user)
{
    // Cut into blocks in the store, then commit them.
    std::vector<std::string> hashes;
    std::int64_t total = 0;
    int in = ::open(spoolFile.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return refused(400, "invalid_argument", "No body");
    // Cuts the body into 4 MiB blocks, the same size as the content-hash pieces.
    std::vector<char> buffer(kBlockSize);
    for (;;) {
        std::size_t filled = 0;
        // Fills the whole buffer unless the input ends or a read fails first, so only the last
        // block is short.
        while (filled < buffer.size()) {
            ssize_t n = ::read(in, buffer.data() + filled, buffer.size() - filled);
            if (n <= 0)
                break;
            filled += std::size_t(n);
        }
        if (filled == 0)
            break;
        Sha sha(EVP_sha256());
        sha.update(buffer.data(), filled);
        auto hash = sha.hex();
        auto piece = spoolPath();
        if (FILE* out = std::fopen(piece.c_str(), "wb")) {
            std::fwrite(buffer.data(), 1, filled, out);
            std::fclose(out);
        }
        (void)storeBlock(piece, hash);
        hashes.push_back(hash);
        total += std::int64_t(filled);
        // A short block means the input has ended; an exact multiple ends on the next empty read
        // instead.
        if (filled < buffer.size())
            break;
    }
    ::close(in);
    // Commits with overwrite set, so an existing file at the path is replaced.
    return commitUpload(pathType, path, hashes, total, parentRev, true, user);
}

void State::readContent(const Node& file, std::uint64_t offset, char* out, std::size_t length) const
{
    // A node without blocks has generated content, produced from its content seed.
    if (file.blocks.empty()) {
        auto [neid, version] = file.contentSeed();
        fileContent(neid, version, offset, out, length);
        return;
    }
    auto dir = storeDirectory();
    std::uint64_t start = 0;
    // Walks the blocks with start as each block's file offset. For blocks of 10 and 10 bytes,
    // offset 15 and length 3: the first block is skipped, within is 5 and 3 bytes come from the
    // second.
    for (const auto& [hash, size] : file.blocks) {
        if (length == 0)
            break;
        if (offset < start + size) {
            auto within = offset - start;
            auto take = std::size_t(std::min<std::uint64_t>(length, size - within));
            int fd = ::open((dir + "/" + hash).c_str(), O_RDONLY | O_CLOEXEC);
            ssize_t n = fd < 0 ? -1 : ::pread(fd, out, take, off_t(within));
            if (fd >= 0)
                ::close(fd);
            // Bytes that cannot be read are returned as zeros, so the caller always gets length
            // bytes filled.
            if (n != ssize_t(take))
                std::fill(out, out + take, '\0');
            out += take;
            offset += take;
            length -= take;
        }
        start += size;
    }
}

std::vector<Node> State::revisions(std::string_view pathType, std::string_view path) const
{
    std::scoped_lock lock(m_mutex);
    auto it = m_data->nodes.find(NodeKey { std::string(pathType), normalizePath(path) });
    if (it == m_data->nodes.end() || it->second.isDeleted)
        return {};
    // The current node first, then its history newest first. A missing or deleted file has no
    // revisions.
    std::vector<Node> versions { it->second };
    if (auto h = m_data->history.find(it->second.neid); h != m_data->history.end())
        versions.insert(versions.end(), h->second.rbegin(), h->second.rend());
    return versions;
}

TreeResult State::restoreRevision(std::string_view pathType, std::string_view path, std::string_view rev)
{
    auto target = normalizePath(path);
    std::scoped_lock lock(m_mutex);
    Node* current = m_data->live(pathType, target);
    if (!current || current->isDir)
        return TreeResult { std::nullopt, Refusal { 404, "nameentry_not_exist", "The file does not exist" } };
    std::optional<Node> old;
    for (const auto& version : m_data->history[current->neid]) {
        // The revision is matched by its version number as text. If several match, the last one
        // wins.
        if (std::to_string(version.version) == rev)
            old = version;
    }
    if (!old)
        return refused(404, "revision_not_exist", "No such version");
    auto seed = old->contentSeed();
    auto hash = m_data->hashes.find(seed);
    // The restore is a new version holding the old size and blocks, not a rollback of the version
    // number.
    Node& node = m_data->put(pathType, target, false, old->size);
    node.blocks = old->blocks;
    // Blockless content is generated from a seed, so the new version points at the old seed.
    // Otherwise the old content hash is copied to the new node's seed.
    if (node.blocks.empty()) {
        node.contentNeid = seed.first;
        node.contentVersion = seed.second;
    } else if (hash != m_data->hashes.end()) {
        m_data->hashes[node.contentSeed()] = hash->second;
    }
    return TreeResult { node, std::nullopt };
}

}
