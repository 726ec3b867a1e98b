#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "api/hv_facade_services.h"
#include "api/hv_net_work.h"
#include "app/life/app_delegate.h"
#include "app/life/app_seams.h"
#include "core/interface/hv_unity_interface.h"
#include "core/models/hv_login_model.h"
#include "core/models/hv_ui_application.h"
#include "engine/hv_task_helper.h"
#include "fake_server/fake_server.h"
#include "kit/foundation/bundle.h"
#include "kit/foundation/run_loop.h"
#include "kit/foundation/user_defaults.h"
#include "kit/net/operation.h"
#include "kit/services/push_service.h"
#include "kit/testing/screen_driver.h"
#include "kit/testing/testing.h"
#include "kit/ui/alert_view.h"
#include "kit/ui/application.h"
#include "kit/ui/button.h"
#include "kit/ui/text_field.h"
#include "kit/ui/window.h"
#include "program/program_layers.h"
#include "store/hv_db_operation_base.h"
#include "store/hv_user_table_operation.h"

namespace {

using kit::testing::pumpUntil;

// The program started as `main` starts it, with nothing standing in for a layer, over the fake
// server as its configured server.
class ProgramStartUp : public kit::testing::KitTest {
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
    static void settle()
    {
        EXPECT_TRUE(pumpUntil([] {
            auto& loop = kit::RunLoop::main();
            return loop.externalWorkInFlight() == 0 && loop.pendingWorkCount() == 0;
        }));
    }
    static std::vector<std::shared_ptr<DBUserInfo>> storedSignIns()
    {
        std::vector<std::shared_ptr<DBUserInfo>> rows;
        auto all = HVUserTableOperation::shardUserTable()->queryData({ { kDBOperationMethodKey, kDBOperationMethodValueAll } });
        if (all) {
            for (const auto& row : *all)
                rows.push_back(row.objectAs<DBUserInfo>());
        }
        return rows;
    }

    fake::FakeServer server;
    std::shared_ptr<AppDelegate> delegate;
};

// Every place a lower layer calls a higher one through is filled once the layers are
// registered as the program registers them.
TEST_F(ProgramStartUp, EverySeamOfTheFacadeTheEngineAndTheAppLayerIsFilled)
{
    launch();
    EXPECT_EQ(HVFacadeServices::unregisteredServices(), std::vector<std::string> {});
    EXPECT_EQ(HVAppSeams::shared().emptyHooks(), std::vector<std::string> {});
    EXPECT_TRUE(HVEngineSeams::hasTaskRunningHandler());
    EXPECT_TRUE(HVUnity::hasApplicationWindowSource());
    EXPECT_EQ(HVUnity::applicationWindow(), delegate->window);
}

// A sign-in through the sign-in screen is remembered on the device: after a restart the program
// signs the user in again by itself, and the stored sign-ins keep one row for the name, under a
// fresh random id each time (never the session id).
TEST_F(ProgramStartUp, ASignInThroughTheScreenIsRememberedAcrossARestart)
{
    launch();
    auto window = delegate->window;
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(window->rootViewController()->className(), "HVLoginViewController");
    auto name = std::dynamic_pointer_cast<kit::ui::TextField>(kit::testing::findViewByIdentifier("userName"));
    auto password = std::dynamic_pointer_cast<kit::ui::TextField>(kit::testing::findViewByIdentifier("password"));
    ASSERT_TRUE(name && password);
    name->clearText();
    name->typeText("demo");
    password->clearText();
    password->typeText("demo123");
    ASSERT_TRUE(kit::testing::tap(kit::testing::findViewByIdentifier("login")));
    ASSERT_TRUE(pumpUntil([] { return HVUIApplication::shardStance()->mainViewController.lock() != nullptr; }, 30));
    settle();

    auto rows = storedSignIns();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]->name, kit::Text("demo"));
    const std::string firstId = rows[0]->userId.value_or("");
    EXPECT_EQ(firstId.size(), 36u);
    EXPECT_NE(kit::Text(firstId), HVLoginModel::shardStance()->sessionId());
    EXPECT_EQ(rows[0]->password, kit::Text("demo123"));

    // The program starts again on the same home.
    window->setRootViewController(nullptr);
    settle();
    HVUIApplication::shardStance()->mainViewController.reset();
    launch();
    ASSERT_TRUE(pumpUntil([] { return HVUIApplication::shardStance()->mainViewController.lock() != nullptr; }, 30));
    settle();
    EXPECT_NE(delegate->window->rootViewController()->className(), "HVLoginViewController");
    EXPECT_EQ(HVLoginModel::shardStance()->userName(), kit::Text("demo"));
    rows = storedSignIns();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]->name, kit::Text("demo"));
    EXPECT_EQ(rows[0]->userId.value_or("").size(), 36u);
    EXPECT_NE(rows[0]->userId, kit::Text(firstId));
}

}
