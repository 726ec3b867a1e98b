// The API object itself, the parameter rules every endpoint follows, the sign-ins, the user and
// configuration reads, and the synchronous send with its one silent re-sign-in.

#include "api/endpoints/hv_new_sever_api.h"

#include <utility>

#include "api/endpoints/hv_new_sever_api_call.h"
#include "api/hv_net_work.h"
#include "core/models/hv_login_model.h"
#include "core/models/hv_style_model.h"
#include "core/settings/hv_user_security_manager.h"
#include "core/util/hv_util_text.h"
#include "kit/foundation/dispatch.h"
#include "kit/foundation/notification_center.h"
#include "kit/foundation/run_loop.h"
#include "kit/foundation/text_values.h"
#include "kit/net/cookie_store.h"

namespace {

// A wait of this object ends at the latest this long after the request's own time-out.
constexpr double kWaitMargin = 10;

// Written by a successful sign-in, read by the re-sign-in; main thread only.
kit::Text g_userNameHostApi;
// Both hold what the last successful sign-in was given; clearCachedCredentials empties both.
kit::Text g_passWordHostApi;

// Absent stays nil, text is taken as it is, and any other value becomes its description, so the
// number 5 gives "5".
kit::Text textOrNil(const kit::Value& value)
{
    if (value.isNothing())
        return std::nullopt;
    if (const std::string* text = value.text())
        return *text;
    return kit::describe(value);
}

}

namespace HVApiParams {

kit::Value orDefault(const kit::Value& value, std::string_view fallback)
{
    if (value.isNothing())
        return kit::Value(fallback);
    return value;
}

std::string text(const kit::Value& value, std::string_view fallback)
{
    if (value.isNothing())
        return std::string(fallback);
    return kit::describe(value);
}

void setIfNotEmpty(kit::Dict& params, std::string_view key, const kit::Value& value)
{
    if (!HVUtil::IsEmpty(value))
        params.set(key, value);
}

void setTextIfNotEmpty(kit::Dict& params, std::string_view key, const kit::Value& value)
{
    if (value.isNothing())
        return;
    setIfNotEmpty(params, key, kit::Value(kit::describe(value)));
}

std::string trimmedText(const kit::Value& value)
{
    const std::string* text = value.text();
    if (!text)
        return {};
    constexpr std::string_view kSpace = " \t\n\r\v\f";
    auto first = text->find_first_not_of(kSpace);
    // An all-blank text has no first character and gives "", so substr never runs with npos.
    if (first == std::string::npos)
        return {};
    return text->substr(first, text->find_last_not_of(kSpace) - first + 1);
}

// Collapsing runs over the whole joined text, prefix included: "/info/nimbrel" with "a//b/" gives
// "/info/nimbrel/a/b", and a path that is not text gives just the prefix. The size check keeps a
// lone "/".
std::string joinPath(std::string_view prefix, const kit::Value& remotePath)
{
    std::string joined(prefix);
    joined += '/';
    if (const std::string* remote = remotePath.text())
        joined += *remote;
    std::string result;
    result.reserve(joined.size());
    for (char c : joined) {
        if (c == '/' && !result.empty() && result.back() == '/')
            continue;
        result += c;
    }
    if (result.size() > 1 && result.back() == '/')
        result.pop_back();
    return result;
}

const kit::Value& element(const kit::Value& list, std::size_t index)
{
    // The result is a reference, so the absent value is a static that outlives the call.
    static const kit::Value absent;
    const kit::Array* array = list.array();
    if (!array || index >= array->size())
        return absent;
    return (*array)[index];
}

void failOnErrorStatus(HttpResponse& reply)
{
    // An error that is already set or a missing status is left alone. The status text is read as a
    // number, so "404" becomes an error whose code is that text and whose message ends in "(404)".
    if (reply.errorInfo || !reply.status_code)
        return;
    long status = kit::intValue(*reply.status_code);
    if (status < 400)
        return;
    reply.errorInfo = ErrorInfo::errorInfoWithType("error", *reply.status_code,
        kit::format("Request failed: server error (%ld)", status));
}

}

std::shared_ptr<HVNewSeverApi> HVNewSeverApi::createWithServer(const kit::Text& server, const kit::Text& fileServer)
{
    return createWithServer(server, fileServer, std::nullopt);
}

std::shared_ptr<HVNewSeverApi> HVNewSeverApi::createWithServer(
    const kit::Text& server, const kit::Text& fileServer, const kit::Text& session)
{
    // The object is always made by make_shared here, so it is owned by a shared_ptr from the
    // start; the calls below take a reference to themselves through sharedAs.
    auto api = std::make_shared<HVNewSeverApi>(Passkey {});
    api->host = server;
    api->fileHost = fileServer;
    api->sessionid = session;
    return api;
}

