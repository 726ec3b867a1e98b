/*
 * Implements a pull-to-refresh strip over a scroll view, with header and footer variants.
 * addToScrollView makes the strip a subview of the table and subscribes to its offset and drag
 * changes. Each change reaches the subclass's contentOffsetChanged, which compares the offset with
 * a threshold and moves the state between Normal, WillRefresh and Refreshing through
 * setRefreshState. Entering Refreshing widens the table's inset by scrollViewEdgeInsets and runs
 * the refresh action. endRefreshing animates the inset back and returns to Normal. The header and
 * footer differ in placement, arrow angles, texts and threshold.
 */
#include "browser/file_list/pull_to_refresh_view.h"

#include <numbers>

#include "core/interface/hv_unity_interface.h"
#include "kit/foundation/clock.h"
#include "kit/foundation/date_formatter.h"
#include "kit/ui/activity_indicator.h"
#include "kit/ui/animation.h"
#include "kit/ui/image.h"
#include "kit/ui/image_view.h"
#include "kit/ui/label.h"
#include "kit/ui/scroll_view.h"
#include "kit/ui/transform.h"

using kit::EdgeInsets;
using kit::Point;
using kit::Rect;

// Creates the four subviews at fixed sizes and leaves their positions to layoutSubviews. The state
// starts as WillRefresh, so subclasses call setRefreshState(Normal) after this to show the normal
// texts.
void QFRefreshView::initWithFrame(Rect frame)
{
    View::initWithFrame(frame);
    m_activityIndicatorView = kit::ui::ActivityIndicator::create(kit::ui::ActivityIndicator::Style::Gray);
    m_activityIndicatorView->startAnimating();
    addSubview(m_activityIndicatorView);

    m_stateIndicatorView = kit::ui::ImageView::create(kit::ui::Image::named("qfRefeshView_arrow"));
    m_stateIndicatorView->setBounds(Rect({ 0, 0 }, { 15, 40 }));
    addSubview(m_stateIndicatorView);

    m_textIndicator = kit::ui::Label::create(Rect({ 0, 0 }, { 300, 30 }));
    m_textIndicator->setTextAlignment(kit::ui::TextAlignment::Center);
    m_textIndicator->setBackgroundColor(kit::ui::Color::clear());
    m_textIndicator->setFont(kit::ui::Font::system(14));
    m_textIndicator->setTextColor(kit::ui::Color::lightGray());
    addSubview(m_textIndicator);

    m_timeIndicator = kit::ui::Label::create(Rect({ 0, 0 }, { 160, 16 }));
    m_timeIndicator->setTextAlignment(kit::ui::TextAlignment::Center);
    m_timeIndicator->setFont(kit::ui::Font::system(14));
    m_timeIndicator->setTextColor(kit::ui::Color::lightGray());
    addSubview(m_timeIndicator);
}

// Clears both observation tokens when the strip leaves its superview; they hold the subscriptions
// made in addToScrollView.
void QFRefreshView::willMoveToSuperview(const std::shared_ptr<kit::ui::View>& superview)
{
    if (!superview) {
        m_offsetObservation = {};
        m_dragObservation = {};
    }
    View::willMoveToSuperview(superview);
}

void QFRefreshView::didMoveToSuperview()
{
    View::didMoveToSuperview();
    // Without a table the width stays 0; the height is always kHeight (70).
    double width = 0;
    if (auto table = scrollView())
        width = table->frame().size.width;
    setBounds(Rect({ 0, 0 }, { width, kHeight }));
}

