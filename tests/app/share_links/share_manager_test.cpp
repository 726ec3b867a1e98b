/*
 * Drives the shared share manager through each way it passes on a link and checks what each leaves
 * behind. The ways are a pasteboard copy, messaging requests, an in-app mail composer and a mailto
 * URL; the traces are pasteboard contents, recorded messaging requests, composer fields, opened
 * URLs and the alerts shown. The fixture opens a visible window with an anchor view, registers the
 * share-link handlers and fetches the manager once. Content pages are shown in popovers from that
 * anchor. Alerts are read and closed through AlertView's visible list, so looped cases dismiss
 * them before the next case, and TearDown clears alerts, popovers and pending run-loop work before
 * resetting global test settings.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/life/app_delegate.h"
#include "app/share_links/handlers.h"
#include "app/share_links/pages.h"
#include "app/share_links/share_manager.h"
#include "kit/foundation/bundle.h"
#include "kit/foundation/run_loop.h"
#include "kit/services/mail_composer.h"
#include "kit/services/messaging_kit.h"
#include "kit/services/pasteboard.h"
#include "kit/testing/testing.h"
#include "kit/ui/alert_view.h"
#include "kit/ui/application.h"
#include "kit/ui/navigation_controller.h"
#include "kit/ui/popover.h"
#include "kit/ui/window.h"

namespace {

namespace services = kit::services;
using services::MailComposeResult;
using services::MailComposeViewController;
using services::MessagingResponse;
using services::MessagingResponseKind;

// The manager's alerts, front-most last: their titles and texts.
std::vector<std::pair<kit::Text, kit::Text>> alertTexts()
{
    // The list is rebuilt on every call, so a test that indexes it twice reads it twice; a missing
    // title is kept as an empty kit::Text rather than skipped.
    std::vector<std::pair<kit::Text, kit::Text>> texts;
    for (const auto& alert : kit::ui::AlertView::visibleAlerts())
        texts.emplace_back(alert->title(), alert->message());
    return texts;
}

void dismissAlerts()
{
    // Presses button 0 without animation on each visible alert, so the next case or test starts
    // with an empty alert list; the size checks in the looped tests depend on this.
    for (const auto& alert : kit::ui::AlertView::visibleAlerts())
        alert->dismissWithClickedButtonIndex(0, false);
}

class ShareManager : public kit::testing::KitTest {
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        // Points the main bundle at the test resources before the handlers are registered;
        // TearDown sets it back to an empty path.
        kit::Bundle::main().setResourcePath(TOLVAR_RESOURCES_DIR);
        window = kit::ui::Window::create();
        window->makeKeyAndVisible();
        // showContentPage presents its popovers from this view, so it is placed in the visible
        // window first.
        anchor = kit::ui::View::create(kit::Rect(10, 100, 40, 40));
        window->addSubview(anchor);
        // Registration happens before the manager is fetched; the first test then checks that
        // shareManager() keeps returning this same instance.
        HVRegisterShareLinks();
        manager = HVShareManager::shareManager();
    }
    void TearDown() override
    {
        // Alerts and popovers are closed and page references dropped first, then the main loop is
        // pumped until no work is pending, so delayed dismissal work runs while the window still
        // exists.
        dismissAlerts();
        for (const auto& popover : kit::ui::Popover::visiblePopovers())
            popover->dismiss(false);
        pages.clear();
        kit::testing::pumpUntil([] { return kit::RunLoop::main().pendingWorkCount() == 0; });
        window = nullptr;
        anchor = nullptr;
        // Undoes the setAvailableForTesting(true, true) made by the composer tests.
        MailComposeViewController::setAvailableForTesting(true, false);
        kit::Bundle::main().setResourcePath("");
        KitTest::TearDown();
    }

    // A content page shown in a popover, as the share-link handlers show it.
    std::shared_ptr<ShareLinkContentViewController> showContentPage()
    {
        // Builds the page from its resource name and wraps it in a navigation controller inside a
        // popover. The popover is stored on the page as a weak reference, which tests read with
        // lock(). The page is kept in pages so it stays alive until TearDown.
        auto page = kit::ui::makeController<ShareLinkContentViewController>("ShareLinkContentViewController");
        auto popover = kit::ui::Popover::create(kit::ui::NavigationController::create(page));
        page->popover = popover;
        popover->presentFromRect(kit::Rect(0, 0, 40, 40), anchor, kit::ui::PopoverArrowDirection::Left, false);
        pages.push_back(page);
        return page;
    }

    std::shared_ptr<kit::ui::Window> window;
    std::shared_ptr<kit::ui::View> anchor;
    std::shared_ptr<HVShareManager> manager;
    std::vector<std::shared_ptr<ShareLinkContentViewController>> pages;
};

TEST_F(ShareManager, OneInstanceRegisteredWithTheMessagingKit)
{
    EXPECT_EQ(HVShareManager::shareManager(), manager);
    EXPECT_EQ(services::MessagingKit::shared().registeredAppId(), kit::Text(HVShareManager::kMessagingAppId));
}

TEST_F(ShareManager, CopyingPutsTheLinkOnThePasteboardAndSaysSo)
{
    // The change count is compared against a snapshot, so earlier pasteboard writes do not matter;
    // exactly one write is expected.
    const long before = services::Pasteboard::general().changeCount();
    manager->copyUrlToPasteboard("http://127.0.0.1/link/L7");
    EXPECT_EQ(services::Pasteboard::general().string(), kit::Text("http://127.0.0.1/link/L7"));
    EXPECT_EQ(services::Pasteboard::general().changeCount(), before + 1);
    ASSERT_EQ(alertTexts().size(), 1u);
    EXPECT_EQ(alertTexts()[0].first, std::nullopt) << "the manager's alerts have no title";
    EXPECT_EQ(alertTexts()[0].second, kit::Text("Copy Link Success"));
    EXPECT_EQ(kit::ui::AlertView::visibleAlerts()[0]->buttonTitleAtIndex(0), kit::Text("determine"));
}

TEST_F(ShareManager, MessagesCarryTheLinkToAChatOrTheTimeline)
{
    // Both calls only record requests with the messaging kit; no alert appears until a reply comes
    // back through onResponse.
    manager->shareToWeixinUrl("http://h/link/L1");
    manager->shareToPengyouquanUrl("http://h/link/L2");
    // The requests keep send order: index 0 is the session share and index 1 the timeline share.
    auto sent = services::MessagingKit::shared().sentRequests();
    ASSERT_EQ(sent.size(), 2u);
    for (const auto& request : sent) {
        EXPECT_FALSE(request.textOnly);
        EXPECT_EQ(request.message.title, "");
        EXPECT_EQ(request.message.description, "A large number of documents, heart Preview");
        EXPECT_EQ(request.message.thumbnailName, "58x58@2x");
    }
    EXPECT_EQ(sent[0].message.webpageUrl, "http://h/link/L1");
    EXPECT_EQ(sent[0].scene, services::MessageScene::Session);
    EXPECT_EQ(sent[1].message.webpageUrl, "http://h/link/L2");
    EXPECT_EQ(sent[1].scene, services::MessageScene::Timeline);
    EXPECT_TRUE(alertTexts().empty()) << "the outcome comes with the reply";
}

TEST_F(ShareManager, OnlySentAndCancelledRepliesAreTold)
{
    struct Case {
        const char* name;
        MessagingResponseKind kind;
        int code;
        kit::Text alert;
    };
    const Case cases[] = {
        { "sent", MessagingResponseKind::SendMessage, 0, "Send Success" },
        { "cancelled", MessagingResponseKind::SendMessage, -2, "Operation canceled by user" },
        { "failed", MessagingResponseKind::SendMessage, -1, std::nullopt },
        { "refused", MessagingResponseKind::SendMessage, -4, std::nullopt },
        { "not a send reply", MessagingResponseKind::Other, 0, std::nullopt },
    };
    // Only SendMessage replies with code 0 or -2 show an alert; codes -1 and -4 and a non-send
    // kind stay silent. Each case dismisses its alert so the next case's size check starts from
    // zero.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        manager->onResponse(MessagingResponse { c.kind, c.code, "text", 0 });
        auto alerts = alertTexts();
        if (c.alert) {
            ASSERT_EQ(alerts.size(), 1u);
            EXPECT_EQ(alerts[0].second, c.alert);
        } else {
            EXPECT_TRUE(alerts.empty());
        }
        dismissAlerts();
    }
}

TEST_F(ShareManager, TheMessagingApplicationsReplyReachesTheManagerThroughTheApplication)
{
    // The reply is handed to MessagingKit::reply, and an AppDelegate is installed so it reaches
    // the manager through the application; the delegate is removed before the checks.
    auto delegate = AppDelegate::create();
    kit::ui::Application::shared().setDelegate(delegate);
    manager->shareToWeixinUrl("http://h/link/L1");
    EXPECT_TRUE(services::MessagingKit::shared().reply(MessagingResponse { MessagingResponseKind::SendMessage, -2, "", 0 }));
    kit::ui::Application::shared().setDelegate(nullptr);
    ASSERT_EQ(alertTexts().size(), 1u);
    EXPECT_EQ(alertTexts()[0].second, kit::Text("Operation canceled by user"));
}

TEST_F(ShareManager, TheMailCarriesTheEscapedLinkAndFinishingItClosesThePopover)
{
    // Marks the composer available, so shareToMailUrl builds one instead of opening a mailto URL.
    MailComposeViewController::setAvailableForTesting(true, true);
    struct Case {
        MailComposeResult result;
        kit::Text alert;
    };
    const Case cases[] = { { MailComposeResult::Sent, "Send Mail Success" }, { MailComposeResult::Failed, "Failure sending mail" },
        { MailComposeResult::Cancelled, std::nullopt }, { MailComposeResult::Saved, std::nullopt } };
    // Each case shows a fresh page, because finishing the composer closes that page's popover.
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.result));
        auto page = showContentPage();
        auto popover = page->popover.lock();
        manager->shareToMailUrl("http://h/link/L1?a=1&b=<2>", page);
        auto composer = MailComposeViewController::lastCreated();
        ASSERT_TRUE(composer);
        EXPECT_EQ(composer->subject(), "Tolvarnet");
        // The body is HTML, so &, < and > become entities: a=1&b=<2> is written as
        // a=1&amp;b=&lt;2&gt;.
        EXPECT_EQ(composer->messageBody(), "http://h/link/L1?a=1&amp;b=&lt;2&gt;");
        EXPECT_TRUE(composer->isMessageBodyHTML());
        EXPECT_TRUE(composer->toRecipients().empty());
        EXPECT_EQ(page->presentedViewController(), composer);
        EXPECT_TRUE(popover->isVisible()) << "the composer shows over the page in its popover";
        // The manager remembers the requesting page; finishing the composer uses it to close that
        // page's popover.
        EXPECT_EQ(manager->sharelinkVC(), page);

        // Every result dismisses the composer and the popover; only Sent and Failed also add an
        // alert.
        composer->finishWithResult(c.result);
        EXPECT_FALSE(popover->isVisible());
        EXPECT_EQ(page->presentedViewController(), nullptr);
        auto alerts = alertTexts();
        if (c.alert) {
            ASSERT_EQ(alerts.size(), 1u);
            EXPECT_EQ(alerts[0].second, c.alert);
        } else {
            EXPECT_TRUE(alerts.empty());
        }
        dismissAlerts();
    }
}

TEST_F(ShareManager, FinishingAMailClosesThePopoverOfThePageThatAskedLast)
{
    MailComposeViewController::setAvailableForTesting(true, true);
    auto first = showContentPage();
    manager->shareToMailUrl("http://h/link/L1", first);
    auto firstComposer = MailComposeViewController::lastCreated();
    auto second = showContentPage();
    manager->shareToMailUrl("http://h/link/L2", second);
    ASSERT_NE(MailComposeViewController::lastCreated(), firstComposer);

    // The manager keeps only the page that asked last. Finishing the first composer therefore
    // closes the second page's popover, while the first page's popover stays up with its composer
    // gone.
    firstComposer->finishWithResult(MailComposeResult::Cancelled);
    EXPECT_FALSE(second->popover.lock() && second->popover.lock()->isVisible());
    ASSERT_TRUE(first->popover.lock());
    EXPECT_TRUE(first->popover.lock()->isVisible());
    EXPECT_EQ(first->presentedViewController(), nullptr);
}

TEST_F(ShareManager, WithoutMailTheLinkGoesToTheMailProgramInAMailtoAddress)
{
    MailComposeViewController::setAvailableForTesting(true, false);
    auto& application = kit::ui::Application::shared();
    // Only mailto is openable here, so the manager's fallback URL is recorded in openedURLs; the
    // scheme list is emptied at the end.
    application.setOpenableSchemes({ "mailto" });
    auto page = showContentPage();
    manager->shareToMailUrl("http://h/link/L1?a=1&b=2", page);
    ASSERT_FALSE(application.openedURLs().empty());
    // The link is percent-encoded into the body: ':' becomes %3A, '/' %2F, '?' %3F, '=' %3D and
    // '&' %26.
    EXPECT_EQ(application.openedURLs().back(), "mailto:?subject=Tolvarnet&body=http%3A%2F%2Fh%2Flink%2FL1%3Fa%3D1%26b%3D2");
    EXPECT_EQ(page->presentedViewController(), nullptr);
    EXPECT_TRUE(alertTexts().empty()) << "the user is not told that the device cannot send mail";
    application.setOpenableSchemes({});
}

}
