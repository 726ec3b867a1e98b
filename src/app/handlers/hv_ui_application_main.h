#pragma once

#include "kit/foundation/value.h"

// The controller's own handlers: the side bar (1800), sign-in (1901, 1902), the settings pane
// and sign-out (2202, 2203) and the transfer badge (3000). Screens of higher layers are reached
// through the controller's window fields and by selector name, so a screen that is not there
// (or does not answer) makes the call do nothing.
namespace HVUIApplicationMain {

void clickLeftBarAction(const kit::Dict& params);
void onLogin(const kit::Dict& params);
void actionAutoLogin(const kit::Dict& params);
void showSettingSaw(const kit::Dict& params);
void exitToMain(const kit::Dict& params);
void showTransferBadge(const kit::Dict& params);

}

void HVRegisterMainActions();
