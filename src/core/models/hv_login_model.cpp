/*
 * Holds the signed-in user's session values in one shared model, with every field behind one
 * mutex. The text fields are locked get/set pairs made by one macro; only the user name falls back
 * to the stored user defaults. Setting the exit flag stores it and then, outside the lock, sends
 * numbered action 2802 through the application singleton. The first request for the model does
 * this once, with the flag set to true.
 */
#include "core/models/hv_login_model.h"

#include <atomic>

#include "core/models/hv_ui_application.h"
#include "kit/foundation/text_values.h"
#include "kit/foundation/user_defaults.h"

std::shared_ptr<HVLoginModel> HVLoginModel::shardStance()
{
    // call_once makes the instance once, even when the first calls come at the same time. The heap
    // shared_ptr is never freed, so the instance outlives static teardown.
    static std::once_flag created;
    static std::shared_ptr<HVLoginModel>* instance = nullptr; // never destroyed
    // exchange sets this flag before setIsExit runs. The nested call from the 2802 handler
    // therefore reads true and skips the announcement, so it happens only once.
    static std::atomic<bool> announced { false };
    std::call_once(created, [] { instance = new std::shared_ptr<HVLoginModel>(std::make_shared<HVLoginModel>(Passkey {})); });
    // Outside call_once: the 2802 handler calls shardStance() again from inside setIsExit.
    if (!announced.exchange(true))
        (*instance)->setIsExit(true);
    return *instance;
}

bool HVLoginModel::isExit() const
{
    kit::Locker lock(m_mutex);
    return m_isExit;
}

void HVLoginModel::setIsExit(bool isExit)
{
    {
        kit::Locker lock(m_mutex);
        m_isExit = isExit;
    }
    // The lock is released before the action is sent, so the 2802 handler can read this model
    // without running under its lock.
    HVUIApplication::shardStance()->onAction(kLoginedForPushAction);
}

bool HVLoginModel::isAdmin() const
{
    // Example: role "6" gives 6 & 4 = 4, which is an admin; role "3" gives 0, which is not.
    return (kit::intValue(role()) & 4) != 0;
}

kit::Text HVLoginModel::userName() const
{
    {
        kit::Locker lock(m_mutex);
        // Without a stored name the code falls through. The lock is released before the user
        // defaults are read, so that lookup never runs under the model's mutex.
        if (m_userName)
            return m_userName;
    }
    return kit::UserDefaults::standard().string("username");
}

// Expands to a getter that copies the field under the lock and a setter that moves the value in
// under it. setUserName is written out by hand because its getter has the defaults fallback.
#define HV_LOGIN_MODEL_TEXT(getter, setter, field)                                                                     \
    kit::Text HVLoginModel::getter() const                                                                             \
    {                                                                                                                  \
        kit::Locker lock(m_mutex);                                                                                \
        return field;                                                                                                  \
    }                                                                                                                  \
    void HVLoginModel::setter(kit::Text value)                                                                         \
    {                                                                                                                  \
        kit::Locker lock(m_mutex);                                                                                \
        field = std::move(value);                                                                                      \
    }

void HVLoginModel::setUserName(kit::Text value)
{
    kit::Locker lock(m_mutex);
    m_userName = std::move(value);
}

HV_LOGIN_MODEL_TEXT(sessionId, setSessionId, m_sessionId)
HV_LOGIN_MODEL_TEXT(passWord, setPassWord, m_passWord)
HV_LOGIN_MODEL_TEXT(usedId, setUsedId, m_usedId)
HV_LOGIN_MODEL_TEXT(createrName, setCreaterName, m_createrName)
HV_LOGIN_MODEL_TEXT(isLogin, setIsLogin, m_isLogin)
HV_LOGIN_MODEL_TEXT(size, setSize, m_size)
HV_LOGIN_MODEL_TEXT(quota, setQuota, m_quota)
HV_LOGIN_MODEL_TEXT(role, setRole, m_role)
HV_LOGIN_MODEL_TEXT(accountId, setAccountId, m_accountId)

#undef HV_LOGIN_MODEL_TEXT
