/*
 * Runs one callback that several threads may deliver at once and that can be cancelled. deliver()
 * copies the callback and records its thread under the mutex, runs the callback unlocked, then
 * erases the record and wakes waiters. cancel() drops the callback and waits until every running
 * delivery belongs to the cancelling thread. The free functions forward to these methods for code
 * that sees the type only forward-declared.
 */
#include "kit/foundation/observation.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "kit/foundation/thread_annotations.h"

namespace kit::detail {

class Observation {
public:
    explicit Observation(ObservationCallback callback)
        : m_callback(std::make_shared<const ObservationCallback>(std::move(callback)))
    {
    }

    void deliver(const void* payload)
    {
        std::shared_ptr<const ObservationCallback> callback;
        {
            kit::Locker lock(m_mutex);
            if (!m_callback)
                return;
            callback = m_callback;
            // The same thread id can appear more than once when a callback delivers to its own
            // observation again.
            m_delivering.push_back(std::this_thread::get_id());
        }
        // The destructor also runs if the callback throws, so the record is erased and cancel() is
        // not left waiting.
        struct Done {
            Observation& self;
            ~Done()
            {
                {
                    kit::Locker lock(self.m_mutex);
                    auto it = std::find(self.m_delivering.begin(), self.m_delivering.end(), std::this_thread::get_id());
                    self.m_delivering.erase(it);
                }
                self.m_finished.notify_all();
            }
        } done { *this };
        // An empty std::function is skipped instead of throwing bad_function_call.
        if (*callback)
            (*callback)(payload);
    }

    void cancel()
    {
        std::shared_ptr<const ObservationCallback> dropped;
        UniqueLocker lock(m_mutex);
        // Nulling the callback makes later deliver() calls return early.
        dropped = std::move(m_callback);
        auto me = std::this_thread::get_id();
        // Waits only for other threads. For example, with records {this thread, T2}, it waits
        // until T2's delivery ends, because waiting on its own would deadlock.
        while (!std::all_of(m_delivering.begin(), m_delivering.end(), [&](std::thread::id id) { return id == me; }))
            lock.wait(m_finished);
        lock.unlock();
        // The callback goes here, or when a delivery on this thread ends if one is running.
    }

    bool isCancelled() const
    {
        kit::Locker lock(m_mutex);
        return !m_callback;
    }

private:
    mutable Mutex m_mutex;
    std::condition_variable m_finished;
    std::shared_ptr<const ObservationCallback> m_callback KIT_GUARDED_BY(m_mutex); // null once cancelled
    std::vector<std::thread::id> m_delivering KIT_GUARDED_BY(m_mutex); // one entry per delivery running
};

std::shared_ptr<Observation> makeObservation(ObservationCallback callback)
{
    return std::make_shared<Observation>(std::move(callback));
}

void deliver(Observation& observation, const void* payload)
{
    observation.deliver(payload);
}

void cancel(Observation& observation)
{
    observation.cancel();
}

bool isCancelled(const Observation& observation)
{
    return observation.isCancelled();
}

}
