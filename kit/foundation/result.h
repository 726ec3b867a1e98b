#pragma once

#include <string>
#include <utility>
#include <variant>

namespace kit {

// Why a kit operation failed. `code` is the domain's own number (for transport errors the
// platform's URL error codes), `message` a fixed English text fit for a log line.
struct Error {
    int code { 0 };
    std::string message;
    std::string domain { "kit" };
};

// A value or the error that prevented it. kit returns this where the caller must see why an
// operation failed; library exceptions are caught at kit's edge and become errors.
template<typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : m_storage(std::in_place_index<0>, std::move(value)) { }
    Result(Error error) : m_storage(std::in_place_index<1>, std::move(error)) { }

    bool ok() const { return m_storage.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(m_storage); }
    const T& value() const& { return std::get<0>(m_storage); }
    T&& value() && { return std::get<0>(std::move(m_storage)); }
    T valueOr(T fallback) const& { return ok() ? value() : std::move(fallback); }

    const Error& error() const { return std::get<1>(m_storage); }

private:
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

}
