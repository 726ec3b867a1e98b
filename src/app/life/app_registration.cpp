#include "app/life/app_registration.h"

#include "app/handlers/common_list.h"
#include "app/handlers/destination.h"
#include "app/handlers/file_list.h"
#include "app/handlers/hv_ui_application_engine.h"
#include "app/handlers/hv_ui_application_main.h"
#include "app/life/app_seams.h"
#include "app/life/push_notifications.h"
#include "app/share_links/handlers.h"
#include "app/sign_in/screens.h"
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
    if (!seams.pauseAllTransfer)
        seams.pauseAllTransfer = [](int direction) { HVTransferManager::pauseAllTransfer(direction); };
}
