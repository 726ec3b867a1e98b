#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/foundation/value.h"
#include "kit/ui/table_view.h"
#include "kit/ui/view_controller.h"

class Delivery;
class HVFileListModel;

namespace kit::ui {
class Button;
class DatePicker;
class Image;
class Label;
class Popover;
class Switch;
class TextField;
}

// One row of the share-link content page.
class ShareTableItem final : public kit::Object {
public:
    static std::shared_ptr<ShareTableItem> itemWithName(std::string name, std::shared_ptr<kit::ui::Image> image);
    std::string className() const override { return "ShareTableItem"; }

    std::string name;
    std::shared_ptr<kit::ui::Image> image; // none: no image
    std::string detailName;
    long long accessoryType { 0 };
};

// The popover's first page: copy the link, send it to the messaging application or by mail,
// and open the link's settings. Its rows send action 2402, its settings button action 2403.
// Made from the layout of the same name.
class ShareLinkContentViewController final : public kit::ui::ViewController,
                                             public kit::ui::TableViewDataSource,
                                             public kit::ui::TableViewDelegate {
public:
    static constexpr double kWidth = 300;
    static constexpr double kHeight = 270;

    std::string className() const override { return "ShareLinkContentViewController"; }
    const kit::SelectorTable& selectors() const override;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void initTableData();
    void gotoSettingDeliveryVC();

    long long numberOfSectionsInTableView(kit::ui::TableView&) override;
    long long tableViewNumberOfRowsInSection(kit::ui::TableView&, long long section) override;
    std::shared_ptr<kit::ui::TableViewCell> tableViewCellForRowAtIndexPath(kit::ui::TableView&, kit::IndexPath path) override;
    kit::Text tableViewTitleForHeaderInSection(kit::ui::TableView&, long long section) override;
    std::optional<double> tableViewHeightForHeaderInSection(kit::ui::TableView&, long long section) override;
    bool tableViewDidSelectRowAtIndexPath(kit::ui::TableView&, kit::IndexPath path) override;

    // Weak: the popover holds this page (through its navigation controller), and kit keeps a
    // shown popover alive until it is dismissed.
    std::weak_ptr<kit::ui::Popover> popover;
    std::shared_ptr<HVFileListModel> fileInfo;
    std::shared_ptr<Delivery> delivery;
    std::shared_ptr<kit::ui::TableView> mTableView;
    std::vector<std::vector<std::shared_ptr<ShareTableItem>>> tableViewArray;
};

// The link's settings: expiry, password, rights and download watermark. Leaving it sends
// action 2404 with the edited link; the password row sends action 2405. Made from the layout
// of the same name.
class ShareLinkSettingViewController final : public kit::ui::ViewController {
public:
    static constexpr double kRowHeight = 39;
    // Where the rights block lies: without an expiry, with one, and with the date picker open.
    static constexpr double kPrivilegeTopNoDate = 97;
    static constexpr double kPrivilegeTopHasDate = 142;
    static constexpr double kPrivilegeTopEditDate = 358;
    // Files larger than this get no watermark (exactly 200 MB still does).
    static constexpr long long kWatermarkSizeLimit = 200LL * 1024 * 1024;

    std::string className() const override { return "ShareLinkSettingViewController"; }
    const kit::SelectorTable& selectors() const override;

    void viewDidLoad() override;
    void initHeightModel();
    void privilegeCheck(const kit::Text& accessMode);
    void initViews();
    void reloadViewsUseDelivery(const std::shared_ptr<Delivery>& link);

    void setLinkInvalidDate();
    void selectInvalidDate();
    void dateChanged();
    void showDatePicker(bool show);
    void showDateLabel(bool label, bool picker, bool animated);
    void setPopoverContentHeight(double height);

    void setPasswordProtect();
    void changePasswordLabel(bool hasPassword);

    void setCanPreview();
    void setCanDownload();
    void setCanUpload();
    void setWatermark();
    void checkcanCreatDeleviery();

    void back();
    void resetDelivery();
    std::shared_ptr<Delivery> newDeliveryModel() const;
    // Folders always; files of the office, second-suite and PDF types.
    bool waterMarkSupport(const std::shared_ptr<HVFileListModel>& file) const;

