/*
 * Runs the destination picker for copy, move, upload and select. The page and its rows are built
 * in code, the opener sets the page's fields through the selector table, and the page lists the
 * children of fileListModel. Listing, going back, making a folder, browsing into a row and
 * confirming are each handed to the app controller as a numbered action that carries the page,
 * plus the source and destination records where needed. When the first source record is of a cloud
 * kind, the page lists only that record's top-level folder; otherwise reloadTableView drops
 * cloud-kind folders from each listing.
 */
#include "browser/pickers/destination_picker.h"

#include <vector>

#include "core/interface/hv_unity_interface.h"
#include "core/models/hv_ui_application.h"
#include "core/record/hv_privilege.h"
#include "core/record/hv_util_file_lists.h"
#include "kit/foundation/text_values.h"
#include "kit/ui/button.h"
#include "kit/ui/color.h"
#include "kit/ui/image.h"
#include "kit/ui/image_view.h"
#include "kit/ui/label.h"
#include "kit/ui/layout_factory.h"
#include "kit/ui/navigation_controller.h"
#include "kit/ui/view.h"

namespace {

namespace ui = kit::ui;
using kit::Rect;

// The page is 540 by 620, with a header and a footer each 60 high.
constexpr double kWidth = 540;
constexpr double kHeight = 620;
constexpr double kHeaderHeight = 60;
constexpr double kFooterHeight = 60;

std::string localized(std::string_view key)
{
    return HVUnity::getLocalizedString(key);
}

std::shared_ptr<ui::Button> button(ui::LayoutBuilder& builder, Rect frame, const char* identifier)
{
    auto made = builder.make<ui::Button>(frame);
    made->setAccessibilityIdentifier(identifier);
    return made;
}

// The outlets are set on the layout's owner, which must be the picker page; any other owner gets
// nothing built.
void buildPage(ui::LayoutBuilder& builder)
{
    auto page = std::dynamic_pointer_cast<CopyMoveViewController>(builder.owner());
    if (!page)
        return;
    auto root = builder.make<ui::View>(Rect(0, 0, kWidth, kHeight));

    page->mHeaderView = builder.make<ui::View>(Rect(0, 0, kWidth, kHeaderHeight));
    root->addSubview(page->mHeaderView);
    // The back button is kept in mBackLabel, and initSubViews hides it on the home page.
    page->mBackLabel = button(builder, Rect(10, 15, 60, 30), "back");
    page->mBackLabel->setTitle(localized("back"));
    builder.action(page->mBackLabel, ui::ControlEvent::TouchUpInside, page, "back:");
    page->mHeaderView->addSubview(page->mBackLabel);
    page->mPathLabel = builder.make<ui::Label>(Rect(80, 15, 380, 30));
    page->mPathLabel->setAccessibilityIdentifier("title");
    page->mPathLabel->setTextAlignment(ui::TextAlignment::Center);
    page->mHeaderView->addSubview(page->mPathLabel);
    page->mCancelLabel = builder.make<ui::Label>(Rect(470, 15, 60, 30));
    page->mCancelLabel->setText(localized("cancel"));
    page->mHeaderView->addSubview(page->mCancelLabel);
    // The caption is a label; a clear button over it takes the tap.
    page->mCancelButton = button(builder, Rect(470, 15, 60, 30), "cancel");
    builder.action(page->mCancelButton, ui::ControlEvent::TouchUpInside, page, "cancel:");
    page->mHeaderView->addSubview(page->mCancelButton);

    // The table fills what the header and footer leave: 620 − 60 − 60 = 500 high.
    page->mTableView = builder.make<ui::TableView>(Rect(0, kHeaderHeight, kWidth, kHeight - kHeaderHeight - kFooterHeight));
    root->addSubview(page->mTableView);

    page->mFooterView = builder.make<ui::View>(Rect(0, kHeight - kFooterHeight, kWidth, kFooterHeight));
    root->addSubview(page->mFooterView);
    // initSubViews hides this whole footer on the home page and where the destination does not
    // allow uploads.
    page->mCreateNewFolder = button(builder, Rect(20, 10, 200, 40), "newFolder");
    page->mCreateNewFolder->setTitle(localized("New Folder"));
    builder.action(page->mCreateNewFolder, ui::ControlEvent::TouchUpInside, page, "newFolder:");
    page->mFooterView->addSubview(page->mCreateNewFolder);
    page->mCopyMoveButton = button(builder, Rect(320, 10, 200, 40), "confirm");
    builder.action(page->mCopyMoveButton, ui::ControlEvent::TouchUpInside, page, "copyMove:");
    page->mFooterView->addSubview(page->mCopyMoveButton);

    builder.addTopLevel(root);
}

void buildRow(ui::LayoutBuilder& builder)
{
    // Each row is 540 wide and kRowHeight high, with the icon on the left and the name above the
    // detail line.
    auto cell = builder.make<CopyMoveTableViewCell>(Rect(0, 0, kWidth, CopyMoveViewController::kRowHeight));
    cell->setReuseIdentifier(CopyMoveTableViewCell::kReuseIdentifier);
    cell->mImageView = builder.make<ui::ImageView>(Rect(15, 9, 32, 32));
    cell->contentView()->addSubview(cell->mImageView);
    cell->mTextLabel = builder.make<ui::Label>(Rect(60, 5, 400, 22));
    cell->contentView()->addSubview(cell->mTextLabel);
    cell->mDetailLabel = builder.make<ui::Label>(Rect(60, 28, 400, 17));
    cell->contentView()->addSubview(cell->mDetailLabel);
    builder.addTopLevel(cell);
}

// Turns a lambda on the page into a selector handler that ignores the argument and returns an
// empty value.
template<typename F>
kit::SelectorTable::Handler action(F f)
{
    return [f](kit::Object& self, const kit::Value&) {
        f(static_cast<CopyMoveViewController&>(self));
        return kit::Value();
    };
}

// As action, but the lambda also gets the argument, which is the value being set.
template<typename F>
kit::SelectorTable::Handler setter(F f)
{
    return [f](kit::Object& self, const kit::Value& value) {
        f(static_cast<CopyMoveViewController&>(self), value);
        return kit::Value();
    };
}

// The lambda's result is the handler's reply.
template<typename F>
kit::SelectorTable::Handler getter(F f)
{
    return [f](kit::Object& self, const kit::Value&) { return f(static_cast<CopyMoveViewController&>(self)); };
}

// The first component of a path, "/" before it: "/A/B" -> "/A".
std::string topFolderOf(const std::string& path)
{
    // Leading slashes are skipped. Examples: "A/B" gives "/A", "/A" gives "/A", and "" or "///"
    // gives "/".
    std::size_t start = path.find_first_not_of('/');
    if (start == std::string::npos)
        return "/";
    // Without a further slash, the rest of the path is the component.
    std::size_t end = path.find('/', start);
    std::string top = "/";
    top.append(path, start, end == std::string::npos ? std::string::npos : end - start);
    return top;
}

}

