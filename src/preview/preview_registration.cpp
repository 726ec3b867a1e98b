#include "preview/preview_registration.h"

void HVRegisterPreviewLayer()
{
}
