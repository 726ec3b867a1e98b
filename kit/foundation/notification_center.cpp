/*
 * Keeps a mutex-guarded list of observer entries, each pairing a name and an optional sender
 * filter with a shared observation. add() and removeOwned() change the list. post() collects the
 * matching observations under the lock and delivers to them after releasing it, so a callback can
 * post or add observers without deadlocking. Token observations are cancelled without touching the
 * list, so cancelled entries are pruned lazily on each add and post.
 */
#include "kit/foundation/notification_center.h"

#include <mutex>
#include <vector>

#include "kit/foundation/object.h"
#include "kit/foundation/thread_annotations.h"

namespace kit {

namespace {

struct Entry {
    std::string name;
    // Null for token observations. removeObserver ignores a null owner, so these entries leave
    // only by pruning.
    const void* owner { nullptr };
    // The sender filter: an object by identity (held weakly), any other value by equality.
    bool filtersSender { false };
    std::weak_ptr<Object> senderObject;
    Value senderValue;
    std::shared_ptr<detail::Observation> observation;

    bool matches(const Notification& n) const
    {
        if (name != n.name)
            return false;
        if (!filtersSender)
            return true;
        // An object filter leaves senderValue absent. Once that object is destroyed, lock() fails
        // and the entry matches nothing.
        if (senderValue.isAbsent()) {
            auto sender = senderObject.lock();
            return sender && n.object.isObject() && n.object.object() == sender;
        }
        // A value filter never matches a post whose object is an Object.
        return !n.object.isObject() && n.object == senderValue;
    }
};

}

struct NotificationCenter::State {
    Mutex mutex;
    std::vector<Entry> entries KIT_GUARDED_BY(mutex);

    void pruneLocked() KIT_REQUIRES(mutex)
    {
        std::erase_if(entries, [](const Entry& e) { return detail::isCancelled(*e.observation); });
    }

    std::shared_ptr<detail::Observation> add(const void* owner, std::string name, Callback onNotification, Value sender)
    {
        Entry entry;
        entry.name = std::move(name);
        entry.owner = owner;
        // An absent sender means no filter. For example, a string sender "A" matches only posts
        // whose object equals "A".
        if (sender.hasValue()) {
            entry.filtersSender = true;
            if (sender.isObject())
                entry.senderObject = sender.object();
            else
                entry.senderValue = std::move(sender);
        }
        // post() passes a pointer to its Notification, which outlives every delivery of that post.
        entry.observation = detail::makeObservation([onNotification = std::move(onNotification)](const void* payload) {
            onNotification(*static_cast<const Notification*>(payload));
        });
        auto observation = entry.observation;
        // The entry is built before taking the lock, so only pruning and the append run under it.
        kit::Locker lock(mutex);
        pruneLocked();
        entries.push_back(std::move(entry));
        // Token callers keep this pointer. Owner callers drop it, leaving the list as its only
        // holder.
        return observation;
    }

    void removeOwned(const void* owner, const std::string_view* name)
    {
        std::vector<std::shared_ptr<detail::Observation>> removed;
        {
            kit::Locker lock(mutex);
            std::erase_if(entries, [&](const Entry& e) {
                // A null name removes every entry of the owner; otherwise only entries of that
                // name go.
                if (e.owner != owner || (name && e.name != *name))
                    return false;
                removed.push_back(e.observation);
                return true;
            });
        }
        // Cancelled outside the lock: cancelling waits for deliveries, which may post in turn.
        for (auto& observation : removed)
            detail::cancel(*observation);
    }
};

NotificationCenter& NotificationCenter::defaultCenter()
{
    // Never destroyed: observers on other threads may post while the process exits.
    static NotificationCenter* center = new NotificationCenter;
    return *center;
}

NotificationCenter::NotificationCenter()
    : m_state(std::make_shared<State>())
{
}

NotificationCenter::~NotificationCenter() = default;

NotificationToken NotificationCenter::addObserver(std::string name, Callback onNotification, Value sender)
{
    return NotificationToken(m_state->add(nullptr, std::move(name), std::move(onNotification), std::move(sender)));
}

void NotificationCenter::addObserver(const void* owner, std::string name, Callback onNotification, Value sender)
{
    m_state->add(owner, std::move(name), std::move(onNotification), std::move(sender));
}

void NotificationCenter::removeObserver(const void* owner)
{
    // A null owner would match every token observation, whose owner is null, so it is ignored.
    if (owner)
        m_state->removeOwned(owner, nullptr);
}

void NotificationCenter::removeObserver(const void* owner, std::string_view name)
{
    if (owner)
        m_state->removeOwned(owner, &name);
}

void NotificationCenter::post(std::string name, Value object, Dict userInfo)
{
    post(Notification { std::move(name), std::move(object), std::move(userInfo) });
}

void NotificationCenter::post(const Notification& notification)
{
    std::vector<std::shared_ptr<detail::Observation>> targets;
    {
        kit::Locker lock(m_state->mutex);
        m_state->pruneLocked();
        for (auto& e : m_state->entries)
            if (e.matches(notification))
                targets.push_back(e.observation);
    }
    // Runs unlocked. An observation cancelled meanwhile is skipped by deliver(), and one added
    // during the post is not among the targets.
    for (auto& observation : targets)
        detail::deliver(*observation, &notification);
}

}
