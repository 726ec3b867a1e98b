/*
 * Builds and runs the share-link popover's three pages: the content page with its copy and share
 * rows, the settings page for expiry, password, rights and watermark, and the password page.
 * Layout functions registered by name build each page's views when makeController creates it, and
 * the builders' `action` calls reach page methods through each page's selector table. The pages do
 * not talk to the network themselves: they pass user actions to the action controller by code,
 * 2402 for a tapped row, 2403 to open settings, 2404 to remake the link on leaving settings and
 * 2405 to open the password page. The settings page sizes itself and places its rows from the
 * rights the item grants. It fills its switches from the current link, and on leaving it builds a
 * new link model from the switches.
 */
#include "app/share_links/pages.h"

#include <algorithm>

#include "api/records/server_records.h"
#include "core/interface/hv_unity_file_types.h"
#include "core/interface/hv_unity_interface.h"
#include "core/models/hv_style_model.h"
#include "core/models/hv_ui_application.h"
#include "core/record/hv_file_list_model.h"
#include "core/record/hv_privilege.h"
#include "core/util/hv_util_text.h"
#include "kit/foundation/clock.h"
#include "kit/foundation/date_formatter.h"
#include "kit/foundation/text_values.h"
#include "kit/ui/animation.h"
#include "kit/ui/button.h"
#include "kit/ui/date_picker.h"
#include "kit/ui/label.h"
#include "kit/ui/layout_factory.h"
#include "kit/ui/navigation_controller.h"
#include "kit/ui/navigation_item.h"
#include "kit/ui/popover.h"
#include "kit/ui/switch.h"
#include "kit/ui/table_view_cell.h"
#include "kit/ui/text_field.h"

