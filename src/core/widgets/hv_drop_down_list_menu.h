#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/widgets/hv_base_table_view_cell.h"
#include "kit/foundation/value.h"
#include "kit/ui/table_view.h"
#include "kit/ui/view.h"

namespace kit::ui {
class Button;
class Label;
}

class HVDropDownListMenu;

// The index the closing notices carry when no row was chosen (the platform's not-found index).
inline constexpr std::uint64_t HVDropDownListMenuItemIndexOfCancel = 2147483647;

enum HVDropDownListMenuItemStyle : std::int32_t {
    HVDropDownListMenuItemStyleNormal = 0, // title only
    HVDropDownListMenuItemStyleDelete = 1, // title and delete button
    HVDropDownListMenuItemStyleNoData = 2, // a centred grey notice, not selectable
};

// Rows and titles. The menu falls back to no rows and empty titles for an answer not given.
class HVDropDownListMenuDataSource {
public:
    virtual ~HVDropDownListMenuDataSource() = default;
    virtual std::optional<std::uint64_t> numberOfItemsAtDropDownListMenu(HVDropDownListMenu&) { return std::nullopt; }
    virtual std::optional<std::string> dropDownListMenuTitleOfItemAtIndex(HVDropDownListMenu&, std::uint64_t) { return std::nullopt; }
};

// Every operation is optional: questions answer nullopt when not asked (rows are then 40
// high, style 0, deletable), notices answer whether they were handled.
class HVDropDownListMenuDelegate {
public:
    virtual ~HVDropDownListMenuDelegate() = default;
    virtual std::optional<bool> dropDownListMenuShouldDeleteItemAtIndex(HVDropDownListMenu&, std::uint64_t) { return std::nullopt; }
    virtual bool dropDownListMenuDeleteItemAtIndex(HVDropDownListMenu&, std::uint64_t) { return false; }
    virtual bool dropDownListMenuWillDismissWithItemAtIndex(HVDropDownListMenu&, std::uint64_t) { return false; }
    virtual bool dropDownListMenuDidDismissWithItemAtIndex(HVDropDownListMenu&, std::uint64_t) { return false; }
    virtual std::optional<float> dropDownListMenuHeightForItemAtIndex(HVDropDownListMenu&, std::uint64_t) { return std::nullopt; }
    virtual std::optional<std::int32_t> dropDownListMenuStyleForItemAtIndex(HVDropDownListMenu&, std::uint64_t) { return std::nullopt; }
};

// One row of the menu.
class HVDropDownListMenuItemTableViewCell : public HVBaseTableViewCell {
public:
    static constexpr std::string_view kClassName = "HVDropDownListMenuItemTableViewCell";
    static constexpr double kDeleteButtonSize = 30;
    static constexpr double kMargin = 10;

    std::string className() const override { return std::string(kClassName); }

    std::function<void()> deleteButtonTapedBlock;

    std::int32_t style() const { return m_style; }
    // Shows the parts of `style`; another value is ignored and the cell keeps its style.
    void setStyle(std::int32_t style);
    kit::Text title() const;
    void setTitle(const kit::Text& title);

    const std::shared_ptr<kit::ui::Label>& titleLabel();
    const std::shared_ptr<kit::ui::Label>& noDataLabel();
    const std::shared_ptr<kit::ui::Button>& deleteButton();

    void prepare() override;
    void placeSubViews() override;
    void deleteButtonTaped();

    const kit::SelectorTable& selectors() const override;

private:
    std::int32_t m_style { HVDropDownListMenuItemStyleNormal };
    std::shared_ptr<kit::ui::Label> m_titleLabel;
    std::shared_ptr<kit::ui::Label> m_noDataLabel;
    std::shared_ptr<kit::ui::Button> m_deleteButton;
};

