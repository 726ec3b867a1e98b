#pragma once

#include <memory>
#include <optional>
#include <string>

#include "kit/foundation/object.h"
#include "kit/services/mail_composer.h"
#include "kit/services/messaging_kit.h"

namespace kit::ui {
class ViewController;
}

// Sends a share link out of the client: onto the general pasteboard, as a web-page message to
// a chat or the timeline of the messaging application, or in a mail. It is also the messaging
// kit's delegate for its replies and the mail composer's delegate, and tells the user how each
// ended. One instance for the process; main thread.
class HVShareManager final : public kit::Object,
                             public kit::services::MessagingDelegate,
                             public kit::services::MailComposeDelegate {
    struct Passkey {};

public:
    // The application id the client registers with the messaging kit; replies come back as
    // URLs of this scheme.
    static constexpr const char* kMessagingAppId = "tolvarshare";
    // The thumbnail of a web-page message (a bundle image).
    static constexpr const char* kMessageThumbnail = "58x58@2x";

    // Made (and registered with the messaging kit) on first use. One instance: it cannot be
    // copied.
    static std::shared_ptr<HVShareManager> shareManager();
    explicit HVShareManager(Passkey) { }
    HVShareManager(const HVShareManager&) = delete;
    HVShareManager& operator=(const HVShareManager&) = delete;

    std::string className() const override { return "HVShareManager"; }

    void copyUrlToPasteboard(const std::string& url);
    // To a chat of the messaging application.
    void shareToWeixinUrl(const std::string& url);
    // To the messaging application's timeline.
    void shareToPengyouquanUrl(const std::string& url);
    // `controller` (the share-link content page) presents the composer; its popover closes
    // when the composer finishes.
    void shareToMailUrl(const std::string& url, const std::shared_ptr<kit::ui::ViewController>& controller);

    // The page that asked for the last mail; never cleared, replaced by the next request.
    std::shared_ptr<kit::ui::ViewController> sharelinkVC() const { return m_sharelinkVC.lock(); }

    void onResponse(const kit::services::MessagingResponse& response) override;
    void mailComposeControllerDidFinish(kit::services::MailComposeViewController& controller,
        kit::services::MailComposeResult result, const std::optional<kit::Error>& error) override;

    // "mailto:" with the subject and the link as the body, each percent-escaped, for a device
    // that cannot send mail from the client. No recipient: the user's mail program asks.
    static std::string mailtoFallback(const std::string& subject, const std::string& url);

private:
    void sendToMessaging(const std::string& url, kit::services::MessageScene scene);

    // Weak: the page lives in its popover; once that has gone there is nothing to close.
    std::weak_ptr<kit::ui::ViewController> m_sharelinkVC;
};
