// Folder transfers: the expansion of a folder into one folder-file transfer per file.
//
// The expansion runs on the main thread like the rest of the task: each listing is an
// asynchronous request whose reply comes back there, and the levels are walked depth first
// with an explicit stack. The folder-size lookup blocks, so it runs on a global queue.
#include "engine/hv_transfer_task.h"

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
    };
    std::uint64_t generation { 0 };
    std::vector<Level> levels; // the folders being walked, the deepest last
    bool complete { true };    // false once a listing failed
};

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
    api->metaDatawithPathType(folder->path_type, folder->path, folder->neid, false, "", folder->from, folder->prefix_neid,
        false, true, 100000, "0", "desc", "mtime", [weak, expansion](std::shared_ptr<EntryResponse> reply) {
            auto self = weak.lock();
            if (!self || !self->expansionIsCurrent(expansion))
                return;
            FolderExpansion::Level level;
            bool listed = reply && !reply->errorInfo && reply->entry && reply->entry->entryArray;
            if (listed) {
                level.entries = *reply->entry->entryArray;
            } else if (!reply || reply->status_code != "404") {
                // A folder that is gone has nothing to add; any other failure leaves files out.
                kit::Log::warning("folder listing failed: " + (reply ? reply->status_code.value_or("no reply") : "no reply"));
                expansion->complete = false;
            }
            expansion->levels.push_back(std::move(level));
            self->expandNext(expansion);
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
        auto entry = level.entries[level.next++];
        if (!entry)
            continue;
        if (kit::boolValue(entry->isDir)) {
            // Depth first: the rest of this level waits for the subfolder.
            return getEntries(expansion, convertEntryToTask(entry));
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
