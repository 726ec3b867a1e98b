/*
 * Implements the three sign-in paths, the automatic re-sign-in, storing of the sign-in record, the
 * upload region lookup, push registration and sign-out. Each sign-in sends its request through an
 * HVNewSeverApi and lets refuseSignIn turn an error into an alert and a false result. It then
 * copies the new session and user into the facade, the shared HVLoginModel, the sign-in table and
 * the user defaults, registers push and starts requestRegion. requestRegion answers later on a
 * callback and acts only while the facade is alive; its retries stop once a newer session has
 * replaced the one it began with.
 */
#include "api/hv_net_work.h"

#include <utility>

#include "core/helpers/string_helpers.h"
#include "core/interface/hv_unity_interface.h"
#include "core/models/hv_login_model.h"
#include "core/settings/hv_config.h"
#include "core/settings/hv_user_defaults.h"
#include "core/settings/hv_user_security_manager.h"
#include "core/util/hv_util_password.h"
#include "kit/foundation/clock.h"
#include "kit/foundation/dispatch.h"
#include "kit/foundation/log.h"
#include "kit/foundation/text_values.h"
#include "kit/foundation/user_defaults.h"
#include "kit/net/cookie_store.h"
#include "kit/services/push_service.h"
#include "kit/ui/application.h"

namespace {

// requestRegion starts with 3 attempts, so a lookup is sent at most three times. Each failure
// before the last is followed by a retry 2 seconds later, with one attempt fewer.
constexpr int kRegionAttempts = 3;
constexpr double kRegionRetryDelay = 2.0;
// refuseSignIn treats this error code apart from other refusals: it shows the alert with the
// facade as delegate and leaves the login model and stored error untouched.
constexpr const char* kOutOfDateCode = "login:agent is out of date";

// The alert gets only a weak delegate, so an alert left open does not keep its delegate alive. The
// single button is labelled with the localized "determine".
void showAlert(const kit::Text& title, const kit::Text& message, std::weak_ptr<kit::ui::AlertViewDelegate> delegate = {})
{
    kit::ui::AlertView::create(title, message, std::move(delegate), HVUnity::getLocalizedString("determine"))->show();
}

// A present text, "" included, is kept, and nullopt becomes "", so the user defaults below are
// written with a string.
kit::Text orEmpty(const kit::Text& text)
{
    return text ? text : kit::Text(std::string());
}

kit::Value textOrEmpty(const kit::Text& text)
{
    return kit::Value(text.value_or(std::string()));
}

// Records the sign-in action through HVNewSeverApi::recordAction. Each sign-in calls it only after
// the server has accepted the credentials.
void sendSignInBeacon()
{
    HVNewSeverApi::recordAction(std::string("ios登陆"), std::string("登陆"), std::string("点击按钮/自动登录"));
}

// Copies the sign-in into the shared login model. With a null user, the id, creator name, used
// size and quota become nullopt; isLogin becomes "1" and isExit false in every case.
void fillUserModel(const kit::Text& userName, const kit::Text& password, const HVUserInfo* user, const kit::Text& session)
{
    auto model = HVLoginModel::shardStance();
    model->setUserName(userName);
    model->setPassWord(password);
    model->setUsedId(user ? user->uid() : std::nullopt);
    model->setIsLogin(std::string("1"));
    model->setCreaterName(user ? user->userName() : std::nullopt);
    model->setSessionId(session);
    model->setSize(user ? user->used() : std::nullopt);
    model->setQuota(user ? user->quota() : std::nullopt);
    model->setIsExit(false);
}

// Names this user for automatic sign-in and sets isAutoRun to "1" in the stored configuration.
void saveAutoLogin(const kit::Text& userName)
{
    HVConfig::updateConfigInfo([&](HVConfigInfoModel& config) {
        config.setAutoLoginUserId(userName);
        config.setIsAutoRun(std::string("1"));
    });
}

// The defaults the enterprise and e-mail sign-ins write straight to the store.
void writeDirectDefaults(const kit::Text& userName, const std::string& role, const kit::Text& password, const kit::Text& uid)
{
    // The password is sealed before it is stored. A missing value is written as "", so earlier
    // values under these keys are replaced, not kept.
    auto& defaults = kit::UserDefaults::standard();
    defaults.setObject("userName", textOrEmpty(userName));
    defaults.setObject("role", kit::Value(role));
    defaults.setObject("password", textOrEmpty(HVUtil::sealStoredPassword(password)));
    defaults.setObject("userId", textOrEmpty(uid));
}

// The account's own record, read with the new session; nullptr, after an alert, when it cannot
// be read.
std::shared_ptr<SessionResponse> readSignedInUser(HVNewSeverApi& userApi)
{
    // A null reply and a reply carrying errorInfo both fail here; with a null reply the alert has
    // no message.
    auto reply = userApi.getUserInfoByUserName();
    if (!reply || reply->errorInfo) {
        showAlert(HVUnity::getLocalizedString("Message"), reply ? reply->errorInfo->message() : std::nullopt);
        return nullptr;
    }
    return reply;
}

}

