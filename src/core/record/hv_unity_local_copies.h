#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/record/hv_file_list_model.h"
#include "kit/foundation/value.h"

// Where the local copies of a file record lie, all under the application's home:
//   Documents/File/<space>/<server path>  downloaded copies
//   Documents/tolvarnet/<name>             the transfer list's own copies
//   tmp/tolvarNet/<revision>-<name>        preview copies (the home's private tmp folder)
// Every name and path that comes from the server is confined to its folder: a path with a
// "." or ".." component, or a name that is no plain file name, has no local copy.
namespace HVUnity {

// The downloaded copy's place for a server path in a space, whether or not it exists;
// nullopt when the space or the path cannot name a place inside "Documents/File" below the
// space's own folder.
std::optional<std::string> localFileCopyPath(const kit::Text& pathType, const kit::Text& filePath);

// The downloaded copy when it exists; else the record's filePath when that names an existing
// file inside one of the three copy folders above (an upload source the transfer list keeps);
// else nil.
kit::Text getLocalFilePath(const std::shared_ptr<HVFileListModel>& model);
// By the path's last component: kind 1 or 2 the transfer list's copy, then kind 0 or 2 the
// preview copy, whichever exists first; nil otherwise and for any other kind.
kit::Text getLocalFileFullPath(const kit::Text& path, std::int32_t kind);
// The preview copy ("<fileVersion>-<name>" in the preview folder), or with `isFromTransfer`
// the transfer list's copy of the record's localPath; nil unless it exists.
kit::Text getPreviewFilePath(const std::shared_ptr<HVFileListModel>& model, bool isFromTransfer);
// The address of the server-made preview picture at the main screen's size in pixels; nil
// when the facade gives none.
kit::Text getPreViewImageUrl(const std::shared_ptr<HVFileListModel>& model);

}
