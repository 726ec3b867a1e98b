/*
 * Shows one offline folder as a table of records built from the folder's local copy on disk.
 * create() stores the folder record, and viewDidLoad() fills dataSource through getFiles().
 * getFiles() lists the directory, sorts the names and turns each entry into a record with
 * recordOfEntry(), which reads time, size and hash from the file system. A selected row is handed
 * with all rows to action 2061. Deleting a row removes its local copy first, and only after that
 * succeeds does the row leave dataSource and the table, so the list keeps matching the disk.
 */
#include "browser/common_lists/offline_folder_page.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include "browser/common_lists/pane.h"
#include "core/interface/hv_unity_interface.h"
#include "core/models/hv_ui_application.h"
#include "core/record/hv_file_list_model.h"
#include "core/record/hv_path_components.h"
#include "core/record/hv_unity_local_copies.h"
#include "core/record/hv_util_file_lists.h"
#include "core/util/hv_util_hash.h"
#include "kit/ui/image.h"
#include "kit/ui/image_view.h"
#include "kit/ui/navigation_controller.h"
#include "kit/ui/screen.h"

using kit::Rect;

namespace {

// Joins a directory and a name with one slash between them. "/a" and "b" give "/a/b", "/a/" and
// "b" give "/a/b", and an empty path gives just "b".
std::string appended(const std::string& path, const std::string& name)
{
    if (path.empty() || path.back() == '/')
        return path + name;
    return path + "/" + name;
}

}

std::shared_ptr<HVOffLineViewController> HVOffLineViewController::create(const std::shared_ptr<HVFileListModel>& folder)
{
    auto page = kit::ui::makeController<HVOffLineViewController>();
    page->initWithFileModel(folder);
    return page;
}

HVOffLineViewController::~HVOffLineViewController()
{
    // The table goes first: its rows point back at it.
    if (tableView)
        tableView->removeFromSuperview();
    tableView = nullptr;
}

const kit::SelectorTable& HVOffLineViewController::selectors() const
{
    // Adds "initWithFileModel:" to the base controller's selectors so the folder can be set by
    // name through perform. The table is built once and shared by every instance.
    static const kit::SelectorTable table(&HVBaseViewController::selectors(),
        {
            { "initWithFileModel:", [](kit::Object& self, const kit::Value& folder) {
                 static_cast<HVOffLineViewController&>(self).initWithFileModel(folder.objectAs<HVFileListModel>());
                 return kit::Value();
             } },
        });
    return table;
}

void HVOffLineViewController::viewDidLoad()
{
    HVBaseViewController::viewDidLoad();
    // Shows the bar with animation; viewWillDisappear hides it again only when this page is the
    // last controller left on the stack.
    if (auto navigation = navigationController())
        navigation->setNavigationBarHidden(false, true);
    dataSource = getFiles();

    // Frames are fixed points for a column 324 wide: the empty image sits at 112,174, and the
    // table starts 69 from the top with the full screen height.
    emptyImageView = kit::ui::ImageView::create(Rect(112, 174, 100, 140));
    emptyImageView->setContentMode(kit::ui::ContentMode::ScaleAspectFill);
    emptyImageView->setImage(kit::ui::Image::named("file_empty"));
    tableView = HVOperationTableView::create(Rect(0, 69, 324, kit::ui::Screen::main().bounds().height()));
    tableView->setData(dataSource);
    tableView->setOperationTableViewDelegate(std::static_pointer_cast<HVOperationTableViewDelegate>(sharedAs<HVOffLineViewController>()));
    view()->addSubview(emptyImageView);
    view()->addSubview(tableView);
    tableView->reloadData();
    // The empty image is added first and the table over it, so hiding an empty table is what
    // reveals the image.
    tableView->setHidden(dataSource->count() == 0);
    // The title is the last path component of the folder's name, or empty when no folder record
    // was given.
    setTitle(HVPath::lastPathComponent(model ? model->fileName().value_or("") : std::string()));
}

void HVOffLineViewController::viewWillDisappear(bool animated)
{
    HVBaseViewController::viewWillDisappear(animated);
    auto navigation = navigationController();
    if (navigation && navigation->viewControllers().size() == 1)
        navigation->setNavigationBarHidden(true, false);
}

std::optional<std::string> HVOffLineViewController::folderPath(const kit::Text& filePath, const kit::Text& pathType)
{
    // Passes the path type first and the file path second, and returns whatever HVUnity gives
    // back.
    return HVUnity::localFileCopyPath(pathType, filePath);
}

