#include "app/app_registration.h"

#include "app/handlers_file_list.h"

void HVRegisterAppLayer()
{
    HVRegisterFileListHandlers();
}
