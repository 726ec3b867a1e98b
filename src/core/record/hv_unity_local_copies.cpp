#include "core/record/hv_unity_local_copies.h"

#include <string_view>

#include "api/hv_net_work.h"
#include "core/helpers/string_helpers.h"
#include "core/record/hv_path_components.h"
#include "core/util/hv_util_paths.h"
#include "kit/foundation/app_home.h"
#include "kit/foundation/text_values.h"
#include "kit/ui/screen.h"

namespace HVUnity {

namespace {

bool isPlainFileName(std::string_view name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos
        && name.find('\0') == std::string_view::npos;
}

// `name` inside `folder`, when it is a plain file name that stays there.
std::optional<std::string> fileInFolder(const std::string& folder, std::string_view name)
{
    if (!isPlainFileName(name))
        return std::nullopt;
    return HVUtil::confinedPath(folder, name);
}

kit::Text existing(const std::optional<std::string>& path)
{
    if (path && HVUtil::existFileWithFilePath(*path))
        return *path;
    return std::nullopt;
}

std::string transferCopiesFolder()
{
    return kit::AppHome::documents() + "/tolvarnet";
}

std::string previewCopiesFolder()
{
    return kit::AppHome::tmp() + "/tolvarNet";
}

std::string downloadCopiesFolder()
{
    return kit::AppHome::documents() + "/File";
}

// The record's own path when it names a file inside one of the folders the client writes
// copies into (downloads, the transfer list's folder, previews). A path the server names is
// never followed anywhere else: not out of the home, and not to the home's own files (the
// database, the key file, the settings).
std::optional<std::string> insideCopyFolders(const std::string& path)
{
    for (const std::string& folder : { downloadCopiesFolder(), transferCopiesFolder(), previewCopiesFolder() }) {
        if (path.size() > folder.size() + 1 && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/')
            return HVUtil::confinedPath(folder, std::string_view(path).substr(folder.size()));
    }
    return std::nullopt;
}

}

std::optional<std::string> localFileCopyPath(const kit::Text& pathType, const kit::Text& filePath)
{
    if (!pathType || !filePath || !isPlainFileName(*pathType))
        return std::nullopt;
    // "/" names the space itself, which is no file's copy (a delete of it would take them all).
    if (filePath->find_first_not_of('/') == std::string::npos)
        return std::nullopt;
    // The space and the path are confined together, so that a linked space folder cannot lead
    // out of "Documents/File" either.
    return HVUtil::confinedPath(downloadCopiesFolder(), *pathType + "/" + *filePath);
}

kit::Text getLocalFilePath(const std::shared_ptr<HVFileListModel>& model)
{
    if (!model)
        return std::nullopt;
    if (kit::Text copy = existing(localFileCopyPath(model->pathType(), model->filePath())))
        return copy;
    if (kit::Text filePath = model->filePath())
        return existing(insideCopyFolders(*filePath));
    return std::nullopt;
}

kit::Text getLocalFileFullPath(const kit::Text& path, std::int32_t kind)
{
    if (!path)
        return std::nullopt;
    std::string name = HVPath::lastPathComponent(*path);
    if (kind == 1 || kind == 2) {
        if (kit::Text copy = existing(fileInFolder(transferCopiesFolder(), name)))
            return copy;
    }
    if (kind == 0 || kind == 2)
        return existing(fileInFolder(previewCopiesFolder(), name));
    return std::nullopt;
}

kit::Text getPreviewFilePath(const std::shared_ptr<HVFileListModel>& model, bool isFromTransfer)
{
    if (!model)
        return std::nullopt;
    if (isFromTransfer) {
        kit::Text localPath = model->localPath();
        if (!localPath)
            return std::nullopt;
        return existing(fileInFolder(transferCopiesFolder(), HVPath::lastPathComponent(*localPath)));
    }
    // The preview download names its copy the same way: revision, hyphen, file name.
    kit::Text fileName = model->fileName();
    kit::Text name = fileName ? kit::Text(HVPath::lastPathComponent(*fileName)) : std::nullopt;
    return existing(fileInFolder(previewCopiesFolder(), kit::format("%@-%@", model->fileVersion(), name)));
}

kit::Text getPreViewImageUrl(const std::shared_ptr<HVFileListModel>& model)
{
    if (!model)
        return std::nullopt;
    const kit::ui::Screen& screen = kit::ui::Screen::main();
    kit::Rect bounds = screen.bounds();
    std::string width = kit::format("%d", static_cast<int>(bounds.size.width * screen.scale()));
    std::string height = kit::format("%d", static_cast<int>(bounds.size.height * screen.scale()));
    kit::Text address = HVNetWork::previewImage(model->filePath(), model->pathType(), model->from(), model->prefix_neid(),
        model->neid(), model->filehash(), model->fileVersion(), width, height);
    return hv_toURL(address);
}

}
