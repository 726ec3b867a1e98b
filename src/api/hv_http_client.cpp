/*
 * Builds one HTTP request for the service and runs it through kit::net operations. initWithHost
 * assembles the URL, the form parameters ending in the token, the headers and the cookie into
 * `request`. Every send method calls makeOperation, which makes a fresh Operation from `request`
 * and records it in `operation`. Each then attaches completions that capture a shared pointer to
 * the client. getHttpResponse, getFileResponse and parseResponse later decode whatever `operation`
 * holds. getErrorInfo turns a failed operation into an ErrorInfo. Logging of POST bodies depends
 * on the configuration and on a list of path fragments.
 */
#include "api/hv_http_client.h"

#include <utility>

#include "api/hv_net_work.h"
#include "api/records/server_records.h"
#include "core/settings/hv_config.h"
#include "core/models/hv_config_info_model.h"
#include "core/util/hv_util_paths.h"
#include "core/util/hv_util_text.h"
#include "kit/foundation/bundle.h"
#include "kit/foundation/json.h"
#include "kit/foundation/log.h"
#include "kit/foundation/run_loop.h"
#include "kit/foundation/text_values.h"
#include "kit/net/operation.h"
#include "kit/net/operation_queue.h"
#include "kit/ui/device.h"

namespace {

// A run-loop wait ends at the latest this long after the request's own time-out would have.
constexpr double kWaitMargin = 10;

// True when the localized resource folder ends in "en.lproj". A null path counts as not English.
bool englishLanguageFolder()
{
    kit::Text folder = HVUtil::languageFilePath();
    constexpr std::string_view kEnglish = "en.lproj";
    return folder && folder->size() >= kEnglish.size() && folder->ends_with(kEnglish);
}

// The fixed prefix is followed by the bundle version, device model and system version. For
// example, version 5.2, model iPhone and system 16.0 add 5.2_iPhone_IOS16.0.
std::string userAgent()
{
    return "VORuzudeROD_"
        + kit::format("%@_%@_IOS%@", kit::Bundle::main().objectForInfoDictionaryKey("CFBundleVersion"),
            kit::ui::Device::model(), kit::ui::Device::systemVersion());
}

// Each text entry becomes key=encoded-value followed by "&", in the dictionary's iteration order;
// for example {"id": "7"} gives "id=7&". The trailing "&" is needed because HTTPBodyWithParameters
// appends "S=" afterwards.
void appendItems(const kit::Dict& dict, std::string& out)
{
    for (const auto& [key, value] : dict) {
        const std::string* text = value.text();
        if (!text)
            continue; // only texts are sent
        out += key;
        out += '=';
        out += *HVUtil::stringByURLEncodingStringParameter(*text);
        out += '&';
    }
}

// Request bodies of these calls carry passwords or share-link secrets: never logged.
bool bodyMayBeLogged(std::string_view path)
{
    // The match is a substring match, so any path that contains one of these fragments anywhere
    // also has its body withheld.
    for (std::string_view secret : { "/user/login", "/oauth/", "/password", "/delivery/", "/mail/" }) {
        if (path.find(secret) != std::string_view::npos)
            return false;
    }
    return true;
}

// Returns the path between the authority and any "?" or "#". For host h, path /v2/a and query x=1
// it gives "/v2/a". With no scheme the search starts at index 0. A URL with no slash after the
// authority gives an empty string.
std::string pathOf(std::string_view url)
{
    auto scheme = url.find("://");
    auto start = url.find('/', scheme == std::string_view::npos ? 0 : scheme + 3);
    if (start == std::string_view::npos)
        return {};
    auto end = url.find_first_of("?#", start);
    return std::string(url.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
}

// When the operation holds no error, a default kit::Error is used, so the caller always receives
// an ErrorInfo.
std::shared_ptr<ErrorInfo> transportError(const kit::net::Operation& operation)
{
    return ErrorInfo::errorInfoWithTransportError(operation.error().value_or(kit::Error {}));
}

}

// The client must be owned by a shared_ptr, because every send method calls sharedAs to keep
// itself alive until its completion has run.
std::shared_ptr<HVHttpClient> HVHttpClient::createWithHost(const kit::Text& host, int version, const kit::Text& url,
    const std::string& method, const kit::Value& params, const kit::Text& session)
{
    auto client = std::make_shared<HVHttpClient>(Passkey {});
    client->initWithHost(host, version, url, method, params, session);
    return client;
}

HVHttpClient::HVHttpClient(Passkey) { }

HVHttpClient::~HVHttpClient() = default;

void HVHttpClient::initWithHost(const kit::Text& host, int version, const kit::Text& url, const std::string& method,
    const kit::Value& params, const kit::Text& session)
{
    // For example, version 2 with host H and url /files gives "H/v2/files". Version 0 gives
    // "H/files".
    std::string versionText = version == 0 ? std::string() : kit::format("v%i", version);
    kit::Text path = session ? HVUtil::stringByURLEncodingStringParameter(url) : url;
    std::string address = kit::format("%@/%@%@", host, versionText, path);
    std::string parameters = HTTPBodyWithParameters(params);

    // Resetting the request drops any earlier headers, so the cookie must be set after this, which
    // is why it comes at the end.
    request = kit::net::Request();
    request.timeout = kTimeout;
    // Only GET puts the parameters in the query, and the query is never empty because the text
    // always ends with "S=". Only requests other than GET get the Content-Type and User-Agent
    // headers.
    if (method == "GET") {
        request.url = address + "?" + parameters;
    } else {
        request.url = address;
        request.body = kit::Data::fromString(parameters);
        request.headers.set("Content-Type", "application/x-www-form-urlencoded");
        request.headers.set("User-Agent", userAgent());
    }
    request.method = method;
    // A write reaches the server at most once: the transport may not send it again by itself
    // on a kept connection. Reads keep reusing connections.
    request.freshConnection = method == "POST";
    setCookieWithSession(session);
}

std::string HVHttpClient::HTTPBodyWithParameters(const kit::Value& params) const
{
    // Array elements that are not dictionaries are skipped. [{"id":"1"},{"id":"2"}] gives
    // "id=1&id=2&S=<token>", which is how a key can repeat.
    std::string out;
    if (const kit::Dict* dict = params.dict()) {
        appendItems(*dict, out);
    } else if (const kit::Array* list = params.array()) {
        for (const kit::Value& element : *list) {
            if (const kit::Dict* item = element.dict())
                appendItems(*item, out);
        }
    }
    // Read when the request is built: a sign-in changes it.
    out += "S=" + HVNetWork::shardstance()->csrfString().value_or("");
    return out;
}

// For example, session abc on an English folder gives "X-TOLVAR-SESS-ID=abc;language=en;". With no
// session and a different language, the cookie is empty.
void HVHttpClient::setCookieWithSession(const kit::Text& session)
{
    std::string cookie;
    if (session)
        cookie = "X-TOLVAR-SESS-ID=" + *session + ";";
    if (englishLanguageFolder())
        cookie += "language=en;";
    // Set even when empty, so that the cookie store adds nothing of its own.
    request.headers.set("Cookie", cookie);
}

// The end of the range is inclusive: offset 100 with size 50 gives "bytes=100-149". The same value
// goes into both headers.
void HVHttpClient::setRequestHeadersWithfileOffset(std::int64_t offset, std::int64_t size)
{
    std::string range = kit::format("bytes=%lld-%lld", static_cast<long long>(offset), static_cast<long long>(offset + size - 1));
    request.headers.set("Range", range);
    request.headers.set("x-tolvarws-range", range);
}

void HVHttpClient::setRequestMethod(const std::string& method)
{
    request.method = method;
}

void HVHttpClient::setRequestPostBody(const kit::Data& body)
{
    request.body = body;
    // Content-Length is set from the body's actual size, so it matches the bytes that are sent.
    request.headers.set("Content-Length", kit::format("%lu", static_cast<unsigned long>(body.size())));
}

// The operation is created outside the lock. Only the assignment is guarded, so cancel() sees
// either the previous operation or this one.
std::shared_ptr<kit::net::Operation> HVHttpClient::makeOperation()
{
    auto made = kit::net::Operation::create(request);
    std::scoped_lock lock(m_operationMutex);
    operation = made;
    return made;
}

// The configuration is read again on every completion. logResult then applies its own method and
// path filters.
void HVHttpClient::logIfConfigured() const
{
    auto config = HVConfig::getInfoFromXMLConfig();
    if (config && config->isWriteLogAll())
        logResult();
}

// The callback receives a reply on success and on failure alike. Failures show up in
// reply.errorInfo through getHttpResponse.
void HVHttpClient::sendRequest(OnReply callback)
{
    auto op = makeOperation();
    auto self = sharedAs<HVHttpClient>();
    auto finished = [self, callback = std::move(callback)](kit::net::Operation&) {
        self->logIfConfigured();
        auto reply = HttpResponse::create();
        self->getHttpResponse(*reply);
        if (callback)
            callback(reply);
    };
    // The failure handler ignores the error argument, because getHttpResponse reads the error from
    // the operation itself.
    op->setCompletion(finished, [finished](kit::net::Operation& o, const kit::Error&) { finished(o); });
    op->start();
}

void HVHttpClient::sendRequest()
{
    auto self = sharedAs<HVHttpClient>(); // the wait may release the caller's reference
    auto op = makeOperation();
    // The flag lives on the heap so that both completions and the predicate share it. It stays
    // valid even if a completion runs after this function returns.
    auto finished = std::make_shared<bool>(false);
    op->setCompletion([finished](kit::net::Operation&) { *finished = true; },
        [finished](kit::net::Operation&, const kit::Error&) { *finished = true; });
    op->start();
    auto& loop = kit::RunLoop::current();
    // With the default 60-second time-out, the wait lasts up to 70 s. After that the operation is
    // cancelled and the wait continues for up to 10 s more. The result of the second wait is
    // ignored.
    if (!loop.runUntil([finished] { return *finished; }, request.timeout + kWaitMargin)) {
        // The transport's own time-out should have ended it; make sure the wait ends.
        op->cancel();
        (void)loop.runUntil([finished] { return *finished; }, kWaitMargin);
    }
    // Logging happens here, not in a completion. The caller decodes afterwards.
    logIfConfigured();
}

std::shared_ptr<HttpResponse> HVHttpClient::sendSyncRequest()
{
    // The queue is created on the first synchronous send and reused by later ones on this client.
    if (!m_httpRequestManager)
        m_httpRequestManager = kit::net::OperationQueue::create();
    auto op = makeOperation();
    // Completions that do nothing: the wait below never depends on the main thread.
    op->setCompletion([](kit::net::Operation&) { }, [](kit::net::Operation&, const kit::Error&) { });
    m_httpRequestManager->addOperation(op);
    // A peer that sends a byte now and then never lets the transport's idle time-out fire:
    // the wait has the run-loop form's bound. Once cancelled, the exchange ends at once.
    if (!op->waitUntilFinished(request.timeout + kWaitMargin)) {
        op->cancel();
        op->waitUntilFinished();
    }
    // The reply is decoded from `operation`, which makeOperation set to op.
    auto reply = HttpResponse::create();
    getHttpResponse(*reply);
    return reply;
}

// On success the handler receives the body as the operation parsed it as JSON. On failure it
// receives getErrorInfo, which prefers the server's own error dictionary.
void HVHttpClient::requestOfSuccess(OnJson success, OnError failure)
{
    auto op = makeOperation();
    auto self = sharedAs<HVHttpClient>();
    op->setCompletion(
        [self, success = std::move(success)](kit::net::Operation& o) {
            self->logIfConfigured();
            if (success)
                success(o.responseJson());
        },
        [self, failure = std::move(failure)](kit::net::Operation& o, const kit::Error&) {
            self->logIfConfigured();
            if (failure)
                failure(self->getErrorInfo(o));
        });
    op->start();
}

// Unlike sendRequest(callback), a failure goes to its own callback with an ErrorInfo, and success
// receives the decoded reply.
void HVHttpClient::sendRequestofSuccess(OnReply success, OnError failure)
{
    auto op = makeOperation();
    auto self = sharedAs<HVHttpClient>();
    op->setCompletion(
        [self, success = std::move(success)](kit::net::Operation&) {
            self->logIfConfigured();
            auto reply = HttpResponse::create();
            self->getHttpResponse(*reply);
            if (success)
                success(reply);
        },
        [self, failure = std::move(failure)](kit::net::Operation& o, const kit::Error&) {
            self->logIfConfigured();
            if (failure)
                failure(self->getErrorInfo(o));
        });
    op->start();
}

// Returning `next` unchanged means every redirect is followed. No completion is set, so the caller
// learns only the redirect targets.
void HVHttpClient::sendRequestForAdress(OnRedirectUrl callback)
{
    auto op = makeOperation();
    op->setOnRedirect([callback = std::move(callback)](const kit::net::Request& next,
                          const kit::net::Response& redirect) -> std::optional<kit::net::Request> {
        // Lines go through the log's redaction: "S" in a query is masked.
        kit::Log::info(kit::format("%@", next.url));
        kit::Log::info(kit::format("%@ %ld", redirect.url, static_cast<long>(redirect.statusCode)));
        // kit has already left the session cookie behind when the target is another origin.
        if (callback)
            callback(next.url);
        return next;
    });
    op->start();
}

// The progress handler is attached only when one is given. The completions pass on the raw
// operation and its bytes without logging or decoding them.
void HVHttpClient::downloadProgress(OnProgress progress, OnOperationData success, OnOperationError failure)
{
    auto op = makeOperation();
    auto self = sharedAs<HVHttpClient>();
    if (progress)
        op->setOnDownloadProgress(std::move(progress));
    op->setCompletion(
        [self, success = std::move(success)](kit::net::Operation& o) {
            if (success)
                success(o, o.responseData());
        },
        [self, failure = std::move(failure)](kit::net::Operation& o, const kit::Error& error) {
            if (failure)
                failure(o, error);
        });
    op->start();
}

// This is the upload counterpart: progress reports bytes sent, and the success handler receives
// the body parsed as JSON.
void HVHttpClient::sendAsyncRequestProgress(OnProgress progress, OnOperationJson success, OnOperationError failure)
{
    auto op = makeOperation();
    auto self = sharedAs<HVHttpClient>();
    if (progress)
        op->setOnUploadProgress(std::move(progress));
    op->setCompletion(
        [self, success = std::move(success)](kit::net::Operation& o) {
            if (success)
                success(o, o.responseJson());
        },
        [self, failure = std::move(failure)](kit::net::Operation& o, const kit::Error& error) {
            if (failure)
                failure(o, error);
        });
    op->start();
}

// Being static, this builds its own request and does not touch any client's `request` or
// `operation`, so cancel() cannot reach it. The returned operation is the caller's only handle on
// it.
std::shared_ptr<kit::net::Operation> HVHttpClient::postRequestWithUrl(const std::string& url, const kit::Text& sessionId,
    const kit::Data& data, OnProgress progress, OnOperationData success, OnOperationError failure)
{
    kit::net::Request raw(url);
    raw.method = "POST";
    raw.headers.set("Content-Type", "application/x-www-form-urlencoded");
    // When there is no session, the header is still sent, with an empty value.
    raw.headers.set("X-TOLVAR-SESS-ID", sessionId.value_or(""));
    raw.credentialHeaders = { "X-TOLVAR-SESS-ID" }; // never carried to another origin by a redirect
    raw.headers.set("Content-Length", kit::format("%lu", static_cast<unsigned long>(data.size())));
    raw.body = data;
    raw.freshConnection = true;
    auto op = kit::net::Operation::create(std::move(raw));
    if (progress)
        op->setOnUploadProgress(std::move(progress));
    op->setCompletion(
        [success = std::move(success)](kit::net::Operation& o) {
            if (success)
                success(o, o.responseData());
        },
        [failure = std::move(failure)](kit::net::Operation& o, const kit::Error& error) {
            if (failure)
                failure(o, error);
        });
    op->start();
    return op;
}

// When no response arrived, reply.response stays empty and only the transport error is set. When
// no operation exists, the reply is left untouched.
void HVHttpClient::getHttpResponse(HttpResponse& reply)
{
    if (!operation || !operation->response()) {
        if (operation)
            reply.errorInfo = transportError(*operation);
        return;
    }
    reply.response = operation->responseString();
    // A body that does not read in its charset keeps its readable part: each bad byte becomes
    // U+FFFD, as the JSON reading of the same body does.
    if (!reply.response)
        reply.response = kit::replaceInvalidUtf8(operation->responseData().view());
    reply.URLResponse = operation->response();
    parseResponse(reply);
}

// Statuses 200 and 206 are treated as file bytes and are not parsed. Any other status is parsed
// like an ordinary reply to find the server's error.
void HVHttpClient::getFileResponse(GetFileResponse& reply)
{
    if (!operation || !operation->response()) {
        if (operation)
            reply.errorInfo = transportError(*operation);
        return;
    }
    int status = operation->response()->statusCode;
    if (status == 200 || status == 206) {
        reply.data = operation->responseData();
        return;
    }
    parseResponse(reply);
}

// The status is stored as decimal text, for example 404 gives "404". A body whose type is "error",
// or whose code formats as "402" (text or number), becomes errorInfo. A body with no value gives
// error 1001.
void HVHttpClient::parseResponse(HttpResponse& reply)
{
    if (!operation || !operation->response())
        return;
    reply.status_code = kit::format("%li", static_cast<long>(operation->response()->statusCode));
    kit::Value listing;
    if (readsListing)
        listing = Entry::readListingBody(operation->responseData().view());
    // Binds either the streamed listing or the operation's JSON. The local `listing` lives until
    // the function ends.
    const kit::Value& body = readsListing ? listing : operation->responseJson();
    // parseResponseDic is assigned only here. When the body has no value, it keeps its previous
    // content.
    if (body.hasValue()) {
        parseResponseDic = body;
        if (body.isDict()
            && (body["type"] == kit::Value("error") || kit::format("%@", body["code"]) == "402"))
            reply.errorInfo = ErrorInfo::createWithAttributes(body);
        return;
    }
    reply.errorInfo = ErrorInfo::errorInfoWithType("error", "1001", HVUtil::getLocalizedStringBy("Network connection timed out"));
}

// The body is parsed again from the response text. Unlike parseResponse, a code of 402 alone does
// not count here.
std::shared_ptr<ErrorInfo> HVHttpClient::getErrorInfo(const kit::net::Operation& op) const
{
    kit::Value body = getJsonData(kit::Data::fromString(op.responseString().value_or("")));
    if (body.isDict() && body["type"] == kit::Value("error"))
        return ErrorInfo::createWithAttributes(body);
    return transportError(op);
}

// The checks run in order. A dictionary sets errorinfo only when its type is "error". Any other
// non-null value, such as an array, counts as parsed. A null or absent value gives error 1001,
// "Parse error".
void HVHttpClient::setServerErrorInfo()
{
    if (const kit::Dict* dict = parseResponseDic.dict()) {
        if ((*dict)["type"] == kit::Value("error"))
            errorinfo = ErrorInfo::createWithAttributes(parseResponseDic);
        return;
    }
    if (parseResponseDic.hasValue() && !parseResponseDic.isNull())
        return;
    bool partial = operation && operation->response() && operation->response()->statusCode == 206;
    // An absent body on a 206 partial reply is accepted, because that reply carries file bytes
    // rather than JSON.
    if (parseResponseDic.isAbsent() && partial)
        return;
    auto error = ErrorInfo::create();
    error->setCode("1001");
    error->setMessage(HVUtil::getLocalizedStringBy("Parse error"));
    errorinfo = error;
}

kit::Value HVHttpClient::getJsonData(const kit::Data& data)
{
    return HVUtil::getJsonData(data);
}

void HVHttpClient::cancel()
{
    std::shared_ptr<kit::net::Operation> current;
    {
        // sendSyncRequest makes the operation on its worker while main may cancel.
        std::scoped_lock lock(m_operationMutex);
        // The lock is held only while copying, and cancel() is called after the lock is released.
        current = operation;
    }
    if (current)
        current->cancel();
}

// Only POST bodies are logged, and metadata and user-info paths are skipped. The filters look only
// at the path, so query text cannot trigger them.
void HVHttpClient::logResult() const
{
    std::string path = pathOf(request.url);
    if (request.method != "POST" || path.find("metadata") != std::string::npos
        || path.find("/user/info/get") != std::string::npos)
        return;
    if (!bodyMayBeLogged(path)) {
        kit::Log::info(kit::format("post: %@ (body withheld)", path));
        return;
    }
    // The log masks "S" and password values in the form text.
    kit::Log::info(kit::format("post: %@", request.body.toString()));
}
