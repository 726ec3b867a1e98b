#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "kit/foundation/object.h"
#include "kit/foundation/value.h"

// The viewers the preview pane shows are made by name through this table, so that each can
// live in its own files and the pane needs none of their headers. A viewer's screen registers
// its factory at start-up; until one is registered, make() answers nullptr and the pane shows
// nothing for that kind (the PDF reader's absence reads as a file that cannot be opened).
//
// The pane talks to what a factory makes through its selectors (kit::Object::perform):
//
// kHVViewerImagePreviewer — a view; arguments: none.
//   "showImage:withFirstIndex:" [records, index], "imageViewClear",
//   "downloadImageProgressChange:" {"HVTaskInfo": task record}.
// kHVViewerPDFReader — a view controller, or nullptr when the file cannot be opened;
//   arguments: "filePath" (text), "frame" (rect). Answers "setPdfViewControllerDelegate:"
//   (the pane, which answers "PDFPageCilckToHiddenTopView:" with a boolean).
// kHVViewerNoteEditor — a view; arguments: "noteName" (text), "pane" (the pane view).
//   "dispose" → boolean (false: unsaved changes, the editor now asks the user), "hidden:"
//   boolean, "setIsEnable:", "setParentModel:", "setCurrentModel:", "setNotename:",
//   "createNotePage:" name, "loadingFinish", "loadHTMLString:" text, "SelectImageFinished:",
//   "operationButtonReset:andIsPortrait:" [full screen, portrait].
// kHVViewerTextEditor — a view; arguments: "textName" (text), "pane" (the pane view).
//   "dispose" → boolean, "setHidden:" boolean (the editor hides or shows its save button
//   with itself), "setFileListModel:", "setParentModel:", "setEditable:", "setTextTitle:",
//   "setText:", "textFinish".
// kHVViewerOperationBar — a view; arguments: none. "resetOperationBar:" record. (A layout
//   registered as "HVPreviewOperationBar" is taken first: its last top-level view.)
inline constexpr const char* kHVViewerImagePreviewer = "HVImagePrewiew";
inline constexpr const char* kHVViewerPDFReader = "PDFViewController";
inline constexpr const char* kHVViewerNoteEditor = "NotePageView";
inline constexpr const char* kHVViewerTextEditor = "HVNewTextView";
inline constexpr const char* kHVViewerOperationBar = "HVPreviewOperationBar";

namespace HVPreviewViewers {

using Factory = std::function<std::shared_ptr<kit::Object>(const kit::Dict& arguments)>;

// Registers (or replaces) the factory of `kind`; main thread, at start-up.
void registerViewer(std::string kind, Factory factory);
void unregisterViewer(std::string_view kind);
bool hasViewer(std::string_view kind);
std::shared_ptr<kit::Object> make(std::string_view kind, const kit::Dict& arguments = {});

}
