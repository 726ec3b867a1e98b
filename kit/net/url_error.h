#pragma once

#include <string>

#include "kit/foundation/result.h"

namespace kit::net {

// Transport errors carry the platform's URL error codes, because the program shows them as
// numbers and treats some apart (a cancel is not retried, for one).
inline constexpr const char* kUrlErrorDomain = "kit.net";

enum UrlErrorCode : int {
    kUrlErrorUnknown = -1,
    kUrlErrorCancelled = -999,
    kUrlErrorBadUrl = -1000,
    kUrlErrorTimedOut = -1001,
    kUrlErrorUnsupportedUrl = -1002,
    kUrlErrorCannotFindHost = -1003,
    kUrlErrorCannotConnectToHost = -1004,
    kUrlErrorNetworkConnectionLost = -1005,
    kUrlErrorTooManyRedirects = -1007,
    kUrlErrorNotConnectedToInternet = -1009,
    kUrlErrorBadServerResponse = -1011,
    kUrlErrorSecureConnectionFailed = -1200,
    kUrlErrorServerCertificateUntrusted = -1202,
    kUrlErrorCannotOpenFile = -3001,
    kUrlErrorCannotWriteToFile = -3003,
};

// The error for a code, with its fixed English description.
Error urlError(int code);

// A reply whose status lies outside 200 to 299: -1011, "Request failed: <reason> (<status>)".
Error statusError(int status);

// The lower-case reason phrase of a status ("not found"); a class name for unknown ones.
std::string localizedStringForStatusCode(int status);

}
