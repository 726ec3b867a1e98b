#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "kit/foundation/value.h"

namespace kit {

// What went wrong, in terms a caller can act on without knowing the domain's numbers.
enum class ErrorKind {
    Other,
    NotFound, // no such file, key or record
    AlreadyExists,
    NoSpace, // the disk or a quota is full
    PermissionDenied, // including a read-only file or file system
    Cancelled,
    TimedOut,
    InvalidData, // input that does not parse or is damaged
    InvalidArgument, // the caller asked for something that cannot be done
    Unsupported, // a value or operation the format or platform cannot carry
    Io, // the device failed
};

// The key of the user information that holds a description for display, when the error's
// maker supplied one apart from its message.
inline constexpr const char* kErrorDescriptionKey = "NSLocalizedDescription";

// Why a kit operation failed. `code` is the domain's own number (for transport errors the
// platform's URL error codes, for system calls errno), `message` a fixed English text fit for a
// log line, `kind` what a caller tests, and `userInfo` whatever else its maker attached.
struct Error {
    int code { 0 };
    std::string message;
    std::string domain { "kit" };
    ErrorKind kind { ErrorKind::Other };
    Dict userInfo {};

    bool is(ErrorKind other) const { return kind == other; }
    bool isNotFound() const { return kind == ErrorKind::NotFound; }
    bool isAlreadyExists() const { return kind == ErrorKind::AlreadyExists; }
    bool isNoSpace() const { return kind == ErrorKind::NoSpace; }
    bool isPermissionDenied() const { return kind == ErrorKind::PermissionDenied; }
    bool isCancelled() const { return kind == ErrorKind::Cancelled; }
    bool isTimedOut() const { return kind == ErrorKind::TimedOut; }
    bool isInvalidData() const { return kind == ErrorKind::InvalidData; }
    bool isInvalidArgument() const { return kind == ErrorKind::InvalidArgument; }
    bool isUnsupported() const { return kind == ErrorKind::Unsupported; }
    bool isIo() const { return kind == ErrorKind::Io; }

    // The description for display: the user information's entry under kErrorDescriptionKey
    // when it holds text, the message otherwise.
    std::string localizedDescription() const;
};

// "<domain> <code>: <message>", for logs and for the stop below.
std::string describeError(const Error& error);

// The kind of an errno value (ENOENT is NotFound, ENOSPC and EDQUOT NoSpace, ...).
ErrorKind errorKindOfErrno(int number);

namespace detail {
// Reading the value of a failed Result is a programming error: stop with the error's text
// rather than throw from deep inside std::variant.
[[noreturn]] void stopOnValueOfError(const Error& error);
}

// A value or the error that prevented it. kit returns this where the caller must see why an
// operation failed; library exceptions are caught at kit's edge and become errors.
template<typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : m_storage(std::in_place_index<0>, std::move(value)) { }
    Result(Error error) : m_storage(std::in_place_index<1>, std::move(error)) { }

    bool ok() const { return m_storage.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() &
    {
        checkValue();
        return *std::get_if<0>(&m_storage);
    }
    const T& value() const&
    {
        checkValue();
        return *std::get_if<0>(&m_storage);
    }
    T&& value() &&
    {
        checkValue();
        return std::move(*std::get_if<0>(&m_storage));
    }
    T valueOr(T fallback) const& { return ok() ? value() : std::move(fallback); }

    const Error& error() const
    {
        static const Error none { 0, "no error", "kit" };
        const Error* error = std::get_if<1>(&m_storage);
        return error ? *error : none;
    }

private:
    void checkValue() const
    {
        if (const Error* error = std::get_if<1>(&m_storage))
            detail::stopOnValueOfError(*error);
    }

    std::variant<T, Error> m_storage;
};

template<>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error) : m_error(std::move(error)), m_ok(false) { }

    bool ok() const { return m_ok; }
    explicit operator bool() const { return m_ok; }
    const Error& error() const { return m_error; }

private:
    Error m_error;
    bool m_ok { true };
};

using Status = Result<void>;

inline Error makeError(int code, std::string message, std::string domain = "kit")
{
    return Error { code, std::move(message), std::move(domain) };
}

inline Error makeError(ErrorKind kind, int code, std::string message, std::string domain = "kit")
{
    return Error { code, std::move(message), std::move(domain), kind };
}

// An error whose domain has no number for it: the kind says what it was.
inline Error makeError(ErrorKind kind, std::string message, std::string domain = "kit")
{
    return Error { 0, std::move(message), std::move(domain), kind };
}

// An error of a system call: domain "posix", errno as the code, its kind from errno, and the
// message "<what>: <strerror>".
Error makeSystemError(int number, std::string_view what);

}