namespace {

namespace ui = kit::ui;
using kit::Rect;

std::string localized(std::string_view key)
{
    return HVUnity::getLocalizedString(key);
}

// The time zone every expiry text is read and written in.
constexpr const char* kExpiryTimeZone = "UTC";
// The display form is shown on the date row and read back from it by newDeliveryModel. The wire
// form is how the server's expiration text starts.
constexpr const char* kDisplayDateFormat = "yyyy年MM月dd日";
constexpr const char* kWireDateFormat = "yyyy-MM-dd";

// Shown for a set password with secure entry on, so it reads as six dots.
constexpr const char* kPasswordPlaceholder = "******";

// A rights row of the settings page shows exactly when the item grants that right.
bool offered(const std::shared_ptr<ui::View>& row)
{
    // A missing row counts as not offered. privilegeCheck hides the row of any right the item
    // withholds.
    return row && !row->isHidden();
}

ui::Color separatorColor()
{
    // A light grey, 213 of 255 in each channel.
    return ui::Color::rgb(213 / 255.0, 213 / 255.0, 213 / 255.0);
}

template<typename T>
std::shared_ptr<T> labelled(ui::LayoutBuilder& builder, Rect frame, const std::shared_ptr<ui::View>& parent, std::string identifier = {})
{
    // The view is added to `parent`, so the parent has to be built first. The accessibility
    // identifier is set only when one is given.
    auto view = builder.make<T>(frame);
    if (!identifier.empty())
        view->setAccessibilityIdentifier(std::move(identifier));
    parent->addSubview(view);
    return view;
}

void buildContent(ui::LayoutBuilder& builder)
{
    // If the builder's owner is not a content page, nothing is built and the page has no table.
    auto page = std::dynamic_pointer_cast<ShareLinkContentViewController>(builder.owner());
    if (!page)
        return;
    // The table fills a root of the page's fixed size, and viewDidLoad wires it up later.
    auto root = builder.make<ui::View>(Rect(0, 0, ShareLinkContentViewController::kWidth, ShareLinkContentViewController::kHeight));
    page->mTableView = builder.make<ui::TableView>(root->bounds());
    page->mTableView->setStyle(ui::TableViewStyle::Grouped);
    page->mTableView->setAccessibilityIdentifier("shareLinkTable");
    root->addSubview(page->mTableView);
    builder.addTopLevel(root);
}

// A rights row: a label and a switch wired to `action`.
std::shared_ptr<ui::View> rightsRow(ui::LayoutBuilder& builder, ShareLinkSettingViewController& page, double y,
    std::shared_ptr<ui::Label>& label, std::shared_ptr<ui::Switch>& toggle, const char* action, const char* name, double height)
{
    // Identifiers derive from `name`, such as "previewRow" and "previewSwitch". Row and switch
    // positions match the other 300-point-wide rows.
    auto row = labelled<ui::View>(builder, Rect(0, y, 300, height), page.mPrivilegeView, std::string(name) + "Row");
    label = labelled<ui::Label>(builder, Rect(15, 0, 200, ShareLinkSettingViewController::kRowHeight), row);
    toggle = labelled<ui::Switch>(builder, Rect(236, 4, 49, 31), row, std::string(name) + "Switch");
    // The switch calls the page by selector name, so `action` must appear in the page's selector
    // table.
    builder.action(toggle, ui::ControlEvent::ValueChanged, page.sharedAs<kit::Object>(), action);
    return row;
}

void buildSetting(ui::LayoutBuilder& builder)
{
    auto page = std::dynamic_pointer_cast<ShareLinkSettingViewController>(builder.owner());
    if (!page)
        return;
    auto owner = page->sharedAs<kit::Object>();
    // The root's 583-point height is the full height used for SelfHeightEditDateLimit, with every
    // row shown and the picker open.
    auto root = builder.make<ui::View>(Rect(0, 0, 300, 583));

    // Expiry: the switch row, the date row below it, the picker below that.
    page->mLinkDateView = labelled<ui::View>(builder, Rect(0, 0, 300, 358), root);
    auto dates = page->mLinkDateView;
    // Inside the 358-point expiry block, the switch row takes the first 44 points, the date row
    // starts at 98 and the 216-point picker starts at 142, with one-point separators between them.
    page->mSetLinkDateLabel = labelled<ui::Label>(builder, Rect(15, 0, 200, 44), dates);
    page->mSetLinkDateSwitch = labelled<ui::Switch>(builder, Rect(236, 7, 49, 31), dates, "linkDateSwitch");
    builder.action(page->mSetLinkDateSwitch, ui::ControlEvent::ValueChanged, owner, "setLinkInvalidDate:");
    page->mLineInvalidDateView1 = labelled<ui::View>(builder, Rect(0, 44, 300, 1), dates);
    page->mLineInvalidDateLeftView = labelled<ui::View>(builder, Rect(0, 45, 1, 52), dates);
    page->mLineInvalidDateRightView = labelled<ui::View>(builder, Rect(299, 45, 1, 52), dates);
    page->mLineInvalidDateView2 = labelled<ui::View>(builder, Rect(0, 97, 300, 1), dates);
    page->mSelectDateButton = labelled<ui::Button>(builder, Rect(0, 98, 300, 43), dates, "linkDateRow");
    builder.action(page->mSelectDateButton, ui::ControlEvent::TouchUpInside, owner, "selectInvalidDate:");
    page->mLinkDurationOfValidDateLabel = labelled<ui::Label>(builder, Rect(15, 98, 140, 43), dates);
    page->mLinkValidDateLabel = labelled<ui::Label>(builder, Rect(150, 98, 135, 43), dates, "linkDateLabel");
    page->mLineInvalidDateView3 = labelled<ui::View>(builder, Rect(0, 141, 300, 1), dates);
    page->mDatePicker = labelled<ui::DatePicker>(builder, Rect(0, 142, 300, 216), dates, "linkDatePicker");
    page->mDatePicker->setMode(ui::DatePicker::Mode::Date);
    builder.action(page->mDatePicker, ui::ControlEvent::ValueChanged, owner, "dateChanged:");

    // The rights block starts with the password row; it moves down as the expiry opens.
    page->mPrivilegeView = labelled<ui::View>(builder, Rect(0, ShareLinkSettingViewController::kPrivilegeTopNoDate, 300, 225), root, "privilegeView");
    auto rights = page->mPrivilegeView;
    page->settingPasswordView = labelled<ui::View>(builder, Rect(0, 0, 300, 44), rights, "passwordRow");
    page->mPasswordButton = labelled<ui::Button>(builder, Rect(0, 0, 300, 44), page->settingPasswordView, "passwordButton");
    builder.action(page->mPasswordButton, ui::ControlEvent::TouchUpInside, owner, "setPasswordProtect:");
    page->mPasswordProtectLabel = labelled<ui::Label>(builder, Rect(15, 0, 150, 44), page->settingPasswordView);
    page->mPasswordLabel = labelled<ui::TextField>(builder, Rect(160, 0, 110, 44), page->settingPasswordView, "passwordState");
    page->mPasswordLabel->setUserInteractionEnabled(false); // a tap reaches the row
    page->mPasswordAccessImage = labelled<ui::View>(builder, Rect(275, 15, 10, 14), page->settingPasswordView);
    // The separators sit under the password row and between the rights rows. They stay in place
    // when rights rows are hidden.
    for (double y : { 44.0, 84.0, 123.0, 162.0, 201.0, 224.0 })
        page->mLinePrivilegeViews.push_back(labelled<ui::View>(builder, Rect(0, y, 300, 1), rights));
    const double row = ShareLinkSettingViewController::kRowHeight;
    // The rows start below the 45-point password row, one row apart. privilegeCheck later moves
    // them up for every hidden row above.
    page->settingPreviewView = rightsRow(builder, *page, 45, page->mCanPreviewLabel, page->mCanPreviewSwitch, "setCanPreview:", "preview", row);
    page->settingDownloadView = rightsRow(builder, *page, 45 + row, page->mCanDownLoadLabel, page->mCanDownloadSwitch, "setCanDownload:", "download", row);
    page->settingUploadView = rightsRow(builder, *page, 45 + 2 * row, page->mCanUploadLabel, page->mCanUploadSwitch, "setCanUpload:", "upload", row);
    // The watermark row is 24 points taller than the others to hold the note under its switch.
    page->settingWatermarkView = rightsRow(builder, *page, 45 + 3 * row, page->mWatermarkLabel, page->mWatermarkSwitch, "setWatermark:", "watermark", row + 24);
    page->mWatermarkAlertLabel = labelled<ui::Label>(builder, Rect(15, row, 270, 24), page->settingWatermarkView, "watermarkNote");
    builder.addTopLevel(root);
}

void buildSetPassword(ui::LayoutBuilder& builder)
{
    auto page = std::dynamic_pointer_cast<ShareLinkSetPasswordViewController>(builder.owner());
    if (!page)
        return;
    // Only the prompt and the field are built here. viewDidLoad adds the confirm button.
    auto root = builder.make<ui::View>(Rect(0, 0, 300, 200));
    page->mPleaseInputPasswordLabel = labelled<ui::Label>(builder, Rect(15, 20, 270, 30), root);
    page->mPleaseInputPasswordLabel->setText(localized("Please enter the link password"));
    page->mPasswordTextField = labelled<ui::TextField>(builder, Rect(15, 60, 270, 40), root, "linkPasswordField");
    builder.addTopLevel(root);
}

kit::DateFormatter expiryFormatter(const char* pattern)
{
    // The POSIX locale keeps the patterns and digits from being localized. UTC keeps a day from
    // shifting when it is read and written back. Each call makes a new formatter.
    return kit::DateFormatter(pattern, kExpiryTimeZone, kit::DateFormatter::kPosixLocale);
}

}

