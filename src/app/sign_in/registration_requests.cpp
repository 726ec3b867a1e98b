/*
 * Sends the four registration calls to NetworkTools' base URL, each with the fixed kTimeout. POST
 * calls carry their parameters as a URL-encoded form over a fresh connection. The completion sorts
 * each reply into the success callback, which gets the parsed JSON, or the failure callback, which
 * gets the raw body, or nullopt when no response body came.
 */
#include "app/sign_in/registration_requests.h"

#include "api/network_tools.h"
#include "core/util/hv_util_text.h"
#include "kit/foundation/text_values.h"
#include "kit/net/operation.h"

namespace HVRegistrationRequests {

namespace {

std::string formOf(const kit::Dict& params)
{
    std::string form;
    for (const auto& [key, value] : params) {
        if (!form.empty())
            form += '&';
        // Non-text values are written with kit::describe, and pairs follow the dictionary's
        // iteration order: {a: "1", b: "2"} gives "a=1&b=2".
        const std::string text = value.text() ? *value.text() : kit::describe(value);
        form += HVUtil::stringByURLEncodingStringParameter(key).value_or("") + "="
            + HVUtil::stringByURLEncodingStringParameter(text).value_or("");
    }
    return form;
}

void send(const std::string& method, const std::string& path, const kit::Dict& params, const std::optional<std::string>& cookie,
    bool errorObjectFails, Success success, Failure failure)
{
    kit::net::Request request(NetworkTools::getBaseUrl() + path);
    request.method = method;
    request.timeout = kTimeout;
    if (method == "POST") {
        request.headers.set("Content-Type", "application/x-www-form-urlencoded");
        request.body = kit::Data::fromString(formOf(params));
        // A registration or an SMS request reaches the server at most once.
        request.freshConnection = true;
    }
    if (cookie)
        request.headers.set("Cookie", *cookie);
    auto operation = kit::net::Operation::create(std::move(request));
    operation->setCompletion(
        [success, failure, errorObjectFails](kit::net::Operation& task) {
            // Without a response, the status counts as 0 and so as failed.
            const int status = task.response() ? task.response()->statusCode : 0;
            const kit::Value& body = task.responseJson();
            // A non-empty body that is not JSON also fails; an empty 2xx body passes, and success
            // gets an absent value.
            const bool failed = status < 200 || status > 299 || (body.isAbsent() && !task.responseData().empty())
                || (errorObjectFails && isErrorObject(body));
            if (failed) {
                if (failure)
                    failure(task.responseData());
                return;
            }
            if (success)
                success(body);
        },
        [failure](kit::net::Operation& task, const kit::Error&) {
            if (!failure)
                return;
            // The failure gets the body only when a response with data came, so callers can tell a
            // server refusal, whose "message" they parse, from no answer at all.
            if (task.response() && !task.responseData().empty())
                failure(task.responseData());
            else
                failure(std::nullopt);
        });
    operation->start();
}

}

bool isErrorObject(const kit::Value& body)
{
    const kit::Dict* dict = body.dict();
    if (!dict)
        return false;
    // An error object is either a dictionary with "type" set to "error" or any dictionary holding
    // both "code" and "message"; a non-dictionary never counts.
    if (auto type = (*dict)["type"].optionalText(); type && *type == "error")
        return true;
    return dict->contains("code") && dict->contains("message");
}

void regInit(Success success, Failure failure)
{
    send("GET", "/v2/account/regInit", {}, std::nullopt, false, std::move(success), std::move(failure));
}

void validateMobile(const kit::Dict& params, Success success, Failure failure)
{
    send("POST", "/v2/account/validate_mobile", params, std::nullopt, false, std::move(success), std::move(failure));
}

void sendSMS(const kit::Dict& params, const std::string& cookie, Success success, Failure failure)
{
    // The only call that sends a cookie, which is the model's sessionID.
    send("POST", "/captcha/sendSMS", params, cookie, false, std::move(success), std::move(failure));
}

void registerEx(const kit::Dict& params, Success success, Failure failure)
{
    // Only account creation treats an error object inside a 2xx reply as a failure.
    send("POST", "/v2/account/register_ex", params, std::nullopt, true, std::move(success), std::move(failure));
}

}