void QFRefreshView::layoutSubviews()
{
    View::layoutSubviews();
    double height = bounds().size.height;
    double width = bounds().size.width;
    // The spinner and arrow share one centre: at height 70 that is (50, 35). The time label sits
    // 10 points above the bottom: for a 16-point label, y = 70 - 8 - 10 = 52.
    m_activityIndicatorView->setCenter({ 50, height * 0.5 });
    m_stateIndicatorView->setCenter(m_activityIndicatorView->center());
    m_textIndicator->setCenter({ width * 0.5, m_activityIndicatorView->bounds().size.height * 0.5 + 20 });
    m_timeIndicator->setCenter({ width * 0.5, height - m_timeIndicator->bounds().size.height * 0.5 - 10 });
}

void QFRefreshView::addToScrollView(const std::shared_ptr<kit::ui::ScrollView>& scrollView)
{
    m_scrollView = scrollView;
    scrollView->addSubview(sharedAs<View>());
    // The closures hold the strip weakly, so the table's observers do not keep it alive.
    std::weak_ptr<QFRefreshView> weakSelf = sharedAs<QFRefreshView>();
    m_offsetObservation = scrollView->observeContentOffset([weakSelf](Point, Point offset) {
        if (auto self = weakSelf.lock())
            self->contentOffsetChanged(offset);
    });
    // Letting go leaves the offset where it was until the table springs back, so the release
    // itself is judged at that offset.
    m_dragObservation = scrollView->observeDragging([weakSelf](bool dragging) {
        // Only the end of a drag is forwarded; the start is ignored.
        auto self = weakSelf.lock();
        if (!self || dragging)
            return;
        if (auto table = self->scrollView())
            self->contentOffsetChanged(table->contentOffset());
    });
    // The default is true; the two-argument overload overwrites it.
    isEffectedByNavigationController = true;
}

void QFRefreshView::addToScrollView(const std::shared_ptr<kit::ui::ScrollView>& scrollView, bool effectedByNavigationController)
{
    addToScrollView(scrollView);
    isEffectedByNavigationController = effectedByNavigationController;
    // m_hasSetOriginalInsets stays false here, so the first Refreshing state still replaces this
    // value with the table's inset at that moment.
    originalEdgeInsets = scrollView->contentInset();
}

// The target is stored weakly and is used only while beginRefreshingOperation is empty.
void QFRefreshView::addTarget(const std::shared_ptr<kit::Object>& target, std::string action)
{
    m_beginRefreshingTarget = target;
    m_beginRefreshingAction = std::move(action);
}

EdgeInsets QFRefreshView::syntheticalEdgeInsetsWithEdgeInsets(EdgeInsets insets) const
{
    // Adds the two insets field by field: an original top of 64 plus a top of 70 gives 134.
    return { originalEdgeInsets.top + insets.top, originalEdgeInsets.left + insets.left,
        originalEdgeInsets.bottom + insets.bottom, originalEdgeInsets.right + insets.right };
}

// The same state is not filtered out, so setting Refreshing again reruns the action. Values
// outside the three states are only stored.
void QFRefreshView::setRefreshState(int state)
{
    m_refreshState = state;
    auto arrow = m_stateIndicatorView;
    switch (state) {
    case WillRefresh: {
        m_textIndicator->setText(HVUnity::getLocalizedString("Release immediately to load more data"));
        double angle = stateIndicatorViewWillRefreshStateTransformAngle;
        kit::ui::Animation::animate(kArrowDuration, [arrow, angle] { arrow->setTransform(kit::ui::AffineTransform::rotation(angle)); });
        break;
    }
    case Normal: {
        double angle = stateIndicatorViewNormalTransformAngle;
        kit::ui::Animation::animate(kArrowDuration, [arrow, angle] { arrow->setTransform(kit::ui::AffineTransform::rotation(angle)); });
        m_textIndicator->setText(textForNormalState);
        // A full-width colon, as the time line has always shown.
        m_timeIndicator->setText(HVUnity::getLocalizedString("latest update") + "\xEF\xBC\x9A" + lastRefreshingTimeString());
        m_stateIndicatorView->setHidden(false);
        m_activityIndicatorView->stopAnimating();
        m_activityIndicatorView->setHidden(true);
        break;
    }
    // Saves the current inset once, then sets the widened inset. For the header, a top of 64
    // becomes 134.
    case Refreshing: {
        auto table = scrollView();
        if (table) {
            // The inset to return to is the one before the first refresh: a refresh that
            // starts while another one's inset is still on must not keep the widened one.
            if (!m_hasSetOriginalInsets) {
                originalEdgeInsets = table->contentInset();
                m_hasSetOriginalInsets = true;
            }
            table->setContentInset(syntheticalEdgeInsetsWithEdgeInsets(scrollViewEdgeInsets));
        }
        m_activityIndicatorView->startAnimating();
        m_stateIndicatorView->setHidden(true);
        m_activityIndicatorView->setHidden(false);
        // Records the start time, which the next Normal state shows as the last update.
        m_lastRefreshingTimeString = refreshingTimeString();
        m_textIndicator->setText(HVUnity::getLocalizedString("Refreshing..."));
        // The action runs synchronously, after the state, views and inset have been updated.
        runRefreshAction();
        break;
    }
    default:
        break;
    }
}

