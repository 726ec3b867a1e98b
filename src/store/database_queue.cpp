#include "store/database_queue.h"

#include "kit/foundation/log.h"
#include "store/store_context.h"

namespace store {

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

void DatabaseQueue::inDatabase(const std::function<void(Database*)>& work)
{
    std::lock_guard lock(m_mutex);
    if (!m_database) {
        auto opened = Database::open(m_path);
        if (opened)
            m_database = std::move(opened.value());
        else
            kit::Log::warning("database: cannot open the shared connection: " + opened.error().message);
    }
    work(m_database.get());
}

void DatabaseQueue::close()
{
    std::lock_guard lock(m_mutex);
    m_database.reset();
}

std::string DatabaseQueue::path() const
{
    std::lock_guard lock(m_mutex);
    return m_path;
}

void DatabaseQueue::resetSharedForTesting()
{
    auto& queue = shared();
    std::lock_guard lock(queue.m_mutex);
    queue.m_database.reset();
    queue.m_path = context::databaseFilePath();
}

}
