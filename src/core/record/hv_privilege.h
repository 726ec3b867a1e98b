#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/record/hv_file_list_model.h"
#include "kit/foundation/value.h"

// Which operations the client offers on a file or folder. These rules only shape the
// interface; the server enforces its own rights. Called on the main thread.

// Tests of the permission mask the server sends with every item (the integer value of a
// record's access_mode).
namespace HVPrivilege {

bool canPreview(std::int32_t mask); // bit 0
bool canUpload(std::int32_t mask); // bit 1
bool canDownload(std::int32_t mask); // bit 2
bool canCreateUploadLink(std::int32_t mask); // bit 3
bool canCreateDownloadLink(std::int32_t mask); // bit 4
bool canCreateFolder(std::int32_t mask); // bit 5
bool canDelete(std::int32_t mask); // bit 6
bool canRename(std::int32_t mask); // bit 7
// Bits 0 to 10 all set.
bool canEdit(std::int32_t mask);
bool canMove(std::int32_t mask); // bit 8
bool canCopy(std::int32_t mask); // bit 9
bool canComment(std::int32_t mask); // bit 11

// The record may be edited as far as locks go and its mask allows editing.
bool canTextEditWithFileModel(const std::shared_ptr<HVFileListModel>& model);
// YES for nil, a folder, a record without a lock, or one locked by the signed-in user.
bool lockedWithFileModel(const std::shared_ptr<HVFileListModel>& model);
// The decimal text of the mask text's integer value without `bits`.
std::string accessModeStringWithAccessMode(const kit::Text& accessMode, std::int32_t bits);

}

// Operations forbidden on the folders directly under the root of a space, by the folder's
// server kind, the administrator flag and the space. Bits of a forbid mask:
// 0 move, 1 copy, 2 delete, 3 rename, 4 favourite.
namespace HVHomeDirectoryPrivilege {

// Key (dir_type, "1" or "0" for administrator, space code, written one after another) ->
// forbid mask. Built once; a key it lacks forbids nothing.
const kit::Dict& forbidPriviligeDictionary();

// A direct child of a space root: its filePath's parent is "/". NO for nil.
bool isAtRootDirectoryWithModel(const std::shared_ptr<HVFileListModel>& model);
// A folder whose filePath is "/".
bool isRootDirectoryWithDirectoryModel(const std::shared_ptr<HVFileListModel>& model);
// The folder's dir_type; 0 for a file or nil.
std::uint64_t directoryTypeWithModel(const std::shared_ptr<HVFileListModel>& model);
// "ent" 0, "self" 1, "share_out" 2, "share_in" 3; anything else and nil 0.
std::uint64_t filePathTypeWithModel(const std::shared_ptr<HVFileListModel>& model);
std::string keyStringWithDirType(std::uint64_t dirType, bool isAdmin, std::uint64_t dirPathType);
// 0 unless the record is a folder directly under a space root; then the table's mask.
std::uint64_t forbidPriviligeWithModel(const std::shared_ptr<HVFileListModel>& model, bool isAdmin);

bool canMoveWithModel(const std::shared_ptr<HVFileListModel>& model, bool isAdmin);
bool canCopyWithModel(const std::shared_ptr<HVFileListModel>& model, bool isAdmin);
bool canDeleteWithModel(const std::shared_ptr<HVFileListModel>& model, bool isAdmin);
bool canRenameWithModel(const std::shared_ptr<HVFileListModel>& model, bool isAdmin);
bool canCollectWithModel(const std::shared_ptr<HVFileListModel>& model, bool isAdmin);

}

// Both rule sets for one record (or every record of a list): the mask bits, the record's
// deleted flag and, with the signed-in user's administrator flag, the top-level table. A nil
// record gives NO; an empty list passes every list test.
namespace HVPriviligeHelper {

bool canCreateUploadLinkWithModel(const std::shared_ptr<HVFileListModel>& model);
bool canCreateDownloadLinkWithModel(const std::shared_ptr<HVFileListModel>& model);
bool canCreateLinkWithModel(const std::shared_ptr<HVFileListModel>& model);
bool canCreateFolderWithModel(const std::shared_ptr<HVFileListModel>& model);
bool canPreviewWithModel(const std::shared_ptr<HVFileListModel>& model);
bool canPreviewOnlineWithModel(const std::shared_ptr<HVFileListModel>& model);
bool canUploadWithModel(const std::shared_ptr<HVFileListModel>& model);
bool canDownloadWithModel(const std::shared_ptr<HVFileListModel>& model);
bool canDeleteWithModel(const std::shared_ptr<HVFileListModel>& model);
bool canLockWithModel(const std::shared_ptr<HVFileListModel>& model);
bool canCopyWithModel(const std::shared_ptr<HVFileListModel>& model);
bool canMoveWithModel(const std::shared_ptr<HVFileListModel>& model);
bool canCopyOrMoveWithModel(const std::shared_ptr<HVFileListModel>& model);
bool canRenameWithModel(const std::shared_ptr<HVFileListModel>& model);
bool isReadOnlyWithModel(const std::shared_ptr<HVFileListModel>& model);
bool isLockedWithModel(const std::shared_ptr<HVFileListModel>& model);

bool canAccessModeDeleteWithModels(const HVFileListModels& models);
bool canDeleteWithModels(const HVFileListModels& models);
bool canPreviewWithModels(const HVFileListModels& models);
bool canUploadWithModels(const HVFileListModels& models);
bool canDownloadWithModels(const HVFileListModels& models);
bool canCopyWithModels(const HVFileListModels& models);
bool canMoveWithModels(const HVFileListModels& models);
bool canCopyOrMoveWithModels(const HVFileListModels& models);
bool canRenameWithModels(const HVFileListModels& models);

// The mask bit and the top-level rule, without the deleted flag.
bool _canDeleteWithModel(const std::shared_ptr<HVFileListModel>& model);
bool _canCopyWithModel(const std::shared_ptr<HVFileListModel>& model);
bool _canMoveWithModel(const std::shared_ptr<HVFileListModel>& model);
bool _canRenameWithModel(const std::shared_ptr<HVFileListModel>& model);

}
