/*
 * Holds a value behind a mutex together with its observations. set() swaps the value and snapshots
 * the observers under the lock, then delivers outside it, so an observer may call get(), set() or
 * observe() without deadlocking. observe() wraps the typed callback into an observation that
 * receives a pointer to an old/new pair.
 */
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "kit/foundation/observation.h"
#include "kit/foundation/thread_annotations.h"

namespace kit {

// A value whose observers are told the old and the new value of every set, on the setting
// thread, after the value has changed (also when the new value equals the old).
template<typename T>
class ObservableProperty {
public:
    using Observer = std::function<void(const T& oldValue, const T& newValue)>;

    ObservableProperty() = default;
    explicit ObservableProperty(T initial) : m_value(std::move(initial)) { }
    ObservableProperty(const ObservableProperty&) = delete;
    ObservableProperty& operator=(const ObservableProperty&) = delete;

    T get() const
    {
        kit::Locker lock(m_mutex);
        return m_value;
    }

    void set(T value)
    {
        std::vector<std::shared_ptr<detail::Observation>> observers;
        // These locals need T to be default-constructible. Both are filled under the lock, so each
        // observer sees this set's own pair even if another thread sets again.
        T oldValue;
        T newValue;
        {
            kit::Locker lock(m_mutex);
            oldValue = std::exchange(m_value, std::move(value));
            newValue = m_value;
            // Cancelled observations are dropped only here, on set; observe() never prunes.
            std::erase_if(m_observations, [](const auto& o) { return detail::isCancelled(*o); });
            observers = m_observations;
        }
        // The pair points at locals that outlive the loop. observe()'s callback casts the payload
        // back to exactly this type.
        const std::pair<const T*, const T*> change { &oldValue, &newValue };
        for (auto& observation : observers)
            detail::deliver(*observation, &change);
    }

    [[nodiscard]] ObservationToken observe(Observer onChange)
    {
        auto observation = detail::makeObservation([onChange = std::move(onChange)](const void* payload) {
            auto* change = static_cast<const std::pair<const T*, const T*>*>(payload);
            onChange(*change->first, *change->second);
        });
        kit::Locker lock(m_mutex);
        m_observations.push_back(observation);
        return ObservationToken(std::move(observation));
    }

private:
    mutable Mutex m_mutex;
    T m_value KIT_GUARDED_BY(m_mutex) {};
    std::vector<std::shared_ptr<detail::Observation>> m_observations KIT_GUARDED_BY(m_mutex);
};

}