    // Expiry texts. Each is read and written with the Gregorian calendar, the POSIX locale and
    // one fixed time zone (UTC), whatever the device is set to, so that the day a text names is
    // the day sent and shown back.
    static std::optional<kit::Date> uiDateFromString(const std::string& text);   // "yyyy年MM月dd日"
    static std::string stringFromUIDate(kit::Date date);
    static std::optional<kit::Date> libDateFromString(const std::string& text);  // "yyyy-MM-dd"
    static std::string stringFromlibDate(kit::Date date);

    std::weak_ptr<kit::ui::Popover> popover; // weak, as the content page's
    std::shared_ptr<HVFileListModel> fileInfo;
    // The content page's own record: this page changes its watermark flag in place.
    std::shared_ptr<Delivery> delivery;
    std::function<void(const std::shared_ptr<Delivery>&)> settingDelivery;
    // Entered on the password page during this visit; nil until it is confirmed.
    kit::Text password;
    int privilegeCount { 3 };
    double SelfHeightEditDateLimit { 0 };
    double SelfHeightHasDateLimit { 0 };
    double SelfHeightNoDateLimit { 0 };

    // Expiry block.
    std::shared_ptr<kit::ui::View> mLinkDateView;
    std::shared_ptr<kit::ui::Label> mSetLinkDateLabel;
    std::shared_ptr<kit::ui::Switch> mSetLinkDateSwitch;
    std::shared_ptr<kit::ui::Label> mLinkDurationOfValidDateLabel;
    std::shared_ptr<kit::ui::Label> mLinkValidDateLabel;
    std::shared_ptr<kit::ui::Button> mSelectDateButton; // the expiry row's tap
    std::shared_ptr<kit::ui::DatePicker> mDatePicker;
    std::shared_ptr<kit::ui::View> mLineInvalidDateLeftView;
    std::shared_ptr<kit::ui::View> mLineInvalidDateRightView;
    std::shared_ptr<kit::ui::View> mLineInvalidDateView1;
    std::shared_ptr<kit::ui::View> mLineInvalidDateView2;
    std::shared_ptr<kit::ui::View> mLineInvalidDateView3;
    // Password row.
    std::shared_ptr<kit::ui::View> settingPasswordView;
    std::shared_ptr<kit::ui::Label> mPasswordProtectLabel;
    std::shared_ptr<kit::ui::TextField> mPasswordLabel;
    std::shared_ptr<kit::ui::View> mPasswordAccessImage;
    std::shared_ptr<kit::ui::Button> mPasswordButton; // the password row's tap
    // Rights block.
    std::shared_ptr<kit::ui::View> mPrivilegeView;
    std::vector<std::shared_ptr<kit::ui::View>> mLinePrivilegeViews; // mLinePrivilegeView1 to 6
    std::shared_ptr<kit::ui::View> settingPreviewView;
    std::shared_ptr<kit::ui::Label> mCanPreviewLabel;
    std::shared_ptr<kit::ui::Switch> mCanPreviewSwitch;
    std::shared_ptr<kit::ui::View> settingDownloadView;
    std::shared_ptr<kit::ui::Label> mCanDownLoadLabel;
    std::shared_ptr<kit::ui::Switch> mCanDownloadSwitch;
    std::shared_ptr<kit::ui::View> settingUploadView;
    std::shared_ptr<kit::ui::Label> mCanUploadLabel;
    std::shared_ptr<kit::ui::Switch> mCanUploadSwitch;
    std::shared_ptr<kit::ui::View> settingWatermarkView;
    std::shared_ptr<kit::ui::Label> mWatermarkLabel;
    std::shared_ptr<kit::ui::Switch> mWatermarkSwitch;
    std::shared_ptr<kit::ui::Label> mWatermarkAlertLabel;

private:
    std::shared_ptr<kit::ui::BarButtonItem> m_backItem;
};

// One text field for the link's password; confirming pops the page and hands the text to
// `commitPassword`. Made from the layout of the same name.
class ShareLinkSetPasswordViewController final : public kit::ui::ViewController {
public:
    std::string className() const override { return "ShareLinkSetPasswordViewController"; }
    const kit::SelectorTable& selectors() const override;

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void back();

    std::function<void(const std::string& text)> commitPassword;
    std::shared_ptr<kit::ui::Label> mPleaseInputPasswordLabel;
    std::shared_ptr<kit::ui::TextField> mPasswordTextField;
};

// Registers the three pages and their layouts.
void HVRegisterShareLinkPages();
