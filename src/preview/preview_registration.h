#pragma once

// Fills HVUIApplication's dispatch tables and kit::ClassRegistry with the preview layer's
// screens: the preview pane, its operation bar, the image previewer, the PDF reader and the
// editors.
void HVRegisterPreviewLayer();
