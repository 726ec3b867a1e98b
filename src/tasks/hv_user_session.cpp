/*
 * Keeps the signed-in user's browsing of server folders, starts and stops a chained network check,
 * and turns single files and whole local or remote trees into transfer tasks. Browsing appends
 * listed folders to m_browseHistory and moves m_currentBrowseIndex. goBack, goForword and refresh
 * replay a stored entry through requestEntry. The blocking browsePath pumps the calling thread's
 * run loop until the main-thread request answers, and remoteWalk depends on it to list one folder
 * at a time. Uploads and downloads reach m_taskManager only while it is set; after clear() they
 * return nil.
 */
#include "tasks/hv_user_session.h"

#include <atomic>
#include <mutex>
#include <utility>

#include "api/hv_net_work.h"
#include "api/records/error_info.h"
#include "api/records/server_model_records.h"
#include "core/interface/hv_unity_interface.h"
#include "core/models/hv_config_info_model.h"
#include "core/settings/hv_config.h"
#include "core/util/hv_util_password.h"
#include "core/util/hv_util_paths.h"
#include "core/util/hv_util_text.h"
#include "kit/foundation/dispatch.h"
#include "kit/foundation/file_system.h"
#include "kit/foundation/log.h"
#include "kit/foundation/notification_center.h"
#include "kit/foundation/run_loop.h"
#include "kit/foundation/text_values.h"
#include "kit/foundation/timer.h"
#include "kit/net/url_error.h"

