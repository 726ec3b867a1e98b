/*
 * Helpers that let the application-layer tests run without the real higher-layer screens.
 * Recording controllers and a recording view each answer a fixed set of selectors through one
 * static SelectorTable per type. Every handler appends the selector, its argument and whether it
 * ran on the main thread to the CallLog of the object that received it. The registration helpers
 * put factories into kit::ClassRegistry under the class names the application layer looks up by
 * name, and the tests undo a registration by registering an empty factory under the same name.
 */
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kit/foundation/class_registry.h"
#include "kit/foundation/object.h"
#include "kit/foundation/run_loop.h"
#include "kit/ui/view.h"
#include "kit/ui/view_controller.h"

namespace app_test {

// What a stand-in for a screen of a higher layer was asked, in order.
struct Call {
    std::string selector;
    kit::Value argument;
    // Records kit::RunLoop::isMainThread() at the moment of the call, so a test can check that
    // work sent from another thread was moved to the main thread.
    bool onMainThread { false };
};
using CallLog = std::shared_ptr<std::vector<Call>>;

// The handler logs the `selector` it was built with, not anything from the call. `log` maps the
// receiving object to its own CallLog, which is needed because one static table serves every
// instance. It returns an empty Value, so a sender that expects a result gets nothing back.
inline kit::SelectorTable::Handler recordingHandler(CallLog (*log)(kit::Object&), std::string selector)
{
    return [log, selector](kit::Object& self, const kit::Value& argument) {
        log(self)->push_back({ selector, argument, kit::RunLoop::isMainThread() });
        return kit::Value();
    };
}

// Stands in for the sign-in screen, the main window, the transfer list, the settings pane and
// the preview pane: it records every selector of theirs the application layer sends.
class RecordingScreen : public kit::ui::ViewController {
public:
    std::string className() const override { return m_className; }
    void setClassName(std::string name) { m_className = std::move(name); }

    const kit::SelectorTable& selectors() const override
    {
        // The table is static and shared by all RecordingScreens, so each call looks up the
        // receiver's log through this captureless function instead of capturing one log. The cast
        // holds only because this table is returned only by RecordingScreen.
        static CallLog (*log)(kit::Object&) = [](kit::Object& self) { return static_cast<RecordingScreen&>(self).calls; };
        // ViewController's table is given as the parent, so any selector not listed here falls
        // through to the base behaviour.
        static const kit::SelectorTable table(&ViewController::selectors(),
            {
                { "setTransmissionFilePath:", recordingHandler(log, "setTransmissionFilePath:") },
                { "setIsExit:", recordingHandler(log, "setIsExit:") },
                { "loginResponse:", recordingHandler(log, "loginResponse:") },
                { "setTransferBadgeValue:", recordingHandler(log, "setTransferBadgeValue:") },
                { "addToTransformModel:withPath:userOperType:",
                    recordingHandler(log, "addToTransformModel:withPath:userOperType:") },
                { "transChange:", recordingHandler(log, "transChange:") },
                { "transTaskPauseData:", recordingHandler(log, "transTaskPauseData:") },
                { "transTaskStartData:", recordingHandler(log, "transTaskStartData:") },
                { "transTaskDeleateData:", recordingHandler(log, "transTaskDeleateData:") },
                { "previewDownloadProgressChanged:", recordingHandler(log, "previewDownloadProgressChanged:") },
                { "downloadOriginalImageProgressChanged:", recordingHandler(log, "downloadOriginalImageProgressChanged:") },
                { "InitSettingDataFromLocalData", recordingHandler(log, "InitSettingDataFromLocalData") },
                { "InitSettingDataFromNetData:", recordingHandler(log, "InitSettingDataFromNetData:") },
            });
        return table;
    }

    std::vector<std::string> selectorsCalled() const
    {
        std::vector<std::string> names;
        for (auto& call : *calls)
            names.push_back(call.selector);
        return names;
    }

    // A shared pointer, so a test can hold the log apart from the screen and clear it between
    // cases.
    CallLog calls = std::make_shared<std::vector<Call>>();

private:
    // The class name can be set because the application layer routes by class name. One recording
    // type can therefore answer as "HVMainViewController", "HVTransformView",
    // "HVSettingsViewController" and the others.
    std::string m_className { "RecordingScreen" };
};

// Stands in for the side bar.
class RecordingView : public kit::ui::View {
public:
    // The name is fixed to "HVLeftActionBarView", and only "loadingRootData:" is recorded.
    std::string className() const override { return "HVLeftActionBarView"; }
    const kit::SelectorTable& selectors() const override
    {
        static CallLog (*log)(kit::Object&) = [](kit::Object& self) { return static_cast<RecordingView&>(self).calls; };
        static const kit::SelectorTable table(&View::selectors(), { { "loadingRootData:", recordingHandler(log, "loadingRootData:") } });
        return table;
    }
    CallLog calls = std::make_shared<std::vector<Call>>();
};

inline std::shared_ptr<RecordingScreen> makeRecordingScreen(std::string className)
{
    auto screen = kit::ui::makeController<RecordingScreen>();
    screen->setClassName(std::move(className));
    return screen;
}

// Registers a stand-in for the sign-in screen; each one made is kept in `made`.
inline std::shared_ptr<std::vector<std::shared_ptr<RecordingScreen>>> registerSignInScreen()
{
    auto made = std::make_shared<std::vector<std::shared_ptr<RecordingScreen>>>();
    // Each creation by name makes a fresh screen and appends it to `made`, so a test can reach the
    // one the application built. After a sign-out, for example, exactly one is expected.
    kit::ClassRegistry::registerClass("HVLoginViewController", [made] {
        auto screen = makeRecordingScreen("HVLoginViewController");
        made->push_back(screen);
        return std::shared_ptr<kit::Object>(screen);
    });
    return made;
}

// Registers `instance` as the one instance of a higher layer's class.
inline void registerSharedInstance(const std::string& name, std::shared_ptr<kit::Object> instance)
{
    // Every creation returns the same `instance`. This is how lookups such as
    // "HVTransformView.transformViewInstance" resolve to a test's recording screen.
    kit::ClassRegistry::registerClass(name, [instance] { return instance; });
}

}
