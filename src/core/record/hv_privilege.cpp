/*
 * Decides which file operations the client offers, in three layers: single-bit tests of the
 * server's access mask, a fixed forbid table for folders one level below a space root, and helpers
 * that join both with the record's deleted flag and the signed-in user's administrator flag. A
 * helper reads the mask from access_mode and tests its bit, then asks the table layer. That layer
 * keys its lookup by the folder's dir_type, the administrator flag and the space code. The list
 * helpers run the single-record helper over each record and stop at the first refusal.
 */
#include "core/record/hv_privilege.h"

#include <functional>

#include "core/models/hv_login_model.h"
#include "core/record/hv_path_components.h"
#include "kit/foundation/text_values.h"

namespace HVPrivilege {

namespace {

// Every bit in `bits` must be set. For one bit this is a plain test, while canEdit's 0x7ff needs
// all eleven low bits, so a mask of 0x3ff, with bit 10 clear, cannot edit.
bool hasBits(std::int32_t mask, std::int32_t bits)
{
    return (mask & bits) == bits;
}

}

bool canPreview(std::int32_t mask) { return hasBits(mask, 1 << 0); }
bool canUpload(std::int32_t mask) { return hasBits(mask, 1 << 1); }
bool canDownload(std::int32_t mask) { return hasBits(mask, 1 << 2); }
bool canCreateUploadLink(std::int32_t mask) { return hasBits(mask, 1 << 3); }
bool canCreateDownloadLink(std::int32_t mask) { return hasBits(mask, 1 << 4); }
bool canCreateFolder(std::int32_t mask) { return hasBits(mask, 1 << 5); }
bool canDelete(std::int32_t mask) { return hasBits(mask, 1 << 6); }
bool canRename(std::int32_t mask) { return hasBits(mask, 1 << 7); }
bool canEdit(std::int32_t mask) { return hasBits(mask, 0x7ff); }
bool canMove(std::int32_t mask) { return hasBits(mask, 1 << 8); }
bool canCopy(std::int32_t mask) { return hasBits(mask, 1 << 9); }
bool canComment(std::int32_t mask) { return hasBits(mask, 1 << 11); }

bool canTextEditWithFileModel(const std::shared_ptr<HVFileListModel>& model)
{
    // The model test sits after the lock test because that test passes nil; it keeps a nil record
    // from reaching access_mode.
    return lockedWithFileModel(model) && model && canEdit(kit::intValue(model->access_mode()));
}

bool lockedWithFileModel(const std::shared_ptr<HVFileListModel>& model)
{
    if (!model || model->isDir())
        return true;
    kit::Text lockHolder = model->lock_uid();
    if (!lockHolder)
        return true;
    // The lock holder's id is compared as text with the login model's usedId.
    return lockHolder == HVLoginModel::shardStance()->usedId();
}

std::string accessModeStringWithAccessMode(const kit::Text& accessMode, std::int32_t bits)
{
    // Clears the given bits from the mask: "255" with bits 64 gives 255 & ~64 = 191, written
    // "191".
    return std::to_string(kit::intValue(accessMode) & ~bits);
}

}

