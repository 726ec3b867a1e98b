#pragma once

#include <optional>

#include "kit/foundation/value.h"

// The device token and the notification that waits to be served. Main thread.
namespace RemoteNotiStore {

inline constexpr const char* kDeviceTokenKey = "deviceToken";

void saveDeviceToken(const kit::Data& token);
std::optional<kit::Data> deviceToken();
// The stored token as lower-case hexadecimal without separators; nil when none is stored.
kit::Text deviceTokenString();

// The last notification opened and not yet served; in memory only.
void setNotiInfo(std::optional<kit::Dict> payload);
std::optional<kit::Dict> notiInfo();

}

// The controller's push handlers: 2801 (a notification was opened) and 2802 (the signed-out
// flag was set).
namespace HVUIApplicationNoti {

// Seconds between a sign-in and the serving of a notification that waited for it.
inline constexpr double kServeDelay = 1.0;

void receiveNoti(const kit::Dict& payload);
void loginedForPush(const kit::Dict& params);
// Sends the listing that finds the notification's entry (action 2001), then forgets the
// waiting notification.
void notiFileList(const kit::Dict& payload);
// The listing request of a notification's payload.
kit::Dict listingRequest(const kit::Dict& payload);

}

// The push part of the application delegate, as the network facade calls it around sign-in and
// sign-out. The service credentials come from the bundle's push settings; without them the push
// client is not started and nothing registers.
namespace HVRemoteNoti {

void startXG();
void handleLaunching(const kit::Dict& launchOptions);
void setAccont();
void registeDevice();
void unReregisteDevice();

}

// Registers the push handlers and services, the update check and the name-dialog actions.
void HVRegisterPushAndDialogs();
