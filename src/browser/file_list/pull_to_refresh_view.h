#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "kit/foundation/observation.h"
#include "kit/ui/view.h"

namespace kit::ui {
class ActivityIndicator;
class ImageView;
class Label;
class ScrollView;
}

// A pull-to-refresh strip laid over a table: 70 points high, as wide as the table, with an
// arrow, a spinner, a status text and the time of the last refresh. It holds the three
// states, shows each, widens the table's content inset while a refresh runs and starts the
// owner's action. When the user has pulled far enough is decided by the header and footer
// strips below, which watch the table's offset. Main thread.
class QFRefreshView : public kit::ui::View {
public:
    enum State : int { WillRefresh = 0, Refreshing = 1, Normal = 2 };
    static constexpr double kHeight = 70;
    static constexpr double kArrowDuration = 0.5;
    static constexpr double kEndDuration = 0.6;

    template<typename T>
    static std::shared_ptr<T> refreshView()
    {
        return kit::ui::makeView<T>(kit::Rect {});
    }

    std::string className() const override { return "QFRefreshView"; }
    void initWithFrame(kit::Rect frame) override;
    void willMoveToSuperview(const std::shared_ptr<kit::ui::View>& superview) override;
    void didMoveToSuperview() override;
    void layoutSubviews() override;

    // Attaches the strip to the table: a subview of it, watching its offset and its drags.
    void addToScrollView(const std::shared_ptr<kit::ui::ScrollView>& scrollView);
    // The same, keeping the flag given and taking the table's inset as the one to return to.
    void addToScrollView(const std::shared_ptr<kit::ui::ScrollView>& scrollView, bool effectedByNavigationController);
    // The action that a refresh runs; the target is held weakly and must answer the selector.
    void addTarget(const std::shared_ptr<kit::Object>& target, std::string action);

    kit::EdgeInsets syntheticalEdgeInsetsWithEdgeInsets(kit::EdgeInsets insets) const;
    void setRefreshState(int state);
    int refreshState() const { return m_refreshState; }
    // Animates the table's inset back to where it was before the first refresh, then
    // returns to the normal state.
    void endRefreshing();

    // "HH:mm" of the last refresh start, or of now while there was none.
    std::string lastRefreshingTimeString() const;
    static std::string refreshingTimeString();

    std::shared_ptr<kit::ui::ScrollView> scrollView() const { return m_scrollView.lock(); }
    const std::shared_ptr<kit::ui::ActivityIndicator>& activityIndicatorView() const { return m_activityIndicatorView; }
    const std::shared_ptr<kit::ui::ImageView>& stateIndicatorView() const { return m_stateIndicatorView; }
    const std::shared_ptr<kit::ui::Label>& textIndicator() const { return m_textIndicator; }
    const std::shared_ptr<kit::ui::Label>& timeIndicator() const { return m_timeIndicator; }

    std::function<void()> beginRefreshingOperation;
    bool isEffectedByNavigationController { false };
    bool isManuallyRefreshing { false };
    std::string textForNormalState;
    double stateIndicatorViewNormalTransformAngle { 0 };
    double stateIndicatorViewWillRefreshStateTransformAngle { 0 };
    kit::EdgeInsets scrollViewEdgeInsets;
    kit::EdgeInsets originalEdgeInsets;

protected:
    // A change of the table's offset; the subclasses decide the state here. A release is
    // passed on as a change at the offset where the finger let go.
    virtual void contentOffsetChanged(kit::Point) { }

private:
    void runRefreshAction();

    std::shared_ptr<kit::ui::ActivityIndicator> m_activityIndicatorView;
    std::shared_ptr<kit::ui::ImageView> m_stateIndicatorView;
    std::shared_ptr<kit::ui::Label> m_textIndicator;
    std::shared_ptr<kit::ui::Label> m_timeIndicator;
    std::optional<std::string> m_lastRefreshingTimeString;
    bool m_hasSetOriginalInsets { false };
    std::weak_ptr<kit::Object> m_beginRefreshingTarget;
    std::string m_beginRefreshingAction;
    std::weak_ptr<kit::ui::ScrollView> m_scrollView;
    kit::ObservationToken m_offsetObservation;
    kit::ObservationToken m_dragObservation;
    int m_refreshState { WillRefresh };
};

// The strip above a table's content: pulling down past it and letting go refreshes.
class QFRefreshHeaderView : public QFRefreshView {
public:
    std::string className() const override { return "QFRefreshHeaderView"; }
    void initWithFrame(kit::Rect frame) override;
    void didMoveToSuperview() override;
    void layoutSubviews() override;
    double yOfCenterPoint() const;

    bool hasLayoutedForManuallyRefreshing { false };

protected:
    void contentOffsetChanged(kit::Point offset) override;
};

// The strip below a table's last row: pulling up past it and letting go loads more. It hides
// while the rows do not fill the visible height.
class QFRefreshFooterView : public QFRefreshView {
public:
    static constexpr double kNavigationBarHeight = 64;

    std::string className() const override { return "QFRefreshFooterView"; }
    void initWithFrame(kit::Rect frame) override;
    void didMoveToSuperview() override;
    void layoutSubviews() override;
    bool shouldHide() const;

    double originalScrollViewContentHeight { 0 };

protected:
    void contentOffsetChanged(kit::Point offset) override;
};