void CopyMoveTableViewCell::setIsHome(bool isHome)
{
    // The flag is always stored, but only true changes the look: the detail line is hidden, the
    // icon moves to x 23, and the name moves to x 72, y 18.
    m_isHome = isHome;
    if (!isHome)
        return;
    if (mDetailLabel)
        mDetailLabel->setHidden(true);
    if (mImageView) {
        Rect frame = mImageView->frame();
        mImageView->setFrame(Rect(23, frame.y(), frame.width(), frame.height()));
    }
    if (mTextLabel)
        mTextLabel->setFrame(Rect(72, 18, 400, mTextLabel->frame().height()));
}

const kit::SelectorTable& CopyMoveViewController::selectors() const
{
    using Self = CopyMoveViewController;
    // Built once. Its setters and getters let the opener set the page's fields by name before the
    // page loads; isCloudFile has only a getter, because viewDidLoad decides it.
    static const kit::SelectorTable table(&HVBaseViewController::selectors(),
        {
            { "back:", action([](Self& self) { self.back(); }) },
            { "cancel:", action([](Self& self) { self.cancel(); }) },
            { "newFolder:", action([](Self& self) { self.newFolder(); }) },
            { "copyMove:", action([](Self& self) { self.copyMove(); }) },
            { "reloadTableView", action([](Self& self) { self.reloadTableView(); }) },
            { "actionType", getter([](Self& self) { return kit::Value(self.actionType); }) },
            { "setActionType:", setter([](Self& self, const kit::Value& v) { self.actionType = kit::intValue(v); }) },
            { "sourceModels", getter([](Self& self) { return kit::Value(self.sourceArray()); }) },
            { "setSourceModels:", setter([](Self& self, const kit::Value& v) {
                 // A copy of its own: the opener's list may change later.
                 self.sourceModels.clear();
                 // Items that are not file records are dropped.
                 for (const auto& item : v.arrayOrEmpty()) {
                     if (auto record = item.objectAs<HVFileListModel>())
                         self.sourceModels.push_back(record);
                 }
             }) },
            { "fileListModel", getter([](Self& self) { return kit::Value(self.fileListModel); }) },
            { "setFileListModel:", setter([](Self& self, const kit::Value& v) { self.fileListModel = v.objectAs<HVFileListModel>(); }) },
            { "isHome", getter([](Self& self) { return kit::Value(self.isHome); }) },
            { "setIsHome:", setter([](Self& self, const kit::Value& v) { self.isHome = kit::boolValue(v); }) },
            { "canBrowse", getter([](Self& self) { return kit::Value(self.canBrowse); }) },
            { "setCanBrowse:", setter([](Self& self, const kit::Value& v) { self.canBrowse = kit::boolValue(v); }) },
            { "isCloudFile", getter([](Self& self) { return kit::Value(self.isCloudFile); }) },
        });
    return table;
}

