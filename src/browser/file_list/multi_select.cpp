// The file list's multi-select mode: entering and leaving it, the header's title, the rules
// that enable the bar's buttons, and the bar's actions.

#include "browser/file_list/multi_select.h"

#include <cstdint>

#include "browser/file_list/file_list.h"
#include "core/interface/hv_unity_interface.h"
#include "core/models/hv_ui_application.h"
#include "core/record/hv_operation_privilege.h"
#include "core/record/hv_privilege.h"
#include "kit/foundation/log.h"
#include "kit/foundation/text_values.h"
#include "kit/ui/animation.h"
#include "kit/ui/navigation_controller.h"
#include "kit/ui/screen.h"

namespace {

std::int32_t maskOf(const std::shared_ptr<HVFileListModel>& record)
{
    // Converts the record's access mode through kit::Value into a 32-bit integer, the form the
    // HVPrivilege tests below take.
    return static_cast<std::int32_t>(kit::intValue(kit::Value(record->access_mode())));
}

// Whether any record offers the operation whose item is the text of `key`.
bool anyOffers(const HVFileListModels& records, const char* key)
{
    // The offered operations are compared as text, so the key is first turned into the same
    // localized text that getAllPrivileges returns for a record.
    const std::string item = HVUnity::getLocalizedString(key);
    auto filter = HVOperationPrivilege::OperationPrivilegeInstance();
    for (const auto& record : records) {
        // The first match ends the search; with no records, or none offering the item, the result
        // is false.
        for (const auto& offered : filter->getAllPrivileges(record)) {
            if (offered == item)
                return true;
        }
    }
    return false;
}

// The shared form of the download, copy, delete and move rules: every record passes its test
// and at least one offers the operation.
bool everyPassesAndOneOffers(const HVFileListModels& records, bool (*passes)(const std::shared_ptr<HVFileListModel>&), const char* key)
{
    // An empty selection never enables a button, even though the loop below would let it pass.
    if (records.empty())
        return false;
    // Every record is tested before anyAsks is reached, so one record that fails its test disables
    // the button however many others offer the operation.
    for (const auto& record : records) {
        if (!passes(record))
            return false;
    }
    return anyOffers(records, key);
}

kit::Array valuesOf(const HVFileListModels& records)
{
    // Wraps each record in a kit::Value, keeping the selection's order, for the "FileListModels"
    // and "sourceFileModels" entries the actions send.
    kit::Array values;
    for (const auto& record : records)
        values.append(kit::Value(record));
    return values;
}

bool present(const kit::Value& value)
{
    // An entry that is missing from a reply dictionary counts as not present.
    return !value.isNothing();
}

}

bool HVFileListViewController::downloadButtonIsEnable(const HVFileListModels& selected)
{
    // Each selected record must pass canDownload on its access mode, and at least one record must
    // list the download item among its privileges.
    return everyPassesAndOneOffers(selected, [](const auto& record) { return HVPrivilege::canDownload(maskOf(record)); },
        HVOperationItemKey::kDownload);
}

bool HVFileListViewController::copyButtonIsEnable(const HVFileListModels& selected)
{
    // The same rule as download, with canCopy and the copy item.
    return everyPassesAndOneOffers(selected, [](const auto& record) { return HVPrivilege::canCopy(maskOf(record)); },
        HVOperationItemKey::kCopy);
}

bool HVFileListViewController::deleteButtonIsEnable(const HVFileListModels& selected)
{
    // The same rule as download, with canDelete and the delete item.
    return everyPassesAndOneOffers(selected, [](const auto& record) { return HVPrivilege::canDelete(maskOf(record)); },
        HVOperationItemKey::kDelete);
}

// Move adds a second test per record: a record with any lock_uid value fails, so one locked file
// disables the button.
bool HVFileListViewController::moveButtonIsEnable(const HVFileListModels& selected)
{
    // Any lock forbids a move, the user's own included.
    return everyPassesAndOneOffers(selected,
        [](const auto& record) { return HVPrivilege::canMove(maskOf(record)) && !record->lock_uid().has_value(); },
        HVOperationItemKey::kMove);
}

bool HVFileListViewController::collectButtonIsEnable(const HVFileListModels& selected)
{
    // Adding to favourites needs only a non-empty selection; no privilege is checked.
    return !selected.empty();
}

// Decides whether the favourite button shows as selected, which makes a press remove from
// favourites rather than add.
bool HVFileListViewController::collectButtonIsSelect(const HVFileListModels& selected)
{
    // An empty selection is never shown as selected.
    if (selected.empty())
        return false;
    for (const auto& record : selected) {
        // One record that is not a bookmark makes the whole selection count as "add"; only a
        // selection of bookmarks alone counts as "remove".
        if (!kit::boolValue(kit::Value(record->is_bookmark())))
            return false;
    }
    return true;
}

