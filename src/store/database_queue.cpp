/*
 * Holds the process's single database connection behind a recursive mutex and opens it lazily on
 * the first work item. withDatabase and inDatabase both take the lock, open the file if needed and
 * run the caller's work on the caller's thread. The two differ only in how an open failure reaches
 * the caller. close and resetSharedForTesting drop the connection, so the next work item opens it
 * again.
 */
#include "store/database_queue.h"

#include "kit/foundation/log.h"
#include "store/store_context.h"

namespace store {

// Only stores the path; no file is touched until work arrives.
DatabaseQueue::DatabaseQueue(std::string path)
    : m_path(std::move(path))
{
}

DatabaseQueue& DatabaseQueue::shared()
{
    // Never destroyed: another thread may still be using it while the process exits.
    static DatabaseQueue* queue = new DatabaseQueue(context::databaseFilePath());
    return *queue;
}

// Does nothing when already open. A failed open leaves the connection null, so every later call
// tries again.
kit::Status DatabaseQueue::openLocked()
{
    if (m_database)
        return {};
    auto opened = Database::openMovingAsideUnreadable(m_path);
    if (!opened)
        return opened.error();
    m_database = std::move(opened.value());
    return {};
}

kit::Status DatabaseQueue::withDatabase(const std::function<void(Database&)>& work)
{
    // Held for the whole work item; because the mutex is recursive, work that itself calls the
    // queue does not deadlock.
    kit::Locker lock(m_mutex);
    if (auto opened = openLocked(); !opened)
        return opened;
    work(*m_database);
    return {};
}

void DatabaseQueue::inDatabase(const std::function<void(Database*)>& work)
{
    // Taken once and the work called straight: this runs at every progress report.
    kit::Locker lock(m_mutex);
    if (auto opened = openLocked(); !opened) {
        kit::Log::warning("database: cannot open the shared connection: " + opened.error().message);
        work(nullptr);
        return;
    }
    work(m_database.get());
}

void DatabaseQueue::close()
{
    kit::Locker lock(m_mutex);
    m_database.reset();
}

std::string DatabaseQueue::path() const
{
    kit::Locker lock(m_mutex);
    return m_path;
}

void DatabaseQueue::resetSharedForTesting()
{
    auto& queue = shared();
    kit::Locker lock(queue.m_mutex);
    queue.m_database.reset();
    // The path is read again from the current context, so the next open uses the new test home's
    // file.
    queue.m_path = context::databaseFilePath();
}

}
