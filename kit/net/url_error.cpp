/*
 * Turns transport error codes and HTTP status codes into kit Errors with English text. urlError
 * maps a code to an ErrorKind and attaches the fixed description from describe. statusError wraps
 * an HTTP status as a bad-server-response error (-1011), and its message comes from
 * localizedStringForStatusCode, which falls back to the status class for codes it does not list.
 */
#include "kit/net/url_error.h"

namespace kit::net {

namespace {

// Codes not listed here, kUrlErrorUnknown among them, get the generic text. Some entries are short
// lower-case phrases and others are full sentences, and callers get them exactly as written.
const char* describe(int code)
{
    switch (code) {
    case kUrlErrorCancelled: return "cancelled";
    case kUrlErrorBadUrl: return "bad URL";
    case kUrlErrorTimedOut: return "The request timed out.";
    case kUrlErrorUnsupportedUrl: return "unsupported URL";
    case kUrlErrorCannotFindHost: return "A server with the specified hostname could not be found.";
    case kUrlErrorCannotConnectToHost: return "Could not connect to the server.";
    case kUrlErrorNetworkConnectionLost: return "The network connection was lost.";
    case kUrlErrorTooManyRedirects: return "too many HTTP redirects";
    case kUrlErrorNotConnectedToInternet: return "The Internet connection appears to be offline.";
    case kUrlErrorBadServerResponse: return "The server returned a bad response.";
    case kUrlErrorSecureConnectionFailed: return "An SSL error has occurred and a secure connection to the server cannot be made.";
    case kUrlErrorServerCertificateUntrusted: return "The certificate for this server is invalid.";
    case kUrlErrorCannotOpenFile: return "The file could not be opened.";
    case kUrlErrorCannotWriteToFile: return "The file could not be written.";
    default: return "An unknown error occurred.";
    }
}

}

Error urlError(int code)
{
    ErrorKind kind = ErrorKind::Other;
    // Only four codes get a specific kind, and bad and unsupported URLs both count as Unsupported.
    // Every other code, including host and connection failures, stays Other.
    if (code == kUrlErrorCancelled)
        kind = ErrorKind::Cancelled;
    else if (code == kUrlErrorTimedOut)
        kind = ErrorKind::TimedOut;
    else if (code == kUrlErrorUnsupportedUrl || code == kUrlErrorBadUrl)
        kind = ErrorKind::Unsupported;
    return makeError(kind, code, describe(code), kUrlErrorDomain);
}

Error statusError(int status)
{
    // This overload takes no ErrorKind. Example: status 404 gives code -1011 with "Request failed:
    // not found (404)".
    return makeError(kUrlErrorBadServerResponse,
        "Request failed: " + localizedStringForStatusCode(status) + " (" + std::to_string(status) + ")", kUrlErrorDomain);
}

std::string localizedStringForStatusCode(int status)
{
    switch (status) {
    case 100: return "continue";
    case 101: return "switching protocols";
    case 200: return "no error";
    case 201: return "created";
    case 202: return "accepted";
    case 203: return "non-authoritative information";
    case 204: return "no content";
    case 205: return "reset content";
    case 206: return "partial content";
    case 300: return "multiple choices";
    case 301: return "moved permanently";
    case 302: return "found";
    case 303: return "see other";
    case 304: return "not modified";
    case 305: return "needs proxy";
    case 307: return "temporarily redirected";
    case 308: return "permanently redirected";
    case 400: return "bad request";
    case 401: return "unauthorized";
    case 402: return "payment required";
    case 403: return "forbidden";
    case 404: return "not found";
    case 405: return "method not allowed";
    case 406: return "unacceptable";
    case 407: return "proxy authentication required";
    case 408: return "request timed out";
    case 409: return "conflict";
    case 410: return "no longer exists";
    case 411: return "length required";
    case 412: return "precondition failed";
    case 413: return "request too large";
    case 414: return "requested URL too long";
    case 415: return "unsupported media type";
    case 416: return "requested range not satisfiable";
    case 417: return "expectation failed";
    case 500: return "internal server error";
    case 501: return "unimplemented";
    case 502: return "bad gateway";
    case 503: return "service unavailable";
    case 504: return "gateway timed out";
    case 505: return "unsupported version";
    default: break;
    }
    // Unlisted codes fall back by hundreds: 299 gives "success", 306 gives "redirected" and 418
    // gives "client error". The last return catches everything else, so 0, 99 and 600 and above
    // all read as "server error".
    if (status >= 100 && status < 200)
        return "informational";
    if (status >= 200 && status < 300)
        return "success";
    if (status >= 300 && status < 400)
        return "redirected";
    if (status >= 400 && status < 500)
        return "client error";
    return "server error";
}

}
