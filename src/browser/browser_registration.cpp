#include "browser/browser_registration.h"

#include "browser/common_list_pane.h"
#include "browser/destination_picker.h"
#include "browser/file_list.h"
#include "browser/hv_main_view_controller.h"
#include "browser/left_action_bar.h"
#include "browser/master_column.h"
#include "browser/name_dialog.h"
#include "browser/photo_album_picker.h"
#include "browser/search_page.h"
#include "browser/settings_pane.h"
#include "browser/transfer_list.h"

void HVRegisterBrowserLayer()
{
    kit::ui::registerControllerClass<HVMainViewController>("HVMainViewController");
    HVRegisterNameDialog();
    HVRegisterMenusAndSettings();
    HVRegisterTransferList();
    HVRegisterPhotoAlbumPicker();
    HVRegisterDestinationPicker();
    HVRegisterFileList();
    HVRegisterCommonLists();
    HVRegisterLeftActionBar();
    HVRegisterMasterColumn();
    HVRegisterSearchPage();
}