// Returns false only for a reply without errorInfo; a null reply or an error gives an alert and
// true. Every refusal except the out-of-date code also marks the login model signed out ("0") and
// stores the message, possibly nullopt, as the login error.
bool HVNetWork::refuseSignIn(const std::shared_ptr<SessionResponse>& reply)
{
    if (reply && !reply->errorInfo)
        return false;
    const kit::Text message = reply ? reply->errorInfo->message() : std::nullopt;
    if (reply && reply->errorInfo->code() == kit::Text(kOutOfDateCode)) {
        showAlert(HVUnity::getLocalizedString("Message"), message, weakAs<HVNetWork>());
        return true;
    }
    HVLoginModel::shardStance()->setIsLogin(std::string("0"));
    setLoginError(message);
    showAlert(HVUnity::getLocalizedString("Message"), message);
    return true;
}

// The session id is read from the API object after the request and used to build a second API
// object for the user lookup. The facade's own session is replaced only after that lookup
// succeeds, so a failed lookup leaves the previous session in place.
bool HVNetWork::loginWithUserName(const kit::Text& userName, const kit::Text& password, bool domainLogin,
    const kit::Text& domainTimeSid, bool autoLogin, bool)
{
    auto self = sharedAs<HVNetWork>();
    auto api = getNewSeverApi();
    auto reply = api->loginWithUserName(userName, password, domainLogin, domainTimeSid);
    if (refuseSignIn(reply))
        return false;
    sendSignInBeacon();

    const kit::Text session = api->sessionid;
    auto userReply = readSignedInUser(*HVNewSeverApi::createWithServer(hostUrl(), fileHostUrl(), session));
    if (!userReply)
        return false;
    const HVUserInfo* user = userReply->userInfo.get();
    auto model = HVLoginModel::shardStance();
    model->setRole(user ? user->role() : std::nullopt);
    setSessionid(session);
    setUserName(user ? user->userName() : std::nullopt);

    // Each stored sign-in gets a fresh UUID as its id, while saveUserInfo still picks the row by
    // name.
    saveUserInfo({ hv_stringWithUUID(), userName, password });
    fillUserModel(userName, password, user, session);

    // These keys are read back from the model that was just filled. autoLogin later reads the same
    // keys and opens the sealed password again.
    HVUserDefaults::hv_setString(orEmpty(model->userName()), "userName");
    HVUserDefaults::hv_setString(orEmpty(HVUtil::sealStoredPassword(model->passWord())), "password");
    HVUserDefaults::hv_setString(orEmpty(model->usedId()), "userId");
    HVUserDefaults::hv_setString(orEmpty(model->role()), "role");
    HVUserDefaults::hv_setBool(domainLogin, "domainLoginEnable");
    HVUserDefaults::hv_setString(orEmpty(domainTimeSid), "domainTimeSid");

    if (autoLogin)
        saveAutoLogin(userName);
    // uid is nullopt when the user lookup carried no user info; the task store and the facade then
    // get nullopt too.
    const kit::Text uid = user ? user->uid() : std::nullopt;
    HVFacadeServices::setTaskStoreUserId(uid);
    setUserid(uid);
    registerPushToServerAndXG();
    requestRegion(api, session, kRegionAttempts);
    // Without turning the run loop: the region reply is handled after the sign-in answered.
    kit::Clock::sleep(1.0);
    return true;
}

