#pragma once

#include <memory>
#include <string>

#include "kit/ui/button.h"
#include "kit/ui/label.h"
#include "kit/ui/view.h"

// The file list's multi-select header: the selection count, a "select all" / "unselect all"
// button (tag 1) and a cancel button. Thin for now: it shows its state; the list reads it.
class HVNavigationBarView : public kit::ui::View {
public:
    static constexpr double kWidth = 324;
    static constexpr double kHeight = 64;

    std::string className() const override { return "HVNavigationBarView"; }
    void initWithFrame(kit::Rect frame) override;

    bool isActionAllSelected() const { return m_actionAllSelected; }
    void setActionAllSelected(bool allSelected);
    void reset() { setActionAllSelected(true); }
    void setTitle(kit::Text title) { labelTitle->setText(std::move(title)); }

    std::shared_ptr<kit::ui::Label> labelTitle;
    std::shared_ptr<kit::ui::Button> selectAllButton;
    std::shared_ptr<kit::ui::Button> cancelButton;

private:
    bool m_actionAllSelected { false };
};

// The file list's multi-select action bar: download (2001), favourite (2002), copy (2003),
// move (2004) and delete (2005), by tag. Thin for now.
class HVTabBarView : public kit::ui::View {
public:
    static constexpr double kWidth = 324;
    static constexpr double kHeight = 49;

    std::string className() const override { return "HVTabBarView"; }
    void initWithFrame(kit::Rect frame) override;
};

// The strip laid over the file table as its header: the search field's stand-in.
class HVSearchTitleView : public kit::ui::View {
public:
    static constexpr double kHeight = 44;
    std::string className() const override { return "SearchTitleView"; }
    void initWithFrame(kit::Rect frame) override;
};

// Registers the layouts "HVNavigationBarView", "HVTabBarView" and "SearchTitleView".
void HVRegisterFileListBars();
