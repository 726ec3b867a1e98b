// Extra metadata, account information, push registration, the directory-domain calls, the
// video address, the version file and the client package.

#include "api/endpoints/hv_new_sever_api.h"

#include <mutex>
#include <utility>

#include "api/endpoints/hv_new_sever_api_call.h"
#include "core/models/hv_login_model.h"
#include "kit/foundation/bundle.h"
#include "kit/foundation/text_values.h"
#include "kit/net/operation.h"
#include "kit/ui/device.h"

using namespace HVApiParams;

namespace {

std::mutex g_tokenMutex; // guards g_deviceToken
// Null until the first setDeviceTokenSource call, then kept and only its contents replaced, so
// deviceToken gives nullopt before any source is set.
std::function<kit::Text()>* g_deviceToken = nullptr;

// Copies the source while holding the lock and calls it after the lock is released, so a slow
// source does not hold the mutex and a source that calls setDeviceTokenSource cannot block on it;
// an unset or empty source gives nullopt.
kit::Text deviceToken()
{
    std::function<kit::Text()> source;
    {
        std::scoped_lock lock(g_tokenMutex);
        if (g_deviceToken)
            source = *g_deviceToken;
    }
    return source ? source() : std::nullopt;
}

// The same text as the request layer's user agent.
std::string clientType()
{
    // The fixed prefix is followed by the bundle version, device model and system version joined
    // by the format, e.g. version 12, model M and system 16.1 give "12_M_IOS16.1" after the
    // prefix.
    return "VORuzudeROD_"
        + kit::format("%@_%@_IOS%@", kit::Bundle::main().objectForInfoDictionaryKey("CFBundleVersion"),
            kit::ui::Device::model(), kit::ui::Device::systemVersion());
}

}

// Sends the ids as one "json" parameter holding a bracketed, comma-separated list of each
// element's description text: ids 7 and 9 give "[7,9]" and an empty array gives "[]". The body
// reaches result unparsed, and endCall runs before either callback.
void HVNewSeverApi::extraMetaDataNeidArray(const kit::Array& neids, std::function<void(const kit::Value&)> result,
    std::function<void(std::shared_ptr<ErrorInfo>)> failure)
{
    std::string list = "[";
    for (std::size_t i = 0; i < neids.size(); ++i) {
        if (i > 0)
            list += ',';
        list += kit::describe(neids[i]);
    }
    list += ']';
    auto request = makeRequest(2, "/extra_metadata", "POST", kit::Dict { { "json", list } });
    // Capturing self keeps the object alive until the reply arrives, so endCall has an object to
    // count down, and beginCall makes whenNoCallInFlight wait for this request.
    auto self = sharedAs<HVNewSeverApi>();
    beginCall();
    request->requestOfSuccess(
        [self, result = std::move(result)](const kit::Value& body) {
            self->endCall();
            if (result)
                result(body);
        },
        [self, failure = std::move(failure)](std::shared_ptr<ErrorInfo> error) {
            self->endCall();
            if (failure)
                failure(std::move(error));
        });
}

// Goes through the shared call path; an expired session stops before the completion runs, and
// accountInfo is null when the body is not a dictionary or is typed "error".
void HVNewSeverApi::getAccountInforesult(Completion<AccountInfoResponse> completion)
{
    call<AccountInfoResponse>("GET", "/account/info/get", {}, SessionTest::Stop, false,
        [](AccountInfoResponse& reply, const kit::Value& body) { reply.accountInfo = parseAccountInfo(body); },
        std::move(completion));
}

// Affects every later deviceToken call; a deviceToken that has already copied the old source
// finishes with it.
void HVNewSeverApi::setDeviceTokenSource(std::function<kit::Text()> source)
{
    std::scoped_lock lock(g_tokenMutex);
    if (!g_deviceToken)
        g_deviceToken = new std::function<kit::Text()>(); // never destroyed: read until exit
    *g_deviceToken = std::move(source);
}