// --- Row item ---

std::shared_ptr<ShareTableItem> ShareTableItem::itemWithName(std::string name, std::shared_ptr<kit::ui::Image> image)
{
    // No image is used by the rows in this file; each row shows its name only.
    auto item = std::make_shared<ShareTableItem>();
    item->name = std::move(name);
    item->image = std::move(image);
    return item;
}

// --- Content page ---

const kit::SelectorTable& ShareLinkContentViewController::selectors() const
{
    // The table is chained to ViewController's table, so inherited selectors still resolve.
    static const kit::SelectorTable table(&ViewController::selectors(),
        { { "gotoSettingDeliveryVC", kit::SelectorTable::method(&ShareLinkContentViewController::gotoSettingDeliveryVC) } });
    return table;
}

void ShareLinkContentViewController::viewDidLoad()
{
    ViewController::viewDidLoad();
    // The rows are filled before the table is wired, so the first reload already sees both
    // sections.
    initTableData();
    navigationItem()->setRightBarButtonItem(ui::BarButtonItem::create(localized("Setting outside the chain"),
        ui::BarButtonItem::Style::Plain, sharedAs<kit::Object>(), "gotoSettingDeliveryVC"));
    if (mTableView) {
        mTableView->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(sharedAs<ShareLinkContentViewController>()));
        mTableView->setDelegate(std::static_pointer_cast<ui::TableViewDelegate>(sharedAs<ShareLinkContentViewController>()));
        mTableView->reloadData();
    }
}

void ShareLinkContentViewController::viewWillAppear(bool animated)
{
    ViewController::viewWillAppear(animated);
    setTitle(localized("share it"));
    // This restores the popover's size when the page comes back from the settings page, which
    // changes it.
    if (auto shown = popover.lock())
        shown->setPopoverContentSize(kit::Size { kWidth, kHeight }, true);
}

void ShareLinkContentViewController::initTableData()
{
    // The order of sections and rows must match shareDeliveryToAnotherPlatform: copy in section 0,
    // then WeiXin, circle of friends and mail in section 1.
    tableViewArray = {
        { ShareTableItem::itemWithName(localized("copy Link"), nullptr) },
        { ShareTableItem::itemWithName(localized("WeiXin sharing"), nullptr),
            ShareTableItem::itemWithName(localized("Circle of friends"), nullptr),
            ShareTableItem::itemWithName(localized("mail"), nullptr) },
    };
}

