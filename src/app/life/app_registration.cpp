/*
 * Wires the application layer into the shared controller and the facade at start-up.
 * HVRegisterAppLayer first has each part register its action handlers and screens. It then
 * installs the transfer manager's and the sign-in table's services in HVFacadeServices and routes
 * the engine's running-task reports into the delegate's atomic flag. The window source and two
 * HVAppSeams hooks are filled only where nothing has filled them yet, so one set earlier, as by a
 * test, keeps its place. SignInTableService adapts the facade's sign-in records to the stored user
 * table and sends each call as a single-row request.
 */
#include "app/life/app_registration.h"

#include <memory>

#include "api/hv_facade_services.h"
#include "app/handlers/common_list.h"
#include "app/handlers/destination.h"
#include "app/handlers/file_list.h"
#include "app/handlers/hv_ui_application_engine.h"
#include "app/handlers/hv_ui_application_main.h"
#include "app/life/app_delegate.h"
#include "app/life/app_seams.h"
#include "app/life/push_notifications.h"
#include "app/share_links/handlers.h"
#include "app/sign_in/screens.h"
#include "core/interface/hv_unity_interface.h"
#include "core/models/hv_ui_application.h"
#include "core/record/hv_file_list_model.h"
#include "engine/hv_task_helper.h"
#include "engine/hv_transfer_manager.h"
#include "store/hv_db_operation_base.h"
#include "store/hv_user_table_operation.h"

namespace {

// The facade's sign-ins go to the stored sign-ins table, one row per name.
class SignInTableService final : public HVSignInTableService {
public:
    // Queries with a key row that carries only the name. A failed query answers nullopt, so the
    // caller can tell it from a query that finds no rows and answers 0.
    std::optional<std::size_t> countRowsNamed(const kit::Text& name) override
    {
        auto key = DBUserInfo::create();
        key->name = name;
        auto rows = HVUserTableOperation::shardUserTable()->queryData(request(key));
        if (!rows)
            return std::nullopt;
        return rows->size();
    }
    // Each write builds a fresh row from the record and sends it as a single-operation request;
    // the table's success flag is passed back unchanged.
    bool insertData(const HVSignInRecord& record) override { return HVUserTableOperation::shardUserTable()->insertData(request(rowOf(record))); }
    bool updateData(const HVSignInRecord& record) override { return HVUserTableOperation::shardUserTable()->updateData(request(rowOf(record))); }
    bool blankPassword(const kit::Text& name) override { return HVUserTableOperation::shardUserTable()->blankPassword(name); }

private:
    // Copies only the id, name and password the facade record holds; every other DBUserInfo field
    // keeps its default.
    static std::shared_ptr<DBUserInfo> rowOf(const HVSignInRecord& record)
    {
        auto row = DBUserInfo::create();
        row->userId = record.userId;
        row->name = record.name;
        row->password = record.password;
        return row;
    }
    // The table operations take a dictionary rather than the row: the method key names a single
    // operation and the params key carries the row.
    static kit::Dict request(const std::shared_ptr<DBUserInfo>& row)
    {
        return kit::Dict { { kDBOperationMethodKey, kDBOperationMethodValueSingle }, { kDBOperationParamsKey, kit::Value(row) } };
    }
};

}

void HVRegisterAppLayer()
{
    HVRegisterMainActions();
    HVRegisterEngineActions();
    HVRegisterSignInScreens();
    HVRegisterFileListHandlers();
    HVRegisterPushAndDialogs();
    HVRegisterShareLinks();
    HVRegisterCommonListHandlers();
    HVRegisterDestinationHandlers();

    HVTransferManagerInstallFacadeServices();
    HVFacadeServices::setSignInTable(std::make_shared<SignInTableService>());
    // The engine reports from its own threads; the delegate is set before the application
    // launches and its flag is atomic.
    HVEngineSeams::setTaskRunningHandler([](bool running) {
        // shared() answers nullptr when the application's delegate is not an AppDelegate, and a
        // report is then dropped.
        if (auto delegate = AppDelegate::shared())
            delegate->setIsTaskRunning(running);
    });
    // A window a test shows keeps its place.
    if (!HVUnity::hasApplicationWindowSource())
        HVUnity::setApplicationWindowSource(AppDelegate::applicationWindow);
    auto& seams = HVAppSeams::shared();
    // Only an empty hook is filled, so one set before this call stays. The default pauses through
    // the transfer manager with the direction passed on as given.
    if (!seams.pauseAllTransfer)
        seams.pauseAllTransfer = [](int direction) { HVTransferManager::pauseAllTransfer(direction); };
    if (!seams.selectImageForNote) {
        seams.selectImageForNote = [](const std::shared_ptr<HVFileListModel>& image) {
            // Until the note editor fills the hook, the picked image goes to the controller as
            // action 4002, under the "model" key.
            HVUIApplication::shardStance()->onAction(4002, kit::Dict { { "model", kit::Value(image) } });
        };
    }
}
