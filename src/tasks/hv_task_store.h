#pragma once

#include <functional>
#include <memory>
#include <string>

#include "kit/foundation/mutable_collections.h"
#include "kit/foundation/thread_annotations.h"
#include "kit/foundation/value.h"
#include "store/sqlite_database.h"
#include "tasks/task_info.h"

// The second task engine's own connection to the client's database file (HVTask.db, beside
// the other tables). Every statement of the task store runs here, one request at a time, so
// that loads and deletes never race a save on another connection. Work runs on the caller's
// thread while it holds the queue; work given from work already running on it runs at once.
class HVTaskStoreQueue {
public:
    // Made once, thread-safely, on the first call.
    static HVTaskStoreQueue& getSharedInstance();

    // Runs `work` with the open connection, on which the "task" and "user" tables have been
    // made when missing. False (and `work` not run) when the file does not open; the next
    // request tries again.
    bool inDatabase(const std::function<void(store::Database&)>& work);

    // Closes the connection. The next request opens the database file of the current app home
    // again, as a new process would.
    void close();

private:
    HVTaskStoreQueue() = default;

    kit::RecursiveMutex m_mutex; // guards m_database; held while work runs
    std::unique_ptr<store::Database> m_database KIT_GUARDED_BY(m_mutex);
};

// The second task engine's tasks and the users who signed in, in the tables "task" and
// "user". A task row holds the task's ids, its parameters and statistics as JSON text and its
// block map as "1,0,0"; a value missing at the save is written as "(null)". Stored passwords
// are sealed. The store holds no state: make one per call.
class HVTaskStore final : public kit::Object {
public:
    static std::shared_ptr<HVTaskStore> create() { return std::make_shared<HVTaskStore>(); }
    std::string className() const override { return "HVTaskStore"; }

    // The signed-in user's id, under which saved tasks are filed (nil before any sign-in).
    static void setUserId(const kit::Text& userId);
    static kit::Text getUserId();

    // Makes the database's folder and file and both tables, whichever of them are missing
    // (the file usually exists already: the client's other tables make it). YES when both
    // tables are in place.
    bool createDatabase();
    // Inserts the task's row, or updates the one row of its task id. NO when it was not
    // written.
    bool saveTaskInfo(const TaskInfo& info);
    // The same, written only when `stillWanted` (asked on the store's queue, just before the
    // write) answers YES; NO when it was not written. When `failure` is given, a failed write
    // is described there instead of being logged (a caller that retries logs it once); its
    // kind tells a full disk (NoSpace) from other failures.
    bool saveTaskInfo(const TaskInfo& info, const std::function<bool()>& stillWanted, kit::Error* failure = nullptr);
    // Every task of the user, in the order they were first saved; nil when the database cannot
    // be read.
    std::shared_ptr<kit::MutableArray> loadAllTaskByUserId(const kit::Text& userId);
    // Deletes the task's row and the rows of its child tasks. YES when the delete ran.
    bool deleteTask(const kit::Text& taskId);
    // Appends one DBUserInfo per stored user, the latest sign-in first, with the password
    // opened. NO when the table cannot be read.
    bool getLoginUser(kit::MutableArray& users);
    // Inserts or updates the user's row: the password (given scrambled, kept sealed), the time
    // of now and the guid; an update keeps the stored name. Answers the id when the row
    // existed, nil otherwise.
    kit::Text saveUserInfo(const kit::Text& userId, const kit::Text& userName, const kit::Text& userPass,
        const kit::Text& guid);
    // The task a "task" row holds.
    static std::shared_ptr<TaskInfo> taskInfoWithResultSet(const store::Statement& row);
};