void QFRefreshView::runRefreshAction()
{
    if (beginRefreshingOperation) {
        auto operation = beginRefreshingOperation; // the action may replace it
        operation();
        return;
    }
    if (auto target = m_beginRefreshingTarget.lock(); target && target->respondsTo(m_beginRefreshingAction))
        target->perform(m_beginRefreshingAction);
}

void QFRefreshView::endRefreshing()
{
    std::weak_ptr<QFRefreshView> weakSelf = sharedAs<QFRefreshView>();
    // A strip that never refreshed has no inset of its own to give back: the table keeps its own.
    auto table = m_hasSetOriginalInsets ? scrollView() : nullptr;
    // The inset is copied now, so the animation uses the value saved before the first refresh.
    EdgeInsets original = originalEdgeInsets;
    kit::ui::Animation::animate(kEndDuration, [table, original] {
        if (table)
            table->setContentInset(original);
    }, [weakSelf](bool) {
        auto self = weakSelf.lock();
        if (!self)
            return;
        // Runs in the animation's completion. If the strip is already gone, the state and flag
        // stay as they are.
        self->setRefreshState(Normal);
        self->isManuallyRefreshing = false;
    });
}

std::string QFRefreshView::lastRefreshingTimeString() const
{
    return m_lastRefreshingTimeString.value_or(refreshingTimeString());
}

std::string QFRefreshView::refreshingTimeString()
{
    // A 24-hour clock, for example 14:05.
    return kit::DateFormatter("HH:mm").format(kit::Clock::now());
}

// Header

void QFRefreshHeaderView::initWithFrame(Rect frame)
{
    QFRefreshView::initWithFrame(frame);
    textForNormalState = HVUnity::getLocalizedString("Drop down to load more data");
    stateIndicatorViewNormalTransformAngle = 0;
    // The arrow turns half a circle when the pull is far enough to release.
    stateIndicatorViewWillRefreshStateTransformAngle = std::numbers::pi;
    setRefreshState(Normal);
}

void QFRefreshHeaderView::didMoveToSuperview()
{
    QFRefreshView::didMoveToSuperview();
    // Reserves a top inset equal to the strip height set in didMoveToSuperview, 70 by default.
    scrollViewEdgeInsets = { bounds().size.height, 0, 0, 0 };
}

void QFRefreshHeaderView::layoutSubviews()
{
    QFRefreshView::layoutSubviews();
    // A centre y of -35 places a 70-point strip from -70 to 0, just above the content origin.
    if (auto table = scrollView())
        setCenter({ table->frame().size.width / 2, yOfCenterPoint() });
    // Hides the spinner on every layout pass.
    activityIndicatorView()->setHidden(true);
}

double QFRefreshHeaderView::yOfCenterPoint() const
{
    return -bounds().size.height / 2;
}

