#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "api/endpoints/hv_new_sever_api.h"
#include "api/records/http_response.h"
#include "kit/foundation/object.h"
#include "kit/foundation/value.h"
#include "tasks/hv_task_manager_interface.h"

class HVUserInfo;
namespace kit {
class Timer;
}

// The parameters of a folder listing, with the session's defaults.
class BrowsePathParameter final : public kit::Object {
public:
    static std::shared_ptr<BrowsePathParameter> create() { return std::make_shared<BrowsePathParameter>(); }
    std::string className() const override { return "BrowsePathParameter"; }

    bool IsIncludeDel { false };
    std::int32_t limit { 1000 };
    kit::Text offset;
    kit::Text sortBy { "asc" };
    kit::Text orderBy { "name" };
    kit::Text path_type { "ent" }; // "ent", "self", "share_out" or "share_in"
    kit::Text from;
    kit::Text contentType; // nil: entries of every kind
    bool with_seed { false };
    bool list { true };
    kit::Text prefix_neid;
    kit::Text neid;
};

// One entry of the browse history: a listed folder (type 0) or a search in a folder.
class HVBrowseObject final : public kit::Object {
public:
    static std::shared_ptr<HVBrowseObject> create() { return std::make_shared<HVBrowseObject>(); }
    static std::shared_ptr<HVBrowseObject> createWithPath(const kit::Text& path, std::int32_t browseType,
        const kit::Text& searchContent);
    std::string className() const override { return "HVBrowseObject"; }

    kit::Text path;
    std::int32_t type { 0 };
    kit::Text searchContent;
    kit::Text path_type;
    kit::Text from;
    kit::Text prefix_neid;
    kit::Text neid;
};

// The signed-in user's way through the server's folders (a history with back, forward and
// refresh), a synchronous listing for the task engine, a periodic network check that restarts
// the tasks when the network comes back, and the entry points that hand transfers and whole
// folder trees to the task manager. One per process; browsing and the task operations run on
// the main thread, the synchronous listing on any thread.
class HVUserSession final : public kit::Object {
public:
    using Completion = std::function<void(std::shared_ptr<EntryResponse>)>;

    // Seconds between two network checks.
    static constexpr double kNetworkCheckInterval = 60;
    // Entries per listing of a tree walk or a task's size lookup.
    static constexpr std::int32_t kSynchronousListingLimit = 1000;
    // A download made through the session moves blocks of this size.
    static constexpr std::int64_t kSessionDownloadBlockSize = 16 * 1024;
    // The answer of downloadFile for a transfer the manager already has.
    static constexpr const char* kTaskExists = "EXIST";

    static std::shared_ptr<HVUserSession> shareUserSession();
    std::string className() const override { return "HVUserSession"; }

    void initBrowePathParameter();
    // Schedules one network check a minute from now on the main loop, and then another while
    // the session id is set.
    void testDispatch_after();
    // One network check: a check after one or more missed ones restarts every task.
    void isConnectNetwork();
    // A fresh API object on the facade's server, file server and session id of the moment.
    std::shared_ptr<HVNewSeverApi> getHVNewServerApi() const;
    // The sign-out reset: posts "Logout", stops the network check, empties the history (index
    // -1), resets the listing parameters, drops the session id, the user record and the task
    // manager (after stopping its tasks), and forgets missed checks.
    void clear();
    // Starts every task of the manager, the last added first.
    void startAllTasks();

    std::shared_ptr<HVUserInfo> getLoginUserInfo() const { return m_loginUserInfo; }
    // The signed-in user's record; its uid is "from" in the personal shares.
    void setLoginUserInfo(std::shared_ptr<HVUserInfo> userInfo) { m_loginUserInfo = std::move(userInfo); }

    // Lists the folder and waits for the reply on the calling thread (any thread; the request
    // itself runs on the main loop). Waits at most synchronousListingTimeLimit seconds; a
    // listing without a reply by then answers a time-out error.
    std::shared_ptr<EntryResponse> browsePath(const kit::Text& path, const kit::Text& pathType, const kit::Value& from,
        const kit::Value& prefix_neid, const kit::Text& contentType);
    // A new listing (type 0) or search (any other type) from the current entry. A listing
    // that succeeds becomes the new current entry, after the entries beyond the current one
    // are dropped; a search adds no entry. A change of space starts a new history.
    void browsePath(const kit::Text& path, std::int32_t browseType, const kit::Text& sarchContent, Completion respose);
    // Move in the history and request that entry again; the history itself does not change.
    // At either end, or with no history, the completion gets nullptr and nothing is sent.
    void goForword(Completion completion);
    void goBack(Completion completion);
    // Requests the current entry again; with no history, lists "/" as a new entry.
    void refresh(Completion completion);
    kit::Text selectPathType(const kit::Text& pathType) const { return pathType; }
    // The current entry's path; "" with no history.
    std::string getRemoteCurrentPath() const;
    // nullptr with no history.
    std::shared_ptr<HVBrowseObject> getCurrentBrowseObject() const;