// Each of uid, imei and clientType is set only when HVUtil::IsEmpty does not find it empty; imei
// carries the token from the registered source.
kit::Dict HVNewSeverApi::paramsForRegisterPush() const
{
    kit::Dict params;
    setIfNotEmpty(params, "uid", kit::Value(HVLoginModel::shardStance()->usedId()));
    setIfNotEmpty(params, "imei", kit::Value(deviceToken()));
    setIfNotEmpty(params, "clientType", kit::Value(clientType()));
    return params;
}

// Posts the registration parameters to path and gives the completion the response of the request's
// operation, or nullopt when the request is gone or had no operation; the HttpResponse argument is
// not read.
void HVNewSeverApi::sendPush(const std::string& path, OnPushReply completion)
{
    auto request = makeRequest(2, path, "POST", kit::Value(paramsForRegisterPush()));
    // Held weakly so the closure holds no owning reference to the request; when the request has
    // already gone, the completion gets nullopt.
    std::weak_ptr<HVHttpClient> weakRequest = request;
    auto self = sharedAs<HVNewSeverApi>();
    beginCall();
    request->sendRequest([self, weakRequest, completion = std::move(completion)](std::shared_ptr<HttpResponse>) {
        std::optional<kit::net::Response> response;
        if (auto sent = weakRequest.lock(); sent && sent->operation)
            response = sent->operation->response();
        self->endCall();
        if (completion)
            completion(response);
    });
}

void HVNewSeverApi::registerPush(OnPushReply completion)
{
    // Registration and unregistration differ only in the path; both send the same parameters.
    sendPush("/mobile/add", std::move(completion));
}

void HVNewSeverApi::unRegisterPush(OnPushReply completion)
{
    sendPush("/mobile/delete", std::move(completion));
}

// Blocks on a synchronous send and builds the reply from it; asks for the one setting named
// domain_login_enable with type and id "0".
std::shared_ptr<HVDomainConfigResponse> HVNewSeverApi::syncRequestDomainConfig()
{
    auto request = makeRequest(2, "/config/get", "GET",
        kit::Dict { { "name", "domain_login_enable" }, { "config_type", "0" }, { "config_id", "0" } });
    return HVDomainConfigResponse::responseWithHttpResponse(*request->sendSyncRequest());
}

std::shared_ptr<HVDomainListResponse> HVNewSeverApi::syncRequestDomainList()
{
    // Blocking like the config read; isPhoneLogin is always sent as "1".
    auto request = makeRequest(2, "/ad/get_domains", "GET", kit::Dict { { "isPhoneLogin", "1" } });
    return HVDomainListResponse::responseWithHttpResponse(*request->sendSyncRequest());
}

void HVNewSeverApi::getMovieAdress(const kit::Value& path, const kit::Value& path_type, const kit::Value& neid,
    const kit::Value& rev, std::function<void(const std::string& url)> result)
{
    // type and root are fixed, while the four caller values pass through as given; the request
    // resolves the address and hands result a string.
    kit::Dict params { { "type", "av" }, { "root", "nimbrel" }, { "path", path }, { "path_type", path_type },
        { "neid", neid }, { "rev", rev } };
    makeRequest(2, "/preview_router", "GET", kit::Value(std::move(params)))->sendRequestForAdress(std::move(result));
}

// Uses the given server rather than host, and an empty path when url is nil. The reply is read as
// a file right after the send, and getVersionResponse parses it.
std::shared_ptr<VersionResponse> HVNewSeverApi::versionUpdateWithHost(const kit::Text& server, const kit::Text& url)
{
    auto self = sharedAs<HVNewSeverApi>();
    auto request = makeRequestOn(server, 0, url.value_or(""), "GET", kit::Value());
    request->sendRequest();
    auto file = GetFileResponse::create();
    request->getFileResponse(*file);
    return getVersionResponse(*file);
}

void HVNewSeverApi::downloadTolvarnetApp(const kit::Text& server, const kit::Text& url, OnProgress progress,
    std::function<void(kit::net::Operation&, const kit::Data&)> success, OnOperationError failure)
{
    // Same server rule as the version read, with version 2. This object neither counts the
    // download as a call in flight nor looks at its result.
    makeRequestOn(server, 2, url.value_or(""), "GET", kit::Value())
        ->downloadProgress(std::move(progress), std::move(success), std::move(failure));
}
