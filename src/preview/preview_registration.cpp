#include "preview/preview_registration.h"

#include "preview/preview_pane.h"

void HVRegisterPreviewLayer()
{
    HVRegisterPreviewPane();
}
