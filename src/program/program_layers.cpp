#include "program/program_layers.h"

#include "app/life/app_registration.h"
#include "app/life/app_seams.h"
#include "browser/browser_registration.h"
#include "preview/preview_registration.h"
#include "tasks/hv_user_session.h"
#include "tasks/tasks_registration.h"

void HVRegisterProgramLayers()
{
    HVRegisterAppLayer();
    HVRegisterBrowserLayer();
    HVRegisterPreviewLayer();
    HVRegisterTasksLayer();
    // The sign-out in the application layer forgets the tasks layer's browse session.
    HVAppSeams::shared().clearUserSession = [] { HVUserSession::shareUserSession()->clear(); };
}
