/*
 * Implements the favourite-folder page. create stores the folder record, and each viewWillAppear
 * adds the lazily made picture and table and starts a listing, whose reply comes back through
 * listed. The request asks for the folder's entries ordered by "mtime" with a limit of kLimit, and
 * resetData turns the reply's entry into one row per child record. A status "500" hides the table
 * and shows the not-exist picture, while any other error leaves the page as it was. A tapped row
 * sends action 2061 with the record, the navigation controller and all current rows.
 */
#include "browser/file_list/favourite_folder_page.h"

#include "api/hv_net_work.h"
#include "api/records/http_response.h"
#include "core/models/hv_ui_application.h"
#include "core/record/hv_file_list_model.h"
#include "core/record/hv_path_components.h"
#include "kit/ui/image.h"
#include "kit/ui/image_view.h"
#include "kit/ui/navigation_controller.h"
#include "kit/ui/screen.h"

using kit::Rect;

namespace {

// Behind the table of a folder that is there, empty or not.
constexpr const char* kEmptyPicture = "file_empty";

}

// A page made without a folder lists nothing, because setupData returns early when fileMode is
// empty.
std::shared_ptr<HVCollectFilelistViewController> HVCollectFilelistViewController::create(const std::shared_ptr<HVFileListModel>& folder)
{
    auto page = kit::ui::makeController<HVCollectFilelistViewController>();
    page->initWithFilelistModel(folder);
    return page;
}

HVCollectFilelistViewController::~HVCollectFilelistViewController()
{
    // The table goes first: its rows point back at it.
    if (m_tableView)
        m_tableView->removeFromSuperview();
    m_tableView = nullptr;
}

const kit::SelectorTable& HVCollectFilelistViewController::selectors() const
{
    using Self = HVCollectFilelistViewController;
    // The function-local static is built on the first call and shared by all pages; it is given
    // the base controller's table alongside its one entry.
    static const kit::SelectorTable table(&HVBaseViewController::selectors(),
        {
            { "initWithFilelistModel:", [](kit::Object& self, const kit::Value& folder) {
                 static_cast<Self&>(self).initWithFilelistModel(folder.objectAs<HVFileListModel>());
                 return kit::Value();
             } },
        });
    return table;
}

const std::shared_ptr<HVOperationTableView>& HVCollectFilelistViewController::tableView()
{
    if (!m_tableView) {
        // The table starts 64 points down and is as tall as the main screen, so its lower part
        // runs past the visible area.
        m_tableView = HVOperationTableView::create(Rect(0, 64, 324, kit::ui::Screen::main().bounds().height()));
        m_tableView->setOperationTableViewDelegate(std::static_pointer_cast<HVOperationTableViewDelegate>(sharedAs<HVCollectFilelistViewController>()));
    }
    return m_tableView;
}

const std::shared_ptr<kit::ui::ImageView>& HVCollectFilelistViewController::emptyImageView()
{
    if (!m_emptyImageView) {
        m_emptyImageView = kit::ui::ImageView::create(Rect(112, 174, 100, 140));
        m_emptyImageView->setContentMode(kit::ui::ContentMode::ScaleToFill);
        m_emptyImageView->setImage(kit::ui::Image::named(kEmptyPicture));
    }
    return m_emptyImageView;
}

void HVCollectFilelistViewController::viewDidLoad()
{
    HVBaseViewController::viewDidLoad();
    if (auto navigation = navigationController())
        navigation->setNavigationBarHidden(false, true);
    // The title is the last component of the folder's path; a page without a folder, or whose
    // folder has no name, gets the last component of an empty string.
    setTitle(HVPath::lastPathComponent(fileMode ? fileMode->fileName().value_or("") : std::string()));
}

void HVCollectFilelistViewController::viewWillAppear(bool animated)
{
    HVBaseViewController::viewWillAppear(animated);
    // Each appearance adds both views again and lists anew. The picture goes in before the table,
    // so the table lies over it until listed hides the table.
    view()->addSubview(emptyImageView());
    view()->addSubview(tableView());
    setupData();
}

void HVCollectFilelistViewController::viewWillDisappear(bool animated)
{
    HVBaseViewController::viewWillDisappear(animated);
    // Leaving towards the root of the column, which shows no bar.
    auto navigation = navigationController();
    if (navigation && navigation->viewControllers().size() == 1)
        navigation->setNavigationBarHidden(true, false);
}

void HVCollectFilelistViewController::setupData()
{
    if (!fileMode)
        return;
    // The reply captures the page weakly, so a page that is popped before the server answers is
    // simply skipped.
    std::weak_ptr<HVCollectFilelistViewController> weakSelf = sharedAs<HVCollectFilelistViewController>();
    // The request names the folder by its path type and file name, carries its from and
    // prefix_neid values, caps the listing at kLimit and orders it by "mtime".
    HVNetWork::shardstance()->metaDatawithPathType(kit::Value(fileMode->pathType()), kit::Value(fileMode->fileName()), false,
        kit::Value(std::string()), kit::Value(fileMode->from()), kit::Value(fileMode->prefix_neid()), false, true, kLimit, kit::Value(),
        kit::Value(), kit::Value(std::string("mtime")), [weakSelf](std::shared_ptr<EntryResponse> reply) {
            if (auto self = weakSelf.lock())
                self->listed(reply);
        });
}

void HVCollectFilelistViewController::listed(const std::shared_ptr<EntryResponse>& reply)
{
    if (!reply)
        return;
    // The status is compared as text. A "500" reply hides the table and swaps in the not-exist
    // picture, leaving dataArray untouched.
    if (reply->status_code == std::string("500")) {
        tableView()->setHidden(true);
        emptyImageView()->setImage(kit::ui::Image::named("file_notExist"));
        return;
    }
    // Any other error leaves the rows, the table's visibility and the picture as they were.
    if (reply->errorInfo)
        return;
    // The folder is there, also when an earlier listing found it gone: its rows show again, over
    // the usual picture.
    tableView()->setHidden(false);
    emptyImageView()->setImage(kit::ui::Image::named(kEmptyPicture));
    // A reply without a body gives a null dataArray here, since resetData returns nullptr for it.
    dataArray = resetData(reply);
    tableView()->setData(dataArray);
    tableView()->reloadData();
}

std::shared_ptr<kit::MutableArray> HVCollectFilelistViewController::resetData(const std::shared_ptr<EntryResponse>& reply) const
{
    // An error, a missing reply or an empty response all give nullptr rather than an empty array,
    // and listed passes that on to the table.
    if (!reply || reply->errorInfo || !reply->response)
        return nullptr;
    auto rows = kit::MutableArray::create();
    for (const auto& child : HVFileListModel::convertEntryToFileListModel(reply->entry)->childRecords())
        rows->append(kit::Value(child));
    return rows;
}

void HVCollectFilelistViewController::operationTableViewSelected(const std::shared_ptr<HVOperationTableViewCell>& cell)
{
    if (!cell || !cell->model())
        return;
    // The action receives the tapped record as the preview model. When they are known, it also
    // gets the navigation controller and every listed row, as an array copied from dataArray.
    kit::Dict params { { "kDetailPreviewModel", kit::Value(cell->model()) } };
    if (auto navigation = navigationController())
        params.set("nav", kit::Value(std::static_pointer_cast<kit::Object>(navigation)));
    if (dataArray)
        params.set("kDetailPreviewImageModels", kit::Value(dataArray->array()));
    HVUIApplication::shardStance()->onAction(2061, params);
}

void HVRegisterFavouriteFolderPage()
{
    kit::ui::registerControllerClass<HVCollectFilelistViewController>("HVCollectFilelistViewController");
}
