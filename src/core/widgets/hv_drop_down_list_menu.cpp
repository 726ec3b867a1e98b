/*
 * A drop-down list shown just below a target view, laid over the whole key window, with one
 * HVDropDownListMenuItemTableViewCell per item. The data source gives the item count and titles.
 * The delegate gives heights, styles and delete consent, and hears deletions and dismissals;
 * defaults apply when either is absent or gives no answer. show() places the table under the
 * target through reloadData() and grows it in an animation. Dismissal shrinks it and removes the
 * menu from the window, unless m_openings shows the menu was opened again in the meantime. An
 * invisible background view turns taps outside the table into a cancel.
 */
#include "core/widgets/hv_drop_down_list_menu.h"

#include <algorithm>

#include "kit/ui/animation.h"
#include "kit/ui/application.h"
#include "kit/ui/button.h"
#include "kit/ui/gesture_recognizer.h"
#include "kit/ui/image.h"
#include "kit/ui/label.h"
#include "kit/ui/window.h"

namespace {

kit::ui::Color rgb255(double red, double green, double blue)
{
    // Turns components given on a 0–255 scale into the 0–1 scale that Color::rgb takes.
    return kit::ui::Color::rgb(red / 255, green / 255, blue / 255);
}

}

// The row cell.

const kit::SelectorTable& HVDropDownListMenuItemTableViewCell::selectors() const
{
    // Chains to the base cell's table so that "deleteButtonTaped:", the name the delete button
    // targets, resolves.
    static const kit::SelectorTable table(&HVBaseTableViewCell::selectors(),
        {
            { "deleteButtonTaped:", [](kit::Object& self, const kit::Value&) {
                 static_cast<HVDropDownListMenuItemTableViewCell&>(self).deleteButtonTaped();
                 return kit::Value();
             } },
        });
    return table;
}

const std::shared_ptr<kit::ui::Label>& HVDropDownListMenuItemTableViewCell::titleLabel()
{
    // Each view is built on first access with its fixed font, colour and alignment; prepare() is
    // the first caller.
    if (!m_titleLabel) {
        m_titleLabel = kit::ui::Label::create();
        m_titleLabel->setFont(kit::ui::Font::system(15));
        m_titleLabel->setTextColor(rgb255(34, 34, 34));
        m_titleLabel->setTextAlignment(kit::ui::TextAlignment::Left);
    }
    return m_titleLabel;
}

const std::shared_ptr<kit::ui::Label>& HVDropDownListMenuItemTableViewCell::noDataLabel()
{
    if (!m_noDataLabel) {
        m_noDataLabel = kit::ui::Label::create();
        m_noDataLabel->setFont(kit::ui::Font::system(14));
        m_noDataLabel->setTextColor(rgb255(198, 205, 215));
        m_noDataLabel->setTextAlignment(kit::ui::TextAlignment::Center);
    }
    return m_noDataLabel;
}

const std::shared_ptr<kit::ui::Button>& HVDropDownListMenuItemTableViewCell::deleteButton()
{
    if (!m_deleteButton) {
        m_deleteButton = kit::ui::Button::create(kit::ui::ButtonType::Custom);
        m_deleteButton->setImage(kit::ui::Image::named("account_clean"));
        m_deleteButton->setBackgroundColor(kit::ui::Color::clear());
        m_deleteButton->addTarget(sharedAs<kit::Object>(), "deleteButtonTaped:", kit::ui::ControlEvent::TouchUpInside);
    }
    return m_deleteButton;
}

kit::Text HVDropDownListMenuItemTableViewCell::title() const
{
    // Reads without building the label, so it is nil until the label exists.
    return m_titleLabel ? m_titleLabel->text() : kit::Text();
}

void HVDropDownListMenuItemTableViewCell::setTitle(const kit::Text& title)
{
    titleLabel()->setText(title);
    // Both labels carry the same text; the style decides which one is visible.
    noDataLabel()->setText(title);
}

