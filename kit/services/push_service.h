#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "kit/foundation/result.h"
#include "kit/foundation/value.h"

namespace kit::services {

// The push service's credentials: the access id registered for the client and its access
// key. They are deployment settings ("PushService.plist" among the bundle's resources,
// keys "accessId" and "accessKey"), never part of the code.
struct PushServiceSettings {
    std::int64_t accessId { 0 };
    std::string accessKey;

    // Errors: kNotFound when the resource is missing, kMalformed when it lacks a positive
    // access id or a non-empty key.
    static Result<PushServiceSettings> fromBundle();
    enum ErrorCode { kNotFound = 1, kMalformed = 2 };
};

// The client kit of the outside push-notification service. No service is reached: the kit
// keeps what the program told it (start, account, device token, launch and receipt
// reports) for tests to read, and answers every request on a later turn of the main run
// loop with success, or with failure while a test says so. It never logs the device token
// or the access key. Thread-safe.
class PushService final {
public:
    using Callback = std::function<void()>;

    static PushService& shared();

    // Starts the kit with the service credentials. A zero id or an empty key is refused.
    bool startApp(std::int64_t accessId, const std::string& accessKey);
    bool isStarted() const;
    std::int64_t accessId() const;

    // The kit asks the application to register for remote notifications again through this
    // handler, possibly from another thread.
    void setReregisterHandler(std::function<void()> handler);
    // True once the device was unregistered, until it registers again.
    bool isUnregistered() const;

    void handleLaunching(const Dict& launchOptions, Callback onSuccess = {}, Callback onFailure = {});
    void setAccount(const std::string& account, Callback onSuccess = {}, Callback onFailure = {});
    // Fails when the kit is not started or the token is empty.
    void registerDevice(const Data& deviceToken, Callback onSuccess = {}, Callback onFailure = {});
    void unregisterDevice(Callback onSuccess = {}, Callback onFailure = {});
    void handleReceiveNotification(const Dict& payload, Callback onSuccess = {}, Callback onFailure = {});
    void clearLocalNotifications();

    // A device token as the service writes it: lower-case hexadecimal, no separators.
    static std::string deviceTokenString(const Data& deviceToken);

    // What the program told the kit, for tests. Calls are named after the operations above,
    // in order, without their arguments.
    std::vector<std::string> calls() const;
    std::string account() const;
    Data registeredDeviceToken() const; // empty when none or unregistered
    std::vector<Dict> launches() const;
    std::vector<Dict> receivedNotifications() const;
    int localNotificationClears() const;

    // Test controls.
    void setFailsRequestsForTesting(bool fails);
    // The service asks for a new registration: the re-register handler runs on a worker
    // thread, as the kit's own thread would run it.
    void requestReregistrationForTesting();
    // Back to a kit that was never started.
    void resetForTesting();

private:
    void answer(bool succeeded, Callback onSuccess, Callback onFailure);

    mutable std::mutex m_mutex; // guards every field below
    std::int64_t m_accessId { 0 };
    std::string m_accessKey;
    bool m_started { false };
    bool m_unregistered { false };
    bool m_failsRequests { false };
    std::function<void()> m_reregisterHandler;
    std::string m_account;
    Data m_deviceToken;
    std::vector<std::string> m_calls;
    std::vector<Dict> m_launches;
    std::vector<Dict> m_notifications;
    int m_localNotificationClears { 0 };
};

}
