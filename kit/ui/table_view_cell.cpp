/*
 * Implements one table row: either init path sets the frame and then creates the content view
 * once. The text label, detail label and image view are created inside the content view the first
 * time they are asked for, and layoutSubviews places them along with the accessory and background
 * views. Selection and highlight changes go through updateSelectionLook, which highlights the
 * labels and adds or removes the selected background view. A touch that ends on the cell is passed
 * to the TableView that is its direct superview.
 */
#include "kit/ui/table_view_cell.h"

#include <algorithm>

#include "kit/ui/table_view.h"

namespace kit::ui {

namespace {

// Default cell size when no frame is given, the inset around the image and text, and the strip
// kept at the right edge for an accessory.
constexpr double kDefaultWidth = 320;
constexpr double kDefaultHeight = 44;
constexpr double kMargin = 15;
constexpr double kAccessoryWidth = 33;

}

std::shared_ptr<TableViewCell> TableViewCell::create(TableViewCellStyle style, std::string reuseIdentifier)
{
    return makeCell<TableViewCell>(style, std::move(reuseIdentifier));
}

void TableViewCell::initWithFrame(Rect frame)
{
    // An empty frame keeps its origin but gets the 320 by 44 default, so the content view built
    // next never starts at zero size.
    if (frame.isEmpty())
        frame = Rect(frame.origin, { kDefaultWidth, kDefaultHeight });
    View::initWithFrame(frame);
    buildParts(TableViewCellStyle::Default);
}

void TableViewCell::initWithStyle(TableViewCellStyle style, std::string reuseIdentifier)
{
    // Calls View's version directly instead of the override, so buildParts runs once with the
    // requested style rather than first with Default.
    View::initWithFrame({ 0, 0, kDefaultWidth, kDefaultHeight });
    m_reuseIdentifier = std::move(reuseIdentifier);
    buildParts(style);
}

void TableViewCell::buildParts(TableViewCellStyle style)
{
    m_style = style;
    // The content view is made only once, so a second init changes the style but adds no second
    // content view; this must follow the frame being set, because the content view copies the
    // cell's size.
    if (m_contentView)
        return;
    m_contentView = View::create(Rect({}, frame().size));
    m_contentView->setBackgroundColor(Color::clear());
    addSubview(m_contentView);
}

void TableViewCell::prepareForReuse()
{
    // Only selection, highlight and delete confirmation are reset; editing state, labels, image
    // and accessory keep whatever the previous row left.
    m_highlighted = false;
    m_selected = false;
    m_showingDeleteConfirmation = false;
    updateSelectionLook();
}

std::shared_ptr<Label> TableViewCell::textLabel()
{
    if (!m_textLabel) {
        m_textLabel = Label::create();
        m_textLabel->setBackgroundColor(Color::clear());
        m_contentView->addSubview(m_textLabel);
        // Requesting layout gives the new label a frame from layoutSubviews.
        setNeedsLayout();
    }
    return m_textLabel;
}

std::shared_ptr<Label> TableViewCell::detailTextLabel()
{
    // The style is checked before anything is made, so a cell of any other style never creates a
    // detail label.
    if (m_style != TableViewCellStyle::Subtitle)
        return nullptr;
    if (!m_detailTextLabel) {
        m_detailTextLabel = Label::create();
        m_detailTextLabel->setFont(Font::system(12));
        m_detailTextLabel->setTextColor(Color::gray());
        m_detailTextLabel->setBackgroundColor(Color::clear());
        m_contentView->addSubview(m_detailTextLabel);
        setNeedsLayout();
    }
    return m_detailTextLabel;
}

std::shared_ptr<ImageView> TableViewCell::imageView()
{
    if (!m_imageView) {
        m_imageView = ImageView::create();
        // Index 0 puts the image below the labels in the content view, whenever either was added.
        m_contentView->insertSubview(m_imageView, 0);
        setNeedsLayout();
    }
    return m_imageView;
}

void TableViewCell::setAccessoryView(std::shared_ptr<View> view)
{
    setSlotView(m_accessoryView, std::move(view), SlotPlace::Front);
    setNeedsLayout();
}

void TableViewCell::setSelectedBackgroundView(std::shared_ptr<View> view)
{
    // No place is given; updateSelectionLook below decides whether this view belongs in the cell
    // right now.
    setSlotView(m_selectedBackgroundView, std::move(view), std::nullopt);
    updateSelectionLook();
}

void TableViewCell::setBackgroundView(std::shared_ptr<View> view)
{
    // The frame is set before the view is slotted in, so it covers the whole cell before the next
    // layout pass.
    if (view)
        view->setFrame(bounds());
    setSlotView(m_backgroundView, std::move(view), SlotPlace::Back);
}

void TableViewCell::setSelected(bool selected, bool)
{
    m_selected = selected;
    updateSelectionLook();
}

void TableViewCell::setHighlighted(bool highlighted, bool)
{
    m_highlighted = highlighted;
    updateSelectionLook();
}

void TableViewCell::setEditing(bool editing, bool)
{
    m_editing = editing;
    // Entering editing hides any swipe-to-delete confirmation; the animated flag is ignored here,
    // as in setSelected and setHighlighted.
    if (editing)
        m_showingDeleteConfirmation = false;
    setNeedsLayout();
}

void TableViewCell::updateSelectionLook()
{
    // Labels are highlighted to match even when no selected background view is set.
    bool shows = (m_selected || m_highlighted) && m_selectionStyle != TableViewCellSelectionStyle::None;
    if (m_textLabel)
        m_textLabel->setHighlighted(shows);
    if (m_detailTextLabel)
        m_detailTextLabel->setHighlighted(shows);
    if (!m_selectedBackgroundView)
        return;
    if (!shows) {
        m_selectedBackgroundView->removeFromSuperview();
        return;
    }
    // Already in the cell: it is left where it is, not reinserted.
    if (m_selectedBackgroundView->superview().get() == this)
        return;
    m_selectedBackgroundView->setFrame(bounds());
    // Above the background view, below the content.
    insertSubview(m_selectedBackgroundView, m_backgroundView && m_backgroundView->superview().get() == this ? 1 : 0);
}

void TableViewCell::layoutSubviews()
{
    View::layoutSubviews();
    Rect bounds = this->bounds();
    bool accessory = m_accessoryView || m_accessoryType != TableViewCellAccessoryType::None;
    // Example: 320 by 44 bounds with a 20 by 20 accessory view give a 287 wide content view and
    // put the accessory at (293.5, 12), centred in the 33 point strip; an accessory type alone
    // reserves the same strip.
    double contentWidth = bounds.width() - (accessory ? kAccessoryWidth : 0);
    m_contentView->setFrame({ 0, 0, contentWidth, bounds.height() });
    if (m_accessoryView) {
        Size size = m_accessoryView->frame().size;
        m_accessoryView->setFrame({ contentWidth + (kAccessoryWidth - size.width) / 2, (bounds.height() - size.height) / 2,
            size.width, size.height });
    }
    if (m_backgroundView)
        m_backgroundView->setFrame(bounds);
    if (m_selectedBackgroundView)
        m_selectedBackgroundView->setFrame(bounds);

    double textX = kMargin;
    // An image view without an image takes no space and keeps its old frame; a 30 by 30 image sits
    // at (15, 7) and text starts at 60, leaving 287 - 60 - 15 = 212, clamped to 0 on narrow cells.
    if (m_imageView && m_imageView->image()) {
        Size size = m_imageView->image()->size();
        m_imageView->setFrame({ kMargin, (bounds.height() - size.height) / 2, size.width, size.height });
        textX = kMargin + size.width + kMargin;
    }
    double textWidth = std::max(0.0, contentWidth - textX - kMargin);
    // The two-line split happens only when the detail label holds non-empty text; otherwise the
    // text label fills the full height while the detail label still gets the lower half.
    bool subtitle = m_detailTextLabel && m_detailTextLabel->text() && !m_detailTextLabel->text()->empty();
    if (m_textLabel) {
        double height = subtitle ? bounds.height() / 2 : bounds.height();
        m_textLabel->setFrame({ textX, 0, textWidth, height });
    }
    if (m_detailTextLabel)
        m_detailTextLabel->setFrame({ textX, bounds.height() / 2, textWidth, bounds.height() / 2 });
}

void TableViewCell::touchesEnded(Point)
{
    // Only a direct TableView superview gets the tap; a cell anywhere else ignores the touch.
    if (auto table = tableView())
        table->tapRowOfCell(*this);
}

std::shared_ptr<TableView> TableViewCell::tableView() const
{
    return std::dynamic_pointer_cast<TableView>(superview());
}

}