bool CopyMoveViewController::isCloudKind(const kit::Value& dirType)
{
    // Dir types 2 and 4 count as cloud kinds; any other value does not.
    const auto kind = kit::intValue(dirType);
    return kind == 2 || kind == 4;
}

void CopyMoveViewController::viewDidLoad()
{
    HVBaseViewController::viewDidLoad();
    if (mTableView) {
        // The page is its own table data source and delegate.
        auto self = std::dynamic_pointer_cast<CopyMoveViewController>(shared_from_this());
        mTableView->setDataSource(std::static_pointer_cast<kit::ui::TableViewDataSource>(self));
        mTableView->setDelegate(std::static_pointer_cast<kit::ui::TableViewDelegate>(self));
    }
    // Reset on each load; only the first source record decides it.
    isCloudFile = false;
    if (sourceModels.empty() || !sourceModels.front() || !isCloudKind(sourceModels.front()->dir_type()))
        return;
    // Such a folder can only be placed inside the top-level folder it comes from: that folder is
    // the only row, also in place of the spaces on the first page.
    const auto& source = sourceModels.front();
    // A made-up folder record with the source's path type and dir type. Example: a source named
    // "/Team/Docs/a.txt" gives the row "/Team".
    auto top = HVFileListModel::create();
    top->setPathType(source->pathType());
    top->setFileName(topFolderOf(source->fileName().value_or("")));
    top->setIsDir(true);
    top->setDir_type(source->dir_type());
    isCloudFile = true;
    // A page opened without a destination gets an empty record to hold the row.
    if (!fileListModel)
        fileListModel = HVFileListModel::create();
    // The listing is replaced, so the page shows this row alone.
    fileListModel->setFilesArray(kit::MutableArray::create());
    fileListModel->filesArray()->append(kit::Value(top));
}

void CopyMoveViewController::viewWillAppear(bool animated)
{
    HVBaseViewController::viewWillAppear(animated);
    // The labels and footer are set again each time the page shows.
    initSubViews();
    if (isHome)
        return;
    // Listed again each time, also when the user comes back to the page.
    HVUIApplication::shardStance()->onAction(2510,
        kit::Dict { { "ViewController", kit::Value(shared_from_this()) }, { "HVFileListModel", kit::Value(fileListModel) },
            { "actionType", actionType } });
}

void CopyMoveViewController::initSubViews()
{
    view(); // the outlets come with the view
    if (mPathLabel && !isHome)
        mPathLabel->setTextColor(kit::ui::Color::black());
    // Uploads are allowed when the destination's access_mode passes HVPrivilege::canUpload;
    // without a destination they are not.
    const bool uploadsAllowed = fileListModel
        && HVPrivilege::canUpload(static_cast<std::int32_t>(kit::intValue(kit::Value(fileListModel->access_mode()))));
    if (mFooterView)
        mFooterView->setHidden(isHome || !uploadsAllowed);
    if (mBackLabel)
        mBackLabel->setHidden(isHome);
    // Both tables are indexed by actionType in the order Copy, Move, Upload, Select. Select has a
    // confirm title but no home title.
    static const char* const kConfirmTitles[] = { "copy", "mobile", "Upload", "Select a document" };
    static const char* const kHomeTitles[] = { "Select Copy Location", "Choose the location of the mobile", "Select the upload location" };
    if (mCopyMoveButton && actionType >= Copy && actionType <= Select)
        mCopyMoveButton->setTitle(localized(kConfirmTitles[actionType]));
    if (!mPathLabel)
        return;
    // Inner pages and selection pages show the destination's name. A home page for copy, move or
    // upload shows the prompt for that action instead.
    if (!isHome || actionType == Select) {
        const kit::Text name = fileListModel ? HVUtil::fileNamewithPath(fileListModel->fileName(), fileListModel->pathType()) : std::nullopt;
        mPathLabel->setText(name.value_or(""));
    } else if (actionType >= Copy && actionType < Select) {
        mPathLabel->setText(localized(kHomeTitles[actionType]));
    }
}

std::vector<std::shared_ptr<HVFileListModel>> CopyMoveViewController::rows() const
{
    // The table's rows are the destination's child records; without a destination there are none.
    return fileListModel ? fileListModel->childRecords() : std::vector<std::shared_ptr<HVFileListModel>> {};
}

