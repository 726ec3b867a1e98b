/*
 * Test doubles for the handler tests. RecordingScreen answers a fixed set of selectors by
 * appending each call to its calls list: the selector, the argument, and whether it ran on the
 * main thread. It answers two getters from public fields. ScreenDoubles installs class-registry
 * factories that build RecordingScreens under given names and keep each one, so a test can inspect
 * screens the handlers created by name. record builds a file model for a path, and resetController
 * empties the shared application's handlers and controller slots so that one test's state does not
 * reach the next.
 */
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/handlers/file_list.h"
#include "core/models/hv_ui_application.h"
#include "core/record/hv_file_list_model.h"
#include "core/widgets/hv_base_view_controller.h"
#include "kit/foundation/class_registry.h"
#include "kit/foundation/run_loop.h"
#include "kit/ui/view.h"

namespace handlers_test {

// Stands in for the screens the handlers drive (file list, master column, preview pane, the
// pages opened by name) and records every operation it is asked for, in order.
class RecordingScreen final : public HVBaseViewController {
public:
    // One recorded operation. selector keeps the trailing colons exactly as the table spells them,
    // so count and lastArgument must be given the same spelling.
    struct Call {
        std::string selector;
        kit::Value argument;
        bool onMainThread { true };
    };

    explicit RecordingScreen(std::string name = "RecordingScreen") : m_name(std::move(name)) { }

    static std::shared_ptr<RecordingScreen> make(std::string name = "RecordingScreen")
    {
        auto screen = std::make_shared<RecordingScreen>(std::move(name));
        // Runs the base controller's nib initialisation with an empty name before the screen is
        // handed out, so every factory-made screen has been through it before any selector
        // arrives.
        screen->initWithNibName({});
        return screen;
    }

    // Reports the name it was made under, so class-name checks see the registered name rather than
    // RecordingScreen.
    std::string className() const override { return m_name; }

    const kit::SelectorTable& selectors() const override
    {
        // Built once on first use and shared by every instance. The base table is its parent, so
        // selectors not listed here still reach HVBaseViewController. Each handler casts self to
        // RecordingScreen, so this table must only serve RecordingScreen objects.
        static const kit::SelectorTable table(&HVBaseViewController::selectors(),
            { recorded("reloadData:"), recorded("setCurrentPageIndex:"), recorded("pushToDir:pushToEntry:"),
                recorded("setIsAutoPush:"), recorded("setPushFinalEntry:"), recorded("showFileIndex:"),
                recorded("showActionViewByIndex:"), recorded("initWithFileModel:"), recorded("initWithFilelistModel:"),
                recorded("setCurrentVersion:"), recorded("showImages:withFirstIndex:"), recorded("showDocument:"),
                recorded("showText:"), recorded("showMovie:"), recorded("showNotePage:"), recorded("showOtherTypeFile:"),
                recorded("showDefaultPage:"), recorded("openFileByOtherApp:needPrompt:"), recorded("createNewNote:"),
                recorded("createNewText:"), recorded("SelectImageFinished:"), recorded("setFileDialogViewDelegate:"),
                recorded("setDialogTitle:"), recorded("setDialogContent:"), recorded("setFolderType:"),
                recorded("selfInitreponse:"), recorded("HVsearchFileResult:"),
                { "currentFolderModel",
                    [](kit::Object& self, const kit::Value&) {
                        // Answers with whatever the test stored in currentFolder at the moment of
                        // the call.
                        return kit::Value(static_cast<RecordingScreen&>(self).currentFolder);
                    } },
                { "mainView", [](kit::Object& self, const kit::Value&) {
                     return kit::Value(static_cast<RecordingScreen&>(self).mainView);
                 } } });
        return table;
    }

    void OnNavigateFrom(const kit::Dict& params) override
    {
        // The opener and its operation are known by the time the parameters come.
        calls.push_back({ "OnNavigateFrom:", kit::Value(params), kit::RunLoop::isMainThread() });
        // Parent and selector are copied now, so later changes to them do not alter what the test
        // reads.
        parentWhenNavigated = ParentViewController();
        parentSELWhenNavigated = ParentSEL();
    }

