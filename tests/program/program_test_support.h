#pragma once

// The program started as `main` starts it, with nothing standing in for a layer, over the fake
// server as its configured server.

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "app/life/app_delegate.h"
#include "core/models/hv_ui_application.h"
#include "fake_server/fake_server.h"
#include "kit/foundation/bundle.h"
#include "kit/foundation/run_loop.h"
#include "kit/foundation/user_defaults.h"
#include "kit/net/operation.h"
#include "kit/services/push_service.h"
#include "kit/testing/screen_driver.h"
#include "kit/testing/testing.h"
#include "kit/ui/alert_view.h"
#include "kit/ui/animation.h"
#include "kit/ui/application.h"
#include "kit/ui/text_field.h"
#include "kit/ui/window.h"
#include "program/program_layers.h"

namespace program_test {

class StartedProgram : public kit::testing::KitTest {
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        useManualClock(); // the pause after a sign-in costs no time
        kit::Bundle::main().setResourcePath(TOLVAR_RESOURCES_DIR);
        server.state().seedDemo();
        ASSERT_TRUE(server.start());
        auto& defaults = kit::UserDefaults::standard();
        defaults.setObject("SEVERURL", kit::Value(server.baseUrl()));
        defaults.setObject("ISYORN", kit::Value(true));
        HVRegisterProgramLayers();
    }
    void TearDown() override
    {
        // Replies a test held back would keep their transfers waiting for ever.
        server.clearFaults();
        server.releaseHeld();
        settle();
        for (auto& alert : kit::ui::AlertView::visibleAlerts())
            alert->dismissWithClickedButtonIndex(0, false);
        if (delegate && delegate->window)
            delegate->window->setRootViewController(nullptr);
        settle();
        kit::ui::Application::shared().setDelegate(nullptr);
        delegate.reset();
        HVUIApplication::shardStance()->removeAllHandlers();
        kit::services::PushService::shared().resetForTesting();
        kit::net::closeIdleConnections();
        server.stop();
        kit::Bundle::main().setResourcePath("");
        KitTest::TearDown();
    }

    void launch()
    {
        delegate = AppDelegate::create();
        auto& application = kit::ui::Application::shared();
        application.setDelegate(delegate);
        ASSERT_TRUE(application.launch());
    }
    // Nothing left to answer, run or animate.
    static void settle()
    {
        EXPECT_TRUE(kit::testing::pumpUntil([] {
            auto& loop = kit::RunLoop::main();
            return loop.externalWorkInFlight() == 0 && loop.pendingWorkCount() == 0 && kit::ui::Animation::pending() == 0;
        }));
    }
    // Types the name and password into the sign-in screen and taps its button, then waits for
    // the main window.
    static void signInThroughTheScreen(const std::string& user, const std::string& password)
    {
        auto name = std::dynamic_pointer_cast<kit::ui::TextField>(kit::testing::findViewByIdentifier("userName"));
        auto secret = std::dynamic_pointer_cast<kit::ui::TextField>(kit::testing::findViewByIdentifier("password"));
        ASSERT_TRUE(name && secret) << kit::testing::dumpScreen();
        name->clearText();
        name->typeText(user);
        secret->clearText();
        secret->typeText(password);
        ASSERT_TRUE(kit::testing::tap(kit::testing::findViewByIdentifier("login")));
        ASSERT_TRUE(kit::testing::pumpUntil([] { return HVUIApplication::shardStance()->mainViewController.lock() != nullptr; }, 30));
        settle();
    }

    fake::FakeServer server;
    std::shared_ptr<AppDelegate> delegate;
};

}