void HVDropDownListMenuItemTableViewCell::setStyle(std::int32_t style)
{
    switch (style) {
    case HVDropDownListMenuItemStyleNormal:
    case HVDropDownListMenuItemStyleDelete:
        titleLabel()->setHidden(false);
        noDataLabel()->setHidden(true);
        // Delete shows the button and Normal hides it; both keep the title visible and the row
        // selectable.
        deleteButton()->setHidden(style == HVDropDownListMenuItemStyleNormal);
        setUserInteractionEnabled(true);
        setSelectionStyle(kit::ui::TableViewCellSelectionStyle::Default);
        break;
    case HVDropDownListMenuItemStyleNoData:
        titleLabel()->setHidden(true);
        noDataLabel()->setHidden(false);
        deleteButton()->setHidden(true);
        // No-data rows take no touches and show no selection, so they can be neither chosen nor
        // deleted.
        setUserInteractionEnabled(false);
        setSelectionStyle(kit::ui::TableViewCellSelectionStyle::None);
        break;
    default:
        // An unknown style changes nothing, and is not kept: the layout reads the kept style
        // to decide where the title ends.
        return;
    }
    m_style = style;
    // The title's width depends on the kept style, so the views are placed again at once.
    placeSubViews();
    setNeedsLayout();
    layoutIfNeeded();
}

void HVDropDownListMenuItemTableViewCell::prepare()
{
    HVBaseTableViewCell::prepare();
    contentView()->addSubview(deleteButton());
    contentView()->addSubview(titleLabel());
    contentView()->addSubview(noDataLabel());
    // Runs after the views are added, because setStyle() places and hides them.
    setStyle(HVDropDownListMenuItemStyleNormal);
}

void HVDropDownListMenuItemTableViewCell::placeSubViews()
{
    HVBaseTableViewCell::placeSubViews();
    kit::Rect content = contentView()->bounds();
    // The button sits flush right and is centred vertically. For example, with a content size of
    // 300×44 and a button size of 30, it lands at x 270, y 7.
    kit::Rect button(content.width() - kDeleteButtonSize, (content.height() - kDeleteButtonSize) / 2, kDeleteButtonSize, kDeleteButtonSize);
    deleteButton()->setFrame(button);
    double titleRight = m_style == HVDropDownListMenuItemStyleDelete ? button.x() - kMargin : content.width() - kMargin;
    // In Delete style the title stops kMargin before the button; max(0) keeps the width from going
    // negative in a narrow cell.
    titleLabel()->setFrame(kit::Rect(kMargin, 0, std::max(0.0, titleRight - kMargin), content.height()));
    noDataLabel()->setFrame(content);
}

void HVDropDownListMenuItemTableViewCell::deleteButtonTaped()
{
    if (deleteButtonTapedBlock) {
        // Called through a copy so the block can be replaced while it runs.
        auto block = deleteButtonTapedBlock;
        block();
    }
}

// The menu.

std::shared_ptr<HVDropDownListMenu> HVDropDownListMenu::create()
{
    return kit::ui::makeView<HVDropDownListMenu>();
}

void HVDropDownListMenu::initWithFrame(kit::Rect)
{
    auto window = kit::ui::Application::shared().keyWindow();
    // The given frame is ignored: the menu covers the key window's bounds, or an empty rect when
    // there is no key window.
    kit::ui::View::initWithFrame(window ? window->bounds() : kit::Rect());
    _prepare();
    _placeSubViews();
}

void HVDropDownListMenu::_prepare()
{
    m_tableDisplayHeight = 0;
    // The background is added first so the table lies above it and keeps its own taps.
    addSubview(dismissBackgroundView());
    addSubview(tableView());
}

