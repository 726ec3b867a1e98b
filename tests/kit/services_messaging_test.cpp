/*
 * Tests the messaging kit. registerApp accepts only ids that can serve as a URL scheme and keeps
 * the last one accepted. sendRequest fails before registration or once the kit reports the app as
 * not installed, and otherwise records the request. Replies come back as URLs through the
 * application delegate, which hands them to handleOpenURL. Only URLs in the registered scheme's
 * reply form reach the delegate.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit/services/messaging_kit.h"
#include "kit/testing/testing.h"
#include "kit/ui/application.h"

namespace {

using kit::services::MessageScene;
using kit::services::MessagingKit;
using kit::services::MessagingResponse;
using kit::services::MessagingResponseKind;

class ServicesMessaging : public kit::testing::KitTest { };

class Replies : public kit::services::MessagingDelegate {
public:
    std::vector<MessagingResponse> responses;
    // Records each response in arrival order, for the checks on kind, code, text and type.
    void onResponse(const MessagingResponse& response) override { responses.push_back(response); }
};

// The program's URL handler: replies of the messaging scheme go to the kit.
class Program : public kit::ui::ApplicationDelegate {
public:
    std::shared_ptr<Replies> replies = std::make_shared<Replies>();
    std::vector<std::string> otherURLs;
    // Returns true once the kit takes the URL. Any other URL is recorded and declined with false.
    std::optional<bool> openURL(kit::ui::Application&, const std::string& url, const kit::Text&, const kit::Value&) override
    {
        if (MessagingKit::shared().handleOpenURL(url, replies))
            return true;
        otherURLs.push_back(url);
        return false;
    }
};

TEST_F(ServicesMessaging, TheApplicationIdMustServeAsAUrlScheme)
{
    auto& kit = MessagingKit::shared();
    kit::services::SendMessageRequest request;
    EXPECT_FALSE(kit.sendRequest(request)); // nothing registered yet

    struct Case {
        const char* id;
        bool accepted;
    };
    // The rejected ids are empty, start with a digit, hold a space, or hold "://". An id with a
    // dot and a hyphen is accepted.
    const Case cases[] = { { "wx5c1d2e3f4a5b6c7d", true }, { "", false }, { "9abc", false }, { "wx id", false },
        { "wx://x", false }, { "tolvar.share-1", true } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(kit.registerApp(c.id), c.accepted);
    }
    // Each accepted id replaces the one before, and rejections leave it alone, so the last
    // accepted id stays.
    EXPECT_EQ(kit.registeredAppId(), kit::Text("tolvar.share-1"));
}

TEST_F(ServicesMessaging, SentMessagesAreRecordedAndTheReplyComesBackThroughTheApplication)
{
    auto& kit = MessagingKit::shared();
    ASSERT_TRUE(kit.registerApp("wx5c1d2e3f4a5b6c7d"));
    auto program = std::make_shared<Program>();
    // Replies reach Replies only through this delegate's openURL.
    kit::ui::Application::shared().setDelegate(program);

    kit::services::SendMessageRequest request;
    request.message = { "", "A large number of documents, heart Preview", "58x58@2x", "https://127.0.0.1/l/AbC" };
    request.scene = MessageScene::Timeline;
    ASSERT_TRUE(kit.sendRequest(request));
    ASSERT_EQ(kit.sentRequests().size(), 1u);
    EXPECT_EQ(kit.sentRequests()[0].message.webpageUrl, "https://127.0.0.1/l/AbC");
    EXPECT_EQ(kit.sentRequests()[0].scene, MessageScene::Timeline);

    // The text holds "&" and non-ASCII characters, which must reach the delegate unchanged.
    EXPECT_TRUE(kit.reply({ MessagingResponseKind::SendMessage, -2, "用户取消 & back", 0 }));
    EXPECT_TRUE(kit.reply({ MessagingResponseKind::Other, 0, "", 1 }));
    ASSERT_EQ(program->replies->responses.size(), 2u);
    const auto& cancelled = program->replies->responses[0];
    EXPECT_EQ(cancelled.kind, MessagingResponseKind::SendMessage);
    EXPECT_EQ(cancelled.errorCode, -2);
    EXPECT_EQ(cancelled.errorText, "用户取消 & back");
    EXPECT_EQ(program->replies->responses[1].kind, MessagingResponseKind::Other);
    EXPECT_EQ(program->replies->responses[1].type, 1);

    // Once the kit reports the app as not installed, sending fails and the record still holds one
    // request.
    kit.setInstalledForTesting(false);
    EXPECT_FALSE(kit.sendRequest(request));
    EXPECT_EQ(kit.sentRequests().size(), 1u);
}

TEST_F(ServicesMessaging, OnlyRepliesOfTheRegisteredSchemeAreTaken)
{
    auto& kit = MessagingKit::shared();
    ASSERT_TRUE(kit.registerApp("wx5c1d2e3f4a5b6c7d"));
    auto replies = std::make_shared<Replies>();
    struct Case {
        const char* url;
        bool taken;
    };
    // Scheme matching ignores case, but the whole scheme must equal the id, not just begin with
    // it. The host must be reply, and the query must carry a code.
    const Case cases[] = {
        { "wx5c1d2e3f4a5b6c7d://reply?kind=send&code=0&text=&type=0", true },
        { "WX5C1D2E3F4A5B6C7D://reply?kind=send&code=0", true },
        { "wx5c1d2e3f4a5b6c7d://reply", false }, // no code: not a reply
        { "wx5c1d2e3f4a5b6c7d://oauth?code=0", false },
        { "wx5c1d2e3f4a5b6c7dx://reply?code=0", false },
        { "file:///home/u/Documents/Inbox/report.docx", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(kit.handleOpenURL(c.url, replies), c.taken);
    }
    // Only the first two URLs were taken, so only two responses reached the delegate.
    EXPECT_EQ(replies->responses.size(), 2u);
}

}