void QFRefreshHeaderView::contentOffsetChanged(Point offset)
{
    auto table = scrollView();
    if (!table || refreshState() == Refreshing)
        return;
    double y = offset.y;
    // Only pulls down (negative offsets) count, and a zero-height table is ignored.
    if (y > 0 || table->bounds().size.height == 0)
        return;
    // With a strip of 70 and a top inset of 64 the threshold is -134. Dragging to -140 in Normal
    // gives WillRefresh. Releasing there gives Refreshing at once, and dragging back to -100 gives
    // Normal. Exactly -134 does not leave Normal.
    double threshold = -bounds().size.height - table->contentInset().top;
    if (y <= threshold && refreshState() == WillRefresh && !table->isDragging())
        setRefreshState(Refreshing);
    else if (y < threshold && refreshState() == Normal)
        setRefreshState(WillRefresh);
    else if (y > threshold && table->isDragging() && refreshState() != Normal)
        setRefreshState(Normal);
}

// Footer

void QFRefreshFooterView::initWithFrame(Rect frame)
{
    QFRefreshView::initWithFrame(frame);
    textForNormalState = HVUnity::getLocalizedString("Pull to load more data");
    stateIndicatorViewNormalTransformAngle = std::numbers::pi;
    // The reverse of the header's angles: the arrow starts turned and straightens when release
    // would load.
    stateIndicatorViewWillRefreshStateTransformAngle = 0;
    setRefreshState(Normal);
}

void QFRefreshFooterView::didMoveToSuperview()
{
    QFRefreshView::didMoveToSuperview();
    // Reserves a bottom inset equal to the strip height.
    scrollViewEdgeInsets = { 0, 0, bounds().size.height, 0 };
}

void QFRefreshFooterView::layoutSubviews()
{
    QFRefreshView::layoutSubviews();
    activityIndicatorView()->setHidden(true);
    auto table = scrollView();
    if (!table)
        return;
    // Remembers the content height so that contentOffsetChanged can detect a change and lay out
    // again.
    originalScrollViewContentHeight = table->contentSize().height;
    // Places the strip right below the content: its centre y is the content height plus half the
    // strip height.
    setCenter({ table->frame().size.width / 2, originalScrollViewContentHeight + bounds().size.height / 2 });
    setHidden(shouldHide());
}

bool QFRefreshFooterView::shouldHide() const
{
    auto table = scrollView();
    if (!table)
        return true;
    // With a table 600 high and the flag set, visible is 536. Content 500 high puts the strip's
    // origin at 500, so the strip hides.
    double visible = table->bounds().size.height - (isEffectedByNavigationController ? kNavigationBarHeight : 0);
    return visible > frame().origin.y;
}

void QFRefreshFooterView::contentOffsetChanged(Point offset)
{
    auto table = scrollView();
    if (!table || refreshState() == Refreshing)
        return;
    // Re-places the strip when rows change the content height, which also updates whether it is
    // hidden.
    if (table->contentSize().height != originalScrollViewContentHeight)
        layoutSubviews();
    double y = offset.y;
    if (y <= 0 || table->bounds().size.height == 0)
        return;
    // Content 1000, table 600, strip 70, bottom inset 0 gives 470. Dragging to 480 in Normal gives
    // WillRefresh. Releasing at 480 does not refresh yet: Refreshing starts only when the
    // spring-back brings the offset to 470 or below while not dragging.
    double threshold = table->contentSize().height - table->bounds().size.height + bounds().size.height + table->contentInset().bottom;
    if (y <= threshold && refreshState() == WillRefresh && !table->isDragging())
        setRefreshState(Refreshing);
    else if (y > threshold && refreshState() == Normal) {
        // A hidden footer never arms a refresh.
        if (!isHidden())
            setRefreshState(WillRefresh);
    } else if (y <= threshold && table->isDragging() && refreshState() != Normal)
        setRefreshState(Normal);
}