const std::shared_ptr<kit::ui::View>& HVDropDownListMenu::dismissBackgroundView()
{
    if (!m_dismissBackgroundView) {
        m_dismissBackgroundView = kit::ui::View::create();
        m_dismissBackgroundView->setBackgroundColor(kit::ui::Color::black().withAlpha(0));
        auto tap = kit::ui::TapGestureRecognizer::create();
        // A weak capture, because the menu owns the background view, which owns the recognizer,
        // which owns this handler.
        std::weak_ptr<HVDropDownListMenu> weakSelf = sharedAs<HVDropDownListMenu>();
        tap->addHandler([weakSelf](const std::shared_ptr<kit::ui::GestureRecognizer>& recognizer) {
            auto self = weakSelf.lock();
            // Only the Ended state acts, so one tap cancels once.
            if (self && recognizer->state() == kit::ui::GestureState::Ended)
                self->dismissBackgroundViewTaped();
        });
        m_dismissBackgroundView->addGestureRecognizer(tap);
    }
    return m_dismissBackgroundView;
}

const std::shared_ptr<kit::ui::TableView>& HVDropDownListMenu::tableView()
{
    if (!m_tableView) {
        m_tableView = kit::ui::TableView::create(kit::Rect(), kit::ui::TableViewStyle::Plain);
        auto self = sharedAs<HVDropDownListMenu>();
        // The table is owned by the menu, so it refers back to it weakly as both data source and
        // delegate.
        m_tableView->setDataSource(std::weak_ptr<kit::ui::TableViewDataSource>(self));
        m_tableView->setDelegate(std::weak_ptr<kit::ui::TableViewDelegate>(self));
        m_tableView->setBackgroundColor(kit::ui::Color::white());
        m_tableView->setSeparatorStyle(kit::ui::TableViewSeparatorStyle::None);
        m_tableView->layer().borderWidth = 0.5;
        m_tableView->layer().borderColor = rgb255(218, 221, 223);
        auto identifier = HVBaseTableViewCell::reuseIdentifierOf<HVDropDownListMenuItemTableViewCell>();
        m_tableView->registerCell(identifier, [identifier] {
            return kit::ui::makeCell<HVDropDownListMenuItemTableViewCell>(kit::ui::TableViewCellStyle::Default, identifier);
        });
    }
    return m_tableView;
}

void HVDropDownListMenu::_placeSubViews()
{
    dismissBackgroundView()->setFrame(bounds());
}

void HVDropDownListMenu::reloadData()
{
    std::uint64_t count = _numberOfItems();
    float height = 0;
    // Only the first kMaximumVisibleRows rows add to the height; further rows scroll. For example,
    // with a limit of 5 and rows 44 high, 8 items give a height of 220.
    for (std::uint64_t row = 0; row < std::min(count, kMaximumVisibleRows); ++row)
        height += _heightOfItemAtIndex(row);
    m_tableDisplayHeight = height;

    kit::Rect target;
    auto targetView = m_targetView.lock();
    auto superview = targetView ? targetView->superview() : nullptr;
    // The target's frame is converted from its superview into key-window coordinates. Without a
    // target or a superview the rect stays zero, and the table sits at the origin with no width.
    if (superview)
        target = superview->convertRect(targetView->frame(), kit::ui::Application::shared().keyWindow());

    _placeSubViews();
    // The table goes right under the target, with the same x and width.
    tableView()->setFrame(kit::Rect(target.x(), target.y() + target.height(), target.width(), m_tableDisplayHeight));
    setNeedsLayout();
    layoutIfNeeded();
    tableView()->reloadData();
}

void HVDropDownListMenu::show()
{
    // A second show() while shown does nothing. Each real opening bumps m_openings so a hide still
    // animating can tell it is stale.
    if (m_shown)
        return;
    m_shown = true;
    ++m_openings;
    // Detaches the menu from a window that a pending hide has not yet left, before it is added
    // again.
    if (superview())
        removeFromSuperview();
    // With no target the menu stays marked as shown but off screen; a later dismiss then only
    // clears the mark.
    if (!m_targetView.lock())
        return;
    _addToKeyWindow();
    reloadData();
    _showAnimationWithCompletion(nullptr);
}

