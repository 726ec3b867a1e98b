#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/foundation/result.h"
#include "kit/ui/view_controller.h"

namespace kit::services {

class MailComposeViewController;

enum class MailComposeResult { Cancelled = 0, Saved = 1, Sent = 2, Failed = 3 };

class MailComposeDelegate {
public:
    virtual ~MailComposeDelegate() = default;
    // The user has finished with the composer; the delegate dismisses it.
    virtual void mailComposeControllerDidFinish(MailComposeViewController& controller, MailComposeResult result,
        const std::optional<Error>& error)
        = 0;
};

// The mail composer screen. There is no mail system behind it: what the program puts in
// (subject, recipients, body) is kept for tests to read, and a test ends the composition as
// the user would (finishWithResult). Whether the machine offers a composer at all and
// whether it can send are test settings: offered, but unable to send (no mail account), by
// default.
class MailComposeViewController final : public ui::ViewController {
public:
    static bool isAvailable();
    static bool canSendMail();
    // nullptr when the composer is not offered.
    static std::shared_ptr<MailComposeViewController> create();

    std::string className() const override { return "MailComposeViewController"; }

    void setMailComposeDelegate(std::weak_ptr<MailComposeDelegate> delegate) { m_mailDelegate = std::move(delegate); }
    std::shared_ptr<MailComposeDelegate> mailComposeDelegate() const { return m_mailDelegate.lock(); }

    void setSubject(std::string subject) { m_subject = std::move(subject); }
    const std::string& subject() const { return m_subject; }
    void setToRecipients(std::vector<std::string> recipients) { m_toRecipients = std::move(recipients); }
    const std::vector<std::string>& toRecipients() const { return m_toRecipients; }
    void setMessageBody(std::string body, bool isHTML)
    {
        m_body = std::move(body);
        m_bodyIsHTML = isHTML;
    }
    const std::string& messageBody() const { return m_body; }
    bool isMessageBodyHTML() const { return m_bodyIsHTML; }

    // Test controls.
    static void setAvailableForTesting(bool available, bool canSendMail);
    // The composer made last (while it lives).
    static std::shared_ptr<MailComposeViewController> lastCreated();
    // The user ends the composition: the delegate hears the result (with an error for
    // Failed). A composer answers once; later calls do nothing and answer false.
    bool finishWithResult(MailComposeResult result);
    bool isFinished() const { return m_finished; }

    MailComposeViewController() = default; // use create()

private:
    std::weak_ptr<MailComposeDelegate> m_mailDelegate;
    std::string m_subject;
    std::vector<std::string> m_toRecipients;
    std::string m_body;
    bool m_bodyIsHTML { false };
    bool m_finished { false };
};

}
