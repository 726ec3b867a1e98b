/*
 * Stands in for a push notification service client. The singleton records each request's name and
 * payload under one mutex. Each request can succeed only after a successful startApp and while
 * requests are not set to fail, and answer posts the matching callback to the main queue after the
 * lock is released. fromBundle reads the access id and key from the bundle's PushService property
 * list.
 */
#include "kit/services/push_service.h"

#include "kit/foundation/bundle.h"
#include "kit/foundation/dispatch.h"
#include "kit/foundation/log.h"
#include "kit/foundation/property_list.h"

namespace kit::services {

namespace {

constexpr const char* kSettingsResource = "PushService";

}

Result<PushServiceSettings> PushServiceSettings::fromBundle()
{
    Text path = Bundle::main().pathForResource(kSettingsResource, "plist");
    if (!path)
        return makeError(kNotFound, "The push service settings are missing", "kit.push");
    auto read = PropertyList::readFile(*path);
    if (!read)
        return makeError(kMalformed, "The push service settings cannot be read", "kit.push");
    PushServiceSettings settings;
    // A missing id reads as 0 through integerOr and is rejected below, together with an empty key.
    settings.accessId = read.value()["accessId"].integerOr(0);
    settings.accessKey = read.value()["accessKey"].textOr();
    if (settings.accessId <= 0 || settings.accessKey.empty())
        return makeError(kMalformed, "The push service settings lack an access id or key", "kit.push");
    return settings;
}

PushService& PushService::shared()
{
    static auto* service = new PushService();
    return *service;
}

bool PushService::startApp(std::int64_t accessId, const std::string& accessKey)
{
    std::scoped_lock lock(m_mutex);
    // The call is recorded even when its arguments are rejected. A rejected start leaves any
    // earlier successful start in effect.
    m_calls.push_back("startApp");
    if (accessId <= 0 || accessKey.empty())
        return false;
    m_accessId = accessId;
    m_accessKey = accessKey;
    m_started = true;
    // The id says which registration is in use; the key stays out of the log.
    Log::info("Push service started for access id " + std::to_string(accessId));
    return true;
}

bool PushService::isStarted() const
{
    std::scoped_lock lock(m_mutex);
    return m_started;
}

std::int64_t PushService::accessId() const
{
    std::scoped_lock lock(m_mutex);
    return m_accessId;
}

void PushService::setReregisterHandler(std::function<void()> handler)
{
    std::scoped_lock lock(m_mutex);
    m_reregisterHandler = std::move(handler);
}

bool PushService::isUnregistered() const
{
    std::scoped_lock lock(m_mutex);
    return m_unregistered;
}

void PushService::handleLaunching(const Dict& launchOptions, Callback onSuccess, Callback onFailure)
{
    bool succeeded;
    {
        std::scoped_lock lock(m_mutex);
        m_calls.push_back("handleLaunching");
        // Launch options are recorded whether or not the request succeeds.
        m_launches.push_back(launchOptions);
        succeeded = m_started && !m_failsRequests;
    }
    // The outcome is decided under the lock, but the callback is dispatched only after the lock is
    // released.
    answer(succeeded, std::move(onSuccess), std::move(onFailure));
}

void PushService::setAccount(const std::string& account, Callback onSuccess, Callback onFailure)
{
    bool succeeded;
    {
        std::scoped_lock lock(m_mutex);
        m_calls.push_back("setAccount");
        succeeded = m_started && !m_failsRequests;
        // The account changes only on success, so a failed call keeps the previous one.
        if (succeeded)
            m_account = account;
    }
    answer(succeeded, std::move(onSuccess), std::move(onFailure));
}

void PushService::registerDevice(const Data& deviceToken, Callback onSuccess, Callback onFailure)
{
    bool succeeded;
    {
        std::scoped_lock lock(m_mutex);
        m_calls.push_back("registerDevice");
        // An empty token is refused even when the service is started. A success also clears the
        // unregistered flag that unregisterDevice sets.
        succeeded = m_started && !m_failsRequests && !deviceToken.empty();
        if (succeeded) {
            m_deviceToken = deviceToken;
            m_unregistered = false;
        }
    }
    // Only the token's length: the token itself addresses this device.
    Log::info(std::string("Push service device registration ") + (succeeded ? "accepted" : "refused") + " (token of "
        + std::to_string(deviceToken.size()) + " bytes)");
    answer(succeeded, std::move(onSuccess), std::move(onFailure));
}

void PushService::unregisterDevice(Callback onSuccess, Callback onFailure)
{
    bool succeeded;
    {
        std::scoped_lock lock(m_mutex);
        m_calls.push_back("unregisterDevice");
        succeeded = m_started && !m_failsRequests;
        if (succeeded) {
            m_deviceToken = {};
            m_unregistered = true;
        }
    }
    answer(succeeded, std::move(onSuccess), std::move(onFailure));
}

void PushService::handleReceiveNotification(const Dict& payload, Callback onSuccess, Callback onFailure)
{
    bool succeeded;
    {
        std::scoped_lock lock(m_mutex);
        m_calls.push_back("handleReceiveNotification");
        m_notifications.push_back(payload);
        succeeded = m_started && !m_failsRequests;
    }
    answer(succeeded, std::move(onSuccess), std::move(onFailure));
}

void PushService::clearLocalNotifications()
{
    std::scoped_lock lock(m_mutex);
    m_calls.push_back("clearLocalNotifications");
    ++m_localNotificationClears;
}

std::string PushService::deviceTokenString(const Data& deviceToken)
{
    static const char* const kHex = "0123456789abcdef";
    std::string text;
    text.reserve(deviceToken.size() * 2);
    // Two lower-case hex characters per byte. Example: bytes 0x0A 0xFF give "0aff".
    for (auto byte : deviceToken.vector()) {
        text += kHex[byte >> 4];
        text += kHex[byte & 0x0F];
    }
    return text;
}

std::vector<std::string> PushService::calls() const
{
    std::scoped_lock lock(m_mutex);
    return m_calls;
}

std::string PushService::account() const
{
    std::scoped_lock lock(m_mutex);
    return m_account;
}

Data PushService::registeredDeviceToken() const
{
    std::scoped_lock lock(m_mutex);
    return m_deviceToken;
}

std::vector<Dict> PushService::launches() const
{
    std::scoped_lock lock(m_mutex);
    return m_launches;
}

std::vector<Dict> PushService::receivedNotifications() const
{
    std::scoped_lock lock(m_mutex);
    return m_notifications;
}

int PushService::localNotificationClears() const
{
    std::scoped_lock lock(m_mutex);
    return m_localNotificationClears;
}

void PushService::setFailsRequestsForTesting(bool fails)
{
    std::scoped_lock lock(m_mutex);
    m_failsRequests = fails;
}

void PushService::requestReregistrationForTesting()
{
    std::function<void()> handler;
    {
        std::scoped_lock lock(m_mutex);
        // The handler is copied under the lock and run on the global queue afterwards, so it may
        // call into the service, setReregisterHandler included, without waiting on this mutex.
        handler = m_reregisterHandler;
    }
    if (handler)
        dispatch::global().async(std::move(handler));
}

void PushService::resetForTesting()
{
    // Returns every field to its initial value, so one test's start, failure setting, handler and
    // records do not carry over into the next test.
    std::scoped_lock lock(m_mutex);
    m_accessId = 0;
    m_accessKey.clear();
    m_started = false;
    m_unregistered = false;
    m_failsRequests = false;
    m_reregisterHandler = nullptr;
    m_account.clear();
    m_deviceToken = {};
    m_calls.clear();
    m_launches.clear();
    m_notifications.clear();
    m_localNotificationClears = 0;
}

void PushService::answer(bool succeeded, Callback onSuccess, Callback onFailure)
{
    // Only the chosen callback is used and the other is dropped. An empty callback means nothing
    // is posted, and a non-empty one is posted with async rather than called in place.
    auto& callback = succeeded ? onSuccess : onFailure;
    if (callback)
        dispatch::main().async(std::move(callback));
}

}
