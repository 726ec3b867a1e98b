#pragma once

#include <functional>
#include <memory>
#include <string>

#include "kit/foundation/thread_annotations.h"
#include "store/sqlite_database.h"

namespace store {

// The process's one shared connection, on the database file of every table. It is a serial
// queue run synchronously for the caller: work given to it runs one item at a time, and the
// caller returns when its item has run. Table creation, the offline insert and every
// transfer-task request go through it.
//
// The work runs on the caller's thread while it holds the queue, as the platform's synchronous
// dispatch does: handing every statement to a thread of the queue's own and waiting for it
// costs more than the statement itself (the engine writes at every progress report).
class DatabaseQueue {
public:
    // Made once, thread-safely, on the first call.
    static DatabaseQueue& shared();

    // Runs `work` with the open connection. When the file cannot be opened, `work` does not run
    // and the answer says why; the next work tries again. Work given from work already running
    // on the queue runs at once.
    kit::Status withDatabase(const std::function<void(Database&)>& work);
    // The tables' form: `work` runs with nullptr when the file cannot be opened (the reason is
    // logged, since a table answers only NO or nothing).
    void inDatabase(const std::function<void(Database*)>& work);

    // Closes the connection; the next work opens it again from the file.
    void close();

    std::string path() const;

    // Closes the connection and binds the queue to the database path of the current app home
    // (tests give every test a home of its own).
    static void resetSharedForTesting();

private:
    explicit DatabaseQueue(std::string path);
    // Opens the connection unless it is open.
    kit::Status openLocked() KIT_REQUIRES(m_mutex);

    // Held while work runs; recursive so that work may give work to the queue.
    mutable kit::RecursiveMutex m_mutex;
    std::string m_path KIT_GUARDED_BY(m_mutex);
    std::unique_ptr<Database> m_database KIT_GUARDED_BY(m_mutex);
};

}
