#pragma once

// The parameter rules and the common steps shared by the endpoint operations' source files.
// Not for callers of the API object.

#include <string>
#include <string_view>
#include <utility>

#include "api/endpoints/hv_new_sever_api.h"
#include "api/hv_http_client.h"
#include "kit/foundation/value.h"

namespace HVApiParams {

inline const char* flag(bool value) { return value ? "true" : "false"; }

// The value as it stands, or `fallback` when it is absent or the null marker. A value that is
// not text is left out by the request layer.
kit::Value orDefault(const kit::Value& value, std::string_view fallback);
// The value's description text ("12" for the number 12), or `fallback` when it is absent or
// the null marker, so that no "(null)" reaches the server.
std::string text(const kit::Value& value, std::string_view fallback);
// Sets `key` when the value is not empty by HVUtil::IsEmpty.
void setIfNotEmpty(kit::Dict& params, std::string_view key, const kit::Value& value);
// Sets `key` to the value's description text when that text is not empty.
void setTextIfNotEmpty(kit::Dict& params, std::string_view key, const kit::Value& value);
// `prefix` and the remote path with exactly one "/" between them, repeated "/" collapsed and
// a trailing "/" dropped: "/" adds nothing.
std::string joinPath(std::string_view prefix, const kit::Value& remotePath);
// The text without blanks and line breaks at both ends; "" for a value that is not text.
std::string trimmedText(const kit::Value& value);
// Whether a list argument was given.
inline bool given(const kit::Value& list) { return list.isArray(); }
// Element `index` of a list argument; absent when the list is not given or too short.
const kit::Value& element(const kit::Value& list, std::size_t index);
// A status of 400 or more without an error body, as an error ("Request failed: ... (status)").
void failOnErrorStatus(HttpResponse& reply);

}

template <class Reply>
void HVNewSeverApi::call(const std::string& method, const std::string& path, kit::Dict params, SessionTest test,
    bool writes, std::function<void(Reply&, const kit::Value& body)> parse, Completion<Reply> completion, bool listing)
{
    auto request = makeRequest(2, path, method, kit::Value(std::move(params)));
    request->readsListing = listing;
    std::weak_ptr<HVHttpClient> weakRequest = request;
    auto self = sharedAs<HVNewSeverApi>(); // the pending request keeps the object alive
    beginCall();
    request->sendRequest([self, weakRequest, test, writes, parse = std::move(parse),
                             completion = std::move(completion)](std::shared_ptr<HttpResponse> answer) {
        struct EndCall {
            HVNewSeverApi& api;
            ~EndCall() { api.endCall(); }
        } end { *self };
        if (test != SessionTest::None && isSessionExpired(*answer) && test == SessionTest::Stop)
            return;
        auto reply = Reply::create();
        reply->setHttpResponse(std::move(*answer)); // read no more here
        if (writes)
            HVApiParams::failOnErrorStatus(*reply);
        if (!reply->errorInfo && parse) {
            auto sent = weakRequest.lock();
            parse(*reply, sent ? sent->parseResponseDic : kit::Value());
        }
        if (completion)
            completion(reply);
    });
}
