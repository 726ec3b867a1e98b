/*
 * Checks two network facade queries. The reachability check answers no and shows a "Network Error"
 * toast in the key window whenever the forced status is unreachable. The admin check follows the
 * role stored on the shared login model. The fixture builds a visible window with a root
 * controller for toasts to land in and runs a manual clock. Teardown clears the forced status and
 * pumps until every toast has faded, so no timer outlives the test.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "api/hv_net_work.h"
#include "core/models/hv_login_model.h"
#include "kit/net/reachability.h"
#include "kit/testing/testing.h"
#include "kit/ui/label.h"
#include "kit/ui/view_controller.h"
#include "kit/ui/window.h"

namespace {

using kit::net::Reachability;

class NetworkCheck : public kit::testing::KitTest {
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        useManualClock(); // the toasts fade out without real waiting
        window = kit::ui::Window::create(kit::Rect(0, 0, 1024, 768));
        window->setRootViewController(kit::ui::ViewController::create());
        window->makeKeyAndVisible();
    }
    void TearDown() override
    {
        // The forced reachability status applies to the whole process, so it is cleared before
        // other tests run.
        Reachability::setStatusForTesting(std::nullopt);
        // Let the toasts fade out, so that no timer is left behind.
        EXPECT_TRUE(kit::testing::pumpUntil([&] { return toastTexts().empty(); }));
        KitTest::TearDown();
    }

    // The texts of the toasts in the window.
    std::vector<kit::Text> toastTexts() const
    {
        std::vector<kit::Text> texts;
        // A toast is recognised as a top-level subview whose first child is a label; subviews
        // without children are skipped.
        for (const auto& subview : window->subviews()) {
            if (subview->subviews().empty())
                continue;
            if (auto label = std::dynamic_pointer_cast<kit::ui::Label>(subview->subviews().front()))
                texts.push_back(label->text());
        }
        return texts;
    }

    std::shared_ptr<kit::ui::Window> window;
};

TEST_F(NetworkCheck, UnreachableNetworkAnswersNoWithANetworkErrorToastPerCall)
{
    auto facade = HVNetWork::shardstance();
    struct Case {
        int status;
        bool available;
        std::size_t toasts; // in the window after the call
    };
    // Toasts accumulate while shown: each unreachable call adds one and a reachable call adds
    // none, so the expected count runs 0, 1, 2, 2 and every text is the same.
    const Case cases[] = {
        { Reachability::kReachableViaWiFi, true, 0 },
        { Reachability::kNotReachable, false, 1 },
        { Reachability::kNotReachable, false, 2 },
        { Reachability::kReachableViaCellular, true, 2 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        Reachability::setStatusForTesting(c.status);
        EXPECT_EQ(facade->isConnectionAvailable(), c.available);
        auto texts = toastTexts();
        EXPECT_EQ(texts.size(), c.toasts);
        for (const auto& text : texts)
            EXPECT_EQ(text, "Network Error");
    }
}

TEST_F(NetworkCheck, AdminFollowsTheSignedInUsersRole)
{
    struct Case {
        const char* role;
        bool admin;
    };
    // Roles "4" and "7" count as admin; "3" and a non-numeric text do not.
    for (const Case& c : { Case { "4", true }, Case { "7", true }, Case { "3", false }, Case { "admin", false } }) {
        SCOPED_TRACE(c.role);
        // The role is set on the shared login model, the place the facade reads it from.
        HVLoginModel::shardStance()->setRole(std::string(c.role));
        EXPECT_EQ(HVNetWork::shardstance()->isAdmin(), c.admin);
    }
}

}
