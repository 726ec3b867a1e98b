/*
 * Keeps the second task engine's tasks and signed-in users in one SQLite file, through a single
 * shared queue. Each HVTaskStore call wraps its statements in HVTaskStoreQueue::inDatabase. That
 * call opens the file on first use, makes both tables when they are missing, and holds a recursive
 * mutex while the work runs. A save builds its text columns before taking the queue. Then, inside
 * one transaction, it looks up the row by task id and updates it or inserts a new one. A load
 * turns each row back into a TaskInfo, reversing the block-map text that blockMapText writes.
 */
#include "tasks/hv_task_store.h"

#include <mutex>
#include <string>
#include <utility>

#include "core/util/hv_util_password.h"
#include "core/util/hv_util_paths.h"
#include "core/util/hv_util_text.h"
#include "kit/foundation/clock.h"
#include "kit/foundation/log.h"
#include "kit/foundation/text_values.h"
#include "store/hv_user_table_operation.h"

namespace {

// The tables' layout is fixed (earlier versions wrote these files); they are made whenever
// missing, also inside a database file the client's other tables created first.
constexpr const char* kCreateUserTable = "CREATE TABLE IF NOT EXISTS [user]( [id] text PRIMARY KEY, [name] text, "
                                         "[password] text, [last_login_time] text, [reserved] text  ); ";
// The id column is the only key; nothing in the schema keeps task_id unique, so saveTaskInfo keeps
// one row per task id by looking it up before each write.
constexpr const char* kCreateTaskTable = "CREATE TABLE IF NOT EXISTS [task]( [id] integer PRIMARY KEY, [user_id] text, "
                                         "[sync_id] text, [parent_id] text, [task_id] text,[task_param] text, "
                                         "[file_section] text, [task_stat] text, [reserved] text  ); ";

// The text stored for any nil value; when taskInfoWithResultSet finds it in file_section, it
// treats the task as having no block map.
constexpr const char* kMissing = "(null)";

// The user id lives for the whole process; every save reads it and files the task row under it.
std::mutex g_userIdMutex; // guards g_userId
kit::Text g_userId;

// Maps a nil text to "(null)" so that every bound column gets a text value.
std::string storedText(const kit::Text& text) { return text.value_or(kMissing); }

void logFailure(std::string_view what, const kit::Error& error)
{
    kit::Log::warning(std::string("task store: ") + std::string(what) + ": " + error.message);
}

// When the dictionary cannot be turned into text, the column gets "(null)" rather than being left
// empty.
std::string jsonText(const kit::Dict& dictionary)
{
    return storedText(HVUtil::dictionaryToString(kit::Value(dictionary)));
}

// For example, [true, false, false] becomes "1,0,0". An empty array becomes "", and a null array
// becomes "(null)"; the loader reads both of these as no block map.
std::string blockMapText(const std::shared_ptr<kit::MutableArray>& bits)
{
    if (!bits)
        return kMissing;
    std::string text;
    for (std::size_t i = 0; i < bits->count(); ++i) {
        if (i > 0)
            text += ',';
        text += kit::boolValue(bits->objectAt(i)) ? '1' : '0';
    }
    return text;
}

}

HVTaskStoreQueue& HVTaskStoreQueue::getSharedInstance()
{
    // Never destroyed: another thread may still be saving while the process exits.
    static HVTaskStoreQueue* queue = new HVTaskStoreQueue;
    return *queue;
}

// The mutex is held from the open through the work, and it is recursive, so a call to inDatabase
// from inside work runs at once instead of deadlocking. When the open fails, m_database stays
// null, so the next call tries to open the file again.
bool HVTaskStoreQueue::inDatabase(const std::function<void(store::Database&)>& work)
{
    kit::Locker lock(m_mutex);
    if (!m_database) {
        // The path is read again at each open, so after close() the next request uses the current
        // home's file.
        auto opened = store::Database::openMovingAsideUnreadable(HVUtil::getDatabaseFilePath());
        if (!opened) {
            logFailure("cannot open the database", opened.error());
            return false;
        }
        m_database = std::move(opened.value());
        // Both statements are CREATE IF NOT EXISTS, so they are harmless on a file that already
        // has the tables. A failure is only logged, and the work still runs.
        for (const char* statement : { kCreateUserTable, kCreateTaskTable }) {
            if (auto made = m_database->execute(statement); !made)
                logFailure("cannot make a table", made.error());
        }
    }
    // Every other store call waits while this runs, so the work should be kept short.
    work(*m_database);
    return true;
}

// Takes the same mutex, so it waits for any running work before dropping the connection.
void HVTaskStoreQueue::close()
{
    kit::Locker lock(m_mutex);
    m_database.reset();
}

void HVTaskStore::setUserId(const kit::Text& userId)
{
    std::lock_guard lock(g_userIdMutex);
    g_userId = userId;
}

kit::Text HVTaskStore::getUserId()
{
    std::lock_guard lock(g_userIdMutex);
    return g_userId;
}