kit::Text HVNewSeverApi::userNameHostApi()
{
    return g_userNameHostApi;
}

kit::Text HVNewSeverApi::passWordHostApi()
{
    return g_passWordHostApi;
}

void HVNewSeverApi::clearCachedCredentials()
{
    g_userNameHostApi.reset();
    g_passWordHostApi.reset();
}

std::shared_ptr<HVHttpClient> HVNewSeverApi::makeRequest(
    int version, const std::string& path, const std::string& method, const kit::Value& params) const
{
    // Always on host; makeRequestOn lets the version and download calls pick another server.
    return makeRequestOn(host, version, path, method, params);
}

std::shared_ptr<HVHttpClient> HVNewSeverApi::makeRequestOn(const kit::Text& server, int version,
    const std::string& path, const std::string& method, const kit::Value& params) const
{
    return HVHttpClient::createWithHost(server, version, path, method, params, sessionid);
}

bool HVNewSeverApi::isSessionExpired(const HttpResponse& reply)
{
    // A status of "200" never counts as expired. Otherwise only the invalid-session code counts,
    // and each positive answer posts the expiry notification again.
    if (reply.status_code == "200")
        return false;
    if (!reply.errorInfo || reply.errorInfo->code() != kInvalidSession)
        return false;
    kit::NotificationCenter::defaultCenter().post(kNotificationSessionExpired, kit::Value(kNotificationSessionExpired));
    return true;
}

void HVNewSeverApi::whenNoCallInFlight(std::function<void()> ended)
{
    // Even when nothing is in flight, ended is queued on the main queue, so it never runs inside
    // the caller; otherwise it waits until endCall brings the count to zero.
    if (m_callsInFlight == 0)
        kit::dispatch::main().async(std::move(ended));
    else
        m_whenNoCallInFlight.push_back(std::move(ended));
}

void HVNewSeverApi::endCall()
{
    // Each endCall answers one beginCall; only the call that brings the count to zero releases the
    // waiting blocks, all together.
    if (--m_callsInFlight > 0 || m_whenNoCallInFlight.empty())
        return;
    // Queued, not run here: a call may end before its completion has run.
    for (auto& ended : std::exchange(m_whenNoCallInFlight, {}))
        kit::dispatch::main().async(std::move(ended));
}

bool HVNewSeverApi::waitForCompletion(const std::function<bool()>& answered)
{
    auto self = sharedAs<HVNewSeverApi>(); // the wait may release the caller's reference
    // Turns the current run loop until answered returns true or no call is in flight, giving up
    // after the request time-out plus the margin.
    return kit::RunLoop::current().runUntil(
        [&] { return (answered && answered()) || m_callsInFlight == 0; }, HVHttpClient::kTimeout + kWaitMargin);
}

void HVNewSeverApi::afterSignIn(SessionResponse& reply, const kit::Value& body, const kit::Text& userName,
    const kit::Text& password, bool captureToken)
{
    // An error reply changes nothing, so a failed sign-in keeps the old session id and remembered
    // credentials.
    if (reply.errorInfo)
        return;
    // On success the user is read and the session id is taken from the body when it is a
    // dictionary. The credentials are remembered for the silent re-sign-in, and when captureToken
    // is set the S cookie becomes the CSRF string.
    reply.userInfo = getUserInfo(body);
    if (body.isDict())
        sessionid = textOrNil(body[kSessionKey]);
    g_userNameHostApi = userName;
    g_passWordHostApi = password;
    if (!captureToken)
        return;
    // The store lists cookies in the order they were set; the last "S" wins.
    kit::Text token;
    for (const auto& cookie : kit::net::CookieStore::shared().cookies()) {
        if (cookie.name == "S")
            token = cookie.value;
    }
    if (token)
        HVNetWork::shardstance()->setCsrfString(token);
}

std::shared_ptr<SessionResponse> HVNewSeverApi::loginWithUserName(
    const kit::Text& userName, const kit::Text& password, bool domainLogin, const kit::Text& domainTimeSid)
{
    auto self = sharedAs<HVNewSeverApi>();
    // The old S cookie is removed first, so the token captured afterwards can only come from this
    // reply.
    kit::net::CookieStore::shared().deleteCookiesNamed("S");
    kit::Dict params { { "user_slug", userName.value_or("") }, { "password", password.value_or("") },
        { "timesid", domainTimeSid.value_or("") }, { "bind_type", HVApiParams::flag(domainLogin) } };
    // Sent without a session id, since the sign-in is what creates one; a nil name, password or
    // time id goes as "", and bind_type carries domainLogin.
    auto request = HVHttpClient::createWithHost(host, 2, std::string("/user/login"), "POST", params, std::nullopt);
    request->sendRequest();
    auto reply = SessionResponse::create();
    request->getHttpResponse(*reply);
    afterSignIn(*reply, request->parseResponseDic, userName, password, true);
    // The security manager sees the reply even when it failed, and the style settings are fetched
    // after every attempt.
    HVUserSecurityManager::manager()->handleLoginedWithSessionResponse(*reply);
    getPersonStyle();
    return reply;
}