// A list that drops down under a target view and closes when a row is picked, when anything
// outside it is tapped, or when its owner dismisses it. It covers the key window with a
// transparent background that catches the taps outside; at most five rows show at once.
// Closing notices: a row tap and a background tap send will-dismiss, then (after the closing
// animation) did-dismiss; dismiss() sends will-dismiss only. The menu holds its data source,
// delegate and target view weakly. Runs on the main thread.
class HVDropDownListMenu : public kit::ui::View, public kit::ui::TableViewDataSource, public kit::ui::TableViewDelegate {
public:
    static constexpr std::uint64_t kMaximumVisibleRows = 5;
    static constexpr float kDefaultRowHeight = 40;
    static constexpr double kAnimationDuration = 0.25;

    static std::shared_ptr<HVDropDownListMenu> create();

    std::string className() const override { return "HVDropDownListMenu"; }
    // The frame given is replaced by the key window's bounds.
    void initWithFrame(kit::Rect frame) override;

    bool isShown() const { return m_shown; }
    std::shared_ptr<HVDropDownListMenuDataSource> dataSource() const { return m_dataSource.lock(); }
    void setDataSource(std::weak_ptr<HVDropDownListMenuDataSource> dataSource) { m_dataSource = std::move(dataSource); }
    std::shared_ptr<HVDropDownListMenuDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(std::weak_ptr<HVDropDownListMenuDelegate> delegate) { m_delegate = std::move(delegate); }
    std::shared_ptr<kit::ui::View> targetView() const { return m_targetView.lock(); }
    void setTargetView(const std::shared_ptr<kit::ui::View>& view) { m_targetView = view; }

    void show();
    void showWithTargetView(const std::shared_ptr<kit::ui::View>& view);
    void dismiss();
    void reloadData();

    float tableDisplayHeight() const { return m_tableDisplayHeight; }
    const std::shared_ptr<kit::ui::View>& dismissBackgroundView();
    const std::shared_ptr<kit::ui::TableView>& tableView();

    // Table callbacks.
    long long tableViewNumberOfRowsInSection(kit::ui::TableView&, long long section) override;
    std::shared_ptr<kit::ui::TableViewCell> tableViewCellForRowAtIndexPath(kit::ui::TableView&, kit::IndexPath path) override;
    std::optional<double> tableViewHeightForRowAtIndexPath(kit::ui::TableView&, kit::IndexPath path) override;
    bool tableViewDidSelectRowAtIndexPath(kit::ui::TableView&, kit::IndexPath path) override;

private:
    void _prepare();
    void _placeSubViews();
    void _addToKeyWindow();
    void _removeFromKeyWindow();
    void _showAnimationWithCompletion(std::function<void()> completion);
    void _hideAnimationWithCompletion(std::function<void()> completion);
    void _dismissWithItemIndex(std::uint64_t index, std::function<void()> completion);
    void _handleItemTapedWitnIndex(std::uint64_t index);
    std::uint64_t _numberOfItems();
    std::string _titleOfItemAtIndex(std::uint64_t index);
    float _heightOfItemAtIndex(std::uint64_t index);
    std::int32_t _styleOfItemAtIndex(std::uint64_t index);
    bool _shouldDeleteItemAtIndex(std::uint64_t index);
    void _handleDeleteItemAtIndex(std::uint64_t index);
    void dismissBackgroundViewTaped();
    void setTableHeight(double height);

    bool m_shown { false };
    std::weak_ptr<HVDropDownListMenuDataSource> m_dataSource;
    std::weak_ptr<HVDropDownListMenuDelegate> m_delegate;
    std::weak_ptr<kit::ui::View> m_targetView;
    std::shared_ptr<kit::ui::View> m_dismissBackgroundView;
    std::shared_ptr<kit::ui::TableView> m_tableView;
    float m_tableDisplayHeight { 0 };
    // Counts openings, so that the end of a closing animation that an opening overtook
    // leaves the reopened menu alone.
    std::uint64_t m_openings { 0 };
};
