#include "preview/preview_registration.h"

#include "preview/note_editor.h"

void HVRegisterPreviewLayer()
{
    HVRegisterNoteEditor();
}
