/*
 * Implements the out-of-line parts of kit's error type. It picks an error's display text, formats
 * an error as a single log line, maps errno values to an ErrorKind and builds system-call errors
 * from errno. It also aborts when the value of a failed Result is read, printing describeError's
 * text first.
 */
#include "kit/foundation/result.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kit {

std::string Error::localizedDescription() const
{
    // Only a text entry under the key counts; an entry of any other type falls back to the
    // message.
    if (const std::string* text = userInfo.get(kErrorDescriptionKey).text())
        return *text;
    return message;
}

std::string describeError(const Error& error)
{
    return error.domain + " " + std::to_string(error.code) + ": " + error.message;
}

ErrorKind errorKindOfErrno(int number)
{
    switch (number) {
    case ENOENT:
    case ENOTDIR:
        return ErrorKind::NotFound;
    case EEXIST:
    case ENOTEMPTY:
        return ErrorKind::AlreadyExists;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return ErrorKind::NoSpace;
    case EACCES:
    case EPERM:
    case EROFS:
        return ErrorKind::PermissionDenied;
    case ECANCELED:
        return ErrorKind::Cancelled;
    case ETIMEDOUT:
        return ErrorKind::TimedOut;
    case EINVAL:
    case EISDIR:
    case ENAMETOOLONG:
    case ELOOP:
    case EXDEV:
        return ErrorKind::InvalidArgument;
    case EIO:
        return ErrorKind::Io;
    default:
        return ErrorKind::Other;
    }
}

Error makeSystemError(int number, std::string_view what)
{
    std::string message(what);
    message += ": ";
    message += std::strerror(number);
    // The kind comes from errorKindOfErrno, so callers can test isNotFound and similar without
    // knowing errno values.
    return Error { number, std::move(message), "posix", errorKindOfErrno(number) };
}

namespace detail {

void stopOnValueOfError(const Error& error)
{
    std::fprintf(stderr, "kit::Result: the value of a failed result was read (%s)\n", describeError(error).c_str());
    std::fflush(stderr);
    std::abort();
}

}

}
