#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "kit/foundation/object.h"
#include "kit/foundation/thread_annotations.h"
#include "kit/foundation/value.h"

// The signed-in user. The network facade fills it at sign-in; sign-out clears part of it.
// Every setting of the exit flag asks the action controller to look for a waiting push
// message (action 2802), also when the flag does not change.
class HVLoginModel : public kit::Object {
    struct Passkey {};

public:
    static constexpr int kLoginedForPushAction = 2802;

    // Created on first use with the exit flag set. The model is stored before that first
    // setting runs, so the 2802 handler, which asks for the model, gets this same one.
    static std::shared_ptr<HVLoginModel> shardStance();
    explicit HVLoginModel(Passkey) { }

    std::string className() const override { return "HVLoginModel"; }

    bool isExit() const;
    // Stores the flag, then sends action 2802 without parameters.
    void setIsExit(bool isExit);

    // The role's leading decimal integer has the bit of value 4.
    bool isAdmin() const;

    // The stored name; without one, the user default "username" when it holds one.
    kit::Text userName() const;
    void setUserName(kit::Text value);

    kit::Text sessionId() const;
    void setSessionId(kit::Text value);
    // Held in memory only.
    kit::Text passWord() const;
    void setPassWord(kit::Text value);
    kit::Text usedId() const;
    void setUsedId(kit::Text value);
    kit::Text createrName() const;
    void setCreaterName(kit::Text value);
    kit::Text isLogin() const;
    void setIsLogin(kit::Text value);
    kit::Text size() const;
    void setSize(kit::Text value);
    kit::Text quota() const;
    void setQuota(kit::Text value);
    kit::Text role() const;
    void setRole(kit::Text value);
    kit::Text accountId() const;
    void setAccountId(kit::Text value);

private:
    // Mostly used on the main thread, but read by request-building threads too.
    mutable kit::Mutex m_mutex;
    bool m_isExit KIT_GUARDED_BY(m_mutex) { true };
    kit::Text m_sessionId KIT_GUARDED_BY(m_mutex);
    kit::Text m_userName KIT_GUARDED_BY(m_mutex);
    kit::Text m_passWord KIT_GUARDED_BY(m_mutex);
    kit::Text m_usedId KIT_GUARDED_BY(m_mutex);
    kit::Text m_createrName KIT_GUARDED_BY(m_mutex);
    kit::Text m_isLogin KIT_GUARDED_BY(m_mutex);
    kit::Text m_size KIT_GUARDED_BY(m_mutex);
    kit::Text m_quota KIT_GUARDED_BY(m_mutex);
    kit::Text m_role KIT_GUARDED_BY(m_mutex);
    kit::Text m_accountId KIT_GUARDED_BY(m_mutex);
};