// Before any request, "ISYORN" must read as true and "SEVERFILEURL" must be a non-empty text;
// otherwise an alert explains and false returns. The request goes to that address with the
// facade's current file server and session. Unlike the other two sign-ins, the user comes from the
// sign-in reply itself, the role is set to "member", and no pause follows the region request.
bool HVNetWork::entLoginWithUsername(const kit::Text& userName, const kit::Text& withPassword, bool isAutoLogin, bool)
{
    auto self = sharedAs<HVNetWork>();
    auto& defaults = kit::UserDefaults::standard();
    if (!kit::boolValue(defaults.object("ISYORN"))) {
        showAlert(std::nullopt,
            HVUnity::getLocalizedString("Please open the phone“Settings“-”Tolvar's corporate network disk”-“whether to "
                                        "enable”switch remains open."));
        return false;
    }
    const kit::Value serviceAddress = defaults.object("SEVERFILEURL");
    const std::string* address = serviceAddress.text();
    if (!address || address->empty()) {
        showAlert(std::nullopt, HVUnity::getLocalizedString("Please set the authentication service address!"));
        return false;
    }
    const ServerState state = snapshot();
    auto api = HVNewSeverApi::createWithServer(*address, state.fileHostUrl, state.sessionid);
    auto reply = api->entLoginWithUserName(userName, withPassword);
    if (refuseSignIn(reply))
        return false;
    sendSignInBeacon();

    const kit::Text session = api->sessionid;
    // The region lookup uses an API on the main host with the new session, not the authentication
    // address the sign-in went to.
    auto hostApi = HVNewSeverApi::createWithServer(hostUrl(), fileHostUrl(), session);
    const HVUserInfo* user = reply->userInfo.get();
    auto model = HVLoginModel::shardStance();
    model->setRole(std::string("member"));
    setSessionid(session);
    setUserName(user ? user->userName() : std::nullopt);

    saveUserInfo({ hv_stringWithUUID(), userName, withPassword });
    fillUserModel(userName, withPassword, user, session);
    const kit::Text uid = user ? user->uid() : std::nullopt;
    writeDirectDefaults(userName, "ent", withPassword, uid);
    if (isAutoLogin)
        saveAutoLogin(userName);
    registerPushToServerAndXG();
    HVFacadeServices::setTaskStoreUserId(uid);
    setUserid(uid);
    requestRegion(hostApi, session, kRegionAttempts);
    return true;
}

bool HVNetWork::loginWithUsername(const kit::Text& userName, const kit::Text& withPassword, bool isAutoLogin, bool)
{
    auto self = sharedAs<HVNetWork>();
    kit::Text sentName = userName;
    if (userName) {
        const auto at = userName->find('@');
        if (at != std::string::npos && userName->find('@', at + 1) == std::string::npos)
            sentName = "email:" + *userName;
    }
    auto api = getNewSeverApi();
    auto reply = api->loginWithUserName(sentName, withPassword);
    if (refuseSignIn(reply))
        return false;
    sendSignInBeacon();

    const kit::Text session = api->sessionid;
    auto userReply = readSignedInUser(*HVNewSeverApi::createWithServer(hostUrl(), fileHostUrl(), session));
    if (!userReply)
        return false;
    const HVUserInfo* user = userReply->userInfo.get();
    HVLoginModel::shardStance()->setRole(user ? user->role() : std::nullopt);
    setSessionid(session);
    setUserName(user ? user->userName() : std::nullopt);

    saveUserInfo({ hv_stringWithUUID(), userName, withPassword });
    fillUserModel(userName, withPassword, user, session);
    const kit::Text uid = user ? user->uid() : std::nullopt;
    writeDirectDefaults(userName, "self", withPassword, uid);
    if (isAutoLogin)
        saveAutoLogin(userName);
    HVFacadeServices::setTaskStoreUserId(uid);
    setUserid(uid);
    registerPushToServerAndXG();
    requestRegion(api, session, kRegionAttempts);
    kit::Clock::sleep(1.0);
    return true;
}

// Needs a network, a stored name and a password that opens from its sealed form; if any is missing
// it returns without a request. It uses the plain sign-in with autoLogin true, so the name is
// written again as the auto sign-in user.
void HVNetWork::autoLogin()
{
    if (!isConnectionAvailable())
        return;
    const kit::Text name = HVUserDefaults::hv_stringForKey("userName");
    const kit::Text password = HVUtil::openStoredPassword(HVUserDefaults::hv_stringForKey("password"));
    const bool domainLogin = HVUserDefaults::hv_boolForKeyDefaultValue("domainLoginEnable", false);
    const kit::Text timeSid = HVUserDefaults::hv_stringForKey("domainTimeSid");
    if (name && password)
        loginWithUserName(name, password, domainLogin, timeSid, true, false);
}

