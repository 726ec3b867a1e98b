// Push notifications: the device token, the notification waiting for a sign-in, and the
// listing that walks the file list to a pushed entry.

#include "app/life/push_notifications.h"

#include <memory>
#include <string>

#include "api/endpoints/hv_new_sever_api.h"
#include "api/hv_facade_services.h"
#include "app/life/app_delegate.h"
#include "app/life/app_seams.h"
#include "app/life/update_check.h"
#include "core/models/hv_login_model.h"
#include "core/models/hv_ui_application.h"
#include "core/util/hv_util_text.h"
#include "kit/foundation/dispatch.h"
#include "kit/foundation/log.h"
#include "kit/foundation/text_values.h"
#include "kit/foundation/user_defaults.h"
#include "kit/services/push_service.h"
#include "kit/ui/application.h"

// Called at the end of HVRegisterPushAndDialogs so that the dialog handlers are registered with
// the push ones.
void HVRegisterDialogActions(); // handlers/dialog.cpp

namespace {

// The notification that waits to be listed, shared by receiveNoti, loginedForPush and
// notiFileList; nullopt means none waits. It is created once and never destroyed.
std::optional<kit::Dict>& pendingPayload()
{
    static auto* payload = new std::optional<kit::Dict>();
    return *payload;
}

// A serve already waits for its timer: a further 2802 before it fires adds nothing, so one
// sign-in never lists the same notification twice.
bool& serveScheduled()
{
    static bool scheduled = false;
    return scheduled;
}

bool signedIn()
{
    // A user counts as signed in whenever the login model does not report an exit.
    return !HVLoginModel::shardStance()->isExit();
}

// A usable text value: not empty and not "(null)"; numbers and other kinds do not count.
const std::string* usableText(const kit::Value& value)
{
    // Three checks in order: the value must be text, not empty by IsEmpty, and not the literal
    // "(null)". The pointer refers into `value` and is valid only while that value lives.
    const std::string* text = value.text();
    if (!text || HVUtil::IsEmpty(value) || *text == "(null)")
        return nullptr;
    return text;
}

// Maps a payload's one-letter space code to the pathtype name: "e" gives "ent", "s" "self", "i"
// "share_in", "o" "share_out". Any other code, such as "x", passes through unchanged.
std::string spaceOf(const std::string& code)
{
    if (code == "e")
        return "ent";
    if (code == "s")
        return "self";
    if (code == "i")
        return "share_in";
    if (code == "o")
        return "share_out";
    return code;
}

// Forwards the facade's push calls to the HVRemoteNoti functions below, so the facade never calls
// the push service itself.
class RemoteNotiService final : public HVRemoteNotiService {
public:
    void startXG() override { HVRemoteNoti::startXG(); }
    void setAccont() override { HVRemoteNoti::setAccont(); }
    void registeDevice() override { HVRemoteNoti::registeDevice(); }
    void unReregisteDevice() override { HVRemoteNoti::unReregisteDevice(); }
};

}

// --- The store ---------------------------------------------------------------------------------

namespace RemoteNotiStore {

void saveDeviceToken(const kit::Data& token)
{
    // Kept in user defaults, so the token outlives the process and registeDevice can send it after
    // a later sign-in.
    kit::UserDefaults::standard().setObject(kDeviceTokenKey, kit::Value(token));
}

std::optional<kit::Data> deviceToken()
{
    kit::Value stored = kit::UserDefaults::standard().object(kDeviceTokenKey);
    // A stored value that is not data, or is empty data, counts as no token.
    if (const kit::Data* data = stored.data(); data && !data->empty())
        return *data;
    return std::nullopt;
}

kit::Text deviceTokenString()
{
    auto token = deviceToken();
    if (!token)
        return std::nullopt;
    return kit::services::PushService::deviceTokenString(*token);
}

void setNotiInfo(std::optional<kit::Dict> payload)
{
    // Assigning replaces any notification still waiting, so only the latest one is listed.
    pendingPayload() = std::move(payload);
}

std::optional<kit::Dict> notiInfo()
{
    return pendingPayload();
}

}

// --- The controller's handlers -----------------------------------------------------------------

