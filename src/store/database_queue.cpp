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

kit::Status DatabaseQueue::withDatabase(const std::function<void(Database&)>& work)
{
    kit::Locker lock(m_mutex);
    if (!m_database) {
        auto opened = Database::openMovingAsideUnreadable(m_path);
        if (!opened)
            return opened.error();
        m_database = std::move(opened.value());
    }
    work(*m_database);
    return {};
}

void DatabaseQueue::inDatabase(const std::function<void(Database*)>& work)
{
    kit::Locker lock(m_mutex);
    auto status = withDatabase([&](Database& database) { work(&database); });
    if (!status) {
        kit::Log::warning("database: cannot open the shared connection: " + status.error().message);
        work(nullptr);
    }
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
    queue.m_path = context::databaseFilePath();
}

}