namespace HVHomeDirectoryPrivilege {

namespace {

// These match the table's values: 13 sets bits 0, 2 and 3, so it forbids move, delete and rename,
// while copy and favourite stay allowed.
enum ForbidBit : std::uint64_t {
    kForbidMove = 1 << 0,
    kForbidCopy = 1 << 1,
    kForbidDelete = 1 << 2,
    kForbidRename = 1 << 3,
    kForbidCollect = 1 << 4,
};

bool allowed(const std::shared_ptr<HVFileListModel>& model, bool isAdmin, std::uint64_t bit)
{
    // A zero forbid mask, the answer for any record that is not a top-level folder, allows every
    // operation.
    return (forbidPriviligeWithModel(model, isAdmin) & bit) == 0;
}

}

const kit::Dict& forbidPriviligeDictionary()
{
    // A function-local static whose keys follow keyStringWithDirType. For example, "213" is
    // dir_type 2, administrator, space 3, and its 15 forbids move, copy, delete and rename but not
    // favourite.
    static const kit::Dict table {
        // company space
        { "110", 13 },
        { "100", 13 },
        { "410", 3 },
        { "210", 3 },
        { "200", 3 },
        { "610", 0 },
        { "600", 0 },
        { "810", 0 },
        // personal space
        { "211", 3 },
        { "201", 3 },
        { "411", 3 },
        { "401", 3 },
        { "611", 0 },
        { "601", 0 },
        { "811", 0 },
        { "801", 0 },
        // shared with the user
        { "213", 15 },
        { "203", 15 },
        { "613", 13 },
        { "603", 13 },
        // shared by the user
        { "212", 15 },
        { "202", 15 },
        { "612", 13 },
        { "602", 13 },
    };
    return table;
}

bool isAtRootDirectoryWithModel(const std::shared_ptr<HVFileListModel>& model)
{
    if (!model || !model->filePath())
        return false;
    // A child of the root such as "/a" has parent "/". The root itself also gives "/" from
    // deletingLastPathComponent, so "/" passes this test too.
    return HVPath::deletingLastPathComponent(*model->filePath()) == "/";
}

bool isRootDirectoryWithDirectoryModel(const std::shared_ptr<HVFileListModel>& model)
{
    return model && model->isDir() && model->filePath() == "/";
}

std::uint64_t directoryTypeWithModel(const std::shared_ptr<HVFileListModel>& model)
{
    if (!model || !model->isDir())
        return 0;
    return static_cast<std::uint64_t>(kit::integerValue(model->dir_type()));
}

std::uint64_t filePathTypeWithModel(const std::shared_ptr<HVFileListModel>& model)
{
    if (!model)
        return 0;
    kit::Text space = model->pathType();
    if (space == "self")
        return 1;
    if (space == "share_out")
        return 2;
    if (space == "share_in")
        return 3;
    return 0;
}

std::string keyStringWithDirType(std::uint64_t dirType, bool isAdmin, std::uint64_t dirPathType)
{
    // Writes the three parts one after another with no separator: dir_type 6, non-administrator
    // and space 1 give "601".
    return std::to_string(dirType) + (isAdmin ? "1" : "0") + std::to_string(dirPathType);
}

std::uint64_t forbidPriviligeWithModel(const std::shared_ptr<HVFileListModel>& model, bool isAdmin)
{
    // The isDir test comes first, so a file lying directly under a root never reaches the table.
    if (!model || !model->isDir() || !isAtRootDirectoryWithModel(model))
        return 0;
    std::string key = keyStringWithDirType(directoryTypeWithModel(model), isAdmin, filePathTypeWithModel(model));
    // integerOr(0) is what turns a key the table lacks into an empty forbid mask.
    return static_cast<std::uint64_t>(forbidPriviligeDictionary().get(key).integerOr(0));
}

bool canMoveWithModel(const std::shared_ptr<HVFileListModel>& model, bool isAdmin) { return allowed(model, isAdmin, kForbidMove); }
bool canCopyWithModel(const std::shared_ptr<HVFileListModel>& model, bool isAdmin) { return allowed(model, isAdmin, kForbidCopy); }
bool canDeleteWithModel(const std::shared_ptr<HVFileListModel>& model, bool isAdmin) { return allowed(model, isAdmin, kForbidDelete); }
bool canRenameWithModel(const std::shared_ptr<HVFileListModel>& model, bool isAdmin) { return allowed(model, isAdmin, kForbidRename); }
bool canCollectWithModel(const std::shared_ptr<HVFileListModel>& model, bool isAdmin)
{
    return allowed(model, isAdmin, kForbidCollect);
}

}

