#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kit/foundation/object.h"
#include "kit/foundation/value.h"
#include "kit/ui/view.h"

namespace kit::ui {

class Image;

// A button of a navigation bar: a title (or image) with a target and action, or a custom
// view (usually a Button that carries its own actions).
class BarButtonItem final : public Object {
public:
    enum class Style { Plain = 0, Bordered = 1, Done = 2 };

    static std::shared_ptr<BarButtonItem> create(Text title, Style style, const std::shared_ptr<Object>& target, std::string action);
    static std::shared_ptr<BarButtonItem> create(std::shared_ptr<View> customView);

    std::string className() const override { return "BarButtonItem"; }

    const Text& title() const { return m_title; }
    void setTitle(Text title) { m_title = std::move(title); }
    Style style() const { return m_style; }
    void setStyle(Style style) { m_style = style; }
    const std::shared_ptr<Image>& image() const { return m_image; }
    void setImage(std::shared_ptr<Image> image) { m_image = std::move(image); }
    const std::shared_ptr<View>& customView() const { return m_customView; }
    void setCustomView(std::shared_ptr<View> view) { m_customView = std::move(view); }
    std::shared_ptr<Object> target() const { return m_target.lock(); }
    const std::string& action() const { return m_action; }
    void setTarget(const std::shared_ptr<Object>& target, std::string action)
    {
        m_target = target;
        m_action = std::move(action);
    }
    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled) { m_enabled = enabled; }
    long long tag() const { return m_tag; }
    void setTag(long long tag) { m_tag = tag; }
    std::optional<Color> tintColor() const { return m_tintColor; }
    void setTintColor(std::optional<Color> color) { m_tintColor = color; }

    // A finger's tap: sends the action to the target (with the item) when enabled; a custom
    // view that is a control is tapped instead. Answers whether anything was sent.
    bool press();

    BarButtonItem() = default; // use create()

private:
    Text m_title;
    Style m_style { Style::Plain };
    std::shared_ptr<Image> m_image;
    std::shared_ptr<View> m_customView;
    std::weak_ptr<Object> m_target;
    std::string m_action;
    bool m_enabled { true };
    long long m_tag { 0 };
    std::optional<Color> m_tintColor;
};

// What a controller shows in a navigation bar while it is on top.
class NavigationItem final : public Object {
public:
    std::string className() const override { return "NavigationItem"; }

    const Text& title() const { return m_title; }
    void setTitle(Text title) { m_title = std::move(title); }
    const std::shared_ptr<View>& titleView() const { return m_titleView; }
    void setTitleView(std::shared_ptr<View> view) { m_titleView = std::move(view); }

    std::shared_ptr<BarButtonItem> leftBarButtonItem() const { return m_left.empty() ? nullptr : m_left.front(); }
    void setLeftBarButtonItem(std::shared_ptr<BarButtonItem> item, bool animated = false);
    const std::vector<std::shared_ptr<BarButtonItem>>& leftBarButtonItems() const { return m_left; }
    void setLeftBarButtonItems(std::vector<std::shared_ptr<BarButtonItem>> items) { m_left = std::move(items); }
    std::shared_ptr<BarButtonItem> rightBarButtonItem() const { return m_right.empty() ? nullptr : m_right.front(); }
    void setRightBarButtonItem(std::shared_ptr<BarButtonItem> item, bool animated = false);
    const std::vector<std::shared_ptr<BarButtonItem>>& rightBarButtonItems() const { return m_right; }
    void setRightBarButtonItems(std::vector<std::shared_ptr<BarButtonItem>> items) { m_right = std::move(items); }
    bool hidesBackButton() const { return m_hidesBackButton; }
    void setHidesBackButton(bool hides) { m_hidesBackButton = hides; }
    // Left items replace the back button unless they supplement it.
    bool leftItemsSupplementBackButton() const { return m_leftItemsSupplementBackButton; }
    void setLeftItemsSupplementBackButton(bool supplements) { m_leftItemsSupplementBackButton = supplements; }

    // What the back button reads while a screen pushed above this item's screen is on top:
    // this button, when set (its action is the pop, whatever it names), else the back title,
    // else the title, else "Back".
    std::shared_ptr<BarButtonItem> backBarButtonItem() const { return m_backBarButtonItem; }
    void setBackBarButtonItem(std::shared_ptr<BarButtonItem> item) { m_backBarButtonItem = std::move(item); }
    const Text& backButtonTitle() const { return m_backButtonTitle; }
    void setBackButtonTitle(Text title) { m_backButtonTitle = std::move(title); }
    // The text of the back button that returns to this item's screen.
    std::string backButtonTextForNextScreen() const;

private:
    Text m_title;
    std::shared_ptr<View> m_titleView;
    std::vector<std::shared_ptr<BarButtonItem>> m_left;
    std::vector<std::shared_ptr<BarButtonItem>> m_right;
    bool m_hidesBackButton { false };
    bool m_leftItemsSupplementBackButton { false };
    std::shared_ptr<BarButtonItem> m_backBarButtonItem;
    Text m_backButtonTitle;
};

}
