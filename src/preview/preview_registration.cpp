#include "preview/preview_registration.h"

#include "preview/image_previewer.h"
#include "preview/note_editor.h"
#include "preview/operation_bar.h"
#include "preview/operation_popup.h"
#include "preview/pdf_reader.h"
#include "preview/preview_pane.h"
#include "preview/text_editor.h"

void HVRegisterPreviewLayer()
{
    HVRegisterPreviewPane();
    HVRegisterNoteEditor();
    HVRegisterPdfReader();
    HVRegisterTextEditor();
    HVRegisterPreviewOperationBar();
    HVRegisterPopOperationList();
    HVRegisterImagePreviewer();
}