namespace HVPriviligeHelper {

namespace {

using Model = std::shared_ptr<HVFileListModel>;

std::int32_t maskOf(const Model& model)
{
    return kit::intValue(model->access_mode());
}

bool isAdmin()
{
    return HVLoginModel::shardStance()->isAdmin();
}

// The root folder of the two shared spaces takes no new folders and no uploads.
bool isSharedSpaceRoot(const Model& model)
{
    // Codes 2 and 3 are the share_out and share_in spaces. The root test needs a folder whose path
    // is exactly "/".
    std::uint64_t space = HVHomeDirectoryPrivilege::filePathTypeWithModel(model);
    return HVHomeDirectoryPrivilege::isRootDirectoryWithDirectoryModel(model) && (space == 2 || space == 3);
}

bool all(const HVFileListModels& models, const std::function<bool(const Model&)>& test)
{
    for (const Model& model : models) {
        // Stops at the first record that fails, without testing the rest.
        if (!test(model))
            return false;
    }
    return true;
}

}

bool canCreateUploadLinkWithModel(const Model& model)
{
    // Upload links exist only for folders. A download link needs only its mask bit, so files and
    // folders alike may offer one.
    return model && model->isDir() && HVPrivilege::canCreateUploadLink(maskOf(model));
}

bool canCreateDownloadLinkWithModel(const Model& model)
{
    return model && HVPrivilege::canCreateDownloadLink(maskOf(model));
}

bool canCreateLinkWithModel(const Model& model)
{
    return canCreateUploadLinkWithModel(model) || canCreateDownloadLinkWithModel(model);
}

bool canCreateFolderWithModel(const Model& model)
{
    // New folders and uploads are refused at the two shared spaces' roots whatever the mask says;
    // the company and personal roots follow the mask alone.
    return model && !isSharedSpaceRoot(model) && HVPrivilege::canCreateFolder(maskOf(model));
}

bool canPreviewWithModel(const Model& model)
{
    // Preview, download, delete, copy, move and rename all refuse deleted records. Upload, folder
    // creation and link creation do not look at that flag.
    return model && !model->isDeleted() && HVPrivilege::canPreview(maskOf(model));
}

bool canPreviewOnlineWithModel(const Model&)
{
    return true;
}

bool canUploadWithModel(const Model& model)
{
    return model && !isSharedSpaceRoot(model) && HVPrivilege::canUpload(maskOf(model));
}

bool canDownloadWithModel(const Model& model)
{
    return model && !model->isDeleted() && HVPrivilege::canDownload(maskOf(model));
}

bool canDeleteWithModel(const Model& model)
{
    return model && !model->isDeleted() && _canDeleteWithModel(model);
}

bool canLockWithModel(const Model& model)
{
    // Only files that are not deleted can be locked, and only with both the download and the
    // upload bit.
    if (!model || model->isDir() || model->isDeleted())
        return false;
    return HVPrivilege::canDownload(maskOf(model)) && HVPrivilege::canUpload(maskOf(model));
}

bool canCopyWithModel(const Model& model)
{
    return model && !model->isDeleted() && _canCopyWithModel(model);
}

bool canMoveWithModel(const Model& model)
{
    return model && !model->isDeleted() && _canMoveWithModel(model);
}

bool canCopyOrMoveWithModel(const Model& model)
{
    return canCopyWithModel(model) || canMoveWithModel(model);
}

bool canRenameWithModel(const Model& model)
{
    return model && !model->isDeleted() && _canRenameWithModel(model);
}

bool isReadOnlyWithModel(const Model& model)
{
    // Nil is not read-only. A record is read-only when it has neither the upload nor the download
    // bit, whatever else its mask allows.
    if (!model)
        return false;
    return !HVPrivilege::canUpload(maskOf(model)) && !HVPrivilege::canDownload(maskOf(model));
}

bool isLockedWithModel(const Model& model)
{
    // Any lock holder counts here, the signed-in user included, unlike lockedWithFileModel.
    return model && model->lock_uid().has_value();
}

bool canAccessModeDeleteWithModels(const HVFileListModels& models)
{
    // Tests only the delete bit, with no deleted flag and no top-level table; a nil entry fails
    // the whole list.
    return all(models, [](const Model& model) { return model && HVPrivilege::canDelete(maskOf(model)); });
}

bool canDeleteWithModels(const HVFileListModels& models) { return all(models, canDeleteWithModel); }
bool canPreviewWithModels(const HVFileListModels& models) { return all(models, canPreviewWithModel); }
bool canUploadWithModels(const HVFileListModels& models) { return all(models, canUploadWithModel); }
bool canDownloadWithModels(const HVFileListModels& models) { return all(models, canDownloadWithModel); }
bool canCopyWithModels(const HVFileListModels& models) { return all(models, canCopyWithModel); }
bool canMoveWithModels(const HVFileListModels& models) { return all(models, canMoveWithModel); }
bool canCopyOrMoveWithModels(const HVFileListModels& models) { return all(models, canCopyOrMoveWithModel); }
bool canRenameWithModels(const HVFileListModels& models) { return all(models, canRenameWithModel); }

bool _canDeleteWithModel(const Model& model)
{
    // isAdmin is read from the login model on each call, so the answer follows the current
    // sign-in.
    return model && HVPrivilege::canDelete(maskOf(model)) && HVHomeDirectoryPrivilege::canDeleteWithModel(model, isAdmin());
}

bool _canCopyWithModel(const Model& model)
{
    return model && HVPrivilege::canCopy(maskOf(model)) && HVHomeDirectoryPrivilege::canCopyWithModel(model, isAdmin());
}

bool _canMoveWithModel(const Model& model)
{
    return model && HVPrivilege::canMove(maskOf(model)) && HVHomeDirectoryPrivilege::canMoveWithModel(model, isAdmin());
}

bool _canRenameWithModel(const Model& model)
{
    return model && HVPrivilege::canRename(maskOf(model)) && HVHomeDirectoryPrivilege::canRenameWithModel(model, isAdmin());
}

}