std::shared_ptr<kit::MutableArray> HVOffLineViewController::getFiles() const
{
    auto files = kit::MutableArray::create();
    // Without a folder record or a local copy the result is an empty array, and the page shows its
    // empty image.
    if (!model)
        return files;
    const auto folder = folderPath(model->filePath(), model->pathType());
    if (!folder)
        return files;
    std::error_code error;
    std::vector<std::string> names;
    // The loop stops at the first error, whether on opening or on advancing, and keeps the names
    // read so far; a missing folder yields no names.
    for (std::filesystem::directory_iterator it(*folder, error), end; !error && it != end; it.increment(error)) {
        names.push_back(it->path().filename().string());
    }
    // Directory order is unspecified, so names are sorted by byte value; "B" comes before "a".
    std::sort(names.begin(), names.end());
    for (const auto& name : names) {
        // Entries whose record can't be made, such as links, are left out of the list.
        if (auto record = recordOfEntry(appended(*folder, name), name))
            files->append(kit::Value(record));
    }
    return files;
}

std::shared_ptr<HVFileListModel> HVOffLineViewController::recordOfEntry(const std::string& fullPath, const std::string& name) const
{
    std::error_code error;
    // A link is not followed: it could lead out of the download folder.
    const auto status = std::filesystem::symlink_status(fullPath, error);
    if (error || std::filesystem::is_symlink(status))
        return nullptr;
    const bool directory = std::filesystem::is_directory(status);
    auto record = HVFileListModel::create();
    // The write time is moved from the file clock to system seconds; if it can't be read, the
    // record gets no create time.
    const auto written = std::filesystem::last_write_time(fullPath, error);
    if (!error) {
        const auto since = std::chrono::duration_cast<std::chrono::seconds>(
            std::chrono::file_clock::to_sys(written).time_since_epoch());
        record->setCreateTime(HVUtil::convertDateToString(kit::Date::fromSeconds(static_cast<double>(since.count()))));
    }
    record->setIsDir(directory);
    record->setPathType(model->pathType());
    // Size stays 0 for a directory and for a file whose size can't be read.
    std::uintmax_t bytes = 0;
    if (std::filesystem::is_regular_file(status)) {
        bytes = std::filesystem::file_size(fullPath, error);
        if (error)
            bytes = 0;
    }
    record->setFileSize(std::to_string(bytes));
    // The record carries the folder's server-side path plus the name, or "/" plus the name when
    // the folder has no path. The file name gets the same full path, and display code cuts it to
    // its last component.
    const std::string path = appended(model->filePath().value_or("/"), name);
    record->setFilePath(path);
    record->setFileName(path);
    record->setFileState(HVFileStateOffline);
    record->setAccess_mode(std::string(kEntryAccessMode));
    // Only a regular file has a content hash.
    if (std::filesystem::is_regular_file(status))
        record->setFilehash(HVUtil::createFileHash(fullPath));
    return record;
}

void HVOffLineViewController::operationTableViewSelected(const std::shared_ptr<HVOperationTableViewCell>& cell)
{
    // A cell with no record does nothing.
    if (!cell || !cell->model())
        return;
    // Action 2061 gets the tapped record, the navigation controller when there is one, and every
    // row of the page, so it can move through the folder's entries.
    kit::Dict params { { "kDetailPreviewModel", kit::Value(cell->model()) } };
    if (auto navigation = navigationController())
        params.set("nav", kit::Value(std::static_pointer_cast<kit::Object>(navigation)));
    params.set("kDetailPreviewImageModels", kit::Value(dataSource->array()));
    HVUIApplication::shardStance()->onAction(2061, params);
}

bool HVOffLineViewController::clickDelete(const std::shared_ptr<HVOperationTableViewCell>& cell)
{
    // Every path returns true, whether or not a row was removed; a failed delete only shows an
    // alert.
    if (!cell || !cell->model())
        return true;
    auto record = cell->model();
    // A copy that is still there keeps its row: the list shows what is on the disk.
    if (!HVDeleteLocalCopy(record)) {
        HVUnity::showAlertView(HVUnity::getLocalizedString("Delete failed"));
        return true;
    }
    // Finds the record by identity. If it is no longer in dataSource, the disk copy is gone but no
    // row changes.
    std::size_t index = 0;
    const kit::Array& rows = dataSource->array();
    while (index < rows.size() && rows[index].objectAs<HVFileListModel>() != record)
        ++index;
    if (index == rows.size())
        return true;
    // dataSource shrinks before the delete call, so the table's row count already matches inside
    // the update block.
    dataSource->removeAt(index);
    tableView->beginUpdates();
    tableView->deleteRowsAtIndexPaths({ { 0, static_cast<long long>(index) } }, kit::ui::TableViewRowAnimation::Fade);
    tableView->endUpdates();
    return true;
}

void HVRegisterOfflineFolderPage()
{
    // Makes the page creatable by its class name.
    kit::ui::registerControllerClass<HVOffLineViewController>("HVOffLineViewController");
}