// Same request without waiting. Unlike the blocking form it does not inform the security manager
// or fetch style settings, and endCall runs after afterSignIn but before the completion.
void HVNewSeverApi::loginWithUserName(const kit::Text& userName, const kit::Text& password, bool domainLogin,
    const kit::Text& domainTimeSid, Completion<SessionResponse> completion)
{
    kit::net::CookieStore::shared().deleteCookiesNamed("S");
    kit::Dict params { { "user_slug", userName.value_or("") }, { "password", password.value_or("") },
        { "timesid", domainTimeSid.value_or("") }, { "bind_type", HVApiParams::flag(domainLogin) } };
    auto request = HVHttpClient::createWithHost(host, 2, std::string("/user/login"), "POST", params, std::nullopt);
    std::weak_ptr<HVHttpClient> weakRequest = request;
    auto self = sharedAs<HVNewSeverApi>();
    beginCall();
    request->sendRequest([self, weakRequest, userName, password, completion = std::move(completion)](
                             std::shared_ptr<HttpResponse> answer) {
        auto reply = SessionResponse::create();
        reply->setHttpResponse(*answer);
        auto sent = weakRequest.lock();
        self->afterSignIn(*reply, sent ? sent->parseResponseDic : kit::Value(), userName, password, true);
        self->endCall();
        if (completion)
            completion(reply);
    });
}

std::shared_ptr<SessionResponse> HVNewSeverApi::loginWithUserName(const kit::Text& userName, const kit::Text& withPassword)
{
    auto self = sharedAs<HVNewSeverApi>();
    kit::net::CookieStore::shared().deleteCookiesNamed("S");
    // A nil name or password is passed as a nil value rather than "", and no time id or bind type
    // is sent.
    kit::Dict params { { "user_slug", kit::Value(userName) }, { "password", kit::Value(withPassword) } };
    auto request = HVHttpClient::createWithHost(host, 2, std::string("/user/login"), "POST", params, std::nullopt);
    request->sendRequest();
    auto reply = SessionResponse::create();
    request->getHttpResponse(*reply);
    afterSignIn(*reply, request->parseResponseDic, userName, withPassword, true);
    getPersonStyle();
    return reply;
}

// checkSession calls this form with the remembered credentials for its silent re-sign-in.
void HVNewSeverApi::loginWithUserName(
    const kit::Text& userName, const kit::Text& withPassword, Completion<SessionResponse> resp)
{
    kit::net::CookieStore::shared().deleteCookiesNamed("S");
    // Before any sign-in of the process both are nil and left out: the server refuses.
    kit::Dict params { { "user_slug", kit::Value(userName) }, { "password", kit::Value(withPassword) } };
    auto request = HVHttpClient::createWithHost(host, 2, std::string("/user/login"), "POST", params, std::nullopt);
    std::weak_ptr<HVHttpClient> weakRequest = request;
    auto self = sharedAs<HVNewSeverApi>();
    beginCall();
    request->sendRequest(
        [self, weakRequest, userName, withPassword, resp = std::move(resp)](std::shared_ptr<HttpResponse> answer) {
            auto reply = SessionResponse::create();
            reply->setHttpResponse(*answer);
            auto sent = weakRequest.lock();
            self->afterSignIn(*reply, sent ? sent->parseResponseDic : kit::Value(), userName, withPassword, true);
            self->endCall();
            if (resp)
                resp(reply);
        });
}

// Uses version 0 with a query-string path and "username" instead of "user_slug". The S cookie is
// neither cleared nor captured, and no style settings follow.
std::shared_ptr<SessionResponse> HVNewSeverApi::entLoginWithUserName(const kit::Text& userName, const kit::Text& withPassword)
{
    auto self = sharedAs<HVNewSeverApi>();
    kit::Dict params { { "username", kit::Value(userName) }, { "password", kit::Value(withPassword) } };
    auto request = HVHttpClient::createWithHost(
        host, 0, std::string("oauth/callback?source=ios"), "POST", params, std::nullopt);
    request->sendRequest();
    auto reply = SessionResponse::create();
    request->getHttpResponse(*reply);
    afterSignIn(*reply, request->parseResponseDic, userName, withPassword, false);
    return reply;
}