void ShareLinkContentViewController::gotoSettingDeliveryVC()
{
    kit::Dict params;
    // If the popover is already gone, an empty value is sent, and the settings page then resizes
    // nothing.
    params.set("UIPopoverController", kit::Value(popover.lock()));
    params.set("FileInfo", kit::Value(fileInfo));
    params.set("delivery_model", kit::Value(delivery));
    params.set("ViewController", kit::Value(sharedAs<ShareLinkContentViewController>()));
    HVUIApplication::shardStance()->onAction(2403, params);
}

long long ShareLinkContentViewController::numberOfSectionsInTableView(ui::TableView&)
{
    return static_cast<long long>(tableViewArray.size());
}

long long ShareLinkContentViewController::tableViewNumberOfRowsInSection(ui::TableView&, long long section)
{
    // A section outside the table has no rows instead of an out-of-range access.
    if (section < 0 || section >= static_cast<long long>(tableViewArray.size()))
        return 0;
    return static_cast<long long>(tableViewArray[static_cast<std::size_t>(section)].size());
}

std::shared_ptr<ui::TableViewCell> ShareLinkContentViewController::tableViewCellForRowAtIndexPath(ui::TableView& table, kit::IndexPath path)
{
    auto cell = table.dequeueReusableCellWithIdentifier("cell");
    if (!cell)
        cell = ui::TableViewCell::create(ui::TableViewCellStyle::Default, "cell");
    // `at` throws on an index outside the table, so a path the table never listed ends in an
    // exception rather than a wrong row.
    const auto& section = tableViewArray.at(static_cast<std::size_t>(path.section));
    cell->textLabel()->setText(section.at(static_cast<std::size_t>(path.row))->name);
    cell->setAccessoryType(path.section == 1 ? ui::TableViewCellAccessoryType::DisclosureIndicator : ui::TableViewCellAccessoryType::None);
    return cell;
}

kit::Text ShareLinkContentViewController::tableViewTitleForHeaderInSection(ui::TableView&, long long section)
{
    // Section 0 has no title and, through the next method, no header height. The sharing section
    // is headed "send to".
    return section == 0 ? std::string() : localized("send to");
}

std::optional<double> ShareLinkContentViewController::tableViewHeightForHeaderInSection(ui::TableView&, long long section)
{
    return section == 0 ? 0.0 : 30.0;
}

bool ShareLinkContentViewController::tableViewDidSelectRowAtIndexPath(ui::TableView&, kit::IndexPath path)
{
    auto self = sharedAs<ShareLinkContentViewController>(); // dismissing releases the popover's hold
    // The mail row keeps the popover: the composer is presented over this page.
    const bool mail = path.section == 1 && path.row == 2;
    if (!mail) {
        if (auto shown = popover.lock())
            shown->dismiss(false);
    }
    kit::Dict params;
    params.set("delivery_model", kit::Value(delivery));
    params.set("FileInfo", kit::Value(fileInfo));
    params.set("ViewController", kit::Value(self));
    params.set("NSIndexPath", kit::Value(path));
    // The popover may already be dismissed here; the handler gets the page and the link from these
    // parameters, not from the popover.
    HVUIApplication::shardStance()->onAction(2402, params);
    return true;
}

// --- Settings page ---

const kit::SelectorTable& ShareLinkSettingViewController::selectors() const
{
    using Me = ShareLinkSettingViewController;
    // Each name here must match the selector string that buildSetting or initViews wires to a
    // control.
    static const kit::SelectorTable table(&ViewController::selectors(),
        {
            { "setLinkInvalidDate:", kit::SelectorTable::method(&Me::setLinkInvalidDate) },
            { "selectInvalidDate:", kit::SelectorTable::method(&Me::selectInvalidDate) },
            { "dateChanged:", kit::SelectorTable::method(&Me::dateChanged) },
            { "setPasswordProtect:", kit::SelectorTable::method(&Me::setPasswordProtect) },
            { "setCanPreview:", kit::SelectorTable::method(&Me::setCanPreview) },
            { "setCanDownload:", kit::SelectorTable::method(&Me::setCanDownload) },
            { "setCanUpload:", kit::SelectorTable::method(&Me::setCanUpload) },
            { "setWatermark:", kit::SelectorTable::method(&Me::setWatermark) },
            { "back", kit::SelectorTable::method(&Me::back) },
        });
    return table;
}

void ShareLinkSettingViewController::viewDidLoad()
{
    ViewController::viewDidLoad();
    // The heights come first: initHeightModel also hides and places the rights rows, which
    // initViews relies on when it shows the date state.
    initHeightModel();
    initViews();
}

