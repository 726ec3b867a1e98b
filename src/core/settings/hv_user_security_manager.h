#pragma once

#include <memory>
#include <optional>
#include <string>

#include "kit/foundation/object.h"
#include "kit/foundation/value.h"

class HttpResponse;

// Where and when the account signed in before this sign-in, as the server reported it.
class HVUserLoginException final : public kit::Object {
public:
    // From the decoded "last_login_info" object: "city" and "logintime"
    // ("yyyy-MM-dd+HH:mm:ssZ"); nullptr when `json` is not an object.
    static std::shared_ptr<HVUserLoginException> createWithJson(const kit::Value& json);

    std::string className() const override { return "HVUserLoginException"; }

    std::optional<kit::Date> lastLoginDate;
    kit::Text lastLoginCity;
};

// Keeps the server's notice of an earlier sign-in elsewhere for the sign-in screen. The plain
// sign-in hands it every reply; sign-out resets it. Used on the main thread only.
class HVUserSecurityManager final : public kit::Object {
    struct Passkey {};

public:
    static constexpr const char* kCookieName = "last_login_info";
    static constexpr const char* kMessageFormat = "Last time you logined in %@";

    // The one manager, made on the first call.
    static std::shared_ptr<HVUserSecurityManager> manager();
    explicit HVUserSecurityManager(Passkey) { }

    std::string className() const override { return "HVUserSecurityManager"; }

    void reset();
    // Resets, then, for a reply without error, reads each "last_login_info" cookie the reply
    // sets, in order. A cookie that says nothing readable (empty, not a JSON object, or no
    // city to name) changes nothing, so no notice ever reads "(null)".
    void handleLoginedWithSessionResponse(const HttpResponse& reply);

    bool loginAtOtherPlace() const { return m_loginAtOtherPlace; }
    const std::shared_ptr<HVUserLoginException>& exception() const { return m_exception; }
    const kit::Text& exceptionMessage() const { return m_exceptionMessage; }

private:
    void handleNotice(const kit::Text& text);

    bool m_loginAtOtherPlace { false };
    std::shared_ptr<HVUserLoginException> m_exception;
    kit::Text m_exceptionMessage;
};