// Answers true only when the schema query counts exactly both tables. It answers false when the
// file does not open, the query cannot be prepared, or the step fails or finds no row.
bool HVTaskStore::createDatabase()
{
    bool made = false;
    HVTaskStoreQueue::getSharedInstance().inDatabase([&](store::Database& database) {
        auto tables = database.prepare("SELECT count(*) AS found FROM sqlite_master WHERE type = 'table' AND name IN ('task', 'user')");
        if (!tables) {
            logFailure("cannot read the schema", tables.error());
            return;
        }
        auto row = tables.value().step();
        made = row && row.value() && tables.value().integer("found") == 2;
    });
    return made;
}

bool HVTaskStore::saveTaskInfo(const TaskInfo& info)
{
    return saveTaskInfo(info, nullptr);
}

// A task without statistics is saved with a fresh TaskStats, so its ids are stored as "(null)".
bool HVTaskStore::saveTaskInfo(const TaskInfo& info, const std::function<bool()>& stillWanted, kit::Error* failure)
{
    // The texts are made before the queue is taken: saves come often and the queue is shared.
    auto stats = info.taskStat ? info.taskStat : TaskStats::create();
    // A task without parameters stores the text of an empty dictionary.
    auto paramText = jsonText(info.taskParam ? info.taskParam->objectToDictionary() : kit::Dict {});
    auto statText = jsonText(stats->objectToDictionary());
    auto sectionText = blockMapText(info.fileBits);
    auto userId = storedText(getUserId());
    auto syncId = storedText(stats->sync_id());
    auto parentId = storedText(stats->parent_task_id());
    auto taskId = storedText(stats->task_id());

    bool saved = false;
    HVTaskStoreQueue::getSharedInstance().inDatabase([&](store::Database& database) {
        // The check runs under the queue's lock, so a delete that took the queue first has already
        // run when stillWanted is asked.
        if (stillWanted && !stillWanted())
            return;
        // The lookup and the write share one transaction, begun with beginImmediate, so no other
        // connection writes between the check and the update or insert.
        store::Transaction transaction(database);
        auto status = transaction.beginImmediate();
        // Holds the outcome of the lookup: true when a row exists, false when none does, and an
        // error when the step failed.
        kit::Result<bool> exists = false;
        if (status) {
            auto query = database.cached("SELECT id FROM task WHERE task_id = ?");
            exists = query ? query.value()->bindAll(taskId).step() : kit::Result<bool>(query.error());
        }
        // A failed lookup becomes the save's status, so the write is skipped and the error is
        // reported below.
        if (status && !exists)
            status = exists.error();
        // The update touches every row with this task id, and it writes task_id back with the same
        // value.
        if (status && exists.value()) {
            auto update = database.cached("UPDATE task SET user_id = ?, sync_id = ?, parent_id = ?, task_id = ?, "
                                          "task_param = ?, file_section = ?, task_stat = ? WHERE task_id = ?");
            status = update ? update.value()->bindAll(userId, syncId, parentId, taskId, paramText, sectionText, statText, taskId).run()
                            : kit::Status(update.error());
        } else if (status) {
            // Binding NULL to id lets SQLite pick the next row id, so loadAllTaskByUserId's ORDER
            // BY id gives the order of first saves.
            auto insert = database.cached("INSERT INTO task (id, user_id, sync_id, parent_id, task_id, task_param, "
                                          "file_section, task_stat, reserved) VALUES (NULL, ?, ?, ?, ?, ?, ?, ?, '')");
            status = insert ? insert.value()->bindAll(userId, syncId, parentId, taskId, paramText, sectionText, statText).run()
                            : kit::Status(insert.error());
        }
        if (status)
            status = transaction.commit();
        // When the caller passes `failure`, the error goes there and nothing is logged. The result
        // is also false when stillWanted declines or when the file does not open.
        if (!status && failure)
            *failure = status.error();
        else if (!status)
            logFailure("cannot save a task", status.error());
        saved = bool(status);
    });
    return saved;
}

// Answers nil on any prepare or step error, even after some rows were read. When the user has no
// tasks, it answers an empty array.
std::shared_ptr<kit::MutableArray> HVTaskStore::loadAllTaskByUserId(const kit::Text& userId)
{
    std::shared_ptr<kit::MutableArray> tasks;
    HVTaskStoreQueue::getSharedInstance().inDatabase([&](store::Database& database) {
        auto query = database.prepare("SELECT * FROM task WHERE user_id = ? ORDER BY id");
        if (!query) {
            logFailure("cannot read the tasks", query.error());
            return;
        }
        query.value().bindAll(userId);
        auto found = kit::MutableArray::create();
        for (;;) {
            auto row = query.value().step();
            if (!row) {
                logFailure("cannot read the tasks", row.error());
                return;
            }
            if (!row.value())
                break;
            found->append(kit::Value(taskInfoWithResultSet(query.value())));
        }
        tasks = std::move(found);
    });
    return tasks;
}

