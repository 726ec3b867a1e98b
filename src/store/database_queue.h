#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "store/sqlite_database.h"

namespace kit::dispatch {
class Queue;
}

namespace store {

// The process's one shared connection, on the database file of every table, with a serial
// queue of its own: work given to it runs there one item at a time, synchronously for the
// caller. Table creation, the offline insert and every transfer-task request go through it.
class DatabaseQueue {
public:
    // Made once, thread-safely, on the first call.
    static DatabaseQueue& shared();

    // Runs `work` on the queue with the open connection, or with nullptr when the file cannot
    // be opened (the connection is tried again by the next work). Work given from work already
    // running on the queue runs at once.
    void inDatabase(const std::function<void(Database*)>& work);

    // Closes the connection; the next work opens it again from the file.
    void close();

    std::string path() const;

    // Closes the connection and binds the queue to the database path of the current app home
    // (tests give every test a home of its own).
    static void resetSharedForTesting();

private:
    explicit DatabaseQueue(std::string path);

    std::shared_ptr<kit::dispatch::Queue> m_queue;
    mutable std::mutex m_pathMutex; // guards m_path
    std::string m_path;
    std::unique_ptr<Database> m_database; // used on the queue only
};

}