void HVDropDownListMenu::showWithTargetView(const std::shared_ptr<kit::ui::View>& view)
{
    setTargetView(view);
    show();
}

void HVDropDownListMenu::dismiss()
{
    _dismissWithItemIndex(HVDropDownListMenuItemIndexOfCancel, nullptr);
}

void HVDropDownListMenu::_addToKeyWindow()
{
    if (superview())
        return;
    if (auto window = kit::ui::Application::shared().keyWindow())
        window->addSubview(sharedAs<HVDropDownListMenu>());
}

void HVDropDownListMenu::_removeFromKeyWindow()
{
    removeFromSuperview();
}

void HVDropDownListMenu::setTableHeight(double height)
{
    kit::Rect frame = tableView()->frame();
    // Only the height changes; x, y and width stay as reloadData() set them.
    frame.size.height = height;
    tableView()->setFrame(frame);
}

void HVDropDownListMenu::_showAnimationWithCompletion(std::function<void()> completion)
{
    // Starts collapsed and transparent, then grows to the height measured by reloadData().
    setTableHeight(0);
    tableView()->setAlpha(0);
    auto self = sharedAs<HVDropDownListMenu>();
    double full = m_tableDisplayHeight;
    kit::ui::Animation::animate(
        kAnimationDuration,
        [self, full] {
            self->setTableHeight(full);
            self->tableView()->setAlpha(1);
        },
        [self, full, completion = std::move(completion)](bool) {
            // The final values are set again whether or not the animation finished.
            self->tableView()->setAlpha(1);
            self->setTableHeight(full);
            if (completion)
                completion();
        });
}

void HVDropDownListMenu::_hideAnimationWithCompletion(std::function<void()> completion)
{
    auto self = sharedAs<HVDropDownListMenu>();
    // Snapshot of the opening count, compared again when the animation completes.
    std::uint64_t opening = m_openings;
    kit::ui::Animation::animate(
        kAnimationDuration,
        [self] {
            self->setTableHeight(0);
            self->tableView()->setAlpha(0);
        },
        [self, opening, completion = std::move(completion)](bool) {
            // Opened again while closing: the new opening owns the window place now.
            if (self->m_openings == opening) {
                self->tableView()->setAlpha(0);
                self->setTableHeight(0);
                self->_removeFromKeyWindow();
            }
            if (completion)
                completion();
        });
}

void HVDropDownListMenu::_dismissWithItemIndex(std::uint64_t index, std::function<void()> completion)
{
    if (!m_shown)
        return;
    // Cleared before the notice, so a dismiss from inside the delegate returns at once.
    m_shown = false;
    // A menu that is not on screen ends silently, without either notice.
    if (!superview())
        return;
    auto self = sharedAs<HVDropDownListMenu>(); // the notice may release the menu's owner
    if (auto listener = delegate())
        listener->dropDownListMenuWillDismissWithItemAtIndex(*this, index);
    // The will-dismiss notice goes out before the animation. dismiss() passes no completion, so it
    // sends no did-dismiss notice.
    _hideAnimationWithCompletion(std::move(completion));
}

void HVDropDownListMenu::_handleItemTapedWitnIndex(std::uint64_t index)
{
    std::weak_ptr<HVDropDownListMenu> weakSelf = sharedAs<HVDropDownListMenu>();
    // The did-dismiss notice, with the tapped row or the cancel index, comes only once the hide
    // animation has completed.
    _dismissWithItemIndex(index, [weakSelf, index] {
        auto self = weakSelf.lock();
        if (!self)
            return;
        if (auto listener = self->delegate())
            listener->dropDownListMenuDidDismissWithItemAtIndex(*self, index);
    });
}

void HVDropDownListMenu::dismissBackgroundViewTaped()
{
    _handleItemTapedWitnIndex(HVDropDownListMenuItemIndexOfCancel);
}

