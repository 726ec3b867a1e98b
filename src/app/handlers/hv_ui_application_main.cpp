/*
 * Implements the controller's own action handlers and registers them under their numbers. Each
 * handler reads the action's dictionary, finds the screen it concerns and performs a selector on
 * it. That screen comes from the controller's weak window fields, a shared instance or a screen
 * passed in the dictionary, so a screen that is gone turns the call into nothing. Sign-in calls
 * the facade directly and answers the calling screen with "1" or "0". The settings pane is filled
 * twice: from local data at once, then from the server reply on the main thread. The handlers only
 * run once HVRegisterMainActions has put them on the controller.
 */
#include "app/handlers/hv_ui_application_main.h"

#include <memory>

#include "api/hv_net_work.h"
#include "api/records/http_response.h"
#include "app/life/app_delegate.h"
#include "app/life/app_seams.h"
#include "core/models/hv_ui_application.h"
#include "kit/foundation/dispatch.h"
#include "kit/foundation/text_values.h"
#include "kit/ui/animation.h"
#include "kit/ui/application.h"
#include "kit/ui/view_controller.h"
#include "kit/ui/window.h"

namespace HVUIApplicationMain {

void clickLeftBarAction(const kit::Dict& params)
{
    // The side bar is held weakly; if it has been released, the action is dropped.
    if (auto leftView = HVUIApplication::shardStance()->leftView.lock())
        leftView->perform("loadingRootData:", kit::Value(params));
}

void onLogin(const kit::Dict& params)
{
    auto facade = HVNetWork::shardstance();
    // Runs before the connection check and either sign-in call, in the same order as at launch in
    // AppDelegate::didFinishLaunching.
    facade->isSetSeverInfo();
    // Held for the whole sign-in: the facade turns the run loop while it waits, and the screen
    // must still be there to hear the answer.
    auto screen = params["viewcontroller"].object();
    // The answer is a text flag: "0" for no connection or a failed sign-in, "1" for success. With
    // no "viewcontroller" in the dictionary, nothing is answered.
    auto answer = [&screen](const char* result) {
        if (screen)
            screen->perform("loginResponse:", kit::Value(result));
    };
    if (!facade->isConnectionAvailable()) {
        answer("0");
        return;
    }
    kit::Text userName = params["username"].optionalText();
    kit::Text password = params["password"].optionalText();
    bool signedIn = false;
    // An absent "loginrole" compares unequal to "ent", so it takes the ordinary user sign-in
    // below.
    if (params["loginrole"].optionalText() == kit::Text("ent")) {
        signedIn = facade->entLoginWithUsername(userName, password, false, false);
    } else {
        bool domainLogin = kit::boolValue(params["domainLoginEnable"]);
        // A missing "domainTimeSid" becomes an empty text, and a missing "domainLoginEnable" goes
        // through boolValue.
        kit::Text domainTimeSid = params["domainTimeSid"].optionalText().value_or("");
        signedIn = facade->loginWithUserName(userName, password, domainLogin, domainTimeSid, false, false);
    }
    answer(signedIn ? "1" : "0");
}

void actionAutoLogin(const kit::Dict&)
{
    HVNetWork::shardstance()->autoLogin();
}

void showSettingSaw(const kit::Dict&)
{
    // Filled from stored values first so the pane shows something at once; the server reply
    // refreshes it later.
    auto settings = hvSharedInstance("HVSettingsViewController", "settingsViewControllerInstance");
    if (settings)
        settings->perform("InitSettingDataFromLocalData");
    // The user-info request is started on a global queue so the calling thread is not held by it.
    kit::dispatch::global().async([] {
        HVNetWork::shardstance()->getUserInfoByUserInformationResult([](std::shared_ptr<SessionResponse> reply) {
            // The pane is a screen: it is filled on the main thread, wherever the reply came.
            kit::dispatch::main().async([reply = std::move(reply)] {
                // The pane is looked up again on arrival rather than captured, so the instance
                // present when the reply lands is the one filled, or none.
                if (auto pane = hvSharedInstance("HVSettingsViewController", "settingsViewControllerInstance"))
                    pane->perform("InitSettingDataFromNetData:", kit::Value(reply));
            });
        });
    });
}

void exitToMain(const kit::Dict&)
{
    auto signIn = AppDelegate::makeSignInScreen();
    auto window = AppDelegate::applicationWindow();
    // The new sign-in screen is marked as reached by signing out before it becomes the root.
    if (signIn)
        signIn->perform("setIsExit:", kit::Value(true));
    if (window && signIn) {
        auto old = window->rootViewController();
        // The old root's layer transform is carried over to the new sign-in view; a default
        // transform is used when the old view never loaded.
        kit::ui::Transform3D transform;
        if (old && old->isViewLoaded())
            transform = old->viewIfLoaded()->layer().transform;
        // A 0.618 s curl-down transition. Its block resets the new view's tag and unloads the old
        // root's view, clearing it from the old controller.
        kit::ui::Animation::transition(window, 0.618, kit::ui::AnimationOption::TransitionCurlDown,
            [signIn, old] {
                signIn->view()->setTag(0);
                if (old && old->isViewLoaded()) {
                    old->viewIfLoaded()->removeFromSuperview();
                    old->setView(nullptr);
                }
            },
            {});
        // The transform is applied before the root is swapped, so the sign-in view never shows
        // with another one.
        signIn->view()->layer().transform = transform;
        window->setRootViewController(signIn);
    }
    // The session is cleared last, and only when the seam is supplied; without it, sign-out swaps
    // screens but leaves the session as it was.
    if (auto& clear = HVAppSeams::shared().clearUserSession)
        clear();
}

void showTransferBadge(const kit::Dict& params)
{
    auto main = HVUIApplication::shardStance()->mainViewController.lock();
    if (main)
        main->perform("setTransferBadgeValue:", kit::Value(kit::intValue(params["transferbadgevalue"])));
}

}

void HVRegisterMainActions()
{
    // Binds each action number to its handler; binding a number again replaces nothing here, as
    // each number appears once.
    auto controller = HVUIApplication::shardStance();
    controller->setActionHandler(1800, HVUIApplicationMain::clickLeftBarAction);
    controller->setActionHandler(1901, HVUIApplicationMain::onLogin);
    controller->setActionHandler(1902, HVUIApplicationMain::actionAutoLogin);
    controller->setActionHandler(2202, HVUIApplicationMain::showSettingSaw);
    controller->setActionHandler(2203, HVUIApplicationMain::exitToMain);
    controller->setActionHandler(3000, HVUIApplicationMain::showTransferBadge);
}
