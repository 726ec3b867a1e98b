/*
 * Implements the facade's process-wide instance, the loading of its server address and the locked
 * accessors for its session fields. The instance is created once under g_instanceMutex and held in
 * a heap shared_ptr that is never freed; getUserSession only reads it. The server address comes
 * from the user default, or else from HVUnity::getHost given the built-in default. Each new
 * address passes through warnOfCleartext before setHostUrl stores it. Every generated getter and
 * setter takes m_mutex, the same lock snapshot() uses, so a reader never sees a half-written
 * field.
 */
#include "api/hv_net_work.h"

#include <utility>

#include "core/models/hv_login_model.h"
#include "core/interface/hv_unity_interface.h"
#include "core/util/hv_util_paths.h"
#include "kit/foundation/log.h"
#include "kit/foundation/user_defaults.h"
#include "kit/net/http_types.h"
#include "kit/ui/application.h"
#include "kit/ui/window.h"

namespace {

std::mutex g_instanceMutex; // guards g_instance
// Null until shardstance first runs; after that it points to a heap shared_ptr that is never
// deleted, so the object outlives static destruction.
std::shared_ptr<HVNetWork>* g_instance = nullptr;

// Returns the "SEVERURL" user default only when it holds a non-empty text. A missing value, a
// non-text value and "" all give nullopt, which callers treat as no user choice.
kit::Text serverAddressDefault()
{
    const kit::Value value = kit::UserDefaults::standard().object("SEVERURL");
    const std::string* text = value.text();
    if (text && !text->empty())
        return *text;
    return std::nullopt;
}

// Plain http is allowed (a test server on this machine uses it), but to any other machine what
// is sent, the session included, can be read on the way: say so once per address taken.
void warnOfCleartext(const kit::Text& address, const kit::Text& current)
{
    // Stays quiet when there is no address or when the address is the one already in use, so
    // reloading the same address does not warn again. It also stays quiet for anything that is not
    // plain http to a non-loopback host.
    if (!address || address == current || !kit::net::isCleartextOffLoopback(*address))
        return;
    // Credentials written into the address stay out of the log.
    std::string shown = *address;
    if (auto start = shown.find("://"); start != std::string::npos) {
        auto end = shown.find_first_of("/?#", start + 3);
        auto at = shown.rfind('@', end == std::string::npos ? std::string::npos : end);
        if (at != std::string::npos && at > start)
            shown.erase(start + 3, at + 1 - (start + 3));
    }
    kit::Log::warning("The server address " + shown + " is plain http to another machine: requests and the session can be read and changed on the way");
}

}

// Two threads racing here get the same object because creation happens under the lock. The Passkey
// keeps other code from calling the constructor.
std::shared_ptr<HVNetWork> HVNetWork::shardstance()
{
    std::scoped_lock lock(g_instanceMutex);
    if (!g_instance) // never destroyed: other singletons may still reach it at exit
        g_instance = new std::shared_ptr<HVNetWork>(std::make_shared<HVNetWork>(Passkey {}));
    return *g_instance;
}

std::shared_ptr<HVNetWork> HVNetWork::getUserSession()
{
    std::scoped_lock lock(g_instanceMutex);
    // Never creates the instance: before the first shardstance call it returns nullptr.
    return g_instance ? *g_instance : nullptr;
}

void HVNetWork::isSetSeverInfo()
{
    kit::Text host = serverAddressDefault();
    if (!host)
        host = HVUnity::getHost(std::string(kHVDefaultServerAddress));
    // The warning compares against the address still in use, so it must run before setHostUrl. In
    // the other order every address would look unchanged and no warning would appear.
    warnOfCleartext(host, hostUrl());
    setHostUrl(std::move(host));
}

void HVNetWork::reloadServerInfo()
{
    // Unlike isSetSeverInfo there is no fallback: without a usable user default the current
    // address stays.
    if (kit::Text host = serverAddressDefault()) {
        warnOfCleartext(host, hostUrl());
        setHostUrl(std::move(host));
    }
}

bool HVNetWork::isConnectionAvailable() const
{
    if (HVUtil::connectedToNetwork())
        return true;
    HVUnity::showAlertView(HVUnity::getLocalizedString("Network Error"), kit::ui::Application::shared().keyWindow());
    return false;
}

bool HVNetWork::isAdmin() const
{
    return HVLoginModel::shardStance()->isAdmin();
}

HVNetWork::ServerState HVNetWork::snapshot() const
{
    std::scoped_lock lock(m_mutex);
    // Copies all four fields under one lock, so a request built from the copy never pairs a new
    // session id with an old host.
    return m_state;
}

// The getter copies the field while m_mutex is held, so the returned value stays valid after the
// lock drops. The setter moves the new value in under the same lock.
#define HV_NETWORK_LOCKED_FIELD(getter, setter, field)                                                                 \
    kit::Text HVNetWork::getter() const                                                                                \
    {                                                                                                                  \
        std::scoped_lock lock(m_mutex);                                                                                \
        return field;                                                                                                  \
    }                                                                                                                  \
    void HVNetWork::setter(kit::Text value)                                                                            \
    {                                                                                                                  \
        std::scoped_lock lock(m_mutex);                                                                                \
        field = std::move(value);                                                                                      \
    }

HV_NETWORK_LOCKED_FIELD(hostUrl, setHostUrl, m_state.hostUrl)
HV_NETWORK_LOCKED_FIELD(fileHostUrl, setFileHostUrl, m_state.fileHostUrl)
HV_NETWORK_LOCKED_FIELD(sessionid, setSessionid, m_state.sessionid)
HV_NETWORK_LOCKED_FIELD(csrfString, setCsrfString, m_state.csrfString)
HV_NETWORK_LOCKED_FIELD(userid, setUserid, m_userid)
HV_NETWORK_LOCKED_FIELD(userName, setUserName, m_userName)
HV_NETWORK_LOCKED_FIELD(getLoginError, setLoginError, m_loginError)

#undef HV_NETWORK_LOCKED_FIELD
