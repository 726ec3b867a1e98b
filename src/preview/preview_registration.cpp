#include "preview/preview_registration.h"

#include "preview/note_editor.h"
#include "preview/preview_pane.h"

void HVRegisterPreviewLayer()
{
    HVRegisterPreviewPane();
    HVRegisterNoteEditor();
}
