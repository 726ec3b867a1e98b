#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "api/records/server_records.h"
#include "engine/hv_transfer_operation.h"
#include "engine/pq_operation.h"
#include "kit/foundation/notification_center.h"
#include "store/hv_task_info.h"
#include "store/hv_transfer_info.h"

// The entry to the transfer engine: one manager per direction (0 upload, 1 download to the
// offline folder, 2 preview, 3 file of a folder download). Each owns the operations of its
// direction and runs them one at a time, in order, through its own queue; each reloads its
// stored tasks, paused, at every sign-in. Callers use the class operations, which pick the
// manager by direction or by task id.
//
// The managers are made together on first use and live for the whole process. Their
// operation lists are guarded by each manager's lock, so lookups may come from any thread.
// A folder download adds thousands of operations to one manager and looks each of them up
// several times, so the lookups by task id and by remote path go through indexes kept beside
// the list, under the same lock, instead of walks of the list.
// Transfers start, pause and end on the main thread: queueing, resuming, pausing or deleting
// one from another thread changes the list at once and has the rest done there.
class HVTransferManager final : public kit::Object {
    struct Passkey {};

public:
    static constexpr const char* kRegionAddressChanged = "KRegionAddressChanged";
    using Records = std::vector<std::shared_ptr<HVTaskInfo>>;
    using Operations = std::vector<std::shared_ptr<HVTransferOperation>>;

    explicit HVTransferManager(Passkey) { }
    std::string className() const override { return "HVTransferManager"; }

    // --- Class operations ---
    // The manager of directions 0 to 3; nullptr for any other value.
    static std::shared_ptr<HVTransferManager> manager(int direction);
    static std::vector<std::shared_ptr<HVTransferManager>> getAllTransferManagers();
    // A new sign-in: every running transfer of every direction stops first, then each manager
    // takes the parameters and reloads its stored tasks as paused.
    static void setNetworkParam(const std::shared_ptr<NetworkParam>& param);
    // The new task's id; nil when the direction is not 0 to 3.
    // nil too when the transfer's row cannot be stored: it is refused rather than lost at the
    // next start.
    static kit::Text addFile(const std::shared_ptr<HVTransferInfo>& request);
    static void resumeTransfer(const kit::Text& taskId);
    // A folder's files are paused first, then the folder.
    static void pauseTransfer(const kit::Text& taskId);
    // A folder's files are deleted first, keeping their local files; then the task, with
    // `isDeleteFile` deciding whether its local file goes too. False (logged) when a row cannot
    // be deleted: that transfer stays, as it would come back at the next start.
    static bool deleteTransfer(const kit::Text& taskId, bool isDeleteFile);
    // The operation's own copy of the record, searching directions 0 to 3 in order.
    static std::shared_ptr<HVTaskInfo> getTaskInfo(const kit::Text& taskId);
    static Records getTranferList(int direction);
    static void pauseAllTransfer(int direction);
    // That direction's transfers, then every folder file's.
    static bool deleteAllTransfer(int direction);
    static std::shared_ptr<HVTransferManager> managerFromTransferId(const kit::Text& taskId);
    // The operation with that task id, searching directions 0 to 3 in order.
    static std::shared_ptr<HVTransferOperation> operationFromTransferId(const kit::Text& taskId);

    // --- Instance operations ---
    void setDirection(int direction) { m_direction = direction; }
    int mDirection() const { return m_direction; }
    std::int64_t maxTransferCount() const { return m_maxTransferCount; }
    std::shared_ptr<NetworkParam> networkParam() const;
    const std::shared_ptr<PQOperationQueue>& transferringQueue() const { return m_transferringQueue; }

    // Stores the parameters, stops this direction's transfers and reloads them from the table.
    void setNetworkParamOnInstance(const std::shared_ptr<NetworkParam>& param);
    kit::Text addFileOnInstance(const std::shared_ptr<HVTransferInfo>& request);
    void resumeTransferOnInstance(const kit::Text& taskId);
    void pauseTransferOnInstance(const kit::Text& taskId);
    bool deleteTransferOnInstance(const kit::Text& taskId, bool isDeleteFile);
    Records getTranferList() const;
    // Stops the running transfer; the waiting ones leave the queue, paused.
    void pauseAllTransfer();
    void pauseOperationsByParentTaskId(const kit::Text& taskId);
    void cancelOperationTaskId(const kit::Text& taskId);
    // Deletes every row of the direction and forgets its transfers; local files stay. When the
    // rows cannot be deleted, nothing changes and the answer is false.
    bool deleteAllTransfer();
    std::shared_ptr<HVTransferOperation> getTransferOperation(const kit::Text& taskId) const;
    bool deleteSubFileOperationArrayByParentId(const kit::Text& taskId);
    // A folder file's record with this content hash and remote path; the parent id is not
    // compared (a file already fetched for another folder download is found too).
    std::shared_ptr<HVTaskInfo> getTaskByHash(const kit::Text& hash, const kit::Text& parentTaskId, const kit::Text& path) const;
    std::shared_ptr<HVTaskInfo> taskInfoWithTransferInfo(const HVTransferInfo& request) const;
    Records getTaskInfosFromDb() const;
    bool updateTaskInfosToDb(const Records& records) const;
    bool deleteTaskInfos(const Records& records) const;
    void resetRegion(const kit::Notification& notification);
    void initTransferListFromDb();
    // Every operation of the list stops without storing or reporting anything, and leaves the
    // queue; the list itself is kept.
    void stopAllOperations();

    Operations allOperationArray() const;

private:
    void init();
    // Under m_mutex. The list and its indexes change only through these.
    void appendOperationLocked(const std::shared_ptr<HVTransferOperation>& operation);
    void removeOperationsLocked(const Operations& operations);
    void replaceOperationsLocked(Operations operations);

    int m_direction { 0 };
    std::int64_t m_maxTransferCount { 1 };
    std::shared_ptr<PQOperationQueue> m_transferringQueue;
    mutable std::mutex m_mutex; // guards m_networkParam, m_allOperationArray and its indexes
    std::shared_ptr<NetworkParam> m_networkParam;
    Operations m_allOperationArray;
    // The operations of the list by task id and by remote path, each in list order (a lookup
    // answers the first, as a walk of the list would). Both keys are fixed when the operation
    // is made: its task takes the id then, and the path is the request's.
    std::unordered_map<std::string, Operations> m_operationsById;
    std::unordered_map<kit::Text, Operations> m_operationsByPath;
};

// Fills the network facade's transfer seam with the managers.
void HVTransferManagerInstallFacadeServices();
