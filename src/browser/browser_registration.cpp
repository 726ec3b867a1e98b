/*
 * Registers the browser layer at startup. The main view controller class is registered under its
 * own name. Then each part's registration function runs in turn: the name dialog, menus and
 * settings, transfers, both pickers, the file list, the common lists, the left action bar, the
 * master column and the search page.
 */
#include "browser/browser_registration.h"

#include "browser/common_lists/pane.h"
#include "browser/common_lists/search_page.h"
#include "browser/file_list/file_list.h"
#include "browser/main_window/hv_main_view_controller.h"
#include "browser/main_window/left_action_bar.h"
#include "browser/main_window/master_column.h"
#include "browser/main_window/name_dialog.h"
#include "browser/main_window/settings_pane.h"
#include "browser/pickers/destination_picker.h"
#include "browser/pickers/photo_album_picker.h"
#include "browser/transfers/transfer_list.h"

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