HVFileListModels HVFileListViewController::currentSelectedModels() const
{
    // The selection is read from the rows' own selected flags on each call, so it always matches
    // what the table shows.
    HVFileListModels selected;
    // Without a table the selection is empty, which disables every button except by the rules
    // above.
    if (!m_tableView)
        return selected;
    // Rows with no record are skipped. Records are kept in row order.
    for (long long i = 0; i < m_tableView->recordCount(); ++i) {
        if (auto record = m_tableView->recordAt(i); record && record->isSelected())
            selected.push_back(std::move(record));
    }
    return selected;
}

void HVFileListViewController::privilegeCheck()
{
    // Without the action bar there are no buttons to update.
    if (!m_tabBarView)
        return;
    // The selection is collected once and shared by all five rules.
    const HVFileListModels selected = currentSelectedModels();
    // A tag with no button gives nullptr, and that button is then left as it was.
    auto set = [&](long long tag, bool enabled) {
        if (auto button = m_tabBarView->button(tag))
            button->setEnabled(enabled);
    };
    set(HVTabBarView::Download, downloadButtonIsEnable(selected));
    // The selected state is set before enabled because HVTabBarView::actionCollect reads
    // isSelected to choose between adding and removing favourites.
    if (auto collect = m_tabBarView->button(HVTabBarView::Collect)) {
        collect->setSelected(collectButtonIsSelect(selected));
        collect->setEnabled(collectButtonIsEnable(selected));
    }
    set(HVTabBarView::Copy, copyButtonIsEnable(selected));
    set(HVTabBarView::Move, moveButtonIsEnable(selected));
    set(HVTabBarView::Delete, deleteButtonIsEnable(selected));
}

void HVFileListViewController::isShowTabBar(bool show)
{
    if (!m_tableView)
        return;
    // Both branches size the table from the screen's height, not from its current frame, so
    // showing and hiding can repeat without the height drifting.
    const double screenHeight = kit::ui::Screen::main().bounds().height();
    auto navigation = navigationController();
    if (show) {
        // The buttons and the title are set before the bar becomes visible, so it never shows the
        // previous selection's state.
        privilegeCheck();
        setEidtingTitle();
        kit::Rect table = m_tableView->frame();
        // The table is shortened by the bar's height as well as the 44 and 20 taken in both modes.
        table.size.height = screenHeight - 44 - 20 - kTabBarHeight;
        m_tableView->setFrame(table);
        if (m_tabBarView) {
            // The animation holds the bar weakly, so a bar released within the 0.3 seconds is not
            // moved.
            std::weak_ptr<HVTabBarView> bar = m_tabBarView;
            // The bar slides from wherever it was left (off to the left after a hide) to x = 0.
            kit::ui::Animation::animate(0.3, [bar] {
                if (auto shown = bar.lock()) {
                    kit::Rect frame = shown->frame();
                    frame.origin.x = 0;
                    shown->setFrame(frame);
                }
            });
        }
        // Editing is turned on with animation only when it is off, so a repeated show does not
        // restart it.
        if (!m_tableView->isEditing())
            m_tableView->setEditing(true, true);
        if (m_tabBarView)
            m_tabBarView->setHidden(false);
        if (navigation)
            navigation->setNavigationBarHidden(true, false);
        return;
    }
    // Hiding moves the bar one bar-width to the left of the screen at once, without animation,
    // ready for the next slide-in.
    if (m_tabBarView) {
        kit::Rect frame = m_tabBarView->frame();
        frame.origin.x = -frame.width();
        m_tabBarView->setFrame(frame);
    }
    kit::Rect table = m_tableView->frame();
    // For example, a screen 667 high gives a table 667 - 44 - 20 = 603 high.
    table.size.height = screenHeight - 44 - 20;
    m_tableView->setFrame(table);
    // Clearing every row's selection here means the next show starts from no selection.
    m_tableView->selectAllCell(false);
    // Resets the header so its button offers "select all" again.
    if (m_headerView)
        m_headerView->reset();
    if (m_searchTitleView)
        m_searchTitleView->setHidden(false);
    // Editing is turned off without animation.
    if (m_tableView->isEditing())
        m_tableView->setEditing(false, false);
    if (m_tabBarView)
        m_tabBarView->setHidden(true);
    if (navigation)
        navigation->setNavigationBarHidden(false, false);
}

void HVFileListViewController::setEidtingTitle()
{
    // The title needs both the header to write to and the table to count from.
    if (!m_headerView || !m_tableView)
        return;
    // The count comes from the rows' selected flags, not from a stored number.
    const unsigned long selected = currentSelectedModels().size();
    // With 3 rows selected, the localized format "Select%lu items" is filled with 3. With none, a
    // fixed prompt is shown instead.
    const std::string title = selected > 0 ? kit::format(HVUnity::getLocalizedString("Select%lu items"), selected)
                                           : HVUnity::getLocalizedString("Select a document");
    // The header offers "select all" while at least one row is unselected and "unselect all" once
    // every row is selected.
    m_headerView->setActionAllSelected(!m_tableView->isAllSelected());
    m_headerView->setTitle(title);
}

bool HVFileListViewController::navigationBarActionSelectAll(const std::shared_ptr<kit::ui::Button>&)
{
    if (!m_tableView || !m_headerView)
        return true;
    // The header's state before the press decides the action: while it offers "select all" every
    // row is selected, otherwise every row is cleared.
    m_tableView->selectAllCell(m_headerView->isActionAllSelected());
    // Buttons and title are then recomputed; the title step also flips the header's button to
    // match the new selection.
    privilegeCheck();
    setEidtingTitle();
    return true;
}