std::uint64_t HVDropDownListMenu::_numberOfItems()
{
    auto source = dataSource();
    // A source that gives no answer means no items.
    return source ? source->numberOfItemsAtDropDownListMenu(*this).value_or(0) : 0;
}

std::string HVDropDownListMenu::_titleOfItemAtIndex(std::uint64_t index)
{
    auto source = dataSource();
    return source ? source->dropDownListMenuTitleOfItemAtIndex(*this, index).value_or(std::string()) : std::string();
}

float HVDropDownListMenu::_heightOfItemAtIndex(std::uint64_t index)
{
    auto listener = delegate();
    // Without a delegate or an answer, each row is kDefaultRowHeight high.
    return listener ? listener->dropDownListMenuHeightForItemAtIndex(*this, index).value_or(kDefaultRowHeight) : kDefaultRowHeight;
}

std::int32_t HVDropDownListMenu::_styleOfItemAtIndex(std::uint64_t index)
{
    auto listener = delegate();
    return listener ? listener->dropDownListMenuStyleForItemAtIndex(*this, index).value_or(HVDropDownListMenuItemStyleNormal)
                    : HVDropDownListMenuItemStyleNormal;
}

bool HVDropDownListMenu::_shouldDeleteItemAtIndex(std::uint64_t index)
{
    auto listener = delegate();
    // Deleting is allowed by default; only an explicit false refuses it.
    return listener ? listener->dropDownListMenuShouldDeleteItemAtIndex(*this, index).value_or(true) : true;
}

void HVDropDownListMenu::_handleDeleteItemAtIndex(std::uint64_t index)
{
    if (!_shouldDeleteItemAtIndex(index))
        return;
    // The menu does not reload itself here; the delegate's deletion handler is what changes the
    // list.
    if (auto listener = delegate())
        listener->dropDownListMenuDeleteItemAtIndex(*this, index);
}

long long HVDropDownListMenu::tableViewNumberOfRowsInSection(kit::ui::TableView&, long long)
{
    return static_cast<long long>(_numberOfItems());
}

std::shared_ptr<kit::ui::TableViewCell> HVDropDownListMenu::tableViewCellForRowAtIndexPath(kit::ui::TableView& table, kit::IndexPath path)
{
    // A dequeued cell of another class yields nullptr rather than a cell.
    auto cell = std::dynamic_pointer_cast<HVDropDownListMenuItemTableViewCell>(
        table.dequeueReusableCellWithIdentifier(HVBaseTableViewCell::reuseIdentifierOf<HVDropDownListMenuItemTableViewCell>()));
    if (!cell)
        return nullptr;
    auto row = static_cast<std::uint64_t>(path.row);
    cell->setStyle(_styleOfItemAtIndex(row));
    cell->setTitle(_titleOfItemAtIndex(row));
    std::weak_ptr<HVDropDownListMenu> weakSelf = sharedAs<HVDropDownListMenu>();
    // The row is captured when the cell is set up, and the block is replaced each time the cell is
    // reused.
    cell->deleteButtonTapedBlock = [weakSelf, row] {
        if (auto self = weakSelf.lock())
            self->_handleDeleteItemAtIndex(row);
    };
    return cell;
}

std::optional<double> HVDropDownListMenu::tableViewHeightForRowAtIndexPath(kit::ui::TableView&, kit::IndexPath path)
{
    return _heightOfItemAtIndex(static_cast<std::uint64_t>(path.row));
}

bool HVDropDownListMenu::tableViewDidSelectRowAtIndexPath(kit::ui::TableView& table, kit::IndexPath path)
{
    table.deselectRowAtIndexPath(path, true);
    // A selected row dismisses the menu with that row's index, as a tap on the background does
    // with the cancel index.
    _handleItemTapedWitnIndex(static_cast<std::uint64_t>(path.row));
    return true;
}
