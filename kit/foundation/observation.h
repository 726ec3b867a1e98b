#pragma once

#include <functional>
#include <memory>

namespace kit {

namespace detail {

// One registered callback, shared by the list that delivers to it and the token that ends it.
class Observation;
using ObservationCallback = std::function<void(const void* payload)>;

std::shared_ptr<Observation> makeObservation(ObservationCallback callback);
// Runs the callback unless the observation has been cancelled.
void deliver(Observation& observation, const void* payload);
// No delivery starts after this returns, and deliveries running on other threads have ended;
// one running on this thread (an observer cancelling itself) is left to finish.
void cancel(Observation& observation);
bool isCancelled(const Observation& observation);

}

// Ends an observation when removed or destroyed. Move-only.
class ObservationToken {
public:
    ObservationToken() = default;
    explicit ObservationToken(std::shared_ptr<detail::Observation> observation) : m_observation(std::move(observation)) { }
    ~ObservationToken() { remove(); }

    ObservationToken(ObservationToken&& other) noexcept = default;
    ObservationToken& operator=(ObservationToken&& other) noexcept
    {
        if (this != &other) {
            remove();
            m_observation = std::move(other.m_observation);
        }
        return *this;
    }
    ObservationToken(const ObservationToken&) = delete;
    ObservationToken& operator=(const ObservationToken&) = delete;

    // Waits for a delivery in progress on another thread (not one on this thread).
    void remove()
    {
        if (auto observation = std::move(m_observation))
            detail::cancel(*observation);
    }
    bool isActive() const { return m_observation && !detail::isCancelled(*m_observation); }

private:
    std::shared_ptr<detail::Observation> m_observation;
};

}