bool HVNetWork::saveUserInfo(const HVSignInRecord& record)
{
    // The count decides: no value means nothing is written and false returns, above zero updates
    // the row for this name, and zero inserts a new one.
    const auto rows = HVFacadeServices::countSignInRows(record.name);
    bool stored = false;
    if (!rows)
        stored = false; // the table did not open
    else if (*rows > 0)
        stored = HVFacadeServices::updateSignIn(record);
    else
        stored = HVFacadeServices::insertSignIn(record);
    // The sign-in itself holds; only the device's memory of it is lost.
    if (!stored)
        kit::Log::error("The sign-in could not be stored on this device");
    return stored;
}

// The callback holds the facade only weakly, so a facade that is gone ends the chain, while api is
// captured strongly so the same object serves each retry. On success, a non-text serverPath gives
// a nullopt file server. A NetworkParam is built from the current host, that server and the
// session the lookup began with. The facade, its netParam and the facade services all receive it,
// and transData then runs on the main queue.
void HVNetWork::requestRegion(const std::shared_ptr<HVNewSeverApi>& api, const kit::Text& session, int attempts)
{
    std::weak_ptr<HVNetWork> weakSelf = weakAs<HVNetWork>();
    api->regionGet([weakSelf, api, session, attempts](std::shared_ptr<RegionResponse> reply) {
        auto self = weakSelf.lock();
        if (!self)
            return;
        if (!reply || reply->errorInfo) {
            const std::string code = reply ? kit::describe(reply->errorInfo->code()) : std::string("no reply");
            // A later sign-in has its own lookup: this one is stale then.
            if (attempts <= 1 || self->sessionid() != session) {
                kit::Log::error("The upload region lookup failed (" + code + "); transfers keep their old server");
                return;
            }
            kit::Log::warning("The upload region lookup failed (" + code + "); asking again");
            kit::dispatch::main().after(kRegionRetryDelay, [weakSelf, api, session, attempts] {
                if (auto again = weakSelf.lock())
                    again->requestRegion(api, session, attempts - 1);
            });
            return;
        }
        const std::string* serverPath = reply->serverPath.text();
        const kit::Text fileServer = serverPath ? kit::Text(*serverPath) : std::nullopt;
        auto param = NetworkParam::createWithServer(self->hostUrl(), fileServer, session);
        self->setFileHostUrl(fileServer);
        self->setSessionid(session);
        self->netParam = param;
        HVFacadeServices::setNetworkParam(param);
        kit::dispatch::main().async([] { HVFacadeServices::transData(); });
    });
}

bool HVNetWork::alertViewClickedButtonAtIndex(kit::ui::AlertView&, long long)
{
    // The out-of-date notice has no update page to open: the button only closes it.
    return true;
}

// The push registration reply is dropped by the empty completion; nothing here checks whether it
// succeeded.
void HVNetWork::registerPushToServerAndXG()
{
    HVFacadeServices::startXG();
    registerPush([](const std::optional<kit::net::Response>&) { });
    HVFacadeServices::setAccont();
    HVFacadeServices::registeDevice();
}

// The device is un-registered before the push un-registration request goes out; neither result is
// checked.
void HVNetWork::unRegisterPushToServerAndXG()
{
    HVFacadeServices::unReregisteDevice();
    unRegisterPush([](const std::optional<kit::net::Response>&) { });
}

// Only local state changes. A false result from blankSignInPassword is only logged; the cookies,
// cached credentials and security manager are cleared either way.
void HVNetWork::logout()
{
    HVLoginModel::shardStance()->setIsExit(true);
    kit::services::PushService::shared().clearLocalNotifications();
    auto& application = kit::ui::Application::shared();
    application.cancelAllLocalNotifications();
    application.setApplicationIconBadgeNumber(1);
    application.setApplicationIconBadgeNumber(0);
    unRegisterPushToServerAndXG();
    // Nothing of the session may serve a silent re-sign-in or the sign-in notice any more.
    // (The device's un-registration above carries its own Cookie line, built already.)
    // The stored sign-in keeps its row, but not the password: its seal key lies beside it.
    if (auto name = HVLoginModel::shardStance()->userName(); name && !HVFacadeServices::blankSignInPassword(name))
        kit::Log::error("sign-out: the stored password could not be removed from this device");
    kit::net::CookieStore::shared().removeAll();
    HVNewSeverApi::clearCachedCredentials();
    HVUserSecurityManager::manager()->reset();
}
