#pragma once

#include <memory>
#include <string>

#include "kit/ui/button.h"
#include "kit/ui/label.h"
#include "kit/ui/view.h"

// The owner of a multi-select action bar. Every notice is optional: the answer says whether
// the owner took it.
class TabBarViewDelegate {
public:
    virtual ~TabBarViewDelegate() = default;
    virtual bool actionTabBarDownload() { return false; }
    virtual bool actionTabBarCollect() { return false; }
    virtual bool actionTabBarDeleteCollect() { return false; }
    virtual bool actionTabBarCopy() { return false; }
    virtual bool actionTabBarMove() { return false; }
    virtual bool actionTabBarDelete() { return false; }
};

// The owner of a multi-select header; each notice gets the button that was pressed.
class NavigationBarViewDelegate {
public:
    virtual ~NavigationBarViewDelegate() = default;
    virtual bool navigationBarActionSelectAll(const std::shared_ptr<kit::ui::Button>&) { return false; }
    virtual bool navigationBarActionCancel(const std::shared_ptr<kit::ui::Button>&) { return false; }
};

// The multi-select header shown in place of a list's navigation bar: the selection count, a
// "select all" / "unselect all" button (tag 1) and a cancel button. Made from the layout
// "HVNavigationBarView"; main thread.
class HVNavigationBarView : public kit::ui::View {
public:
    static constexpr double kWidth = 324;
    static constexpr double kHeight = 64;
    static constexpr long long kSelectAllTag = 1;

    std::string className() const override { return "HVNavigationBarView"; }
    void initWithFrame(kit::Rect frame) override;

    // YES while the button offers "select all".
    bool isActionAllSelected() const { return m_actionAllSelected; }
    void setActionAllSelected(bool allSelected);
    void reset() { setActionAllSelected(true); }
    void setTitle(kit::Text title) { labelTitle->setText(std::move(title)); }

    void actionSelectAll(const std::shared_ptr<kit::ui::Button>& button);
    // Resets the header first, then tells the owner.
    void actionCancel(const std::shared_ptr<kit::ui::Button>& button);

    std::shared_ptr<kit::ui::Label> labelTitle;
    std::shared_ptr<kit::ui::Button> selectAllButton;
    std::shared_ptr<kit::ui::Button> cancelButton;
    std::weak_ptr<NavigationBarViewDelegate> navigationBarViewDelegate;

private:
    bool m_actionAllSelected { false };
};

// The multi-select action bar: download (tag 2001), favourite (2002; selected, it removes
// from favourites), copy (2003), move (2004) and delete (2005). Made from the layout
// "HVTabBarView"; always 324 points wide; main thread.
class HVTabBarView : public kit::ui::View {
public:
    static constexpr double kWidth = 324;
    static constexpr double kHeight = 49;
    enum Tag : long long { Download = 2001, Collect = 2002, Copy = 2003, Move = 2004, Delete = 2005 };

    std::string className() const override { return "HVTabBarView"; }
    void initWithFrame(kit::Rect frame) override;

    // The bar button with `tag`; nullptr for another tag.
    std::shared_ptr<kit::ui::Button> button(long long tag);

    void actionDownload();
    void actionCollect(const std::shared_ptr<kit::ui::Button>& button);
    void actionCopy();
    void actionMove();
    void actionDelete();

    std::weak_ptr<TabBarViewDelegate> tabBarViewDelegate;
};

// Registers the layouts "HVNavigationBarView" and "HVTabBarView".
void HVRegisterMultiSelectBars();
