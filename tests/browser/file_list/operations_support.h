/*
 * Shared fixture for the file-list operation tests. SetUp signs in through SignedInWindow, keeps
 * the front file list in root and waits for it to settle; every later step drives the UI through
 * root or the lists it pushes. Tests seed the fake server with addFiles before opening a folder,
 * because openPersonalSpaceFolder lists whatever the server holds at that moment. Rows are matched
 * by nameOf, and server traffic is checked with requestsOf after the test clears what the server
 * received.
 */
#pragma once

// The signed-in main window over the fake server with the real file list in its column, and
// the steps the operation and multi-select tests share.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "browser/file_list/file_list.h"
#include "browser/main_window/hv_main_view_controller.h"
#include "browser/signed_in_window.h"
#include "core/models/hv_login_model.h"
#include "core/settings/hv_user_defaults.h"
#include "core/util/hv_util_password.h"
#include "core/widgets/hv_popover_controller.h"
#include "kit/ui/animation.h"
#include "kit/ui/navigation_controller.h"
#include "kit/ui/navigation_item.h"
#include "kit/ui/popover.h"
#include "kit/ui/table_view_cell.h"

namespace file_list_test {

using kit::testing::pumpUntil;

// Keeps the last path component, so "/Del/c.txt" gives "c.txt". With no slash, find_last_of yields
// npos and npos + 1 wraps to 0, so the whole name is kept. A null record, or one without a file
// name, gives an empty string.
inline std::string nameOf(const std::shared_ptr<HVFileListModel>& record)
{
    const std::string path = record ? record->fileName().value_or("") : std::string();
    return path.substr(path.find_last_of('/') + 1);
}

class FileListOperations : public signed_in::SignedInWindow {
protected:
    static constexpr std::int64_t kAllRights = 4095;

    void SetUp() override
    {
        SignedInWindow::SetUp();
        // A fatal failure in the base SetUp leaves no signed-in window, so stopping here avoids
        // asserting on a list that does not exist.
        if (HasFatalFailure())
            return;
        root = frontList();
        ASSERT_NE(root, nullptr);
        ASSERT_TRUE(settled(root));
    }
    // Every page request of the list answered, nothing else on its way, no animation running.
    static bool settled(const std::shared_ptr<HVFileListViewController>& list)
    {
        // All four counters must read zero in the same check. The result is what pumpUntil
        // reports, so false means the list never quieted before it gave up.
        return pumpUntil([&] {
            auto& loop = kit::RunLoop::main();
            return list->requestsInFlight() == 0 && loop.externalWorkInFlight() == 0 && loop.pendingWorkCount() == 0
                && kit::ui::Animation::pending() == 0;
        });
    }
    // Files (with every right) in a folder of the personal space.
    void addFiles(const std::string& folder, const std::vector<std::string>& names)
    {
        // The folder gets the rights as well as its files; an empty names vector creates only the
        // folder.
        server.state().addFolder("self", folder);
        server.state().setAccessMode("self", folder, kAllRights);
        for (const auto& name : names) {
            server.state().addFile("self", folder + "/" + name, 100);
            server.state().setAccessMode("self", folder + "/" + name, kAllRights);
        }
    }
    static long long rowIndex(const std::shared_ptr<HVOperationTableView>& table, const std::string& name)
    {
        // Scans in table order; the first matching row wins, and -1 means no record has that name.
        for (long long i = 0; i < table->recordCount(); ++i) {
            if (nameOf(table->recordAt(i)) == name)
                return i;
        }
        return -1;
    }
    static std::vector<std::string> rowNames(const std::shared_ptr<HVFileListViewController>& list)
    {
        std::vector<std::string> names;
        for (long long i = 0; i < list->tableView()->recordCount(); ++i)
            names.push_back(nameOf(list->tableView()->recordAt(i)));
        return names;
    }
    // Opens a folder of the personal space's top by tapping its row; the list it pushed.
    std::shared_ptr<HVFileListViewController> openPersonalSpaceFolder(const std::string& name)
    {
        // Index 1 of the root list shows the personal space, and the wait below lets its listing
        // arrive before rows are searched.
        root->showFileIndex(1);
        EXPECT_TRUE(settled(root));
        const long long index = rowIndex(root->tableView(), name);
        // Uses EXPECT rather than ASSERT because gtest's fatal assertions only work in functions
        // returning void; the nullptr return carries the failure to the caller.
        EXPECT_GE(index, 0) << name;
        if (index < 0)
            return nullptr;
        // Scrolling first puts the row on screen, so the tap has a cell to hit.
        root->tableView()->scrollToRowAtIndexPath({ 0, index }, kit::ui::TableViewScrollPosition::Middle, false);
        EXPECT_TRUE(kit::testing::selectRow(root->tableView(), { 0, index }));
        // Tapping a folder row pushes a new list; if nothing was pushed, the top is still root and
        // the check below fails.
        auto opened = std::dynamic_pointer_cast<HVFileListViewController>(root->navigationController()->topViewController());
        EXPECT_NE(opened, root);
        if (opened) {
            EXPECT_TRUE(settled(opened));
            opened->tableView()->layoutIfNeeded();
        }
        return opened;
    }
    // Taps the list's "more" button, then the menu's item `key`.
    static bool chooseFromMoreMenu(const std::shared_ptr<HVFileListViewController>& list, const char* key)
    {
        auto more = list->navigationItem()->rightBarButtonItem();
        if (!more || !kit::testing::tap(more->customView()))
            return false;
        auto menu = std::dynamic_pointer_cast<HVMoreOperationViewController>(
            std::dynamic_pointer_cast<kit::ui::NavigationController>(HVPopoverController::popoverController()->contentViewController())
                ->topViewController());
        if (!menu || !menu->tableView)
            return false;
        // Menu rows are matched by their localized titles in data, and the position in that vector
        // is the row selectRow taps.
        const std::string item = HVUnity::getLocalizedString(key);
        for (std::size_t i = 0; i < menu->data.size(); ++i) {
            if (menu->data[i] == item)
                return kit::testing::selectRow(menu->tableView, { 0, static_cast<long long>(i) });
        }
        return false;
    }
    // The requests of one path the server received, in order.
    std::vector<fake::ReceivedRequest> requestsOf(const std::string& path) const
    {
        std::vector<fake::ReceivedRequest> found;
        for (const auto& request : server.received()) {
            if (request.path == path)
                found.push_back(request);
        }
        return found;
    }
    std::size_t toasts(const std::string& key) const
    {
        // Looks for visible text rather than counting occurrences, so the result is only ever 0 or
        // 1.
        return kit::testing::findViewByText(HVUnity::getLocalizedString(key), window) ? 1 : 0;
    }

    std::shared_ptr<HVFileListViewController> root;
};

}