namespace HVUIApplicationNoti {

void receiveNoti(const kit::Dict& payload)
{
    // Stored first: when nobody is signed in it waits for loginedForPush, and when someone is,
    // notiFileList lists it at once and clears it again.
    RemoteNotiStore::setNotiInfo(payload);
    if (signedIn())
        notiFileList(payload);
}

void loginedForPush(const kit::Dict&)
{
    // Returns when no notification waits, when nobody is signed in, or when a serve is already
    // scheduled.
    if (!RemoteNotiStore::notiInfo() || !signedIn() || serveScheduled())
        return;
    serveScheduled() = true;
    kit::dispatch::main().after(kServeDelay, [] {
        // Cleared before serving, so a later sign-in can schedule a serve again.
        serveScheduled() = false;
        // Served with what waits when the timer fires: a sign-out meanwhile keeps it waiting.
        auto payload = RemoteNotiStore::notiInfo();
        if (payload && signedIn())
            notiFileList(*payload);
    });
}

kit::Dict listingRequest(const kit::Dict& payload)
{
    // The request starts at the first page, sorted by mtime ascending, with "for push" as the
    // parent path. The payload keys "fm", "nd" and "pd" are copied as "from", "neid" and
    // "prefix_neid", each only when usable. For example {"nd":"42","pd":"(null)","pt":"s"} gives
    // neid "42", no prefix_neid and pathtype "self".
    kit::Dict request { { "pageindex", "1" }, { "orderby", "mtime" }, { "sortby", "asc" }, { "parentpath", "for push" } };
    const std::pair<const char*, const char*> keys[] = { { "fm", "from" }, { "nd", "neid" }, { "pd", "prefix_neid" } };
    for (const auto& [payloadKey, requestKey] : keys) {
        if (const std::string* text = usableText(payload.get(payloadKey)))
            request.set(requestKey, kit::Value(*text));
    }
    if (const std::string* space = usableText(payload.get("pt")))
        request.set("pathtype", kit::Value(spaceOf(*space)));
    return request;
}

void notiFileList(const kit::Dict& payload)
{
    // Lists through action 2001 and then clears what waits, so the next sign-in does not list it
    // again.
    HVUIApplication::shardStance()->onAction(2001, listingRequest(payload));
    RemoteNotiStore::setNotiInfo(std::nullopt);
}

}

// --- The application delegate's push part ------------------------------------------------------

namespace HVRemoteNoti {

void startXG()
{
    auto settings = kit::services::PushServiceSettings::fromBundle();
    // Without complete settings from the bundle, the service is never started and the other calls
    // below reach a service that was not started.
    if (!settings) {
        kit::Log::error("The push settings are missing or incomplete; push notifications stay off");
        return;
    }
    auto& push = kit::services::PushService::shared();
    // Launch and every sign-in ask for the service; it is started once per process.
    if (push.isStarted())
        return;
    if (!push.startApp(settings.value().accessId, settings.value().accessKey))
        return;
    // The reregister handler is installed only after startApp succeeds.
    push.setReregisterHandler([] {
        if (kit::services::PushService::shared().isUnregistered())
            return;
        // Asks for remote-notification registration on the main thread, unless the device has been
        // unregistered from the push service.
        kit::dispatch::performOnMainThread([] { kit::ui::Application::shared().registerForRemoteNotifications(); }, true);
    });
}

void handleLaunching(const kit::Dict& launchOptions)
{
    // The success and failure callbacks are empty, so the outcome of the launch report is ignored.
    kit::services::PushService::shared().handleLaunching(launchOptions, [] { }, [] { });
}

void setAccont()
{
    // When no user id is known, the account set is the empty name.
    kit::services::PushService::shared().setAccount(HVLoginModel::shardStance()->usedId().value_or(""));
}

void registeDevice()
{
    auto token = RemoteNotiStore::deviceToken();
    // Nothing is sent until didRegisterForRemoteNotifications has stored a token.
    if (!token)
        return;
    kit::services::PushService::shared().registerDevice(
        *token, [] { kit::Log::info("registerDevice success"); }, [] { kit::Log::info("registerDevice error"); });
}

void unReregisteDevice()
{
    kit::services::PushService::shared().unregisterDevice();
}

}

bool AppDelegate::didRegisterForRemoteNotifications(kit::ui::Application&, const kit::Data& deviceToken)
{
    RemoteNotiStore::saveDeviceToken(deviceToken);
    // The token identifies the device to the push service: its length only goes to the log.
    kit::Log::info(kit::format("deviceTokenStr is (%@ bytes)", std::to_string(deviceToken.size())));
    return true;
}

bool AppDelegate::didFailToRegisterForRemoteNotifications(kit::ui::Application&, const kit::Error& error)
{
    kit::Log::info(kit::format("didFailToRegisterForRemoteNotificationsWithError %@", error.localizedDescription()));
    return true;
}

bool AppDelegate::didReceiveRemoteNotification(kit::ui::Application& application, const kit::Dict& payload)
{
    kit::services::PushService::shared().handleReceiveNotification(payload);
    // Only a notification received while the application is inactive goes on to action 2801, that
    // is receiveNoti. In any other state it reaches only the push service.
    if (application.state() == kit::ui::ApplicationState::Inactive)
        HVUIApplication::shardStance()->onAction(2801, payload);
    return true;
}

void HVRegisterPushAndDialogs()
{
    auto app = HVUIApplication::shardStance();
    // Action 2801 and the login model's logged-in-for-push action lead to the handlers above.
    app->setActionHandler(2801, HVUIApplicationNoti::receiveNoti);
    app->setActionHandler(HVLoginModel::kLoginedForPushAction, HVUIApplicationNoti::loginedForPush);
    HVFacadeServices::setRemoteNoti(std::make_shared<RemoteNotiService>());
    HVNewSeverApi::setDeviceTokenSource(RemoteNotiStore::deviceTokenString);
    auto& seams = HVAppSeams::shared();
    // Unlike HVRegisterAppLayer, these hooks are set without checking, so they replace whatever
    // was there.
    seams.handleLaunching = HVRemoteNoti::handleLaunching;
    seams.checkNewVersion = [](const kit::Text& host, const std::string& method) {
        // The update singleton is set up again with the given host and method before every check.
        auto update = HVUpdate::sharedInstance();
        update->initWithHost(host, method);
        update->checkNewVersion();
    };
    HVRegisterDialogActions();
}
