#pragma once

#include <functional>
#include <memory>
#include <string>

#include "kit/foundation/value.h"
#include "kit/ui/view_controller.h"

// The base of the client's screens. A screen is opened in this order: made, given its
// parameters with OnNavigateFrom(), given its opener with SetParentViewController() and the
// opener's operation (setParentSEL) and/or block (setParentBlock), then presented or pushed.
// It answers through CallParentViewControllerFunction() or CallParentViewControllerBlock().
//
// The screen keeps its opener alive while it is open. Once it has closed (popped, dismissed,
// taken out of its window) it keeps the opener only weakly, so that an opener that also holds
// the screen is not kept alive by it for ever.
//
// Subclasses that override viewDidLoad() or viewDidDisappear() call the base's.
class HVBaseViewController : public kit::ui::ViewController {
public:
    using ResultBlock = std::function<void(const kit::Dict& result)>;

    static constexpr double kBackButtonSize = 24;

    ~HVBaseViewController() override;

    std::string className() const override { return "HVBaseViewController"; }
    const kit::SelectorTable& selectors() const override;

    void viewDidLoad() override;
    void viewDidDisappear(bool animated) override;

    // The opening parameters; screens override it to take theirs.
    virtual void OnNavigateFrom(const kit::Dict& params);

    void SetParentViewController(const std::shared_ptr<kit::Object>& parent);
    std::shared_ptr<kit::Object> ParentViewController() const;
    void setParentSEL(kit::Text selector) { m_parentSEL = std::move(selector); }
    const kit::Text& ParentSEL() const { return m_parentSEL; }
    void setParentBlock(ResultBlock block) { m_parentBlock = std::move(block); }
    const ResultBlock& ParentBlock() const { return m_parentBlock; }

    // Performs ParentSEL on the parent with the result on a later turn of the main run loop,
    // never inside the call; nothing unless a parent is set and answers the operation.
    void CallParentViewControllerFunction(const kit::Dict& result);
    // Calls ParentBlock with the result at once, when one is set.
    void CallParentViewControllerBlock(const kit::Dict& result);

    // The back button's action: pops the top screen, or dismisses this screen when it is the
    // only one of its stack.
    void naviPopBack();

    // Whether the screen has closed: it is neither presented, nor inside a container that is,
    // nor in a window. Weakly held from then on is its opener.
    bool hasClosed() const;

private:
    void checkClosedLater();

    std::shared_ptr<kit::Object> m_parent; // while open
    std::weak_ptr<kit::Object> m_weakParent;
    kit::Text m_parentSEL;
    ResultBlock m_parentBlock;
};
