/*
 * Builds a test fixture that layers a preview window on the transfer-engine test base. SetUp
 * points the stored server URL, the network facade and the login model at the fake server, and
 * installs the facade services, engine actions and common-list handlers. It then creates a key
 * window that HVUnity reaches only through a weak reference. Tests drive that window, call settle
 * to let the main run loop drain, and inspect results through shown, requestsTo and record.
 * TearDown undoes the setup in roughly reverse order.
 */
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "api/hv_net_work.h"
#include "app/bookmark_routes.h"
#include "app/handlers/common_list.h"
#include "app/handlers/hv_ui_application_engine.h"
#include "core/interface/hv_unity_interface.h"
#include "core/models/hv_login_model.h"
#include "core/models/hv_ui_application.h"
#include "core/record/hv_file_list_model.h"
#include "engine/transfer_manager_test_support.h"
#include "kit/foundation/run_loop.h"
#include "kit/foundation/user_defaults.h"
#include "kit/testing/screen_driver.h"
#include "kit/ui/alert_view.h"
#include "kit/ui/label.h"
#include "kit/ui/window.h"

// A window over the real engine and the fake server (signed in as "demo", user id "1"), with
// the favourites served, the common-list and engine handlers in place and toasts shown in the
// window.
class PreviewScreen : public TransferManagerTest {
protected:
    void SetUp() override
    {
        // The base must run first: m_server and m_param used below come from it.
        TransferManagerTest::SetUp();
        bookmarks = std::make_unique<bookmark_test::BookmarkRoutes>(m_server);
        kit::UserDefaults::standard().setObject("SEVERURL", kit::Value(m_server.baseUrl()));
        auto facade = HVNetWork::shardstance();
        facade->setHostUrl(m_server.baseUrl());
        facade->setFileHostUrl(m_server.baseUrl());
        facade->setSessionid(m_param->sessionId());
        HVLoginModel::shardStance()->setUsedId(std::string("1"));
        HVLoginModel::shardStance()->setSessionId(m_param->sessionId()); // the picture downloads' cookie
        HVTransferManagerInstallFacadeServices();
        HVRegisterEngineActions();
        HVRegisterCommonListHandlers();

        window = kit::ui::Window::create();
        window->makeKeyAndVisible();
        // Held weakly so the window source never keeps the window alive on its own once the
        // fixture drops it.
        std::weak_ptr<kit::ui::Window> weakWindow = window;
        HVUnity::setApplicationWindowSource([weakWindow] { return weakWindow.lock(); });
    }
    void TearDown() override
    {
        // Work still queued may raise alerts, so the loop is drained before they are dismissed and
        // again after, so the dismissals finish before the window goes.
        settle();
        for (auto& alert : kit::ui::AlertView::visibleAlerts())
            alert->dismissWithClickedButtonIndex(0, false);
        settle();
        HVUnity::setApplicationWindowSource({});
        window.reset();
        TransferManagerTest::TearDown();
        // Clears the handlers SetUp registered so the next test starts without them.
        HVUIApplication::shardStance()->removeAllHandlers();
    }

    static bool settle()
    {
        auto& loop = kit::RunLoop::main();
        // Done means the main loop has neither external work in flight nor queued work; the result
        // is pumpUntil's, so a caller can tell whether the loop really settled.
        return kit::testing::pumpUntil([&] { return loop.externalWorkInFlight() == 0 && loop.pendingWorkCount() == 0; });
    }
    std::size_t shown(const std::string& key) const
    {
        const std::string text = HVUnity::getLocalizedString(key);
        std::size_t n = 0;
        for (const auto& label : kit::testing::findViews<kit::ui::Label>(window))
            n += !label->isHidden() && label->text() == kit::Text(text);
        return n;
    }
    std::vector<fake::ReceivedRequest> requestsTo(const std::string& path) const
    {
        std::vector<fake::ReceivedRequest> found;
        for (auto& request : m_server.received()) {
            if (request.path == path)
                found.push_back(request);
        }
        return found;
    }
    // A file record as a listing row has it.
    static std::shared_ptr<HVFileListModel> record(const std::string& path, long long mask)
    {
        auto model = HVFileListModel::create();
        model->setFileName(path);
        model->setFilePath(path);
        model->setPathType(std::string("self"));
        model->setFrom(std::string(""));
        // The mask is stored as its decimal text, e.g. 7 becomes "7".
        model->setAccess_mode(std::to_string(mask));
        return model;
    }

    std::unique_ptr<bookmark_test::BookmarkRoutes> bookmarks;
    std::shared_ptr<kit::ui::Window> window;
};