// Deletes the task and the rows whose parent_id names it, one level deep only. It answers true
// even when no row matched.
bool HVTaskStore::deleteTask(const kit::Text& taskId)
{
    bool deleted = false;
    HVTaskStoreQueue::getSharedInstance().inDatabase([&](store::Database& database) {
        auto statement = database.prepare("DELETE FROM task WHERE task_id = ? OR parent_id = ?");
        kit::Status status = statement ? statement.value().bindAll(taskId, taskId).run() : kit::Status(statement.error());
        if (!status)
            logFailure("cannot delete a task", status.error());
        deleted = bool(status);
    });
    return deleted;
}

// Rows are gathered in a local vector first, so a step error part-way through leaves `users`
// untouched.
bool HVTaskStore::getLoginUser(kit::MutableArray& users)
{
    bool read = false;
    HVTaskStoreQueue::getSharedInstance().inDatabase([&](store::Database& database) {
        auto query = database.prepare("SELECT name, password, last_login_time, reserved FROM user ORDER BY last_login_time DESC");
        if (!query) {
            logFailure("cannot read the users", query.error());
            return;
        }
        std::vector<kit::Value> found;
        for (;;) {
            auto row = query.value().step();
            if (!row) {
                logFailure("cannot read the users", row.error());
                return;
            }
            if (!row.value())
                break;
            auto user = DBUserInfo::create();
            user->name = query.value().text("name");
            user->password = HVUtil::openStoredPassword(query.value().text("password"));
            user->last_login_time = query.value().text("last_login_time");
            user->reserved = query.value().text("reserved");
            found.emplace_back(user);
        }
        for (auto& user : found)
            users.append(std::move(user));
        read = true;
    });
    return read;
}

// The caller's text is passed through rc4EncryptPassword and then sealed; when sealing fails,
// `sealed` is nil, and that nil is the value bound below.
kit::Text HVTaskStore::saveUserInfo(const kit::Text& userId, const kit::Text& userName, const kit::Text& userPass,
    const kit::Text& guid)
{
    // Callers hand in the scrambled form; at rest it is kept sealed, never scrambled only.
    kit::Text sealed = HVUtil::sealStoredPassword(HVUtil::rc4EncryptPassword(userPass));
    if (userPass && !sealed)
        kit::Log::warning("task store: a password could not be sealed and is not stored");
    // The login time is stored as the described text of the clock value, and getLoginUser orders
    // rows by that text.
    auto now = kit::describe(kit::Value(kit::Clock::now()));

    // Stays nil when no row was found or the lookup failed. It answers only whether the row
    // existed, and it is returned whether or not the later write commits.
    kit::Text foundId;
    HVTaskStoreQueue::getSharedInstance().inDatabase([&](store::Database& database) {
        store::Transaction transaction(database);
        auto status = transaction.beginImmediate();
        if (status) {
            auto query = database.cached("SELECT id FROM user WHERE id = ?");
            if (!query) {
                status = query.error();
            } else {
                query.value()->bindAll(userId);
                auto row = query.value()->step();
                if (!row)
                    status = row.error();
                else if (row.value())
                    foundId = query.value()->text("id");
            }
        }
        // The update leaves the name column as it is; userName is used only by the insert.
        if (status && foundId) {
            auto update = database.cached("UPDATE user SET password = ?, last_login_time = ?, reserved = ? WHERE id = ?");
            status = update ? update.value()->bindAll(sealed, now, guid, userId).run() : kit::Status(update.error());
        } else if (status) {
            auto insert = database.cached("INSERT INTO user (id, name, password, last_login_time, reserved) VALUES (?, ?, ?, ?, ?)");
            status = insert ? insert.value()->bindAll(userId, userName, sealed, now, guid).run() : kit::Status(insert.error());
        }
        if (status)
            status = transaction.commit();
        if (!status)
            logFailure("cannot save a user", status.error());
    });
    return foundId;
}

// For example, "1,0,1" is split at each comma into three entries, each read with kit::boolValue.
std::shared_ptr<TaskInfo> HVTaskStore::taskInfoWithResultSet(const store::Statement& row)
{
    auto info = TaskInfo::create();
    info->taskParam = TaskParam::createWithAttributes(HVUtil::stringToDictionary(row.text("task_param")));
    info->taskStat = TaskStats::createWithAttributes(HVUtil::stringToDictionary(row.text("task_stat")));
    auto section = row.text("file_section");
    // A missing, empty or "(null)" section leaves fileBits unset.
    if (section && !section->empty() && *section != kMissing) {
        auto bits = kit::MutableArray::create();
        std::size_t start = 0;
        for (;;) {
            auto comma = section->find(',', start);
            // For the last piece, comma is npos, so substr takes everything from start to the end.
            bits->append(kit::boolValue(std::string_view(*section).substr(start, comma - start)));
            if (comma == std::string::npos)
                break;
            start = comma + 1;
        }
        info->fileBits = std::move(bits);
    }
    return info;
}
