#pragma once

#include <memory>
#include <string>

#include "kit/ui/image_view.h"
#include "kit/ui/label.h"
#include "kit/ui/view.h"

namespace kit::ui {

class TableView;

enum class TableViewCellStyle { Default = 0, Subtitle = 3 };
enum class TableViewCellAccessoryType { None = 0, DisclosureIndicator = 1, DetailDisclosureButton = 2, Checkmark = 3 };
enum class TableViewCellSelectionStyle { None = 0, Blue = 1, Gray = 2, Default = 3 };
enum class TableViewCellEditingStyle { None = 0, Delete = 1, Insert = 2, MultipleSelection = 3 };

// One row of a table. Made with create()/makeCell<T>(), which call the virtual
// initWithStyle(); a cell made by a layout factory comes through initWithFrame() and has the
// default style. The text label, detail label (subtitle style only) and image view are made
// on first use and live in the content view, which fills the cell.
class TableViewCell : public View {
public:
    static std::shared_ptr<TableViewCell> create(TableViewCellStyle style, std::string reuseIdentifier);

    std::string className() const override { return "TableViewCell"; }

    void initWithFrame(Rect frame) override;
    virtual void initWithStyle(TableViewCellStyle style, std::string reuseIdentifier);

    TableViewCellStyle style() const { return m_style; }
    const std::string& reuseIdentifier() const { return m_reuseIdentifier; }
    void setReuseIdentifier(std::string identifier) { m_reuseIdentifier = std::move(identifier); }
    // Called when a table hands the cell out again; reset per-row state here.
    virtual void prepareForReuse();

    const std::shared_ptr<View>& contentView() const { return m_contentView; }
    std::shared_ptr<Label> textLabel();
    // nullptr in the default style.
    std::shared_ptr<Label> detailTextLabel();
    std::shared_ptr<ImageView> imageView();

    TableViewCellAccessoryType accessoryType() const { return m_accessoryType; }
    void setAccessoryType(TableViewCellAccessoryType type) { m_accessoryType = type; }
    const std::shared_ptr<View>& accessoryView() const { return m_accessoryView; }
    void setAccessoryView(std::shared_ptr<View> view);

    TableViewCellSelectionStyle selectionStyle() const { return m_selectionStyle; }
    void setSelectionStyle(TableViewCellSelectionStyle style) { m_selectionStyle = style; }
    // Shown behind the content while the cell is selected or highlighted (unless the
    // selection style is None).
    const std::shared_ptr<View>& selectedBackgroundView() const { return m_selectedBackgroundView; }
    void setSelectedBackgroundView(std::shared_ptr<View> view);
    const std::shared_ptr<View>& backgroundView() const { return m_backgroundView; }
    void setBackgroundView(std::shared_ptr<View> view);

    // State hooks; overrides call these first.
    bool isSelected() const { return m_selected; }
    virtual void setSelected(bool selected, bool animated);
    bool isHighlighted() const { return m_highlighted; }
    virtual void setHighlighted(bool highlighted, bool animated);
    bool isEditing() const { return m_editing; }
    virtual void setEditing(bool editing, bool animated);
    // The table's swipe-to-delete button is showing on this row.
    bool showingDeleteConfirmation() const { return m_showingDeleteConfirmation; }
    void setShowingDeleteConfirmation(bool showing) { m_showingDeleteConfirmation = showing; }

    void layoutSubviews() override;
    // A touch that ends on the cell taps its row (when the cell is in a table).
    void touchesEnded(Point location) override;

    // The table showing this cell, if any.
    std::shared_ptr<TableView> tableView() const;

private:
    void buildParts(TableViewCellStyle style);
    void updateSelectionLook();

    TableViewCellStyle m_style { TableViewCellStyle::Default };
    std::string m_reuseIdentifier;
    std::shared_ptr<View> m_contentView;
    std::shared_ptr<Label> m_textLabel;
    std::shared_ptr<Label> m_detailTextLabel;
    std::shared_ptr<ImageView> m_imageView;
    TableViewCellAccessoryType m_accessoryType { TableViewCellAccessoryType::None };
    std::shared_ptr<View> m_accessoryView;
    TableViewCellSelectionStyle m_selectionStyle { TableViewCellSelectionStyle::Default };
    std::shared_ptr<View> m_selectedBackgroundView;
    std::shared_ptr<View> m_backgroundView;
    bool m_selected { false };
    bool m_highlighted { false };
    bool m_editing { false };
    bool m_showingDeleteConfirmation { false };
};

// Makes a cell of class T (a TableViewCell subclass with a default constructor) and runs its
// initWithStyle().
template<typename T>
std::shared_ptr<T> makeCell(TableViewCellStyle style, std::string reuseIdentifier)
{
    auto cell = std::make_shared<T>();
    cell->initWithStyle(style, std::move(reuseIdentifier));
    return cell;
}

}