std::shared_ptr<SessionResponse> HVNewSeverApi::getUserInfoByUserName()
{
    auto self = sharedAs<HVNewSeverApi>();
    auto request = makeRequest(2, "/user/info/get", "GET", kit::Value());
    auto reply = SessionResponse::create();
    // Goes through sendRequest, so an invalid session leads to one silent re-sign-in and resend
    // before the user is read.
    sendRequest(request, *reply);
    if (!reply->errorInfo)
        reply->userInfo = getUserInfo(request->parseResponseDic);
    return reply;
}

void HVNewSeverApi::getUserInfoByUserInformationResult(Completion<SessionResponse> completion)
{
    // An expired session ends the call before the completion runs.
    call<SessionResponse>("GET", "/user/info/get", {}, SessionTest::Stop, false,
        [](SessionResponse& reply, const kit::Value& body) { reply.userInfo = getUserInfo(body); }, std::move(completion));
}

// The first argument is not sent. SessionTest::None skips the expiry check, so an invalid session
// still reaches result as an error reply.
void HVNewSeverApi::modifyPasswordWithUser(
    const kit::Text&, const kit::Text& password, const kit::Text& oldPassword, Completion<SessionResponse> result)
{
    kit::Dict params { { "old_password", kit::Value(oldPassword) }, { "password", kit::Value(password) } };
    call<SessionResponse>("POST", "/user/password/set", std::move(params), SessionTest::None, false,
        [](SessionResponse& reply, const kit::Value& body) { reply.userInfo = getUserInfo(body); }, std::move(result));
}

void HVNewSeverApi::getPersonStyle()
{
    auto self = sharedAs<HVNewSeverApi>();
    // Blocking read of the type-0 configuration; an error reply leaves the style model untouched.
    auto request = makeRequest(2, "/config/get", "GET", kit::Dict { { "config_type", "0" } });
    request->sendRequest();
    auto reply = SessionResponse::create();
    request->getHttpResponse(*reply);
    if (reply->errorInfo)
        return;
    kit::Value parsed = HVUtil::getJsonData(kit::Data::fromString(reply->response.value_or("")));
    kit::Array settings;
    // The settings list comes from the top-level array or from a dictionary's "content" member;
    // anything else gives an empty list.
    if (parsed.isArray())
        settings = parsed.arrayOrEmpty();
    else if (parsed.isDict())
        settings = parsed["content"].arrayOrEmpty();
    auto style = HVStyleModel::shareStyleModel();
    for (const kit::Value& item : settings) {
        if (!item.isDict())
            continue;
        const kit::Value& id = item["configId"];
        const std::string* name = item["name"].text();
        // Applies only items with a numeric configId of zero (a boolean is refused), a text name
        // and a "value" key; e.g. {configId: 0, name: "theme", value: "dark"} sets theme to
        // "dark".
        if (!id.isNumber() || id.isBool() || kit::describe(id) != "0" || !name || !item.dict()->contains("value"))
            continue;
        (void)style->setTextField(*name, textOrNil(item["value"]));
    }
}

void HVNewSeverApi::sendRequest(const std::shared_ptr<HVHttpClient>& request, HttpResponse& response)
{
    auto self = sharedAs<HVNewSeverApi>();
    request->sendRequest();
    request->getHttpResponse(response);
    // checkSession may replace response with the answer to a resend.
    checkSession(response, request);
}

void HVNewSeverApi::checkSession(HttpResponse& response, const std::shared_ptr<HVHttpClient>& request)
{
    // Only the invalid-session error starts the re-sign-in; every other response is left as it is.
    if (!response.errorInfo || response.errorInfo->code() != kInvalidSession)
        return;
    auto self = sharedAs<HVNewSeverApi>();
    std::shared_ptr<SessionResponse> signIn;
    // The completion sets signIn, and the loop below keeps turning until it does or the time-out
    // plus margin passes; on failure or time-out the original error response is kept.
    loginWithUserName(kit::Text(g_userNameHostApi), kit::Text(g_passWordHostApi),
        [&signIn](std::shared_ptr<SessionResponse> reply) { signIn = std::move(reply); });
    // A nested turn of the loop: this may run inside another request's callback.
    (void)kit::RunLoop::current().runUntil([&] { return signIn != nullptr; }, HVHttpClient::kTimeout + kWaitMargin);
    if (!signIn || signIn->errorInfo)
        return;

    // Later calls must not expire again on the old session.
    HVNetWork::shardstance()->setSessionid(sessionid);
    HVLoginModel::shardStance()->setSessionId(sessionid);

    // The same request is sent again with the new session cookie and read into response.
    request->setCookieWithSession(sessionid);
    request->sendRequest();
    // Cleared first so that no field of the expired answer survives where the new reply leaves one
    // unset.
    response.URLResponse.reset();
    response.response.reset();
    response.status_code.reset();
    response.errorInfo.reset();
    request->getHttpResponse(response);
}