bool HVFileListViewController::navigationBarActionCancel(const std::shared_ptr<kit::ui::Button>&)
{
    // The header has already reset itself in actionCancel before this notice. Leaving the mode
    // resets it again and clears the selection.
    isShowTabBar(false);
    return true;
}

bool HVFileListViewController::actionTabBarDownload()
{
    const HVFileListModels selected = currentSelectedModels();
    // An empty selection does nothing and shows no message.
    if (selected.empty())
        return true;
    for (const auto& record : selected) {
        // Each record is marked and handed to action 1951 in the same way as clickDownload does
        // for a single row.
        record->setFileState(6);
        HVUIApplication::shardStance()->onAction(1951,
            kit::Dict { { "path", kit::Value(std::string()) }, { "model", kit::Value(record) }, { "type", kit::Value(std::string("0")) } });
    }
    // One message is shown for the whole batch, not one per record.
    HVUnity::showAlertView(HVUnity::getLocalizedString("It has been added to the transfer list"));
    if (m_tableView)
        m_tableView->cancelEditing();
    return true;
}

bool HVFileListViewController::actionTabBarCollect()
{
    const HVFileListModels selected = currentSelectedModels();
    // The whole selection is sent in one action, even when it is empty, and the mode is then left.
    HVUIApplication::shardStance()->onAction(2113, kit::Dict { { "FileListModels", kit::Value(valuesOf(selected)) } });
    isShowTabBar(false);
    return true;
}

bool HVFileListViewController::actionTabBarDeleteCollect()
{
    const HVFileListModels selected = currentSelectedModels();
    // The controller is held weakly by the callback, so a reply that comes after the controller is
    // gone is dropped.
    std::weak_ptr<HVFileListViewController> weakSelf = sharedAs<HVFileListViewController>();
    auto answer = std::make_shared<HVActionCallbackBox>([weakSelf](const kit::Value& value) {
        if (auto self = weakSelf.lock())
            self->deleteCollectAnswer(value);
    });
    // The callback box travels as a kit::Object in the "callbackBlock" entry; deleteCollectAnswer
    // receives its reply.
    HVUIApplication::shardStance()->onAction(2114, kit::Dict { { "FileListModels", kit::Value(valuesOf(selected)) },
                                                       { "callbackBlock", kit::Value(std::static_pointer_cast<kit::Object>(answer)) } });
    isShowTabBar(false);
    return true;
}

void HVFileListViewController::deleteCollectAnswer(const kit::Value& answer)
{
    // A reply that is not a dictionary is ignored without any message.
    if (!answer.isDict())
        return;
    const kit::Dict& reply = answer.dictOrEmpty();
    const kit::Value error = reply.get("error");
    const kit::Value resp = reply.get("resp");
    const kit::Value result = reply.get("result");
    // The entries are checked in order: an error wins over "resp", and "resp" wins over "result",
    // so only one branch runs.
    if (present(error)) {
        kit::Log::error(kit::format("error:%@", error));
        HVUnity::showAlertView(HVUnity::getLocalizedString("Cancel Failed"));
    } else if (present(resp)) {
        // A "resp" entry always triggers a refresh, but success is announced only when it is a
        // non-empty array.
        if (resp.isArray() && !resp.arrayOrEmpty().empty())
            HVUnity::showAlertView(HVUnity::getLocalizedString("Cancel success"));
        refresh();
    } else if (present(result)) {
        // A "result" entry alone shows success or failure by its truth value, with no refresh.
        HVUnity::showAlertView(HVUnity::getLocalizedString(kit::boolValue(result) ? "Cancel success" : "Cancel Failed"));
    }
}

bool HVFileListViewController::actionTabBarCopy()
{
    // The selection is sent as "sourceFileModels" and the mode is left at once; the copy itself is
    // handled by the action.
    HVUIApplication::shardStance()->onAction(2501, kit::Dict { { "sourceFileModels", kit::Value(valuesOf(currentSelectedModels())) } });
    isShowTabBar(false);
    return true;
}

bool HVFileListViewController::actionTabBarMove()
{
    // The same as copy, sent to action 2502.
    HVUIApplication::shardStance()->onAction(2502, kit::Dict { { "sourceFileModels", kit::Value(valuesOf(currentSelectedModels())) } });
    isShowTabBar(false);
    return true;
}

bool HVFileListViewController::actionTabBarDelete()
{
    const HVFileListModels selected = currentSelectedModels();
    // An empty selection asks nothing.
    if (selected.empty())
        return true;
    // currentArray is replaced by the selection, so alertViewClickedButtonAtIndex deletes exactly
    // these records. Multi-select mode stays on while the question is up.
    currentArray->removeAll();
    for (const auto& record : selected)
        currentArray->append(kit::Value(record));
    showDeleteConfirmation(HVUnity::getLocalizedString("Sure to delete it"));
    return true;
}
