#include "app/app_registration.h"

#include "app/sign_in_screens.h"

void HVRegisterAppLayer()
{
    HVRegisterSignInScreens();
}
