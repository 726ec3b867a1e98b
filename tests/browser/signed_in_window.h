#pragma once

// The signed-in main window over the fake server with the browser layer registered: the real
// left bar, master column and file list, signed in automatically from a stored sign-in.

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "app/sign_in/sign_in_view_controller.h"
#include "app/sign_in/test_support.h"
#include "browser/browser_registration.h"
#include "browser/file_list/file_list.h"
#include "browser/main_window/hv_main_view_controller.h"
#include "core/settings/hv_user_defaults.h"
#include "core/util/hv_util_password.h"
#include "kit/ui/animation.h"
#include "kit/ui/navigation_controller.h"

namespace signed_in {

class SignedInWindow : public sign_in_test::ScreenTest {
protected:
    void registerMoreLayers() override { HVRegisterBrowserLayer(); }

    void SetUp() override
    {
        ScreenTest::SetUp();
        prepareServer();
        signIn("demo", sign_in_test::kDemoPassword);
    }

    // The fake server's data that must be there before the first listing.
    virtual void prepareServer() { }

    // Stores the sign-in and shows the sign-in screen, which signs in at once.
    void signIn(const std::string& user, const std::string& password)
    {
        HVUserDefaults::hv_setString(user, "userName");
        HVUserDefaults::hv_setString(HVUtil::sealStoredPassword(password), "password");
        HVUserDefaults::hv_setString(std::string("admin"), "role");
        window->setRootViewController(HVLoginViewController::create());
        main = std::dynamic_pointer_cast<HVMainViewController>(window->rootViewController());
        ASSERT_NE(main, nullptr) << kit::testing::dumpScreen();
        ASSERT_TRUE(settled());
    }

    static std::shared_ptr<HVFileListViewController> frontList()
    {
        return std::dynamic_pointer_cast<HVFileListViewController>(HVUIApplication::shardStance()->fileListViewController.lock());
    }
    static std::shared_ptr<kit::ui::NavigationController> fileListNavigation()
    {
        return HVUIApplication::shardStance()->fileListNavigationController.lock();
    }
    // Nothing left to answer, run or animate.
    static bool settled()
    {
        return kit::testing::pumpUntil([] {
            auto& loop = kit::RunLoop::main();
            auto list = frontList();
            return (!list || list->requestsInFlight() == 0) && loop.externalWorkInFlight() == 0 && loop.pendingWorkCount() == 0
                && kit::ui::Animation::pending() == 0;
        });
    }
    std::size_t requestsTo(const std::string& path) const
    {
        std::size_t count = 0;
        for (const auto& request : server.received())
            count += request.path == path;
        return count;
    }

    std::shared_ptr<HVMainViewController> main;
};

}
