#include "preview/preview_registration.h"

#include "preview/note_editor.h"
#include "preview/pdf_reader.h"
#include "preview/preview_pane.h"
#include "preview/text_editor.h"

void HVRegisterPreviewLayer()
{
    HVRegisterPreviewPane();
    HVRegisterNoteEditor();
    HVRegisterPdfReader();
    HVRegisterTextEditor();
}
