// Folder transfers: the expansion of a folder into one folder-file transfer per file.
//
// The expansion runs on the main thread like the rest of the task: each listing is an
// asynchronous request whose reply comes back there, and the levels are walked depth first
// with an explicit stack. The folder-size lookup blocks, so it runs on a global queue.
#include "engine/hv_transfer_task.h"

#include <set>
#include <string_view>
#include <vector>

#include "api/endpoints/hv_new_sever_api.h"
#include "core/util/hv_util_sizes.h"
#include "engine/hv_transfer_manager.h"
#include "kit/foundation/dispatch.h"
#include "kit/foundation/log.h"
#include "kit/foundation/text_values.h"

struct HVTransferTask::FolderExpansion {
    struct Level {
        std::vector<std::shared_ptr<Entry>> entries;
        std::size_t next { 0 };
        std::string path;     // the listed folder's
        std::string pathType; // its space
    };
    std::uint64_t generation { 0 };
    std::vector<Level> levels; // the folders being walked, the deepest last
    std::set<std::string> listedNeids;
    bool complete { true };    // false once a listing failed
};

namespace {

// A listing is the server's word, but the names in it are whoever's wrote into the folder.
constexpr std::size_t kMaxFolderDepth = 64;

// Whether `entry` lies directly in the folder: its space, and the folder's path, "/" and one
// plain name. Anything else would be written elsewhere under the local tree (beside the folder,
// into another space, onto the space's own folder).
bool isDirectChild(const std::string& folderPath, const std::string& folderPathType, const Entry& entry)
{
    if (kit::textOrNumberText(entry.path_type).value_or("") != folderPathType)
        return false;
    std::string_view parent = folderPath;
    while (!parent.empty() && parent.back() == '/')
        parent.remove_suffix(1);
    std::string path = kit::textOrNumberText(entry.path).value_or("");
    if (path.size() <= parent.size() + 1 || path.compare(0, parent.size(), parent) != 0 || path[parent.size()] != '/')
        return false;
    std::string_view name = std::string_view(path).substr(parent.size() + 1);
    return name != "." && name != ".." && name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

}

void HVTransferTask::start1()
{
    if (m_taskInfo && m_taskInfo->isDir)
        addSubFile();
    else
        start();
}

bool HVTransferTask::expansionIsCurrent(const std::shared_ptr<FolderExpansion>& expansion) const
{
    return m_isRunning && expansion->generation == m_generation;
}

void HVTransferTask::addSubFile()
{
    if (!m_taskInfo || !m_taskInfo->isDir)
        return;
    // A new generation: whatever an earlier expansion still waits for is dropped.
    ++m_generation;
    m_isRunning = true;
    auto expansion = std::make_shared<FolderExpansion>();
    expansion->generation = m_generation;
    if (m_taskInfo->fileSize == 0)
        resetFolderSize(expansion);
    else
        getEntries(expansion, m_taskInfo);
}

void HVTransferTask::resetFolderSize(const std::shared_ptr<FolderExpansion>& expansion)
{
    kit::Text server = m_networkParam ? m_networkParam->server() : std::nullopt;
    kit::Text fileServer = m_networkParam ? m_networkParam->fileServer() : std::nullopt;
    kit::Text session = m_networkParam ? m_networkParam->sessionId() : std::nullopt;
    auto record = m_taskInfo;
    kit::Value path = record->path, pathType = record->path_type, from = record->from;
    kit::Value prefix = record->prefix_neid, neid = record->neid;
    std::weak_ptr<HVTransferTask> weak = weak_from_this();
    // The folder information call waits for its reply: off the main thread.
    kit::dispatch::global().async([weak, expansion, server, fileServer, session, path, pathType, from, prefix, neid] {
        auto api = HVNewSeverApi::createWithServer(server, fileServer, session.value_or(""));
        auto info = api->getFolder(path, pathType, from, prefix, neid);
        kit::Text size = info ? info->size() : std::nullopt;
        kit::dispatch::main().async([weak, expansion, size] {
            auto self = weak.lock();
            if (!self || !self->expansionIsCurrent(expansion))
                return;
            std::int64_t bytes = HVUtil::getSizeByString(size);
            self->m_taskInfo->fileSize = bytes;
            if (self->m_folderEvents.sizeKnown)
                self->m_folderEvents.sizeKnown(bytes);
            self->getEntries(expansion, self->m_taskInfo);
        });
    });
}

void HVTransferTask::getEntries(const std::shared_ptr<FolderExpansion>& expansion, const std::shared_ptr<HVTaskInfo>& folder)
{
    kit::Text server = m_networkParam ? m_networkParam->server() : std::nullopt;
    kit::Text fileServer = m_networkParam ? m_networkParam->fileServer() : std::nullopt;
    kit::Text session = m_networkParam ? m_networkParam->sessionId() : std::nullopt;
    auto api = HVNewSeverApi::createWithServer(server, fileServer, session.value_or(""));
    std::weak_ptr<HVTransferTask> weak = weak_from_this();
    if (folder->neid && !folder->neid->empty())
        expansion->listedNeids.insert(*folder->neid);
    api->metaDatawithPathType(folder->path_type, folder->path, folder->neid, false, "", folder->from, folder->prefix_neid,
        false, true, 100000, "0", "desc", "mtime",
        [weak, expansion, path = folder->path.value_or(""), pathType = folder->path_type.value_or("")](std::shared_ptr<EntryResponse> reply) {
            auto self = weak.lock();
            if (!self || !self->expansionIsCurrent(expansion))
                return;
            FolderExpansion::Level level;
            level.path = path;
            level.pathType = pathType;
            bool listed = reply && !reply->errorInfo && reply->entry && reply->entry->entryArray;
            if (listed) {
                // Taken, not copied: the reply shares nothing of the listing once it is gone.
                level.entries = std::move(*reply->entry->entryArray);
                if (auto neid = kit::textOrNumberText(reply->entry->neid); neid && !neid->empty())
                    expansion->listedNeids.insert(*neid);
            } else if (!reply || reply->status_code != "404") {
                // A folder that is gone has nothing to add; any other failure leaves files out.
                kit::Log::warning("folder listing failed: " + (reply ? reply->status_code.value_or("no reply") : "no reply"));
                expansion->complete = false;
            }
            expansion->levels.push_back(std::move(level));
            // The walk goes on in a later turn, once this reply, and the decoded body behind
            // it, are gone: a listing of thousands of files would otherwise be held whole
            // beside every transfer the walk makes.
            kit::dispatch::main().async([weak, expansion] {
                auto task = weak.lock();
                if (task && task->expansionIsCurrent(expansion))
                    task->expandNext(expansion);
            });
        });
}

void HVTransferTask::expandNext(const std::shared_ptr<FolderExpansion>& expansion)
{
    // Kept alive across the calls below: a folder-file transfer may end, and report, inside
    // them.
    auto self = shared_from_this();
    while (!expansion->levels.empty()) {
        if (!expansionIsCurrent(expansion))
            return;
        auto& level = expansion->levels.back();
        if (level.next == level.entries.size()) {
            expansion->levels.pop_back();
            continue;
        }
        // Each entry is let go once its transfer is made, so the listing and the transfers
        // are not held in full side by side.
        auto entry = std::move(level.entries[level.next++]);
        if (!entry)
            continue;
        if (!isDirectChild(level.path, level.pathType, *entry)) {
            kit::Log::warning("folder listing of " + level.path + " names " + kit::textOrNumberText(entry->path).value_or("(no path)")
                + " in space " + kit::textOrNumberText(entry->path_type).value_or("(none)") + ", not in the folder: skipped");
            continue;
        }
        if (kit::boolValue(entry->isDir)) {
            auto folder = convertEntryToTask(entry);
            if (folder->neid && expansion->listedNeids.count(*folder->neid)) {
                kit::Log::warning("folder " + folder->path.value_or("") + " was listed already: skipped");
                continue;
            }
            if (expansion->levels.size() >= kMaxFolderDepth) {
                kit::Log::warning("folder " + folder->path.value_or("") + " lies too deep: skipped");
                expansion->complete = false;
                continue;
            }
            // Depth first: the rest of this level waits for the subfolder.
            return getEntries(expansion, folder);
        }
        auto request = convertEntryToTransferInfo(entry);
        request->parentTransferId = m_taskInfo->taskId;
        kit::Text taskId;
        auto manager = HVTransferManager::manager(HVTransferDirectionFolderFile);
        auto existing = manager ? manager->getTaskByHash(request->fileHash, m_taskInfo->taskId, request->path) : nullptr;
        if (existing && existing->task_state != HVTaskStateFinished) {
            taskId = existing->taskId;
            HVTransferManager::resumeTransfer(taskId);
        } else {
            // A finished file is queued again: it ends at once when its local copy is intact.
            taskId = HVTransferManager::addFile(request);
            if (!taskId)
                expansion->complete = false; // refused (its row could not be stored)
        }
        if (m_folderEvents.childAdded && taskId)
            m_folderEvents.childAdded(taskId, request->fileHash);
    }
    if (expansionIsCurrent(expansion) && m_folderEvents.expanded)
        m_folderEvents.expanded(expansion->complete);
}

std::shared_ptr<HVTaskInfo> HVTransferTask::convertEntryToTask(const std::shared_ptr<Entry>& entry)
{
    if (!entry)
        return nullptr;
    auto record = HVTaskInfo::create();
    record->direction = HVTransferDirectionFolderFile;
    record->path = kit::textOrNumberText(entry->path);
    record->downloadPath = record->path;
    record->path_type = kit::textOrNumberText(entry->path_type);
    record->prefix_neid = kit::textOrNumberText(entry->prefix_neid);
    record->neid = kit::textOrNumberText(entry->neid);
    record->from = kit::textOrNumberText(entry->from);
    record->rev = kit::textOrNumberText(entry->rev);
    record->isDir = kit::boolValue(entry->isDir);
    record->fileHash = kit::textOrNumberText(entry->fileHash);
    return record;
}

std::shared_ptr<HVTransferInfo> HVTransferTask::convertEntryToTransferInfo(const std::shared_ptr<Entry>& entry)
{
    if (!entry)
        return nullptr;
    auto request = HVTransferInfo::create();
    request->direction = HVTransferDirectionFolderFile;
    request->path = kit::textOrNumberText(entry->path);
    request->downloadPath = request->path;
    request->path_type = kit::textOrNumberText(entry->path_type);
    request->prefix_neid = kit::textOrNumberText(entry->prefix_neid);
    request->neid = kit::textOrNumberText(entry->neid);
    request->from = kit::textOrNumberText(entry->from);
    request->rev = kit::textOrNumberText(entry->rev);
    request->isDir = kit::boolValue(entry->isDir);
    request->fileHash = kit::textOrNumberText(entry->fileHash);
    return request;
}
