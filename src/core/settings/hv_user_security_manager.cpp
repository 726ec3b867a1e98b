/*
 * Turns the "last_login_info" cookies of a sign-in reply into the manager's notice state.
 * handleLoginedWithSessionResponse clears the state, then hands each such cookie, URL-decoded, to
 * handleNotice. handleNotice parses it with createWithJson and sets the record, flag and message
 * only when the record names a city.
 */
#include "core/settings/hv_user_security_manager.h"

#include <mutex>

#include "api/records/http_response.h"
#include "core/helpers/date_helpers.h"
#include "core/helpers/dictionary_helpers.h"
#include "core/helpers/string_helpers.h"
#include "core/interface/hv_unity_interface.h"
#include "kit/foundation/json.h"
#include "kit/foundation/log.h"
#include "kit/foundation/text_values.h"
#include "kit/net/cookie_store.h"

std::shared_ptr<HVUserLoginException> HVUserLoginException::createWithJson(const kit::Value& json)
{
    const kit::Dict* dict = json.dict();
    if (!dict)
        return nullptr;
    auto record = std::make_shared<HVUserLoginException>();
    record->lastLoginCity = hv_stringValueForKey(*dict, std::string("city"), std::nullopt);
    // Only a present "logintime" is parsed; otherwise lastLoginDate stays empty.
    if (dict->contains("logintime")) {
        record->lastLoginDate = hv_dateWithString(hv_stringValueForKey(*dict, std::string("logintime"), std::string()),
            "yyyy-MM-dd+HH:mm:ssZ");
    }
    return record;
}

std::shared_ptr<HVUserSecurityManager> HVUserSecurityManager::manager()
{
    static std::once_flag created;
    // The heap-held pointer is never freed, so the manager outlives static destruction.
    static std::shared_ptr<HVUserSecurityManager>* instance = nullptr; // never destroyed
    std::call_once(created, [] { instance = new std::shared_ptr<HVUserSecurityManager>(std::make_shared<HVUserSecurityManager>(Passkey {})); });
    return *instance;
}

void HVUserSecurityManager::reset()
{
    m_loginAtOtherPlace = false;
    m_exceptionMessage = std::nullopt;
    m_exception = nullptr;
}

void HVUserSecurityManager::handleLoginedWithSessionResponse(const HttpResponse& reply)
{
    // Resetting first means a reply that carries no readable notice clears the previous one.
    reset();
    if (reply.errorInfo || !reply.URLResponse)
        return;
    const kit::net::Response& response = *reply.URLResponse;
    // With several matching cookies, each readable one overwrites the last, so the final one wins.
    for (const kit::net::Cookie& cookie : kit::net::CookieStore::cookiesFromHeaders(response.headers, response.url)) {
        if (cookie.name == kCookieName)
            handleNotice(hv_URLDecode(cookie.value));
    }
}

void HVUserSecurityManager::handleNotice(const kit::Text& text)
{
    if (hv_isEmptyWithString(text))
        return;
    auto parsed = kit::parseJson(*text);
    // A parse failure gives a null record, which takes the warning path below.
    auto record = parsed ? HVUserLoginException::createWithJson(parsed.value()) : nullptr;
    if (!record || hv_isEmptyWithString(record->lastLoginCity)) {
        // A notice naming no place would read "... in (null)"; keep the previous state.
        kit::Log::warning("sign-in reply carries an unreadable previous sign-in notice");
        return;
    }
    m_exception = record;
    m_loginAtOtherPlace = true;
    // The city replaces the "%@" in the localized format.
    m_exceptionMessage = kit::format(HVUnity::getLocalizedString(kMessageFormat), record->lastLoginCity);
}
