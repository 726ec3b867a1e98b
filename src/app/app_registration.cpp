#include "app/app_registration.h"

#include "app/hv_ui_application_engine.h"
#include "app/hv_ui_application_main.h"

void HVRegisterAppLayer()
{
    HVRegisterMainActions();
    HVRegisterEngineActions();
}