bool ShareLinkSettingViewController::waterMarkSupport(const std::shared_ptr<HVFileListModel>& file) const
{
    // Folders always support a watermark. For a file, support depends on its name.
    if (!file)
        return false;
    return file->isDir() || HVUnity::isWatermarkSupport(file->fileName());
}

void ShareLinkSettingViewController::initHeightModel()
{
    privilegeCheck(fileInfo ? fileInfo->access_mode() : kit::Text());
    // The number of hidden rights rows. For example, a file that grants preview and download has
    // no upload row (upload is offered only for folders), so one row is hidden and every height
    // loses one row.
    const double hidden = 3 - privilegeCount;
    SelfHeightEditDateLimit = 583 - kRowHeight * hidden;
    SelfHeightHasDateLimit = 367 - kRowHeight * hidden;
    SelfHeightNoDateLimit = 322 - kRowHeight * hidden;
    // A hidden watermark row takes one more row off each height.
    if (!(HVStyleModel::shareStyleModel()->isWatermarkEnabled() && waterMarkSupport(fileInfo))) {
        SelfHeightEditDateLimit -= kRowHeight;
        SelfHeightHasDateLimit -= kRowHeight;
        SelfHeightNoDateLimit -= kRowHeight;
    }
}

void ShareLinkSettingViewController::privilegeCheck(const kit::Text& accessMode)
{
    const std::int32_t mask = kit::intValue(accessMode);
    // Counting starts with all three rights rows and drops by one for each row hidden.
    privilegeCount = 3;
    // Each row moves up by one row for every hidden rights row above it.
    auto place = [this](const std::shared_ptr<ui::View>& row) {
        if (!row)
            return;
        Rect frame = row->frame();
        // place runs before the row's own showRow, so only the hidden rows above it count. If
        // preview is hidden, privilegeCount is 2 when download is placed, and download moves up
        // one row.
        frame.origin.y += kRowHeight * (privilegeCount - 3);
        row->setFrame(frame);
    };
    auto showRow = [this](const std::shared_ptr<ui::View>& row, const std::shared_ptr<ui::Switch>& toggle, bool visible) {
        row->setHidden(!visible);
        toggle->setOn(visible);
        if (!visible)
            --privilegeCount;
    };

    showRow(settingPreviewView, mCanPreviewSwitch, HVPrivilege::canPreview(mask));
    place(settingDownloadView);
    showRow(settingDownloadView, mCanDownloadSwitch, HVPrivilege::canDownload(mask));
    place(settingUploadView);
    // Upload is offered only on a folder whose mask allows it.
    const bool upload = fileInfo && fileInfo->isDir() && HVPrivilege::canUpload(mask);
    showRow(settingUploadView, mCanUploadSwitch, upload);
    // The upload switch is hidden along with its row.
    mCanUploadSwitch->setHidden(!upload);
    place(settingWatermarkView);
    // The watermark row does not count as a right. It moves up like the others but never changes
    // privilegeCount.
    settingWatermarkView->setHidden(!(HVStyleModel::shareStyleModel()->isWatermarkEnabled() && waterMarkSupport(fileInfo)));

    // The only right offered cannot be taken away.
    if (privilegeCount == 1) {
        // Only the switch of the one visible row is disabled; the switches of hidden rows are left
        // as they are.
        for (const auto& [row, toggle] : { std::pair { settingPreviewView, mCanPreviewSwitch },
                 std::pair { settingDownloadView, mCanDownloadSwitch }, std::pair { settingUploadView, mCanUploadSwitch } }) {
            if (!row->isHidden())
                toggle->setEnabled(false);
        }
    }
}

void ShareLinkSettingViewController::initViews()
{
    setTitle(localized("Setting outside the chain"));
    mSetLinkDateLabel->setText(localized("Set Delivery Validity"));
    mLinkDurationOfValidDateLabel->setText(localized("Delivery Invalid Date"));
    mPasswordProtectLabel->setText(localized("Delivery Password Protect"));
    mCanPreviewLabel->setText(localized("Delivery Preview Privilege"));
    mCanDownLoadLabel->setText(localized("Delivery Download Privilege"));
    mCanUploadLabel->setText(localized("Delivery Upload Privilege"));
    mWatermarkLabel->setText(localized("Download watermark"));
    mWatermarkAlertLabel->setText(localized("File will be downloaded with watermark"));

    // The back button sends the edited link on its way out through back and resetDelivery.
    // checkcanCreatDeleviery disables it when no right is on.
    m_backItem = ui::BarButtonItem::create(kit::format("<%@", localized("share it")), ui::BarButtonItem::Style::Plain,
        sharedAs<kit::Object>(), "back");
    navigationItem()->setLeftBarButtonItem(m_backItem);

    view()->setBackgroundColor(ui::Color::white());
    mPrivilegeView->setBackgroundColor(ui::Color::white());

    // The picker cannot go earlier than today. The date label shows today until a link with an
    // expiry replaces it.
    const kit::Date now = kit::Clock::now();
    mDatePicker->setMinimumDate(now);
    mDatePicker->setDate(now);
    mLinkValidDateLabel->setText(stringFromUIDate(mDatePicker->date()));

    for (const auto& line : { mLineInvalidDateLeftView, mLineInvalidDateRightView, mLineInvalidDateView1,
             mLineInvalidDateView2, mLineInvalidDateView3 })
        line->setBackgroundColor(separatorColor());
    for (const auto& line : mLinePrivilegeViews)
        line->setBackgroundColor(separatorColor());

    // The link is applied after the picker is set, so a link without an expiry falls back to
    // today's date on the label.
    reloadViewsUseDelivery(delivery);
    // The page opens with the picker closed and without animation. The date row shows only if the
    // link has an expiry.
    showDateLabel(mSetLinkDateSwitch->isOn(), false, false);
    // A link without any right is never sent, from the first moment on.
    checkcanCreatDeleviery();
}

