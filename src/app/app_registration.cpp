/*
 * Registers the whole application layer in one call. Each area's handlers are added first, then
 * the transfer manager installs its facade services, and last a default pauseAllTransfer seam is
 * supplied.
 */
#include "app/app_registration.h"

#include "app/app_seams.h"
#include "app/handlers_common_list.h"
#include "app/handlers_destination.h"
#include "app/handlers_file_list.h"
#include "app/handlers_share_link.h"
#include "app/hv_ui_application_engine.h"
#include "app/hv_ui_application_main.h"
#include "app/push_notifications.h"
#include "app/sign_in_screens.h"
#include "engine/hv_transfer_manager.h"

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
    auto& seams = HVAppSeams::shared();
    // A pauseAllTransfer seam that is already set is kept. Only an empty one gets the transfer
    // manager's pause.
    if (!seams.pauseAllTransfer)
        seams.pauseAllTransfer = [](int direction) { HVTransferManager::pauseAllTransfer(direction); };
}
