#pragma once

#include <functional>
#include <optional>
#include <string>

#include "kit/foundation/value.h"

// The four server calls of self-registration, sent to the configured server (the favourites
// client's base address) as form fields, with replies decoded as JSON and callbacks on the
// main queue. A failure carries the failed reply's body, nullopt when there was no reply (time-out,
// no connection).
namespace HVRegistrationRequests {

using Success = std::function<void(const kit::Value& body)>;
using Failure = std::function<void(const std::optional<kit::Data>& body)>;

inline constexpr double kTimeout = 15;

// GET "/v2/account/regInit".
void regInit(Success success, Failure failure);
// POST "/v2/account/validate_mobile".
void validateMobile(const kit::Dict& params, Success success, Failure failure);
// POST "/captcha/sendSMS" with `cookie` as this request's whole Cookie header (only this
// request carries it).
void sendSMS(const kit::Dict& params, const std::string& cookie, Success success, Failure failure);
// POST "/v2/account/register_ex". A reply that holds an error object fails, although its
// status says success.
void registerEx(const kit::Dict& params, Success success, Failure failure);

// Whether a decoded reply is the service's error object: "type" "error", or a "code" with a
// "message".
bool isErrorObject(const kit::Value& body);

}
