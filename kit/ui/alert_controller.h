#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "kit/ui/view_controller.h"

namespace kit::ui {

class AlertAction final : public Object {
public:
    enum class Style { Default = 0, Cancel = 1, Destructive = 2 };
    using Handler = std::function<void(const std::shared_ptr<AlertAction>&)>;

    static std::shared_ptr<AlertAction> create(Text title, Style style, Handler handler = {});

    std::string className() const override { return "AlertAction"; }

    const Text& title() const { return m_title; }
    Style style() const { return m_style; }
    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled) { m_enabled = enabled; }
    const Handler& handler() const { return m_handler; }

    AlertAction() = default; // use create()

private:
    Text m_title;
    Style m_style { Style::Default };
    bool m_enabled { true };
    Handler m_handler;
};

// An alert (or action sheet) presented as a controller. Tapping an action dismisses the
// alert and then runs the action's handler.
class AlertController : public ViewController {
public:
    enum class Style { ActionSheet = 0, Alert = 1 };

    static std::shared_ptr<AlertController> create(Text title, Text message, Style style);

    std::string className() const override { return "AlertController"; }

    const Text& message() const { return m_message; }
    void setMessage(Text message) { m_message = std::move(message); }
    Style preferredStyle() const { return m_style; }
    void addAction(std::shared_ptr<AlertAction> action);
    const std::vector<std::shared_ptr<AlertAction>>& actions() const { return m_actions; }

    // The user taps action `index`; false when there is none or it is disabled.
    bool tapAction(std::size_t index);

private:
    Text m_message;
    Style m_style { Style::Alert };
    std::vector<std::shared_ptr<AlertAction>> m_actions;
};

}
