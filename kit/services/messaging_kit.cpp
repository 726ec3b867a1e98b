/*
 * Stands in for an outside messaging application's sharing kit. The registered app id, guarded by
 * the mutex, both gates sendRequest and names the URL scheme of replies. reply builds a callback
 * URL with replyURL and hands it to the application, and handleOpenURL parses such a URL into a
 * MessagingResponse for the delegate. Sent requests are only recorded, for tests to read.
 */
#include "kit/services/messaging_kit.h"

#include <cctype>
#include <map>

#include "kit/foundation/text_values.h"
#include "kit/ui/application.h"

namespace kit::services {

namespace {

// The bundle id the program sees as the source of the messaging application's callbacks.
constexpr const char* kMessagingApplication = "messaging";

// Example: "app1" and "a+b.c" pass, while "1app" and "my_app" fail. The unsigned cast keeps the
// ctype calls defined for bytes above 127.
bool isSchemeName(const std::string& text)
{
    if (text.empty() || !std::isalpha(static_cast<unsigned char>(text[0])))
        return false;
    for (char c : text) {
        auto u = static_cast<unsigned char>(c);
        if (!std::isalnum(u) && c != '+' && c != '-' && c != '.')
            return false;
    }
    return true;
}

// Keeps letters, digits and "-._~" and escapes every other byte as %XX in upper-case hex, so a
// space becomes %20 and each UTF-8 byte is escaped on its own.
std::string percentEscape(const std::string& text)
{
    static const char* const kHex = "0123456789ABCDEF";
    std::string out;
    for (char c : text) {
        auto u = static_cast<unsigned char>(c);
        if (std::isalnum(u) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += c;
        } else {
            out += '%';
            out += kHex[u >> 4];
            out += kHex[u & 0x0F];
        }
    }
    return out;
}


// Splits on '&' and passes each key and value through percentDecoded. Items without '=' are
// dropped, and a repeated key keeps its last value.
std::map<std::string, std::string> queryItems(std::string_view query)
{
    std::map<std::string, std::string> items;
    while (!query.empty()) {
        auto amp = query.find('&');
        auto item = query.substr(0, amp);
        auto equals = item.find('=');
        if (equals != std::string_view::npos)
            items[percentDecoded(item.substr(0, equals))] = percentDecoded(item.substr(equals + 1));
        if (amp == std::string_view::npos)
            break;
        query.remove_prefix(amp + 1);
    }
    return items;
}

}

MessagingKit& MessagingKit::shared()
{
    static auto* kit = new MessagingKit();
    return *kit;
}

bool MessagingKit::registerApp(const std::string& appId)
{
    // The id is checked before the lock is taken. An invalid id leaves any earlier registration in
    // place.
    if (!isSchemeName(appId))
        return false;
    std::scoped_lock lock(m_mutex);
    m_appId = appId;
    return true;
}

Text MessagingKit::registeredAppId() const
{
    std::scoped_lock lock(m_mutex);
    return m_appId;
}

bool MessagingKit::sendRequest(const SendMessageRequest& request)
{
    std::scoped_lock lock(m_mutex);
    // A refused request is not recorded.
    if (!m_appId || !m_installed)
        return false;
    m_sent.push_back(request);
    return true;
}

std::vector<SendMessageRequest> MessagingKit::sentRequests() const
{
    std::scoped_lock lock(m_mutex);
    return m_sent;
}

bool MessagingKit::handleOpenURL(const std::string& url, const std::shared_ptr<MessagingDelegate>& delegate)
{
    // The id is copied under the lock and the URL is parsed without it, so the delegate runs
    // unlocked and may call back into the kit.
    auto appId = registeredAppId();
    if (!appId)
        return false;
    auto separator = url.find("://");
    if (separator == std::string::npos || separator != appId->size())
        return false;
    // Schemes compare without regard to case.
    for (std::size_t i = 0; i < separator; ++i) {
        if (std::tolower(static_cast<unsigned char>(url[i])) != std::tolower(static_cast<unsigned char>((*appId)[i])))
            return false;
    }
    std::string_view rest(url);
    rest.remove_prefix(separator + 3);
    // The path must be exactly "reply", optionally followed by a query. "replyx" and "reply/" are
    // refused.
    if (rest.substr(0, 5) != "reply")
        return false;
    rest.remove_prefix(5);
    if (!rest.empty() && rest.front() != '?')
        return false;
    if (!rest.empty())
        rest.remove_prefix(1);
    auto items = queryItems(rest);
    // code is the only required item. A missing kind, text or type reads as an empty string
    // through operator[], so the kind becomes Other.
    if (!items.count("code"))
        return false;

    MessagingResponse response;
    response.kind = items["kind"] == "send" ? MessagingResponseKind::SendMessage : MessagingResponseKind::Other;
    response.errorCode = intValue(items["code"]);
    response.errorText = items["text"];
    response.type = intValue(items["type"]);
    if (delegate)
        delegate->onResponse(response);
    return true;
}

void MessagingKit::setInstalledForTesting(bool installed)
{
    std::scoped_lock lock(m_mutex);
    m_installed = installed;
}

std::string MessagingKit::replyURL(const MessagingResponse& response) const
{
    auto appId = registeredAppId();
    if (!appId)
        return {};
    return *appId + "://reply?kind=" + (response.kind == MessagingResponseKind::SendMessage ? "send" : "other")
        + "&code=" + std::to_string(response.errorCode) + "&text=" + percentEscape(response.errorText)
        + "&type=" + std::to_string(response.type);
}

bool MessagingKit::reply(const MessagingResponse& response)
{
    auto url = replyURL(response);
    if (url.empty())
        return false;
    return ui::Application::shared().receiveURL(url, std::string(kMessagingApplication));
}

}
