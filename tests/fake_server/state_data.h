#pragma once

// The state's data, shared by state.cpp and file_tree.cpp; callers hold State's mutex.

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <map>
#include <unordered_map>
#include <set>
#include <stdexcept>
#include <stdlib.h>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fake_server/fake_server.h"
#include "fake_server/server_internal.h"

namespace fake {

using NodeKey = std::pair<std::string, std::string>; // (space, path)

// A block store still present when the process exits (a server kept until the end, as the
// benchmarks keep theirs) is removed then; a store removed by its server is forgotten.
void removeAtExit(const std::string& dir);
void forgetAtExit(const std::string& dir);

struct State::Data {
    std::vector<Account> accounts;
    std::map<std::string, std::int64_t, std::less<>> sessions; // session id -> user id
    std::map<NodeKey, Node> nodes;
    // Where the last walk of `nodes` saw each id first: a look-up by id checks the hint before
    // it walks again (a folder of thousands of files is fetched by id, one request a file).
    std::unordered_map<std::int64_t, NodeKey> idHints;
    std::map<std::pair<std::int64_t, std::int64_t>, std::string> hashes; // (neid, version) -> hash
    std::map<std::int64_t, SignInRecord> signIns; // user id -> latest sign-in
    std::vector<Change> changes;                  // in order; a change's cursor is its index + 1
    std::vector<std::pair<std::string, std::string>> displayConfig;
    std::map<std::int64_t, std::vector<Node>> history; // neid -> earlier versions, oldest first
    std::set<std::string, std::less<>> uploads;         // upload ids handed out
    std::string storeDir;                               // made on first use
    Service service;
    std::uint64_t nextSpool { 0 };

    Data() = default;
    Data(const Data&) = delete;
    Data& operator=(const Data&) = delete;
    ~Data()
    {
        if (!storeDir.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(storeDir, ignored);
            forgetAtExit(storeDir);
        }
    }
    std::string signInCity;
    std::int64_t nextUserId { 1001 };
    std::int64_t nextNeid { 1 };
    std::mt19937_64 random { std::random_device {}() };

    // The block store's folder: private to this process, made on first use.
    std::string ensureStore()
    {
        if (storeDir.empty()) {
            std::string pattern = (std::filesystem::temp_directory_path() / "fake-server-XXXXXX").string();
            if (!::mkdtemp(pattern.data()))
                throw std::runtime_error("cannot make the block store");
            storeDir = pattern;
            removeAtExit(storeDir);
        }
        return storeDir;
    }

    void recordChange(const Node& node, bool deleted)
    {
        changes.push_back(Change { std::int64_t(changes.size()) + 1, node.pathType, node.path, deleted });
    }

    // Creates the node (and missing parents) or makes a new version of it. A deleted node at
    // the path is replaced by a new item.
    Node& put(std::string_view pathType, const std::string& path, bool isDir, std::int64_t size)
    {
        if (path != "/") {
            auto parent = parentPath(path);
            auto it = nodes.find(NodeKey { std::string(pathType), parent });
            if (it == nodes.end() || it->second.isDeleted)
                put(pathType, parent, true, 0);
        }
        auto& node = nodes[NodeKey { std::string(pathType), path }];
        if (node.neid == 0 || node.isDeleted) {
            node = Node {};
            node.neid = nextNeid++;
        } else {
            history[node.neid].push_back(node);
            node.version++;
            node.contentNeid = 0;
            node.contentVersion = 0;
            node.blocks.clear();
        }
        node.pathType = std::string(pathType);
        node.path = path;
        node.isDir = isDir;
        node.size = isDir ? 0 : size;
        node.modified = std::time(nullptr);
        recordChange(node, false);
        return node;
    }

    // The live node at the path, or nullptr.
    Node* live(std::string_view pathType, std::string_view path)
    {
        auto it = nodes.find(NodeKey { std::string(pathType), normalizePath(path) });
        if (it == nodes.end() || it->second.isDeleted)
            return nullptr;
        return &it->second;
    }

    // Keys of the node at `path` and everything under it.
    std::vector<NodeKey> subtree(std::string_view pathType, const std::string& path) const
    {
        std::vector<NodeKey> keys;
        std::string prefix = path == "/" ? "/" : path + "/";
        for (auto it = nodes.lower_bound(NodeKey { std::string(pathType), path }); it != nodes.end(); ++it) {
            if (it->first.first != pathType)
                break;
            const auto& p = it->first.second;
            if (p == path || p.starts_with(prefix))
                keys.push_back(it->first);
            else if (p > path && !p.starts_with(path))
                break;
        }
        return keys;
    }
};

}
