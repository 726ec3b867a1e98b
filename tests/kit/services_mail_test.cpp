/*
 * Tests the mail composer. By default it reports itself available but cannot send until
 * setAvailableForTesting allows it, and create() returns null while sending is not allowed. A
 * presented composer reports the first finishWithResult to its delegate only, with an error only
 * for Failed. Once the delegate dismisses it, nothing keeps it alive.
 */
#include <memory>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "kit/services/mail_composer.h"
#include "kit/testing/testing.h"
#include "kit/ui/view_controller.h"

namespace {

using kit::services::MailComposeResult;
using kit::services::MailComposeViewController;

class ServicesMail : public kit::testing::KitTest { };

// Answers as a screen does: records the result, then dismisses the composer.
class Recipient : public kit::services::MailComposeDelegate {
public:
    // Results are stored as int so they can be compared with the plain numbers in the test cases.
    std::vector<int> results;
    std::vector<bool> hadError;
    void mailComposeControllerDidFinish(MailComposeViewController& controller, MailComposeResult result,
        const std::optional<kit::Error>& error) override
    {
        results.push_back(static_cast<int>(result));
        hadError.push_back(error.has_value());
        // Dismissing inside the callback is what lets the composer be freed at the end of each
        // case.
        controller.dismissViewController(true);
    }
};

TEST_F(ServicesMail, OfferedButUnableToSendUntilATestSaysOtherwise)
{
    EXPECT_TRUE(MailComposeViewController::isAvailable());
    EXPECT_FALSE(MailComposeViewController::canSendMail());

    // With the first flag false, canSendMail stays false and create gives nothing, even though the
    // second flag is true.
    MailComposeViewController::setAvailableForTesting(false, true);
    EXPECT_FALSE(MailComposeViewController::canSendMail());
    EXPECT_EQ(MailComposeViewController::create(), nullptr);

    MailComposeViewController::setAvailableForTesting(true, true);
    EXPECT_TRUE(MailComposeViewController::canSendMail());
    EXPECT_NE(MailComposeViewController::create(), nullptr);
}

TEST_F(ServicesMail, FinishingReportsTheResultToTheDelegateOnce)
{
    MailComposeViewController::setAvailableForTesting(true, true);
    struct Case {
        MailComposeResult result;
        int reported;
        bool error;
    };
    // The reported number is the result as an int, and only Failed comes with an error.
    const Case cases[] = {
        { MailComposeResult::Cancelled, 0, false },
        { MailComposeResult::Saved, 1, false },
        { MailComposeResult::Sent, 2, false },
        { MailComposeResult::Failed, 3, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reported);
        auto page = kit::ui::ViewController::create();
        auto recipient = std::make_shared<Recipient>();
        {
            auto composer = MailComposeViewController::create();
            composer->setMailComposeDelegate(recipient);
            composer->setSubject("Tolvarnet");
            composer->setMessageBody("<a href=\"https://127.0.0.1/l/x\">link</a>", true);
            page->presentViewController(composer, true);
        }
        // Presentation completes on a later main-loop turn, so the test pumps until it shows.
        ASSERT_TRUE(kit::testing::pumpUntil([&] { return page->presentedViewController() != nullptr; }));

        auto shown = MailComposeViewController::lastCreated();
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->subject(), "Tolvarnet");
        EXPECT_TRUE(shown->isMessageBodyHTML());
        EXPECT_TRUE(shown->finishWithResult(c.result));
        // A second finish returns false and adds nothing to the delegate's records, so each
        // composer reports once.
        EXPECT_FALSE(shown->finishWithResult(MailComposeResult::Sent));
        EXPECT_EQ(recipient->results, std::vector<int> { c.reported });
        EXPECT_EQ(recipient->hadError, std::vector<bool> { c.error });

        // Releases lastCreated's reference, so the check below shows whether the dismissed
        // composer was freed.
        shown.reset();
        ASSERT_TRUE(kit::testing::pumpUntil([&] { return page->presentedViewController() == nullptr; }));
        // Dismissed, the composer is released with nothing holding it.
        EXPECT_EQ(MailComposeViewController::lastCreated(), nullptr);
    }
}

}
