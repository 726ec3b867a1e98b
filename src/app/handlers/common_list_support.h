#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kit/foundation/notification_center.h"
#include "kit/foundation/value.h"

class HttpResponse;
class HVFileListModel;
namespace kit::ui {
class AlertView;
}

// What the favourites, delete and destination handlers share. Private to those handlers.
namespace HVCommonHandlers {

// The file records a list value holds, in order; other items are skipped.
std::vector<std::shared_ptr<HVFileListModel>> recordsOf(const kit::Value& list);

// The localized text of `key` as a toast in the application's window.
void toast(std::string_view key);
// A server's text as a toast, as it came.
void toastText(const kit::Text& text);

// Whether a write request failed: an error object, or a failure status without one (a reply
// of 400 or more is never a success, even when its body says nothing).
bool writeFailed(const std::shared_ptr<HttpResponse>& reply);

// The buttonless "Waiting" alert shown while a request runs. It closes when its owner says so,
// and also when the session expires: a request whose session has expired may never answer, and
// the alert would then block the screen for good.
class WaitingAlert final {
public:
    WaitingAlert();
    ~WaitingAlert();
    WaitingAlert(const WaitingAlert&) = delete;
    WaitingAlert& operator=(const WaitingAlert&) = delete;

    // Closes the alert (animated) when it is still shown.
    void dismiss();

private:
    std::shared_ptr<kit::ui::AlertView> m_alert;
    kit::NotificationToken m_expiry;
};

}