    std::vector<std::string> selectorsCalled() const
    {
        std::vector<std::string> names;
        for (const auto& call : calls)
            names.push_back(call.selector);
        return names;
    }
    // The argument of the last call of `selector`; absent when there was none.
    kit::Value lastArgument(std::string_view selector) const
    {
        // Walks backwards so the newest match wins: with two reloadData: calls, the second one's
        // argument is returned.
        for (auto it = calls.rbegin(); it != calls.rend(); ++it) {
            if (it->selector == selector)
                return it->argument;
        }
        return {};
    }
    bool allOnMainThread() const
    {
        for (const auto& call : calls) {
            if (!call.onMainThread)
                return false;
        }
        return true;
    }
    std::size_t count(std::string_view selector) const
    {
        std::size_t n = 0;
        // Each match adds 1 through the bool-to-size_t conversion, so three showText: calls give
        // 3.
        for (const auto& call : calls)
            n += call.selector == selector;
        return n;
    }

    std::vector<Call> calls;
    std::shared_ptr<HVFileListModel> currentFolder; // answers "currentFolderModel"
    std::shared_ptr<kit::ui::View> mainView;        // answers "mainView"
    std::shared_ptr<kit::Object> parentWhenNavigated;
    kit::Text parentSELWhenNavigated;

private:
    // Builds a table entry whose handler appends a Call under this selector's name and answers
    // with an empty Value.
    static std::pair<const std::string, kit::SelectorTable::Handler> recorded(const char* selector)
    {
        return { selector, [name = std::string(selector)](kit::Object& self, const kit::Value& argument) {
                    // The thread is sampled when the call arrives, which is what allOnMainThread
                    // checks later.
                    static_cast<RecordingScreen&>(self).calls.push_back({ name, argument, kit::RunLoop::isMainThread() });
                    return kit::Value();
                } };
    }

    std::string m_name;
};

// Registers recording screens under class names, keeps each one made, and takes the names
// away again when it goes.
class ScreenDoubles {
public:
    explicit ScreenDoubles(std::vector<std::string> names) : m_names(std::move(names))
    {
        for (const auto& name : m_names) {
            // Each factory captures this, so the ScreenDoubles must outlive every creation by
            // these names.
            kit::ClassRegistry::registerClass(name, [this, name] {
                auto screen = RecordingScreen::make(name);
                made.push_back(screen);
                return screen;
            });
        }
    }
    ~ScreenDoubles()
    {
        // An empty factory takes the name out of use, so no later lookup reaches the captured
        // pointer of a destroyed object.
        for (const auto& name : m_names)
            kit::ClassRegistry::registerClass(name, {});
    }
    // Copying is deleted because the factories point at this object. Declaring the copy members
    // also suppresses the implicit move, so the object never changes address.
    ScreenDoubles(const ScreenDoubles&) = delete;
    ScreenDoubles& operator=(const ScreenDoubles&) = delete;

    // Every screen created through the registry, in creation order; these pointers keep them
    // alive.
    std::vector<std::shared_ptr<RecordingScreen>> made;

private:
    std::vector<std::string> m_names;
};

// The model's name and path are both the given path, in the self space. Its state is 0 unless the
// caller passes another.
inline std::shared_ptr<HVFileListModel> record(const std::string& path, bool isDir = false, int fileState = 0)
{
    auto model = HVFileListModel::create();
    model->setFileName(path);
    model->setFilePath(path);
    model->setPathType(std::string("self"));
    model->setIsDir(isDir);
    model->setFileState(fileState);
    return model;
}

// Clears what the handlers' tests put into the action controller.
inline void resetController()
{
    // Works on the process-wide application instance, which every handler test shares.
    auto app = HVUIApplication::shardStance();
    app->removeAllHandlers();
    app->mainViewController.reset();
    app->fileListViewController.reset();
    app->masterViewController.reset();
    app->detailViewController.reset();
}

}
