#pragma once

// A fixture for the sign-in and registration screens: a temporary home, a manual clock, the
// fake server with its demo account as the configured server, a visible key window that the
// application layer uses, and the application layer (screens and actions) registered.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "api/hv_net_work.h"
#include "app/life/app_registration.h"
#include "core/interface/hv_unity_interface.h"
#include "core/models/hv_ui_application.h"
#include "fake_server/fake_server.h"
#include "kit/foundation/bundle.h"
#include "kit/foundation/run_loop.h"
#include "kit/foundation/text_values.h"
#include "kit/foundation/user_defaults.h"
#include "kit/net/operation.h"
#include "kit/services/push_service.h"
#include "kit/testing/screen_driver.h"
#include "kit/testing/testing.h"
#include "kit/ui/alert_view.h"
#include "kit/ui/button.h"
#include "kit/ui/text_field.h"
#include "kit/ui/window.h"

namespace sign_in_test {

inline const std::string kDemoPassword = "demo123";

class ScreenTest : public kit::testing::KitTest {
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        useManualClock(); // the pause after a sign-in and the SMS countdown cost no time
        kit::Bundle::main().setResourcePath(TOLVAR_RESOURCES_DIR);
        server.state().seedDemo();
        ASSERT_TRUE(server.start());
        auto& defaults = kit::UserDefaults::standard();
        defaults.setObject("SEVERURL", kit::Value(server.baseUrl()));
        defaults.setObject("SEVERFILEURL", kit::Value(server.baseUrl()));
        defaults.setObject("ISYORN", kit::Value(true));
        HVNetWork::shardstance()->isSetSeverInfo();

        window = kit::ui::Window::create();
        window->makeKeyAndVisible();
        std::weak_ptr<kit::ui::Window> weakWindow = window;
        HVUnity::setApplicationWindowSource([weakWindow] { return weakWindow.lock(); });
        HVRegisterAppLayer(); // with the sign-in action, 1901
        registerMoreLayers();
    }
    void TearDown() override
    {
        settle();
        for (auto& alert : kit::ui::AlertView::visibleAlerts())
            alert->dismissWithClickedButtonIndex(0, false);
        if (auto root = window->rootViewController(); root && root->presentedViewController())
            root->dismissViewController(false);
        window->setRootViewController(nullptr);
        window = nullptr;
        settle(); // closing screens finish on later turns
        HVUnity::setApplicationWindowSource({});
        HVUIApplication::shardStance()->removeAllHandlers();
        kit::services::PushService::shared().resetForTesting();
        kit::net::closeIdleConnections();
        server.stop();
        kit::Bundle::main().setResourcePath("");
        KitTest::TearDown();
    }
    virtual void registerMoreLayers() { }

    // Lets the requests nobody waits for (statistics, push registration, region) finish.
    static void settle()
    {
        EXPECT_TRUE(kit::testing::pumpUntil([] {
            auto& loop = kit::RunLoop::main();
            return loop.externalWorkInFlight() == 0 && loop.pendingWorkCount() == 0;
        }));
    }

    template<typename T>
    std::shared_ptr<T> field(const std::string& identifier)
    {
        return std::dynamic_pointer_cast<T>(kit::testing::findViewByIdentifier(identifier));
    }
    std::size_t requestsTo(const std::string& path) const
    {
        std::size_t count = 0;
        for (const auto& request : server.received())
            count += request.path == path;
        return count;
    }
    // Whether any file of the home holds `secret` as it was typed.
    bool homeHolds(const std::string& secret) const
    {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(homePath())) {
            if (!entry.is_regular_file())
                continue;
            std::ifstream in(entry.path(), std::ios::binary);
            const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            if (content.find(secret) != std::string::npos)
                return true;
        }
        return false;
    }

    fake::FakeServer server;
    std::shared_ptr<kit::ui::Window> window;
};

}