    void deleteTask(const kit::Text& taskId);
    void startTask(const kit::Text& taskId);
    // Hands an upload of the local path into the remote folder to the manager and starts it;
    // the task's id, or nil when no task was made. The revision is not used.
    kit::Text uploadFile(const kit::Text& localPath, const kit::Text& remotePath, const kit::Text& remotePathType,
        const kit::Value& remoteFrom, const kit::Value& remotePrefix_neid, const kit::Text& password, bool isDir,
        const kit::Text& rev, std::int32_t priv, const kit::Text& syncId);
    // The same for a download to the local path; "EXIST" when the manager already moves it.
    // The password is not used.
    kit::Text downloadFile(const kit::Text& localPath, const kit::Text& remotePath, const kit::Text& remotePathType,
        const kit::Value& remoteFrom, const kit::Value& remotePrefix_neid, const kit::Text& password, bool isDir,
        const kit::Text& rev, std::int32_t priv, const kit::Text& syncId, std::int32_t userOperType);
    // Uploads a local file, or every file of a local folder tree, into the remote folder,
    // each file into the remote folder named after its local folder. Names beginning with
    // "." are skipped; linked folders are not entered.
    void searchLocalChildFile(const kit::Text& localPath, const kit::Text& remotePath, const kit::Text& remotePathType,
        const kit::Value& remoteFrom, const kit::Value& remotePrefix_neid);
    // Downloads a remote folder tree into the local folder, listing each folder synchronously.
    // A child whose path is not a plain name inside the listed folder is refused, as is any
    // local path that would leave the local folder.
    void searchRemoteChildFile(const kit::Text& remotePath, const kit::Text& localPath, const kit::Text& pathType,
        const kit::Value& from, const kit::Value& prefix_neid);
    // Makes the folder, with the folders above it, when nothing is at the path.
    void creatFloder(const kit::Text& path);

    std::shared_ptr<HVTaskManagerInterface> taskManager() const { return m_taskManager; }
    void setTaskManager(std::shared_ptr<HVTaskManagerInterface> manager) { m_taskManager = std::move(manager); }
    kit::Text sessionid() const { return m_sessionid; }
    void setSessionid(kit::Text sessionid) { m_sessionid = std::move(sessionid); }
    const std::vector<std::shared_ptr<HVBrowseObject>>& browseHistory() const { return m_browseHistory; }
    void setBrowseHistory(std::vector<std::shared_ptr<HVBrowseObject>> history) { m_browseHistory = std::move(history); }
    std::int32_t currentBrowseIndex() const { return m_currentBrowseIndex; }
    void setCurrentBrowseIndex(std::int32_t index) { m_currentBrowseIndex = index; }
    std::shared_ptr<BrowsePathParameter> browsePathParameter() const { return m_browsePathParameter; }
    void setBrowsePathParameter(std::shared_ptr<BrowsePathParameter> parameter) { m_browsePathParameter = std::move(parameter); }

    // Network checks in a row that found no network.
    static std::int32_t showCount();

    // How long the synchronous listing waits for its reply: the request's own time-out and a
    // margin.
    double synchronousListingTimeLimit { 70 };

private:
    void requestEntry(const HVBrowseObject& entry, Completion completion);
    void remoteWalk(const std::string& localRoot, const std::string& relativePath, const kit::Text& remotePath,
        const kit::Text& pathType, const kit::Value& from, const kit::Value& prefix_neid);
    void localWalk(const std::string& localPath, const std::string& remoteFolder, const kit::Text& pathType,
        const kit::Value& from, const kit::Value& prefix_neid);

    std::shared_ptr<HVUserInfo> m_loginUserInfo;
    std::shared_ptr<HVTaskManagerInterface> m_taskManager;
    kit::Text m_sessionid;
    std::vector<std::shared_ptr<HVBrowseObject>> m_browseHistory;
    std::int32_t m_currentBrowseIndex { 0 };
    std::shared_ptr<BrowsePathParameter> m_browsePathParameter { BrowsePathParameter::create() };
    std::shared_ptr<kit::Timer> m_networkCheck;
};
