/*
 * Backs the mail composer's static availability switches and its one-shot finish. A single
 * never-destroyed Availability record holds the test settings and a weak link to the newest
 * composer. create checks that record and registers itself there, and finishWithResult reports to
 * the weak delegate at most once per composer.
 */
#include "kit/services/mail_composer.h"

#include "kit/ui/ui_thread.h"

namespace kit::services {

namespace {

struct Availability {
    // The defaults are offered but unable to send, matching a machine with no mail account.
    bool offered { true };
    bool canSend { false };
    std::weak_ptr<MailComposeViewController> last;
};

Availability& availability()
{
    static auto* state = new Availability();
    return *state;
}

}

bool MailComposeViewController::isAvailable()
{
    return availability().offered;
}

bool MailComposeViewController::canSendMail()
{
    // Sending also requires the composer to be offered, so turning the composer off turns sending
    // off whatever canSend says.
    return availability().offered && availability().canSend;
}

std::shared_ptr<MailComposeViewController> MailComposeViewController::create()
{
    ui::assertMainThread();
    if (!isAvailable())
        return nullptr;
    auto composer = ui::makeController<MailComposeViewController>();
    // The link is weak so that lastCreated never keeps a dismissed composer alive.
    availability().last = composer;
    return composer;
}

void MailComposeViewController::setAvailableForTesting(bool available, bool canSendMail)
{
    availability().offered = available;
    availability().canSend = canSendMail;
}

std::shared_ptr<MailComposeViewController> MailComposeViewController::lastCreated()
{
    return availability().last.lock();
}

bool MailComposeViewController::finishWithResult(MailComposeResult result)
{
    ui::assertMainThread();
    // The flag is set before the delegate is called, so a call made again from inside the delegate
    // returns false.
    if (m_finished)
        return false;
    m_finished = true;
    // The delegate usually dismisses the composer, which may release it.
    auto self = std::static_pointer_cast<MailComposeViewController>(shared_from_this());
    std::optional<Error> error;
    if (result == MailComposeResult::Failed)
        error = makeError(1, "The message could not be sent", "kit.mail");
    if (auto delegate = m_mailDelegate.lock())
        delegate->mailComposeControllerDidFinish(*this, result, error);
    return true;
}

}
