#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "kit/foundation/observation.h"
#include "kit/foundation/value.h"

namespace kit {

struct Notification {
    std::string name;
    Value object;
    Dict userInfo;
};

using NotificationToken = ObservationToken;

// Observers by notification name. A post is delivered synchronously on the posting thread, to
// the observers registered when it started, in the order they were added.
class NotificationCenter {
public:
    using Callback = std::function<void(const Notification&)>;

    static NotificationCenter& defaultCenter();

    NotificationCenter();
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    // Observes `name` posted by any object, or only by `sender` when one is given (an object
    // sender matches by identity and is not kept alive; any other value matches by equality).
    // The observation lasts as long as the token.
    [[nodiscard]] NotificationToken addObserver(std::string name, Callback onNotification, Value sender = {});

    // Observes on behalf of `owner` until removeObserver(owner) (the owner's destructor must
    // call it, or the callback must hold the owner weakly).
    void addObserver(const void* owner, std::string name, Callback onNotification, Value sender = {});
    // Every observation of the owner, or those of one name. Waits like NotificationToken::remove().
    void removeObserver(const void* owner);
    void removeObserver(const void* owner, std::string_view name);

    void post(std::string name, Value object = {}, Dict userInfo = {});
    void post(const Notification& notification);

private:
    struct State;
    std::shared_ptr<State> m_state;
};

}
