#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kit/foundation/value.h"

namespace kit::services {

// Where a message goes in the messaging application.
enum class MessageScene { Session = 0, Timeline = 1 };

// What a reply answers: a send request, or anything else the messaging application reports
// (the program ignores those).
enum class MessagingResponseKind { SendMessage, Other };

// A web page shared as a message: a link with a title, a description and a thumbnail (the
// name of a bundle image).
struct WebPageMessage {
    std::string title;
    std::string description;
    std::string thumbnailName;
    std::string webpageUrl;
};

struct SendMessageRequest {
    bool textOnly { false };
    std::string text; // only for a text-only request
    WebPageMessage message;
    MessageScene scene { MessageScene::Session };
};

struct MessagingResponse {
    MessagingResponseKind kind { MessagingResponseKind::SendMessage };
    int errorCode { 0 }; // 0 sent, -2 cancelled by the user; others are failures
    std::string errorText;
    int type { 0 };
};

class MessagingDelegate {
public:
    virtual ~MessagingDelegate() = default;
    virtual void onResponse(const MessagingResponse& response) = 0;
};

// The sharing kit of an outside messaging application. There is no such application here:
// requests are recorded, and the application's answer comes back as it would on the
// device, as a callback URL of the registered application id's scheme
// ("<appId>://reply?kind=send&code=<n>&text=<percent-escaped>&type=<n>"), which the
// program's URL handler passes to handleOpenURL. A test makes the messaging application
// answer with reply(). Thread-safe.
class MessagingKit final {
public:
    static MessagingKit& shared();

    // The id doubles as the URL scheme of replies, so it must be a valid scheme (a letter,
    // then letters, digits, "+", "-" or "."). False and nothing registered otherwise.
    bool registerApp(const std::string& appId);
    Text registeredAppId() const;

    // Hands a request to the messaging application: false when no application id is
    // registered or the messaging application is not installed (test setting, installed by
    // default).
    bool sendRequest(const SendMessageRequest& request);
    std::vector<SendMessageRequest> sentRequests() const;

    // A URL handed to the application: true when it is a reply of the registered id's
    // scheme, which then reaches the delegate (at once, on the caller's thread).
    bool handleOpenURL(const std::string& url, const std::shared_ptr<MessagingDelegate>& delegate);

    // Test controls.
    void setInstalledForTesting(bool installed);
    // The callback URL that carries `response` (empty when no id is registered).
    std::string replyURL(const MessagingResponse& response) const;
    // The messaging application answers: its callback URL is handed to the application
    // (kit::ui::Application::receiveURL, from the messaging application); answers what the
    // application answered. Main thread.
    bool reply(const MessagingResponse& response);

private:
    mutable std::mutex m_mutex; // guards every field below
    Text m_appId;
    bool m_installed { true };
    std::vector<SendMessageRequest> m_sent;
};

}