void ShareLinkSettingViewController::reloadViewsUseDelivery(const std::shared_ptr<Delivery>& link)
{
    if (!link)
        return;
    changePasswordLabel(kit::boolValue(link->hasPassword));

    // A link that names no mode at all counts as having every right; an empty mode turns on
    // every right offered. A right the item withholds has no row, and its switch stays off
    // whatever the link says, so the link made from the switches never grants it.
    const kit::Text mode = link->mode.isNothing() ? kit::Text() : kit::textOrNumberText(link->mode);
    // `everyRight` holds only for a mode given as empty text. With mode "rp" and every row
    // offered, preview and download turn on and upload stays off.
    const bool everyRight = mode && mode->empty();
    auto grant = [&](const std::shared_ptr<ui::View>& row, const std::shared_ptr<ui::Switch>& toggle, const char* letter) {
        const bool named = offered(row) && HVUtil::isContainsSting(std::string(letter), mode);
        toggle->setOn(named || (everyRight && offered(row)));
        return named;
    };
    grant(settingPreviewView, mCanPreviewSwitch, "p");
    // The download result decides below whether the watermark is forced on.
    const bool r = grant(settingDownloadView, mCanDownloadSwitch, "r");
    grant(settingUploadView, mCanUploadSwitch, "w");

    // "-1" is a link without expiry; otherwise the text starts with its day. A text that
    // names no day is treated as no expiry too.
    const std::string expiration = link->expiration.isNothing() ? std::string() : kit::textOrNumberText(link->expiration).value_or("");
    std::optional<kit::Date> expires;
    if (expiration != "-1")
        expires = libDateFromString(expiration.substr(0, 10));
    if (expires) {
        mLinkValidDateLabel->setText(stringFromUIDate(*expires));
        mSetLinkDateSwitch->setOn(true);
    } else {
        mLinkValidDateLabel->setText(stringFromUIDate(mDatePicker->date()));
        mSetLinkDateSwitch->setOn(false);
    }

    // With download granted and the watermark on by default, the switch is forced on and locked,
    // and the link model records this so newDeliveryModel carries it.
    if (r && HVStyleModel::shareStyleModel()->isWatermarkOpenByDefault()) {
        mWatermarkSwitch->setOn(true, true);
        mWatermarkSwitch->setUserInteractionEnabled(false);
        link->is_checked_watermark = true;
    } else {
        mWatermarkSwitch->setOn(link->is_checked_watermark, true);
        mWatermarkSwitch->setUserInteractionEnabled(true);
    }
    // The size limit overrides everything above, including a forced default: the note changes and
    // the watermark is turned off and locked.
    if (fileInfo && kit::integerValue(fileInfo->file_bytes()) > kWatermarkSizeLimit) {
        mWatermarkAlertLabel->setText(localized("File larger than 200MB do not support watermark"));
        mWatermarkSwitch->setOn(false, true);
        mWatermarkSwitch->setUserInteractionEnabled(false);
        link->is_checked_watermark = false;
    }
}

void ShareLinkSettingViewController::setLinkInvalidDate()
{
    // Turning expiry on opens the picker, and turning it off closes the picker and the date row.
    showDatePicker(mSetLinkDateSwitch->isOn());
}

void ShareLinkSettingViewController::selectInvalidDate()
{
    // The date row toggles the picker: a tap opens a closed picker and closes an open one.
    showDatePicker(mDatePicker->isHidden());
}

void ShareLinkSettingViewController::dateChanged()
{
    mLinkValidDateLabel->setText(stringFromUIDate(mDatePicker->date()));
}

