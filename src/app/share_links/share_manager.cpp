/*
 * Sends a link out of the client by the general pasteboard, by the messaging kit or by mail, and
 * reports each outcome in a one-button alert. A single manager is built on first use and
 * registered with the messaging kit at that moment. The messaging paths hand a request to the kit
 * and learn the result later through onResponse. The mail path presents a composer from the
 * caller's page and learns the result through mailComposeControllerDidFinish, which also closes
 * that page's popover. Where no composer can be made, a mailto URL is opened instead.
 */
#include "app/share_links/share_manager.h"

#include "app/share_links/pages.h"
#include "core/helpers/string_helpers.h"
#include "core/interface/hv_unity_interface.h"
#include "kit/foundation/log.h"
#include "kit/foundation/text_forms.h"
#include "kit/foundation/text_values.h"
#include "kit/services/pasteboard.h"
#include "kit/ui/alert_view.h"
#include "kit/ui/application.h"
#include "kit/ui/popover.h"
#include "kit/ui/view_controller.h"

namespace {

namespace services = kit::services;

// The manager's alerts carry no title and the one button "determine".
void showAlert(std::string_view key)
{
    // Both the message and the button title go through localisation, so the keys passed here must
    // exist in the string tables.
    kit::ui::AlertView::create(std::nullopt, HVUnity::getLocalizedString(key), {}, HVUnity::getLocalizedString("determine"))
        ->show();
}

}

std::shared_ptr<HVShareManager> HVShareManager::shareManager()
{
    // Never destroyed: the messaging kit may hand it a reply at any time.
    static auto* instance = new std::shared_ptr<HVShareManager>([] {
        // Passkey is private, so only this factory can build the manager.
        auto manager = std::make_shared<HVShareManager>(Passkey {});
        // Registration happens once, together with the first creation. A refusal is only logged,
        // and the manager is still returned.
        if (!services::MessagingKit::shared().registerApp(kMessagingAppId))
            kit::Log::warning("The messaging kit refused the application id");
        return manager;
    }());
    // Each caller gets its own shared_ptr to the one instance.
    return *instance;
}

void HVShareManager::copyUrlToPasteboard(const std::string& url)
{
    services::Pasteboard::general().setString(url);
    showAlert("Copy Link Success");
}

void HVShareManager::shareToWeixinUrl(const std::string& url)
{
    sendToMessaging(url, services::MessageScene::Session);
}

void HVShareManager::shareToPengyouquanUrl(const std::string& url)
{
    sendToMessaging(url, services::MessageScene::Timeline);
}

void HVShareManager::sendToMessaging(const std::string& url, services::MessageScene scene)
{
    services::SendMessageRequest request;
    // Not text-only, so the request is sent as a web-page message built from the fields below.
    request.textOnly = false;
    request.message.title = "";
    request.message.description = HVUnity::getLocalizedString("A large number of documents, heart Preview");
    request.message.thumbnailName = kMessageThumbnail;
    request.message.webpageUrl = url;
    request.scene = scene;
    // The outcome comes back as a reply; a refusal here has nothing more to tell.
    if (!services::MessagingKit::shared().sendRequest(request))
        kit::Log::warning("The messaging application did not take the share link");
}

// Replies of any other kind are ignored.
void HVShareManager::onResponse(const services::MessagingResponse& response)
{
    if (response.kind != services::MessagingResponseKind::SendMessage)
        return;
    kit::Log::info(kit::format("Messaging reply: code %d, text %@, type %d", response.errorCode,
        std::string(response.errorText), response.type));
    // Code 0 is a completed send and -2 is a cancel; any other code is only logged.
    if (response.errorCode == 0)
        showAlert("Send Success");
    else if (response.errorCode == -2)
        showAlert("Operation canceled by user");
}

void HVShareManager::shareToMailUrl(const std::string& url, const std::shared_ptr<kit::ui::ViewController>& controller)
{
    // Stored weakly before the composer check, so the mailto path also replaces the remembered
    // page.
    m_sharelinkVC = controller;
    const std::string subject = HVUnity::getLocalizedString("Tolvarnet");
    // A composer is made only when mail composing is available and the device can send mail;
    // otherwise the mailto fallback opens in the user's mail program.
    auto composer = services::MailComposeViewController::isAvailable() && services::MailComposeViewController::canSendMail()
        ? services::MailComposeViewController::create()
        : nullptr;
    if (!composer) {
        kit::ui::Application::shared().openURL(mailtoFallback(subject, url));
        return;
    }
    // The manager becomes the delegate, so mailComposeControllerDidFinish receives the result.
    composer->setMailComposeDelegate(std::static_pointer_cast<services::MailComposeDelegate>(sharedAs<HVShareManager>()));
    composer->setSubject(subject);
    // The link is the server's text, and the body is HTML.
    composer->setMessageBody(kit::htmlEscaped(url), true);
    // With a null controller the composer is configured but never shown.
    if (controller)
        controller->presentViewController(composer, true);
}

void HVShareManager::mailComposeControllerDidFinish(
    services::MailComposeViewController& controller, services::MailComposeResult result, const std::optional<kit::Error>&)
{
    // Keeps the manager alive until this step ends.
    auto self = sharedAs<HVShareManager>();
    // Held for the whole step: closing the popover may release the page that presents the composer.
    auto page = m_sharelinkVC.lock();
    // A shared owner of the composer, so it outlives the popover teardown until its own dismissal
    // below.
    auto composer = std::static_pointer_cast<services::MailComposeViewController>(controller.shared_from_this());
    // The popover is closed, without animation, only when the page is a
    // ShareLinkContentViewController.
    if (auto content = std::dynamic_pointer_cast<ShareLinkContentViewController>(page)) {
        if (auto popover = content->popover.lock())
            popover->dismiss(false);
    }
    // Cancelled or saved drafts show no alert.
    if (result == services::MailComposeResult::Sent)
        showAlert("Send Mail Success");
    else if (result == services::MailComposeResult::Failed)
        showAlert("Failure sending mail");
    composer->dismissViewController(true);
}

std::string HVShareManager::mailtoFallback(const std::string& subject, const std::string& url)
{
    // An encoding that yields nothing leaves that part empty rather than failing the URL.
    return "mailto:?subject=" + hv_URLEncode(subject).value_or("") + "&body=" + hv_URLEncode(url).value_or("");
}
