#pragma once

// Registers the sign-in screen and the registration pages: their classes with
// kit::ClassRegistry ("HVLoginViewController", "HVRegisterViewController",
// "HVVerifyPasswordController", "HVAgreeTextViewController") and their layouts.
void HVRegisterSignInScreens();