void ShareLinkSettingViewController::showDatePicker(bool show)
{
    // While the picker is open, the date shows in blue and left-aligned, and its caption is
    // hidden. Closing it restores the grey, right-aligned look.
    if (show) {
        mLinkDurationOfValidDateLabel->setHidden(true);
        mLinkValidDateLabel->setTextColor(ui::Color::rgb(45 / 255.0, 115 / 255.0, 1));
        mLinkValidDateLabel->setTextAlignment(ui::TextAlignment::Left);
    } else {
        mLinkDurationOfValidDateLabel->setHidden(false);
        mLinkValidDateLabel->setTextColor(ui::Color::lightGray());
        mLinkValidDateLabel->setTextAlignment(ui::TextAlignment::Right);
    }
    showDateLabel(mSetLinkDateSwitch->isOn(), show, true);
}

void ShareLinkSettingViewController::showDateLabel(bool label, bool picker, bool animated)
{
    // There are three states. With no expiry, the rights block sits highest and the popover is
    // shortest. With a date row, both grow. With the date row and the picker, the rights block
    // sits lowest and the popover is tallest. The picker never shows without the date row.
    mDatePicker->setHidden(true);
    double top = kPrivilegeTopNoDate;
    double height = SelfHeightNoDateLimit;
    if (label && picker) {
        mDatePicker->setHidden(false);
        top = kPrivilegeTopEditDate;
        height = SelfHeightEditDateLimit;
    } else if (label) {
        top = kPrivilegeTopHasDate;
        height = SelfHeightHasDateLimit;
    }
    auto rights = mPrivilegeView;
    // A zero duration applies the move at once, which the first layout in initViews uses.
    ui::Animation::animate(animated ? 0.3 : 0, [rights, top] {
        Rect frame = rights->frame();
        frame.origin.y = top;
        rights->setFrame(frame);
    });
    setPopoverContentHeight(height);
}

void ShareLinkSettingViewController::setPopoverContentHeight(double height)
{
    // The width stays at 300, the width every page layout is built to. Without a popover, nothing
    // is resized.
    if (auto shown = popover.lock())
        shown->setPopoverContentSize(kit::Size { 300, height }, true);
}

void ShareLinkSettingViewController::setPasswordProtect()
{
    // The password page is pushed by the 2405 handler, which needs this page in order to reach its
    // navigation controller.
    HVUIApplication::shardStance()->onAction(2405, kit::Dict { { "ViewController", kit::Value(sharedAs<ShareLinkSettingViewController>()) } });
}

void ShareLinkSettingViewController::changePasswordLabel(bool hasPassword)
{
    mPasswordLabel->setText(hasPassword ? std::string(kPasswordPlaceholder) : localized("no"));
    mPasswordLabel->setSecureTextEntry(hasPassword);
}

void ShareLinkSettingViewController::setCanPreview()
{
    checkcanCreatDeleviery();
}

void ShareLinkSettingViewController::setCanUpload()
{
    checkcanCreatDeleviery();
}

void ShareLinkSettingViewController::setCanDownload()
{
    // Turning download on brings the watermark with it only when the watermark is on by default.
    // Turning download off always turns the watermark off, since the watermark applies to
    // downloads.
    if (mCanDownloadSwitch->isOn()) {
        if (HVStyleModel::shareStyleModel()->isWatermarkOpenByDefault()) {
            mWatermarkSwitch->setOn(true, true);
            if (delivery)
                delivery->is_checked_watermark = true;
        }
    } else {
        mWatermarkSwitch->setOn(false, true);
        if (delivery)
            delivery->is_checked_watermark = false;
    }
    checkcanCreatDeleviery();
}

void ShareLinkSettingViewController::setWatermark()
{
    if (mWatermarkSwitch->isOn()) {
        // A watermark applies to downloads, so it brings the download right with it, where
        // the item grants that right.
        if (offered(settingDownloadView))
            mCanDownloadSwitch->setOn(true, true);
        if (delivery)
            delivery->is_checked_watermark = true;
    } else if (delivery) {
        delivery->is_checked_watermark = false;
    }
    checkcanCreatDeleviery();
}

void ShareLinkSettingViewController::checkcanCreatDeleviery()
{
    // Upload, download and preview are counted; the watermark is not. With none of them on, the
    // back button is disabled, so the page cannot be left and no link is remade.
    const bool any = mCanUploadSwitch->isOn() || mCanDownloadSwitch->isOn() || mCanPreviewSwitch->isOn();
    if (m_backItem)
        m_backItem->setEnabled(any);
}

void ShareLinkSettingViewController::back()
{
    resetDelivery();
}

