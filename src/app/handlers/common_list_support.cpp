/*
 * Implements the helpers shared by the favourites, delete and destination handlers: file records
 * from a list value, toasts, judging write replies, and the waiting alert. WaitingAlert shows its
 * alert as soon as it is constructed and watches for session expiry until it is destroyed.
 */
#include "app/handlers/common_list_support.h"

#include "api/endpoints/hv_new_sever_api.h"
#include "api/records/http_response.h"
#include "core/interface/hv_unity_interface.h"
#include "core/record/hv_file_list_model.h"
#include "kit/foundation/text_values.h"
#include "kit/ui/alert_view.h"

namespace HVCommonHandlers {

std::vector<std::shared_ptr<HVFileListModel>> recordsOf(const kit::Value& list)
{
    std::vector<std::shared_ptr<HVFileListModel>> records;
    for (const auto& item : list.arrayOrEmpty()) {
        if (auto record = item.objectAs<HVFileListModel>())
            records.push_back(std::move(record));
    }
    return records;
}

void toast(std::string_view key)
{
    HVUnity::showAlertView(HVUnity::getLocalizedString(key));
}

void toastText(const kit::Text& text)
{
    HVUnity::showAlertView(text);
}

bool writeFailed(const std::shared_ptr<HttpResponse>& reply)
{
    if (!reply)
        return true;
    if (reply->errorInfo)
        return true;
    // The status is compared as an integer, e.g. "404" gives 404 >= 400 and counts as failed; a
    // reply with neither an error object nor a status counts as success.
    return reply->status_code && kit::intValue(kit::Value(*reply->status_code)) >= 400;
}

WaitingAlert::WaitingAlert()
{
    m_alert = kit::ui::AlertView::create(HVUnity::getLocalizedString("prompt"), HVUnity::getLocalizedString("Waiting"), {},
        std::nullopt);
    m_alert->show();
    // The observer keeps only a weak reference, so it never keeps the alert alive and does nothing
    // once the alert is released or already hidden.
    std::weak_ptr<kit::ui::AlertView> alert = m_alert;
    m_expiry = kit::NotificationCenter::defaultCenter().addObserver(HVNewSeverApi::kNotificationSessionExpired,
        [alert](const kit::Notification&) {
            if (auto shown = alert.lock(); shown && shown->isVisible())
                shown->dismissWithClickedButtonIndex(shown->cancelButtonIndex(), true);
        });
}

WaitingAlert::~WaitingAlert()
{
    // Removing the observer here means the expiry callback cannot fire after this object is gone;
    // from then on the alert closes only through its own owner.
    m_expiry.remove();
}

void WaitingAlert::dismiss()
{
    if (m_alert && m_alert->isVisible())
        m_alert->dismissWithClickedButtonIndex(m_alert->cancelButtonIndex(), true);
}

}
