#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "api/records/error_info.h"
#include "api/records/http_response.h"
#include "kit/foundation/object.h"
#include "kit/foundation/result.h"
#include "kit/foundation/value.h"
#include "kit/net/http_types.h"

namespace kit::net {
class Operation;
class OperationQueue;
}

// One request to the service: builds the URL, the parameter text with the anti-forgery token
// "S" last, the session cookie, the user agent and the time-out; sends it; and turns the
// finished exchange into a typed reply whose errorInfo tells a failure.
//
// While an exchange runs, its completion keeps the client alive, so a caller that drops the
// client still gets its callback.
class HVHttpClient final : public kit::Object {
    struct Passkey {};

public:
    using OnReply = std::function<void(std::shared_ptr<HttpResponse>)>;
    using OnJson = std::function<void(const kit::Value& body)>;
    using OnError = std::function<void(std::shared_ptr<ErrorInfo>)>;
    using OnRedirectUrl = std::function<void(const std::string& url)>;
    using OnProgress = std::function<void(std::int64_t bytes, std::int64_t totalBytes, std::int64_t totalBytesExpected)>;
    using OnOperationData = std::function<void(kit::net::Operation& operation, const kit::Data& bytes)>;
    using OnOperationJson = std::function<void(kit::net::Operation& operation, const kit::Value& body)>;
    using OnOperationError = std::function<void(kit::net::Operation& operation, const kit::Error& error)>;

    static constexpr double kTimeout = 60;

    // `host` is used as it stands; version 0 puts no version segment in the URL; `params` is a
    // dictionary, an array of one-key dictionaries (for repeated keys), or absent; the path is
    // percent-encoded only when a session id is given.
    static std::shared_ptr<HVHttpClient> createWithHost(const kit::Text& host, int version, const kit::Text& url,
        const std::string& method, const kit::Value& params, const kit::Text& session);
    explicit HVHttpClient(Passkey);
    ~HVHttpClient() override;
    std::string className() const override { return "HVHttpClient"; }

    // Shaping, after construction.
    void setCookieWithSession(const kit::Text& session);
    void setRequestHeadersWithfileOffset(std::int64_t offset, std::int64_t size);
    void setRequestMethod(const std::string& method);
    void setRequestPostBody(const kit::Data& body);
    // Keys as they stand, text values percent-encoded, other values left out, then "S=<token>"
    // with the facade's current token, unencoded.
    std::string HTTPBodyWithParameters(const kit::Value& params) const;

    // Sending. Each send makes a new operation from `request`.
    void sendRequest(OnReply callback);
    // Turns the current run loop until the exchange has ended (bounded by the time-out and a
    // margin); the caller then decodes with getHttpResponse() or getFileResponse().
    void sendRequest();
    // Blocks the calling thread, without turning its run loop, until the exchange has ended
    // (bounded like sendRequest(): the time-out and a margin, then it is cancelled).
    std::shared_ptr<HttpResponse> sendSyncRequest();
    void requestOfSuccess(OnJson success, OnError failure);
    void sendRequestofSuccess(OnReply success, OnError failure);
    // Follows redirects; reports each redirect's target URL. The session cookie does not
    // follow a redirect to another origin (kit drops it).
    void sendRequestForAdress(OnRedirectUrl callback);
    void downloadProgress(OnProgress progress, OnOperationData success, OnOperationError failure);
    void sendAsyncRequestProgress(OnProgress progress, OnOperationJson success, OnOperationError failure);
    static std::shared_ptr<kit::net::Operation> postRequestWithUrl(const std::string& url, const kit::Text& sessionId,
        const kit::Data& data, OnProgress progress, OnOperationData success, OnOperationError failure);

    // Decoding of the latest exchange.
    void getHttpResponse(HttpResponse& reply);
    void getFileResponse(GetFileResponse& reply);
    void parseResponse(HttpResponse& reply);
    std::shared_ptr<ErrorInfo> getErrorInfo(const kit::net::Operation& operation) const;
    void setServerErrorInfo();
    static kit::Value getJsonData(const kit::Data& data);

    // Any thread: cancels the latest exchange, also one a worker is waiting for in sendSyncRequest.
    void cancel();
    void logResult() const;

    kit::net::Request request;
    std::shared_ptr<kit::net::Operation> operation;
    kit::Value parseResponseDic;
    std::shared_ptr<ErrorInfo> errorinfo;
    // A listing's reply: its body is read by Entry::readListingBody, each child record made as
    // it is read, instead of as a whole value first (parseResponseDic then holds the records).
    bool readsListing { false };

private:
    void initWithHost(const kit::Text& host, int version, const kit::Text& url, const std::string& method,
        const kit::Value& params, const kit::Text& session);
    std::shared_ptr<kit::net::Operation> makeOperation();
    void logIfConfigured() const;

    std::shared_ptr<kit::net::OperationQueue> m_httpRequestManager;
    // Guards the writing of `operation` and its reading by cancel(): both may happen on
    // different threads. Other readers run on the thread that sent.
    mutable std::mutex m_operationMutex;
};
