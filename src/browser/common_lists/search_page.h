#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/record/hv_file_list_model.h"
#include "core/widgets/hv_base_view_controller.h"
#include "kit/foundation/mutable_collections.h"
#include "kit/foundation/notification_center.h"
#include "kit/ui/table_view.h"
#include "kit/ui/table_view_cell.h"
#include "kit/ui/text_field.h"

class EntryResponse;
namespace kit::ui {
class ActivityIndicator;
class Button;
class Image;
class ImageView;
class Label;
class LayoutConstraint;
}

// A result row of the search page: icon, name, time, share-link mark and size. Made from the
// layout "HVMoveFileTableViewCell".
class HVMoveFileTableViewCell final : public kit::ui::TableViewCell {
public:
    static constexpr const char* kNibName = "HVMoveFileTableViewCell";
    static constexpr const char* kReuseIdentifier = "cell";

    std::string className() const override { return "HVMoveFileTableViewCell"; }

    std::shared_ptr<kit::ui::ImageView> iconImage;
    std::shared_ptr<kit::ui::Label> nameLable;
    std::shared_ptr<kit::ui::Label> dataLable;
    std::shared_ptr<kit::ui::ImageView> shareCodeImage;
    std::shared_ptr<kit::ui::Label> fileSizeLable;
};

// The search page over the file list. It sends the typed text to the server's search for the
// folder the list shows, keeps the signed-in user's history of queries (newest first, each
// once; the first 8 shown) in the user defaults under "KEYBOARD", and hands the chosen result
// back to the list: {"model": the record, "array": every result}. A folder result closes the
// page, a file result leaves it open. It starts from two pictures of the list, so that it
// looks like a continuation of it. Made from the layout "HVSearchFileView". Main thread.
class HVSearchFileViewController final : public HVBaseViewController,
                                         public kit::ui::TableViewDataSource,
                                         public kit::ui::TableViewDelegate,
                                         public kit::ui::TextFieldDelegate {
public:
    static constexpr const char* kNibName = "HVSearchFileView";
    static constexpr const char* kHistoryKey = "KEYBOARD";
    static constexpr std::size_t kShownHistoryItems = 8;
    static constexpr double kRowHeight = 56;
    static constexpr double kAnimationDuration = 0.3;

    ~HVSearchFileViewController() override;
    std::string className() const override { return "HVSearchFileViewController"; }
    const kit::SelectorTable& selectors() const override;

    void OnNavigateFrom(const kit::Dict& params) override;
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    bool shouldAutorotate() const override { return false; }

    // Slides the field away and dismisses the page.
    void Cancle();
    void ClearHistoryButton_Click();
    // The signed-in user's queries, newest first; empty for anyone else's history.
    static std::vector<std::string> Searchitems();
    // Moves (or puts) `query` at the front of the signed-in user's history; another user's
    // history is replaced.
    static void addSearchItem(const std::string& query);
    void reloMyTableWithValue(const std::string& query);
    // The search's answer: a reply, or the text "noNetWork".
    void selfInitreponse(const kit::Value& answer);
    void responseDta(const std::shared_ptr<EntryResponse>& reply);

    enum class Visible { SearchTable, TableImageView, NoResultView, SearchProgressView };
    // Shows one of the four and hides the other three.
    void VisibleView(Visible which);

    // A server time as the rows show it: "2015-03-04T10:20:30+08:00" -> "2015-03-04 10:20:30";
    // a text without "T" stays as it is.
    static std::string displayTime(const std::string& serverTime);

    bool textFieldDidBeginEditing(kit::ui::TextField& field) override;
    bool textFieldDidEndEditing(kit::ui::TextField& field) override;
    std::optional<bool> textFieldShouldClear(kit::ui::TextField& field) override;
    std::optional<bool> textFieldShouldReturn(kit::ui::TextField& field) override;

    long long tableViewNumberOfRowsInSection(kit::ui::TableView&, long long section) override;
    std::shared_ptr<kit::ui::TableViewCell> tableViewCellForRowAtIndexPath(kit::ui::TableView& table, kit::IndexPath path) override;
    std::optional<double> tableViewHeightForRowAtIndexPath(kit::ui::TableView&, kit::IndexPath) override { return kRowHeight; }
    bool tableViewDidSelectRowAtIndexPath(kit::ui::TableView& table, kit::IndexPath path) override;
    bool scrollViewDidScroll(kit::ui::ScrollView&) override;

    // YES while the rows are the history, NO while they are results.
    bool isRight { true };
    std::shared_ptr<kit::ui::Image> topImage;
    std::shared_ptr<kit::ui::Image> tableImage;
    std::shared_ptr<kit::ui::ImageView> topImageView;
    std::shared_ptr<kit::ui::ImageView> tableImageView;
    std::shared_ptr<kit::ui::Label> searchLabel;
    std::shared_ptr<kit::ui::LayoutConstraint> topImage_top_constraint;
    std::shared_ptr<kit::ui::LayoutConstraint> tableImage_bottom_constraint;
    std::shared_ptr<kit::ui::LayoutConstraint> searchView_top_constraint;
    std::shared_ptr<kit::ui::LayoutConstraint> canclebutton_right_constraint;
    std::shared_ptr<kit::ui::LayoutConstraint> fieldbackimage_right_constraint;
    std::shared_ptr<kit::ui::LayoutConstraint> moveicon_center_constraint;
    std::shared_ptr<kit::ui::TextField> searchBar;
    std::shared_ptr<kit::ui::Button> cancleButton;
    std::shared_ptr<kit::ui::TableView> SearchTable;
    std::shared_ptr<kit::ui::View> ClearHistoryView;
    std::shared_ptr<kit::ui::View> noResultView;
    std::shared_ptr<kit::ui::View> searchProgressView;
    std::shared_ptr<kit::ui::ActivityIndicator> searchprogressbar;
    kit::Text path;
    kit::Text pathType;
    kit::Text from;
    kit::Text prefix_neid;
    std::shared_ptr<kit::MutableArray> dataArray { kit::MutableArray::create() };

private:
    void setConstraints(bool opened);
    void hideKeyboard();
    void emptyRows();
    void stopWaiting();
    void dismissPage();

    kit::NotificationToken m_cancelObservation;
    kit::NotificationToken m_sessionExpiredObservation;
    bool m_closing { false };
};

// Registers the page's class and the layouts of the page and its result rows.
void HVRegisterSearchPage();