void ShareLinkSettingViewController::resetDelivery()
{
    // Action 2404 makes a new link on the server from this model. The page pops only once that
    // succeeds.
    kit::Dict params;
    params.set("FileInfo", kit::Value(fileInfo));
    params.set("delivery_model", kit::Value(newDeliveryModel()));
    params.set("ViewController", kit::Value(sharedAs<ShareLinkSettingViewController>()));
    HVUIApplication::shardStance()->onAction(2404, params);
}

std::shared_ptr<Delivery> ShareLinkSettingViewController::newDeliveryModel() const
{
    auto edited = Delivery::create();
    const kit::Text& shown = mLinkValidDateLabel->text();
    // The expiry is sent only when the switch is on and the label reads as a display date,
    // converted to the wire form. Otherwise the expiration stays unset.
    if (mSetLinkDateSwitch->isOn() && shown && *shown != localized("no")) {
        if (auto day = uiDateFromString(*shown))
            edited->expiration = kit::Value(stringFromlibDate(*day));
    }
    // The letters go in the order w, r, p: with download and preview on, the mode is "rp".
    std::string mode;
    if (mCanUploadSwitch->isOn())
        mode += "w";
    if (mCanDownloadSwitch->isOn())
        mode += "r";
    if (mCanPreviewSwitch->isOn())
        mode += "p";
    edited->mode = kit::Value(mode);
    // The link keeps its password unless one was confirmed on the password page during this
    // visit (an empty one removes it).
    if (password)
        edited->password = kit::Value(*password);
    else if (delivery)
        edited->password = delivery->password;
    // Without a current link, the watermark is sent as off.
    edited->is_checked_watermark = delivery && delivery->is_checked_watermark;
    return edited;
}

std::optional<kit::Date> ShareLinkSettingViewController::uiDateFromString(const std::string& text)
{
    // These four helpers convert between the display and wire forms. A text that does not match
    // its pattern parses to nothing.
    return expiryFormatter(kDisplayDateFormat).parse(text);
}

std::string ShareLinkSettingViewController::stringFromUIDate(kit::Date date)
{
    return expiryFormatter(kDisplayDateFormat).format(date);
}

std::optional<kit::Date> ShareLinkSettingViewController::libDateFromString(const std::string& text)
{
    return expiryFormatter(kWireDateFormat).parse(text);
}

std::string ShareLinkSettingViewController::stringFromlibDate(kit::Date date)
{
    return expiryFormatter(kWireDateFormat).format(date);
}

// --- Password page ---

const kit::SelectorTable& ShareLinkSetPasswordViewController::selectors() const
{
    static const kit::SelectorTable table(&ViewController::selectors(),
        { { "back", kit::SelectorTable::method(&ShareLinkSetPasswordViewController::back) } });
    return table;
}

void ShareLinkSetPasswordViewController::viewDidLoad()
{
    ViewController::viewDidLoad();
    // The page has no title. The "determine" button runs back, which both pops the page and
    // commits the text.
    setTitle(std::string());
    navigationItem()->setRightBarButtonItem(
        ui::BarButtonItem::create(localized("determine"), ui::BarButtonItem::Style::Plain, sharedAs<kit::Object>(), "back"));
    if (mPasswordTextField)
        mPasswordTextField->becomeFirstResponder();
}

void ShareLinkSetPasswordViewController::viewDidAppear(bool animated)
{
    ViewController::viewDidAppear(animated);
    // Focus needs a window; on load the page may not be in one yet.
    if (mPasswordTextField && !mPasswordTextField->isFirstResponder())
        mPasswordTextField->becomeFirstResponder();
}

void ShareLinkSetPasswordViewController::back()
{
    // The page is held so it stays alive through the pop, while commitPassword runs.
    auto self = sharedAs<ShareLinkSetPasswordViewController>();
    if (auto navigation = navigationController())
        navigation->popViewController(true);
    // The text is committed even when empty, which removes the password from the next link.
    if (commitPassword)
        commitPassword(mPasswordTextField ? mPasswordTextField->text() : std::string());
}

void HVRegisterShareLinkPages()
{
    // These names must match the ones showDeliveryViewFromRect and the 2403 and 2405 handlers pass
    // to makeController.
    ui::LayoutFactory::registerLayout("ShareLinkContentViewController", buildContent);
    ui::LayoutFactory::registerLayout("ShareLinkSettingViewController", buildSetting);
    ui::LayoutFactory::registerLayout("ShareLinkSetPasswordViewController", buildSetPassword);
    ui::registerControllerClass<ShareLinkContentViewController>("ShareLinkContentViewController");
    ui::registerControllerClass<ShareLinkSettingViewController>("ShareLinkSettingViewController");
    ui::registerControllerClass<ShareLinkSetPasswordViewController>("ShareLinkSetPasswordViewController");
}