namespace {

// Network checks in a row that found no network; main thread only.
std::int32_t g_showCount = 0;

// The value as text; nothing becomes the text "(null)", as the task parameters have always
// held a missing remote "from" or "prefix_neid".
std::string textOrNullMarker(const kit::Value& value)
{
    return hv_model::toText(value).value_or("(null)");
}

// Trailing slashes are trimmed first, but a lone "/" is kept. So "/a/b//" gives "b", "abc" gives
// "abc", and "/" gives "".
std::string lastPathComponent(std::string_view path)
{
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// A nil or empty folder gives "/" plus the name. "/docs" and "/docs/" both join with "x" to
// "/docs/x".
std::string joinRemote(const kit::Text& folder, std::string_view name)
{
    std::string joined = folder.value_or("");
    if (joined.empty() || joined.back() != '/')
        joined += '/';
    return joined + std::string(name);
}

// The name of a listed child, when its path is a plain name directly inside the listed folder.
// A server that names a child "../x", "/etc" or "a/../../b" gets nothing written for it.
std::optional<std::string> childName(std::string_view folder, const kit::Text& childPath)
{
    if (!childPath)
        return std::nullopt;
    // Trimming turns a folder of "/" into "". Then a child "/x" still passes, because the
    // character at index 0 is the '/'.
    while (!folder.empty() && folder.back() == '/')
        folder.remove_suffix(1);
    std::string_view path = *childPath;
    // The size test makes sure the name is not empty and that the index after the folder is in
    // range. The '/' test refuses a sibling that only shares a prefix: with folder "/docs", the
    // child "/docsX/a" fails and "/docs/a.txt" gives "a.txt".
    if (path.size() <= folder.size() + 1 || !path.starts_with(folder) || path[folder.size()] != '/')
        return std::nullopt;
    auto name = path.substr(folder.size() + 1);
    // The view is given an explicit length of 3 so that the NUL character is one of the searched
    // characters; a plain literal would end at it. A child "/docs/a/b" gives "a/b" and is refused
    // here.
    if (name == "." || name == ".." || name.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos)
        return std::nullopt;
    return std::string(name);
}

}

std::shared_ptr<HVBrowseObject> HVBrowseObject::createWithPath(const kit::Text& path, std::int32_t browseType,
    const kit::Text& searchContent)
{
    // Fields not passed in stay nil.
    auto entry = create();
    entry->path = path;
    entry->type = browseType;
    entry->searchContent = searchContent;
    return entry;
}

std::shared_ptr<HVUserSession> HVUserSession::shareUserSession()
{
    // Never destroyed: timers and worker threads may still reach it while the process exits.
    static auto* session = new std::shared_ptr<HVUserSession>(std::make_shared<HVUserSession>());
    return *session;
}

std::int32_t HVUserSession::showCount()
{
    return g_showCount;
}

void HVUserSession::initBrowePathParameter()
{
    m_browsePathParameter = BrowsePathParameter::create();
}

void HVUserSession::testDispatch_after()
{
    // Only one check is pending at a time. The earlier timer is cancelled before a new one is
    // made.
    if (m_networkCheck)
        m_networkCheck->invalidate();
    std::weak_ptr<HVUserSession> weak = sharedAs<HVUserSession>();
    // The timer holds only a weak reference, so it does not keep the session alive. Each firing
    // schedules the next one only while a session id is set. clear() both cancels the timer and
    // drops the id, which ends the chain.
    m_networkCheck = kit::Timer::scheduledOn(kit::RunLoop::main(), kNetworkCheckInterval, false, [weak] {
        auto self = weak.lock();
        if (!self)
            return;
        self->isConnectNetwork();
        if (self->m_sessionid)
            self->testDispatch_after();
    });
}

void HVUserSession::isConnectNetwork()
{
    // Example: two checks without network leave the count at 2. The next check that finds the
    // network restarts every task and resets the count to 0. A check with network and a count of 0
    // restarts nothing.
    if (!HVUtil::connectedToNetwork()) {
        ++g_showCount;
        return;
    }
    if (g_showCount > 0)
        startAllTasks();
    g_showCount = 0;
}

std::shared_ptr<HVNewSeverApi> HVUserSession::getHVNewServerApi() const
{
    // The server, file server and session id are read on each call. A new session id therefore
    // applies from the next request on.
    auto server = HVNetWork::shardstance()->snapshot();
    auto api = HVNewSeverApi::createWithServer(server.hostUrl, server.fileHostUrl, server.sessionid);
    api->keepsListingTrailingSlash = true;
    return api;
}

void HVUserSession::clear()
{
    kit::NotificationCenter::defaultCenter().post("Logout");
    if (m_networkCheck) {
        m_networkCheck->invalidate();
        m_networkCheck.reset();
    }
    m_browseHistory.clear();
    m_currentBrowseIndex = -1;
    initBrowePathParameter();
    m_sessionid.reset();
    m_loginUserInfo.reset();
    // std::exchange empties the member before stopAllTasks runs. Anything that calls back into the
    // session during the stop finds no manager.
    if (auto manager = std::exchange(m_taskManager, nullptr))
        manager->stopAllTasks();
    g_showCount = 0;
}

void HVUserSession::startAllTasks()
{
    // The local copy keeps the manager alive for the whole loop, even if it is replaced meanwhile.
    auto manager = m_taskManager;
    if (!manager)
        return;
    auto ids = manager->taskIds();
    // Ids are visited from the back. For ids [a, b, c], c starts first.
    for (auto id = ids.rbegin(); id != ids.rend(); ++id)
        manager->startTask(*id);
}

std::shared_ptr<EntryResponse> HVUserSession::browsePath(const kit::Text& path, const kit::Text& pathType,
    const kit::Value& from, const kit::Value& prefix_neid, const kit::Text& contentType)
{
    // Shared with the request, so that a reply after the wait gave up lands harmlessly.
    struct Wait {
        std::mutex mutex; // guards reply
        std::shared_ptr<EntryResponse> reply;
        std::atomic<bool> done { false };
    };
    auto wait = std::make_shared<Wait>();
    auto self = sharedAs<HVUserSession>();
    // The request does not use m_browsePathParameter. It never includes deleted entries, asks for
    // at most kSynchronousListingLimit entries, and always passes "asc" and "name". The strong
    // capture of self keeps the session alive until the request is sent.
    auto send = [self, wait, path, pathType, from, prefix_neid, contentType] {
        self->getHVNewServerApi()->metaDatawithPathType(kit::Value(self->selectPathType(pathType)), kit::Value(path),
            false, kit::Value(contentType), from, prefix_neid, false, true, kSynchronousListingLimit, kit::Value(),
            kit::Value("asc"), kit::Value("name"), [wait](std::shared_ptr<EntryResponse> reply) {
                std::lock_guard lock(wait->mutex);
                wait->reply = std::move(reply);
                wait->done = true;
            });
    };
    // The API is used on the main thread; a task's thread hands the request over and waits.
    if (kit::RunLoop::isMainThread())
        send();
    else
        kit::dispatch::main().async(send);
    // runUntil returns true only once the callback has set done within the time limit. A time-out
    // does not cancel the request. A late reply just fills the shared Wait, which nobody reads any
    // more.
    bool answered = kit::RunLoop::current().runUntil([&] { return wait->done.load(); }, synchronousListingTimeLimit);
    // This lock pairs with the callback's lock, so the reply is never read while it is being
    // written.
    std::lock_guard lock(wait->mutex);
    // An answer that carries no reply gets the same time-out error as no answer at all.
    if (answered && wait->reply)
        return wait->reply;
    auto failed = EntryResponse::create();
    failed->errorInfo = ErrorInfo::errorInfoWithTransportError(kit::net::urlError(kit::net::kUrlErrorTimedOut));
    return failed;
}

void HVUserSession::browsePath(const kit::Text& path, std::int32_t browseType, const kit::Text& sarchContent,
    Completion respose)
{
    auto params = m_browsePathParameter;
    auto current = getCurrentBrowseObject();
    // A missing current entry, or a current entry in a space other than the one in the parameters,
    // empties the history. The index is set to 0, not -1.
    if (!current || current->path_type != params->path_type) {
        m_browseHistory.clear();
        m_currentBrowseIndex = 0;
    }
    // The forward entries are dropped when the call is made, not when the reply comes. This also
    // happens for searches and for listings that fail. Example: with [A, B, C] at index 0, the
    // history becomes [A]; a listing of D that succeeds then makes it [A, D] at index 1.
    if (m_browseHistory.size() >= 2 && m_currentBrowseIndex >= 0
        && std::size_t(m_currentBrowseIndex) + 1 < m_browseHistory.size())
        m_browseHistory.resize(std::size_t(m_currentBrowseIndex) + 1);

    auto api = getHVNewServerApi();
    auto pathType = selectPathType(params->path_type);
    if (browseType != 0) {
        // Searches take from and prefix_neid from the listing parameters, not from the current
        // entry.
        api->searchWithPathType(kit::Value(pathType), kit::Value(path), kit::Value(params->from),
            kit::Value(params->prefix_neid), kit::Value(params->orderBy), kit::Value(sarchContent),
            [respose = std::move(respose)](std::shared_ptr<EntryResponse> reply) {
                if (respose)
                    respose(std::move(reply));
            });
        return;
    }
    std::weak_ptr<HVUserSession> weak = sharedAs<HVUserSession>();
    api->metaDatawithPathType(kit::Value(pathType), kit::Value(path), params->IsIncludeDel,
        kit::Value(params->contentType), kit::Value(params->from), kit::Value(params->prefix_neid), params->with_seed,
        params->list, params->limit, kit::Value(params->offset), kit::Value(params->sortBy), kit::Value(params->orderBy),
        [weak, path, pathType, sarchContent, respose = std::move(respose)](std::shared_ptr<EntryResponse> reply) {
            // When the session is gone, or the reply has an error, the completion still gets the
            // reply but nothing is recorded.
            auto self = weak.lock();
            if (self && reply && !reply->errorInfo) {
                auto entry = HVBrowseObject::createWithPath(path, 0, sarchContent);
                if (reply->entry) {
                    // The stored path is the one the server reports for the listed entry; the
                    // requested path is kept only when the server reports none.
                    if (auto listed = hv_model::toText(reply->entry->path))
                        entry->path = listed;
                    entry->from = textOrNullMarker(reply->entry->from);
                    entry->prefix_neid = hv_model::toText(reply->entry->prefix_neid);
                    entry->neid = hv_model::toText(reply->entry->neid);
                } else {
                    // With no entry in the reply, from is stored as the same "(null)" text that
                    // textOrNullMarker gives for a missing value.
                    entry->from = std::string("(null)");
                }
                entry->path_type = pathType;
                self->m_browseHistory.push_back(std::move(entry));
                self->m_currentBrowseIndex = std::int32_t(self->m_browseHistory.size()) - 1;
            }
            if (respose)
                respose(std::move(reply));
        });
}

void HVUserSession::requestEntry(const HVBrowseObject& entry, Completion completion)
{
    auto params = m_browsePathParameter;
    auto api = getHVNewServerApi();
    // The stored entry supplies the space, path, from and prefix_neid. Everything else comes from
    // the listing parameters as they are now.
    auto pathType = selectPathType(entry.path_type);
    auto answer = [completion = std::move(completion)](std::shared_ptr<EntryResponse> reply) {
        if (completion)
            completion(std::move(reply));
    };
    if (entry.type != 0) {
        kit::Value from;
        // In a search, only the "share_out" space sends a from, and only when a user is signed in:
        // the user's uid. Every other search sends an empty value. browsePath records only type-0
        // entries, so this branch serves entries placed in the history some other way.
        if (pathType == "share_out" && m_loginUserInfo)
            from = kit::Value(m_loginUserInfo->uid());
        api->searchWithPathType(kit::Value(pathType), kit::Value(entry.path), from, kit::Value(entry.prefix_neid),
            kit::Value(params->orderBy), kit::Value(entry.searchContent), std::move(answer));
        return;
    }
    api->metaDatawithPathType(kit::Value(pathType), kit::Value(entry.path), params->IsIncludeDel,
        kit::Value(params->contentType), kit::Value(entry.from), kit::Value(entry.prefix_neid), params->with_seed,
        params->list, params->limit, kit::Value(params->offset), kit::Value(params->sortBy), kit::Value(params->orderBy),
        std::move(answer));
}

void HVUserSession::goForword(Completion completion)
{
    // Example: with 3 entries at index 2, 2 + 1 >= 3, so the completion gets nullptr.
    if (m_browseHistory.empty() || m_currentBrowseIndex + 1 >= std::int32_t(m_browseHistory.size())) {
        if (completion)
            completion(nullptr);
        return;
    }
    // The index moves before the request is sent. A failed reply does not move it back.
    ++m_currentBrowseIndex;
    requestEntry(*m_browseHistory[std::size_t(m_currentBrowseIndex)], std::move(completion));
}

void HVUserSession::goBack(Completion completion)
{
    if (m_browseHistory.empty() || m_currentBrowseIndex <= 0) {
        if (completion)
            completion(nullptr);
        return;
    }
    // The min pulls an index that lies beyond the history back to the last entry. With 2 entries
    // at index 5, the new index is 1.
    m_currentBrowseIndex = std::min(m_currentBrowseIndex, std::int32_t(m_browseHistory.size())) - 1;
    requestEntry(*m_browseHistory[std::size_t(m_currentBrowseIndex)], std::move(completion));
}

void HVUserSession::refresh(Completion completion)
{
    auto current = getCurrentBrowseObject();
    if (!current) {
        // With no history, this is a fresh type-0 listing of "/". If it succeeds, it becomes the
        // first entry.
        browsePath(std::string("/"), 0, std::nullopt, std::move(completion));
        return;
    }
    requestEntry(*current, std::move(completion));
}

std::string HVUserSession::getRemoteCurrentPath() const
{
    auto current = getCurrentBrowseObject();
    // A current entry with a nil path also gives "".
    return current ? current->path.value_or("") : std::string();
}

std::shared_ptr<HVBrowseObject> HVUserSession::getCurrentBrowseObject() const
{
    // The index is -1 after clear(), which lands here.
    if (m_currentBrowseIndex < 0 || std::size_t(m_currentBrowseIndex) >= m_browseHistory.size())
        return nullptr;
    return m_browseHistory[std::size_t(m_currentBrowseIndex)];
}

void HVUserSession::deleteTask(const kit::Text& taskId)
{
    if (auto manager = m_taskManager)
        manager->removeTask(taskId, false);
}

void HVUserSession::startTask(const kit::Text& taskId)
{
    if (auto manager = m_taskManager)
        manager->startTask(taskId);
}

kit::Text HVUserSession::uploadFile(const kit::Text& localPath, const kit::Text& remotePath,
    const kit::Text& remotePathType, const kit::Value& remoteFrom, const kit::Value& remotePrefix_neid,
    const kit::Text& password, bool isDir, const kit::Text&, std::int32_t priv, const kit::Text& syncId)
{
    auto manager = m_taskManager;
    // With no manager, no task is made and nil comes back.
    if (!manager)
        return std::nullopt;
    auto param = TaskParam::createUploadTaskParam(isDir, localPath, remotePath);
    // The thread count is taken from the XML configuration only when that configuration can be
    // read.
    if (auto config = HVConfig::getInfoFromXMLConfig())
        param->setMax_thread_size(config->threadCount());
    param->setPriority_level(priv);
    param->setSync_id(syncId);
    param->setDst_path_type(remotePathType);
    // A missing from or prefix_neid is stored as the text "(null)". downloadFile keeps them nil
    // instead.
    param->setDst_from(textOrNullMarker(remoteFrom));
    param->setDst_prefix_neid(textOrNullMarker(remotePrefix_neid));
    // A non-empty password marks the task as encrypted and stores the result of
    // rc4EncryptPassword, not the text that was passed in.
    if (!HVUtil::IsEmpty(kit::Value(password))) {
        param->setEncryption(1);
        param->setPassword(HVUtil::rc4EncryptPassword(password));
    }
    auto taskId = manager->newTask(param);
    // A nil id is neither started nor replaced; it is returned as it is.
    if (taskId)
        manager->startTask(taskId);
    return taskId;
}

kit::Text HVUserSession::downloadFile(const kit::Text& localPath, const kit::Text& remotePath,
    const kit::Text& remotePathType, const kit::Value& remoteFrom, const kit::Value& remotePrefix_neid,
    const kit::Text&, bool isDir, const kit::Text& rev, std::int32_t priv, const kit::Text& syncId,
    std::int32_t userOperType)
{
    auto manager = m_taskManager;
    if (!manager)
        return std::nullopt;
    auto param = TaskParam::createDownloadTaskParam(isDir, remotePath, localPath);
    param->setRev(rev);
    param->setPriority_level(priv);
    param->setSync_id(syncId);
    param->setUser_oper_type(userOperType);
    param->setSrc_path_type(remotePathType);
    param->setSrc_from(hv_model::toText(remoteFrom));
    param->setSrc_prefix_neid(hv_model::toText(remotePrefix_neid));
    // The duplicate check runs before the block size is set and before newTask. A duplicate
    // therefore makes no task.
    if (manager->hasThisTask(param))
        return std::string(kTaskExists);
    param->setBlock_size(kSessionDownloadBlockSize);
    auto taskId = manager->newTask(param);
    if (taskId)
        manager->startTask(taskId);
    return taskId;
}

void HVUserSession::searchLocalChildFile(const kit::Text& localPath, const kit::Text& remotePath,
    const kit::Text& remotePathType, const kit::Value& remoteFrom, const kit::Value& remotePrefix_neid)
{
    auto path = localPath.value_or("");
    // The second argument is true, so the status is that of a link's target; a broken link counts
    // as not found.
    auto status = kit::FileSystem::current().status(path, true);
    if (path.empty() || !status) {
        // The alert shows the localized prefix followed by the path's last component. An empty
        // path shows only the prefix.
        auto text = HVUtil::getLocalizedStringBy(std::string("Can not find file:")).value_or("") + lastPathComponent(path);
        HVUnity::showAlertView(text);
        return;
    }
    if (!status.value().isDirectory()) {
        // A single file is uploaded with no password, priority 0 and no sync id.
        uploadFile(path, remotePath, remotePathType, remoteFrom, remotePrefix_neid, std::string(), false, std::nullopt,
            0, std::nullopt);
        return;
    }
    localWalk(path, remotePath.value_or(""), remotePathType, remoteFrom, remotePrefix_neid);
}

void HVUserSession::localWalk(const std::string& localPath, const std::string& remoteFolder, const kit::Text& pathType,
    const kit::Value& from, const kit::Value& prefix_neid)
{
    auto& files = kit::FileSystem::current();
    // Files land in the remote folder named after the local folder. Example: local
    // "/home/u/photos" into remote "/docs" goes to "/docs/photos", and its subfolder "trip" goes
    // to "/docs/photos/trip".
    auto remoteHere = joinRemote(remoteFolder, lastPathComponent(localPath));
    auto names = files.list(localPath);
    if (!names)
        return; // a folder that cannot be listed counts as empty
    for (const auto& name : names.value()) {
        auto itemPath = localPath + "/" + name;
        auto item = files.status(itemPath, false);
        // An item whose status cannot be read is skipped.
        if (!item)
            continue;
        if (item.value().isSymbolicLink()) {
            // A linked folder is not entered: it may lead back up the tree and never end.
            auto target = files.status(itemPath, true);
            // A link to a folder is skipped, and so is a link whose target cannot be read. A link
            // to a file falls through to the name check and is uploaded.
            if (!target || target.value().isDirectory())
                continue;
        } else if (item.value().isDirectory()) {
            // Folders return before the name check below. A folder whose name begins with "." is
            // therefore still walked; only files beginning with "." are skipped.
            localWalk(itemPath, remoteHere, pathType, from, prefix_neid);
            continue;
        }
        if (name.starts_with("."))
            continue;
        uploadFile(itemPath, remoteHere, pathType, from, prefix_neid, std::string(), false, std::nullopt, 0, std::nullopt);
    }
}

void HVUserSession::searchRemoteChildFile(const kit::Text& remotePath, const kit::Text& localPath,
    const kit::Text& pathType, const kit::Value& from, const kit::Value& prefix_neid)
{
    if (!localPath || localPath->empty())
        return;
    // The walk starts with an empty relative path, which means the local root itself.
    remoteWalk(*localPath, std::string(), remotePath, pathType, from, prefix_neid);
}

void HVUserSession::remoteWalk(const std::string& localRoot, const std::string& relativePath,
    const kit::Text& remotePath, const kit::Text& pathType, const kit::Value& from, const kit::Value& prefix_neid)
{
    // Each folder blocks this thread for its own listing. The recursion goes as deep as the remote
    // tree.
    auto reply = browsePath(remotePath, pathType, from, prefix_neid, std::nullopt);
    // A failed listing quietly ends this branch only; folders already walked keep their tasks.
    if (!reply || reply->errorInfo || !reply->entry)
        return;
    // The root is used as given. Deeper folders go through HVUtil::confinedPath, and a nil answer
    // ends the folder.
    auto localHere = relativePath.empty() ? std::optional<std::string>(localRoot) : HVUtil::confinedPath(localRoot, relativePath);
    if (!localHere)
        return;
    const auto& children = reply->entry->entryArray;
    // Only folders with no children are made here.
    if (!children || children->empty()) {
        creatFloder(*localHere);
        return;
    }
    auto listed = hv_model::toText(reply->entry->path);
    // Children are checked against the folder the server reports. The requested path is used only
    // when the server reports none.
    auto folder = listed.value_or(remotePath.value_or(""));
    for (const auto& child : *children) {
        if (!child)
            continue;
        auto childPath = hv_model::toText(child->path);
        auto name = childName(folder, childPath);
        // When the name is refused, this value is never used, because local stays nil below.
        auto childRelative = relativePath.empty() ? name.value_or("") : relativePath + "/" + name.value_or("");
        auto local = name ? HVUtil::confinedPath(localRoot, childRelative) : std::nullopt;
        if (!local) {
            kit::Log::warning("browse session: a listed name that would leave the local folder is refused");
            continue;
        }
        auto childType = hv_model::toText(child->path_type);
        // A child without its own space inherits its parent's.
        if (!childType)
            childType = pathType;
        if (kit::boolValue(child->isDir)) {
            // Subfolders take their own from, but the prefix_neid passed into the walk is carried
            // down unchanged.
            remoteWalk(localRoot, childRelative, childPath, childType, child->from, prefix_neid);
        } else {
            // The answer is not checked, so a nil id or "EXIST" does not stop the walk.
            downloadFile(*local, childPath, childType, child->from, prefix_neid, std::string(), false,
                hv_model::toText(child->rev), 0, std::nullopt, 0);
        }
    }
}

void HVUserSession::creatFloder(const kit::Text& path)
{
    if (!path || path->empty())
        return;
    auto& files = kit::FileSystem::current();
    // Anything already at the path, including a file or a link, which is not followed, leaves it
    // as it is.
    if (files.status(*path, false))
        return;
    // New folders are made with 0700, so only the owner can access them. A failure is only logged.
    if (auto made = files.createDirectories(*path, 0700); !made)
        kit::Log::warning("browse session: cannot make a local folder: " + made.error().message);
}
