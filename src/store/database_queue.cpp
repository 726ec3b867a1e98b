#include "store/database_queue.h"

#include "kit/foundation/dispatch.h"
#include "kit/foundation/log.h"
#include "store/store_context.h"

namespace store {

DatabaseQueue::DatabaseQueue(std::string path)
    : m_queue(kit::dispatch::serial("store.database"))
    , m_path(std::move(path))
{
}

DatabaseQueue& DatabaseQueue::shared()
{
    // Never destroyed: work may still be running on its thread while the process exits.
    static DatabaseQueue* queue = new DatabaseQueue(context::databaseFilePath());
    return *queue;
}

void DatabaseQueue::inDatabase(const std::function<void(Database*)>& work)
{
    m_queue->sync([&] {
        if (!m_database) {
            auto opened = Database::open(path());
            if (opened)
                m_database = std::move(opened.value());
            else
                kit::Log::warning("database: cannot open the shared connection: " + opened.error().message);
        }
        work(m_database.get());
    });
}

void DatabaseQueue::close()
{
    m_queue->sync([this] { m_database.reset(); });
}

std::string DatabaseQueue::path() const
{
    std::lock_guard lock(m_pathMutex);
    return m_path;
}

void DatabaseQueue::resetSharedForTesting()
{
    auto& queue = shared();
    queue.close();
    std::lock_guard lock(queue.m_pathMutex);
    queue.m_path = context::databaseFilePath();
}

}