void CopyMoveViewController::reloadTableView()
{
    initSubViews();
    // On a page not limited to a cloud folder, cloud-kind records leave the listing before it is
    // drawn. A cloud page keeps its single row.
    if (!isCloudFile && fileListModel) {
        auto kept = kit::MutableArray::create();
        for (const auto& item : fileListModel->filesArray()->array()) {
            auto record = item.objectAs<HVFileListModel>();
            if (record && isCloudKind(record->dir_type()))
                continue;
            kept->append(item);
        }
        fileListModel->setFilesArray(kept);
    }
    if (mTableView)
        mTableView->reloadData();
}

kit::Array CopyMoveViewController::sourceArray() const
{
    kit::Array values;
    for (const auto& record : sourceModels)
        values.append(kit::Value(record));
    return values;
}

void CopyMoveViewController::back()
{
    // The app controller handles going back and is given this page.
    HVUIApplication::shardStance()->onAction(2505, kit::Dict { { "ViewController", kit::Value(shared_from_this()) } });
}

void CopyMoveViewController::cancel()
{
    dismissViewController(true);
}

void CopyMoveViewController::newFolder()
{
    HVUIApplication::shardStance()->onAction(2503, kit::Dict { { "ViewController", kit::Value(shared_from_this()) } });
}

void CopyMoveViewController::copyMove()
{
    // Copy sends 2506, Move sends 2507 and Upload sends 2509. Each carries the sources and the
    // current folder as the destination.
    int action = 0;
    switch (actionType) {
    case Copy:
        action = 2506;
        break;
    case Move:
        action = 2507;
        break;
    case Upload:
        action = 2509;
        break;
    default:
        return; // picking an image is done by tapping it
    }
    HVUIApplication::shardStance()->onAction(action,
        kit::Dict { { "ViewController", kit::Value(shared_from_this()) }, { "sourceFileModels", kit::Value(sourceArray()) },
            { "destinationFileModel", kit::Value(fileListModel) } });
}

long long CopyMoveViewController::tableViewNumberOfRowsInSection(kit::ui::TableView&, long long)
{
    return static_cast<long long>(rows().size());
}

std::shared_ptr<kit::ui::TableViewCell> CopyMoveViewController::tableViewCellForRowAtIndexPath(kit::ui::TableView& table, kit::IndexPath path)
{
    // A reused row keeps the selection style it was made with; only a new row gets None when
    // browsing is off.
    auto cell = std::dynamic_pointer_cast<CopyMoveTableViewCell>(table.dequeueReusableCellWithIdentifier(CopyMoveTableViewCell::kReuseIdentifier));
    if (!cell) {
        cell = std::dynamic_pointer_cast<CopyMoveTableViewCell>(kit::ui::LayoutFactory::loadLastView(CopyMoveTableViewCell::kNibName));
        // A layout that yields no picker row leaves the table with a null cell.
        if (!cell)
            return nullptr;
        if (!canBrowse)
            cell->setSelectionStyle(kit::ui::TableViewCellSelectionStyle::None);
    }
    auto all = rows();
    // An index past the listing returns the cell unfilled.
    if (path.row < 0 || static_cast<std::size_t>(path.row) >= all.size())
        return cell;
    const auto& record = all[static_cast<std::size_t>(path.row)];
    cell->setIsHome(isHome);
    // Home rows show no date; other rows show the creation time as dateFromServerDate formats it.
    if (!isHome && cell->mDetailLabel)
        cell->mDetailLabel->setText(HVUtil::dateFromServerDate(record->createTime()).value_or(""));
    if (cell->mTextLabel)
        cell->mTextLabel->setText(HVUtil::fileNamewithPath(record->fileName(), record->pathType()).value_or(""));
    if (cell->mImageView)
        cell->mImageView->setImage(kit::ui::Image::named(record->fileIcon().value_or("")));
    return cell;
}

bool CopyMoveViewController::tableViewDidSelectRowAtIndexPath(kit::ui::TableView&, kit::IndexPath path)
{
    // Where browsing is off, a tap does nothing.
    if (!canBrowse)
        return true;
    auto all = rows();
    if (path.row < 0 || static_cast<std::size_t>(path.row) >= all.size())
        return true;
    // The tapped record becomes the destination of action 2504, and the sources are passed on with
    // it.
    HVUIApplication::shardStance()->onAction(2504,
        kit::Dict { { "ViewController", kit::Value(shared_from_this()) }, { "sourceFileModels", kit::Value(sourceArray()) },
            { "destinationFileModel", kit::Value(all[static_cast<std::size_t>(path.row)]) } });
    return true;
}

void HVRegisterDestinationPicker()
{
    // Both layouts are found by their names, and the page class by "CopyMoveViewController".
    ui::LayoutFactory::registerLayout(CopyMoveViewController::kNibName, buildPage);
    ui::LayoutFactory::registerLayout(CopyMoveTableViewCell::kNibName, buildRow);
    ui::registerControllerClass<CopyMoveViewController>("CopyMoveViewController");
}
