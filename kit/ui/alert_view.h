#pragma once

#include <memory>
#include <string>
#include <vector>

#include "kit/foundation/value.h"
#include "kit/ui/view.h"

namespace kit::ui {

class AlertView;

class AlertViewDelegate {
public:
    virtual ~AlertViewDelegate() = default;
    // The user tapped a button (not told for a dismissal from code).
    virtual bool alertViewClickedButtonAtIndex(AlertView&, long long) { return false; }
    virtual bool alertViewWillDismissWithButtonIndex(AlertView&, long long) { return false; }
    virtual bool alertViewDidDismissWithButtonIndex(AlertView&, long long) { return false; }
};

// A classic alert: title, message and buttons; the cancel button (when there is one) is
// index 0 and the other buttons follow in order. A shown alert is kept alive until it is
// dismissed; visibleAlerts() lists them, most recent last.
class AlertView : public View {
public:
    static std::shared_ptr<AlertView> create(Text title, Text message, std::weak_ptr<AlertViewDelegate> delegate,
        Text cancelButtonTitle, std::vector<std::string> otherButtonTitles = {});

    std::string className() const override { return "AlertView"; }

    const Text& title() const { return m_title; }
    void setTitle(Text title) { m_title = std::move(title); }
    const Text& message() const { return m_message; }
    void setMessage(Text message) { m_message = std::move(message); }
    std::shared_ptr<AlertViewDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(std::weak_ptr<AlertViewDelegate> delegate) { m_delegate = std::move(delegate); }

    long long addButtonWithTitle(std::string title);
    long long numberOfButtons() const { return static_cast<long long>(m_buttons.size()); }
    Text buttonTitleAtIndex(long long index) const;
    long long cancelButtonIndex() const { return m_cancelIndex; }
    long long firstOtherButtonIndex() const;

    void show();
    bool isVisible() const { return m_visible; }
    // The program closes the alert: will/did dismiss with `index`, no click.
    void dismissWithClickedButtonIndex(long long index, bool animated);
    // The user taps button `index`: clicked, then will/did dismiss. False when the alert is
    // not shown or has no such button.
    bool tapButton(long long index);

    static std::vector<std::shared_ptr<AlertView>> visibleAlerts();

private:
    Text m_title;
    Text m_message;
    std::weak_ptr<AlertViewDelegate> m_delegate;
    std::vector<std::string> m_buttons;
    long long m_cancelIndex { -1 };
    bool m_visible { false };
};

}
