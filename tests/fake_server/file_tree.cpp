// The file operations of the fake service's tree: create, delete, move, copy, restore, purge,
// search, folder totals and the change list.

#include <algorithm>
#include <cctype>

#include "fake_server/fake_server.h"
#include "fake_server/server_internal.h"
#include "fake_server/state_data.h"

namespace fake {

namespace {

// Builds a failed result with no node and a refusal carrying the status, error code and message
// that the endpoints turn into an error reply.
TreeResult refused(int status, std::string code, std::string message)
{
    return TreeResult { std::nullopt, Refusal { status, std::move(code), std::move(message) } };
}

// The 404 refusal for a source that is absent or already deleted, and for a target whose parent is
// not a live folder.
TreeResult missing()
{
    return refused(404, "nameentry_not_exist", "The file or folder does not exist");
}

// The 409 refusal used when a live item already holds the target path, and by createFolder for the
// root.
TreeResult taken()
{
    return refused(409, "nameentry_exists", "A file or folder of that name already exists");
}

// Each byte goes through unsigned char so bytes above 127 never reach tolower as negative values;
// under the default C locale only ASCII letters change.
std::string lower(std::string_view text)
{
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return out;
}

// True when path is the folder itself or lies below it; the appended "/" keeps siblings apart, so
// folder "/a" holds "/a/b" but not "/ab", and the root holds every path.
bool isInside(const std::string& path, const std::string& folder)
{
    return path == folder || folder == "/" || path.starts_with(folder + "/");
}

}

TreeResult State::createFolder(std::string_view pathType, std::string_view path)
{
    // The root and any live item at the target count as taken before the parent is checked, and
    // the parent must already be a live folder: "/x/y" with no "/x" gives 404 rather than creating
    // "/x".
    auto target = normalizePath(path);
    std::scoped_lock lock(m_mutex);
    if (target == "/" || m_data->live(pathType, target))
        return taken();
    Node* parent = m_data->live(pathType, parentPath(target));
    if (!parent || !parent->isDir)
        return missing();
    return TreeResult { m_data->put(pathType, target, true, 0), std::nullopt };
}

// A soft delete: every live item under the path is flagged deleted and logged, and nothing is
// erased until purge.
TreeResult State::remove(std::string_view pathType, std::string_view path, bool ignoreShare)
{
    auto target = normalizePath(path);
    std::scoped_lock lock(m_mutex);
    Node* node = m_data->live(pathType, target);
    // The root is never deleted; it is refused with the same 404 as an absent path.
    if (!node || target == "/")
        return missing();
    auto keys = m_data->subtree(pathType, target);
    // The share check covers the whole subtree and runs before anything changes, so a 412 leaves
    // the tree untouched; ignoreShare skips it once the caller has confirmed.
    if (!ignoreShare) {
        for (const auto& key : keys) {
            const Node& item = m_data->nodes.at(key);
            if (item.isShared && !item.isDeleted)
                return refused(412, "share_confirm", "The item is shared; deleting it ends the sharing. Delete anyway?");
        }
    }
    for (const auto& key : keys) {
        Node& item = m_data->nodes.at(key);
        // Items already in the recycle bin keep their earlier deletion time and get no second
        // change entry.
        if (item.isDeleted)
            continue;
        item.isDeleted = true;
        item.modified = std::time(nullptr);
        m_data->recordChange(item, true);
    }
    // Read after the loop, so the returned copy shows the item with isDeleted set.
    Node result = m_data->nodes.at(NodeKey { std::string(pathType), target });
    return TreeResult { result, std::nullopt };
}

TreeResult State::move(std::string_view fromType, std::string_view fromPath, std::string_view toType,
    std::string_view toPath, bool ignoreShare)
{
    // Moving an item onto its own path returns it unchanged, with no share check and no change
    // entry.
    auto source = normalizePath(fromPath);
    auto target = normalizePath(toPath);
    std::scoped_lock lock(m_mutex);
    Node* node = m_data->live(fromType, source);
    if (!node || source == "/")
        return missing();
    if (fromType == toType && source == target)
        return TreeResult { *node, std::nullopt };
    // Refuses a target equal to or below the source, such as "/a" to "/a/b"; between different
    // path types the same paths are separate trees, so that move is allowed.
    if (fromType == toType && isInside(target, source))
        return refused(400, "move_into_itself", "A folder cannot be moved into itself");
    // The target's parent must be a live folder, checked before the taken check, so a missing
    // parent wins over an occupied target.
    Node* parent = m_data->live(toType, parentPath(target));
    if (!parent || !parent->isDir)
        return missing();
    if (m_data->live(toType, target))
        return taken();
    auto keys = m_data->subtree(fromType, source);
    // Same confirmation rule as remove: one live shared item anywhere in the moved subtree refuses
    // the whole move.
    if (!ignoreShare) {
        for (const auto& key : keys) {
            const Node& item = m_data->nodes.at(key);
            if (item.isShared && !item.isDeleted)
                return refused(412, "share_confirm", "The item is shared; moving it ends the sharing. Move anyway?");
        }
    }
    for (const auto& key : keys) {
        // Each entry is taken out of the map and put back under a key built from its new path type
        // and path, so key and node stay in step.
        auto handle = m_data->nodes.extract(key);
        Node item = std::move(handle.mapped());
        if (item.isDeleted)
            continue; // the recycle bin keeps its items where they were deleted
        // Logged twice: with true at the old place and with false at the new one, the same flags
        // remove and undelete use.
        m_data->recordChange(item, true);
        item.pathType = std::string(toType);
        // Swaps the source prefix for the target: source "/a" and target "/x/y" turn "/a/b/c" into
        // "/x/y/b/c".
        item.path = target + item.path.substr(source.size());
        item.modified = std::time(nullptr);
        m_data->recordChange(item, false);
        m_data->nodes[NodeKey { item.pathType, item.path }] = item;
    }
    // The moved top item is looked up again under its new key for the reply.
    return TreeResult { *m_data->live(toType, target), std::nullopt };
}

TreeResult State::copy(std::string_view fromType, std::string_view fromPath, std::string_view toType, std::string_view toPath)
{
    auto source = normalizePath(fromPath);
    auto target = normalizePath(toPath);
    std::scoped_lock lock(m_mutex);
    // Unlike move there is no share check; copying onto the source's own path is refused below as
    // move_into_itself, because isInside also holds for equal paths.
    if (!m_data->live(fromType, source) || source == "/")
        return missing();
    if (fromType == toType && isInside(target, source))
        return refused(400, "move_into_itself", "A folder cannot be copied into itself");
    Node* parent = m_data->live(toType, parentPath(target));
    if (!parent || !parent->isDir)
        return missing();
    if (m_data->live(toType, target))
        return taken();
    // Live originals are copied out first, so the nodes added by put below never change what this
    // loop reads; deleted items are left out of the copy.
    std::vector<Node> originals;
    for (const auto& key : m_data->subtree(fromType, source)) {
        const Node& item = m_data->nodes.at(key);
        if (!item.isDeleted)
            originals.push_back(item);
    }
    for (const Node& original : originals) {
        // Same prefix swap as move: "/a/b" copied from "/a" to "/c" becomes "/c/b".
        auto path = target + original.path.substr(source.size());
        Node& copied = m_data->put(toType, path, original.isDir, original.size);
        // The copy's bytes are the original's: same content seed, so the same hash.
        if (!original.isDir) {
            // Files take the original's blocks and content seed, so they serve the same bytes;
            // folders are created empty and filled by their own entries.
            copied.blocks = original.blocks;
            auto [neid, version] = original.contentSeed();
            copied.contentNeid = neid;
            copied.contentVersion = version;
        }
    }
    return TreeResult { *m_data->live(toType, target), std::nullopt };
}

TreeResult State::undelete(std::string_view pathType, std::string_view path)
{
    auto target = normalizePath(path);
    std::scoped_lock lock(m_mutex);
    // Only an item in the recycle bin can be restored; a live or unknown path gives 404.
    auto it = m_data->nodes.find(NodeKey { std::string(pathType), target });
    if (it == m_data->nodes.end() || !it->second.isDeleted)
        return missing();
    // Restores every deleted item below the target, including ones deleted separately before it;
    // their modified times stay as they were.
    for (const auto& key : m_data->subtree(pathType, target)) {
        Node& item = m_data->nodes.at(key);
        if (!item.isDeleted)
            continue;
        item.isDeleted = false;
        m_data->recordChange(item, false);
    }
    // Parents deleted meanwhile come back too, so the item is reachable.
    for (auto parent = parentPath(target); parent != "/"; parent = parentPath(parent)) {
        auto p = m_data->nodes.find(NodeKey { std::string(pathType), parent });
        if (p != m_data->nodes.end() && p->second.isDeleted) {
            p->second.isDeleted = false;
            m_data->recordChange(p->second, false);
        }
    }
    return TreeResult { it->second, std::nullopt };
}

TreeResult State::purge(std::string_view pathType, std::string_view path)
{
    auto target = normalizePath(path);
    std::scoped_lock lock(m_mutex);
    // Purging needs the target itself to be in the recycle bin; a live path gives 404.
    auto it = m_data->nodes.find(NodeKey { std::string(pathType), target });
    if (it == m_data->nodes.end() || !it->second.isDeleted)
        return missing();
    // Copied before the erase below removes the entry it refers to.
    Node result = it->second;
    for (const auto& key : m_data->subtree(pathType, target)) {
        // Only deleted entries are erased, so live items under the target stay.
        if (m_data->nodes.at(key).isDeleted)
            m_data->nodes.erase(key);
    }
    return TreeResult { result, std::nullopt };
}

// Case-insensitive substring match on the last path component of every live item below the folder
// at any depth; the folder itself is never a hit, and an empty query matches every live
// descendant.
std::vector<Node> State::search(std::string_view pathType, std::string_view folder, std::string_view query) const
{
    auto root = normalizePath(folder);
    auto needle = lower(query);
    std::vector<Node> hits;
    std::scoped_lock lock(m_mutex);
    for (const auto& key : m_data->subtree(pathType, root)) {
        const Node& item = m_data->nodes.at(key);
        if (item.isDeleted || item.path == root)
            continue;
        if (lower(lastComponent(item.path)).find(needle) != std::string::npos)
            hits.push_back(item);
    }
    return hits;
}

std::optional<FolderTotals> State::folderTotals(std::string_view pathType, std::string_view path) const
{
    auto root = normalizePath(path);
    std::scoped_lock lock(m_mutex);
    // Yields nullopt for an absent or deleted item; the item can also be a file, in which case the
    // counts stay zero.
    auto it = m_data->nodes.find(NodeKey { std::string(pathType), root });
    if (it == m_data->nodes.end() || it->second.isDeleted)
        return std::nullopt;
    FolderTotals totals;
    totals.modified = it->second.modified;
    // Counts live items at every depth, not only direct children; bytes sums all their sizes, and
    // modified ends as the latest time among the root and those items.
    for (const auto& key : m_data->subtree(pathType, root)) {
        const Node& item = m_data->nodes.at(key);
        if (item.isDeleted || item.path == root)
            continue;
        (item.isDir ? totals.folders : totals.files)++;
        totals.bytes += item.size;
        totals.modified = std::max(totals.modified, item.modified);
    }
    return totals;
}

std::int64_t State::changeCursor() const
{
    std::scoped_lock lock(m_mutex);
    // The cursor is the number of change entries so far; passing it to changesSince later returns
    // only the entries recorded after this call.
    return std::int64_t(m_data->changes.size());
}

std::vector<Change> State::changesSince(std::int64_t cursor, std::string_view pathType, std::string_view folder) const
{
    auto root = normalizePath(folder);
    std::vector<Change> result;
    std::scoped_lock lock(m_mutex);
    // A negative cursor is clamped to 0 and replays the whole log; a cursor at or past the end
    // gives an empty list.
    for (auto i = std::size_t(std::max<std::int64_t>(cursor, 0)); i < m_data->changes.size(); ++i) {
        const Change& change = m_data->changes[i];
        // The folder's own entries are excluded, and folder "/" matches every path of the type;
        // entries keep their recorded order and repeats.
        if (change.pathType == pathType && change.path != root && isInside(change.path, root))
            result.push_back(change);
    }
    return result;
}

bool State::changePassword(std::int64_t userId, std::string_view oldPassword, std::string_view newPassword)
{
    std::scoped_lock lock(m_mutex);
    // The first account with the userId decides; false means either no such user or a wrong old
    // password, and callers cannot tell which. The comparison is exact.
    for (auto& account : m_data->accounts) {
        if (account.userId != userId)
            continue;
        if (account.password != oldPassword)
            return false;
        account.password = std::string(newPassword);
        return true;
    }
    return false;
}

void State::setDisplayConfig(std::vector<std::pair<std::string, std::string>> items)
{
    std::scoped_lock lock(m_mutex);
    // Replaces the whole list rather than merging keys.
    m_data->displayConfig = std::move(items);
}

std::vector<std::pair<std::string, std::string>> State::displayConfig() const
{
    std::scoped_lock lock(m_mutex);
    return m_data->displayConfig;
}

}

namespace fake {

// The same test remove and move apply before their 412, including the item itself; an absent path
// has an empty subtree and gives false.
bool State::hasShared(std::string_view pathType, std::string_view path) const
{
    std::scoped_lock lock(m_mutex);
    for (const auto& key : m_data->subtree(pathType, normalizePath(path))) {
        const Node& item = m_data->nodes.at(key);
        if (item.isShared && !item.isDeleted)
            return true;
    }
    return false;
}

}
