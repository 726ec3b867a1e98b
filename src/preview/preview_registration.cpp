/*
 * Gathers the preview layer's registrations behind one call, running each screen's registration
 * function once, in a fixed sequence from the preview pane to the image previewer.
 */
#include "preview/preview_registration.h"

#include "preview/image/image_previewer.h"
#include "preview/note/note_editor.h"
#include "preview/pane/operation_bar.h"
#include "preview/pane/operation_popup.h"
#include "preview/pane/preview_pane.h"
#include "preview/pdf/pdf_reader.h"
#include "preview/text/text_editor.h"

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
