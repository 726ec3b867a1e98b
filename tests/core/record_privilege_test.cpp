/*
 * Checks how permission masks, folder kinds, path spaces, deleted flags and lock holders become
 * yes or no answers from HVPrivilege, HVHomeDirectoryPrivilege and HVPriviligeHelper. The fixture
 * builds file records through record and signs a user in through signInAs. The helper reads the
 * role and user id from the instance HVLoginModel::shardStance returns, not from the record, so
 * TearDown has to clear them. The mask tests call the static HVPrivilege checks on bare integers.
 * The record tests go through the helper, which combines the mask text with the top-level folder
 * table and the record's flags.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/record/hv_file_list_model.h"
#include "core/models/hv_login_model.h"
#include "core/record/hv_privilege.h"
#include "kit/foundation/text_values.h"
#include "kit/testing/testing.h"

namespace {

class PrivilegeTest : public kit::testing::KitTest {
protected:
    // Clears the role and user id so the next test does not inherit whatever signInAs last wrote
    // to the shared login model.
    void TearDown() override
    {
        auto user = HVLoginModel::shardStance();
        user->setRole(std::nullopt);
        user->setUsedId(std::nullopt);
        KitTest::TearDown();
    }

    // Role "4" is what the table test uses for an administrator and "1" for anyone else; the user
    // id matters only where a lock holder is compared with it.
    static void signInAs(const char* role, const char* userId)
    {
        auto user = HVLoginModel::shardStance();
        user->setRole(role);
        user->setUsedId(userId);
    }

    // The file name is set to the whole path, and the mask is stored as decimal text, the form
    // accessModeStringWithAccessMode parses. A null pathType leaves the path space unset, and an
    // empty dirType leaves the folder kind empty.
    static std::shared_ptr<HVFileListModel> record(const char* filePath, bool isDir, kit::Value dirType, const char* pathType, int mask)
    {
        auto model = HVFileListModel::create();
        model->setFilePath(filePath);
        model->setFileName(filePath);
        model->setIsDir(isDir);
        model->setDir_type(std::move(dirType));
        model->setPathType(pathType ? kit::Text(pathType) : std::nullopt);
        model->setAccess_mode(std::to_string(mask));
        return model;
    }
};

TEST_F(PrivilegeTest, EachPermissionBitAllowsItsOperationAndEditNeedsBitsZeroToTen)
{
    // Columns: preview, upload, download, upload link, download link, folder, delete, rename,
    // move, copy, comment, edit.
    struct Case {
        std::int32_t mask;
        std::vector<bool> answers;
    };
    // Bits 0 to 9 each grant one column on their own, from 1 for preview up to 512 for copy. Bit
    // 10 (1024) grants nothing alone and bit 11 (2048) grants comment. Edit needs every bit from 0
    // to 10, so 2047 allows it but 1023, which lacks 1024, does not; -1 has every bit set.
    const Case cases[] = {
        { 4095, { 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1 } },
        { 0, { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 } },
        { 2047, { 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1 } },
        { 1023, { 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0 } },
        { 1, { 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 } },
        { 2, { 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 } },
        { 4, { 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0 } },
        { 8, { 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0 } },
        { 16, { 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0 } },
        { 32, { 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0 } },
        { 64, { 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0 } },
        { 128, { 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0 } },
        { 256, { 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0 } },
        { 512, { 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0 } },
        { 1024, { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 } },
        { 2048, { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0 } },
        { -1, { 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1 } },
    };
    // The function pointers follow the order of the answer columns, so tests[i] is checked against
    // answers[i].
    bool (*tests[])(std::int32_t) = { HVPrivilege::canPreview, HVPrivilege::canUpload, HVPrivilege::canDownload,
        HVPrivilege::canCreateUploadLink, HVPrivilege::canCreateDownloadLink, HVPrivilege::canCreateFolder, HVPrivilege::canDelete,
        HVPrivilege::canRename, HVPrivilege::canMove, HVPrivilege::canCopy, HVPrivilege::canComment, HVPrivilege::canEdit };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mask);
        for (std::size_t i = 0; i < std::size(tests); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(tests[i](c.mask), c.answers[i]);
        }
    }
}

TEST_F(PrivilegeTest, ForbidTableHoldsTheTwentyFourKeysInOrder)
{
    // The order matters because entries() is compared by position. Each key is three digits
    // (folder kind, admin flag, path space index), and each value is a forbid mask.
    const std::vector<std::pair<std::string, int>> expected = { { "110", 13 }, { "100", 13 }, { "410", 3 }, { "210", 3 },
        { "200", 3 }, { "610", 0 }, { "600", 0 }, { "810", 0 }, { "211", 3 }, { "201", 3 }, { "411", 3 }, { "401", 3 },
        { "611", 0 }, { "601", 0 }, { "811", 0 }, { "801", 0 }, { "213", 15 }, { "203", 15 }, { "613", 13 }, { "603", 13 },
        { "212", 15 }, { "202", 15 }, { "612", 13 }, { "602", 13 } };
    const kit::Dict& table = HVHomeDirectoryPrivilege::forbidPriviligeDictionary();
    // ASSERT rather than EXPECT, so a short table stops the test before entries() is indexed past
    // its end.
    ASSERT_EQ(table.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(table.entries()[i].first, expected[i].first);
        EXPECT_EQ(table.entries()[i].second, kit::Value(expected[i].second));
    }
}

TEST_F(PrivilegeTest, EveryKeyOfTheTableDecidesItsTopLevelFolders)
{
    // The last digit of a key indexes this array: "0" is ent, "1" self, "2" share_out and "3"
    // share_in.
    const char* spaces[] = { "ent", "self", "share_out", "share_in" };
    // Every key, plus two the table lacks: kind 4 and 8 for others in the company space.
    std::vector<std::string> keys = HVHomeDirectoryPrivilege::forbidPriviligeDictionary().keys();
    // Keys the table lacks read as 0 through integerOr, so nothing is forbidden for them.
    keys.push_back("400");
    keys.push_back("800");
    for (const std::string& key : keys) {
        SCOPED_TRACE(key);
        // For example, key "613" means folder kind 6, admin, share_in, with mask 13 = 1 + 4 + 8,
        // so move, delete and rename are forbidden while copy stays allowed.
        int dirType = key[0] - '0';
        bool admin = key[1] == '1';
        const char* space = spaces[key[2] - '0'];
        std::int64_t mask = HVHomeDirectoryPrivilege::forbidPriviligeDictionary().get(key).integerOr(0);
        auto folder = record("/Projects", true, dirType, space, 4095);

        // keyStringWithDirType must rebuild the same key from the record's kind, the admin flag
        // and its path type; otherwise the lookup would read another entry.
        EXPECT_EQ(HVHomeDirectoryPrivilege::keyStringWithDirType(HVHomeDirectoryPrivilege::directoryTypeWithModel(folder), admin,
                      HVHomeDirectoryPrivilege::filePathTypeWithModel(folder)),
            key);
        EXPECT_EQ(HVHomeDirectoryPrivilege::forbidPriviligeWithModel(folder, admin), static_cast<std::uint64_t>(mask));
        // Forbid bits are 1 move, 2 copy, 4 delete and 8 rename, and the record's 4095 access mask
        // does not override them.
        EXPECT_EQ(HVHomeDirectoryPrivilege::canMoveWithModel(folder, admin), (mask & 1) == 0);
        EXPECT_EQ(HVHomeDirectoryPrivilege::canCopyWithModel(folder, admin), (mask & 2) == 0);
        EXPECT_EQ(HVHomeDirectoryPrivilege::canDeleteWithModel(folder, admin), (mask & 4) == 0);
        EXPECT_EQ(HVHomeDirectoryPrivilege::canRenameWithModel(folder, admin), (mask & 8) == 0);
        EXPECT_TRUE(HVHomeDirectoryPrivilege::canCollectWithModel(folder, admin));

        // Through the helper, with the signed-in user's role and every permission bit.
        signInAs(admin ? "4" : "1", "7");
        EXPECT_EQ(HVPriviligeHelper::canMoveWithModel(folder), (mask & 1) == 0);
        EXPECT_EQ(HVPriviligeHelper::canCopyWithModel(folder), (mask & 2) == 0);
        EXPECT_EQ(HVPriviligeHelper::canDeleteWithModel(folder), (mask & 4) == 0);
        EXPECT_EQ(HVPriviligeHelper::canRenameWithModel(folder), (mask & 8) == 0);

        // One level deeper, and a file at the top, are decided by their bits alone.
        for (const auto& other : { record("/Projects/a", true, dirType, space, 4095), record("/Projects", false, dirType, space, 4095) }) {
            EXPECT_EQ(HVHomeDirectoryPrivilege::forbidPriviligeWithModel(other, admin), 0u);
            EXPECT_TRUE(HVPriviligeHelper::canMoveWithModel(other));
            EXPECT_TRUE(HVPriviligeHelper::canDeleteWithModel(other));
        }
    }
}

TEST_F(PrivilegeTest, HelperCombinesBitsDeletedFlagAndSharedSpaceRoots)
{
    signInAs("1", "7");
    // Columns: preview, download, delete, copy, move, rename, lock, create folder, upload, read only.
    struct Case {
        const char* what;
        std::shared_ptr<HVFileListModel> model;
        bool deleted;
        std::vector<bool> answers;
    };
    // "deleted favourite" keeps only create folder and upload, and "no rights" is read only. The
    // roots of share_in and share_out lose create folder and upload even at 4095, while the root
    // of self keeps them, and lock is offered only for a file. "kind 2 in share_in" maps to key
    // "203" with mask 15, so delete, copy, move and rename are refused while preview, download and
    // upload still follow the bits.
    const Case cases[] = {
        { "file with every right", record("/a/f.txt", false, {}, "self", 4095), false, { 1, 1, 1, 1, 1, 1, 1, 1, 1, 0 } },
        { "deleted favourite", record("/a/f.txt", false, {}, "self", 4095), true, { 0, 0, 0, 0, 0, 0, 0, 1, 1, 0 } },
        { "no rights", record("/a/f.txt", false, {}, "self", 0), false, { 0, 0, 0, 0, 0, 0, 0, 0, 0, 1 } },
        { "download only", record("/a/f.txt", false, {}, "self", 4), false, { 0, 1, 0, 0, 0, 0, 0, 0, 0, 0 } },
        { "folder is never locked", record("/a", true, {}, "self", 4095), false, { 1, 1, 1, 1, 1, 1, 0, 1, 1, 0 } },
        { "root of share_in", record("/", true, {}, "share_in", 4095), false, { 1, 1, 1, 1, 1, 1, 0, 0, 0, 0 } },
        { "root of share_out", record("/", true, {}, "share_out", 4095), false, { 1, 1, 1, 1, 1, 1, 0, 0, 0, 0 } },
        { "below the share_in root", record("/a", true, {}, "share_in", 4095), false, { 1, 1, 1, 1, 1, 1, 0, 1, 1, 0 } },
        { "root of self", record("/", true, {}, "self", 4095), false, { 1, 1, 1, 1, 1, 1, 0, 1, 1, 0 } },
        { "kind 2 in share_in", record("/Projects", true, 2, "share_in", 4095), false, { 1, 1, 0, 0, 0, 0, 0, 1, 1, 0 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // record has no deleted parameter, so the flag is set here on each case's own model.
        c.model->setIsDeleted(c.deleted);
        const auto& m = c.model;
        std::vector<bool> answers = { HVPriviligeHelper::canPreviewWithModel(m), HVPriviligeHelper::canDownloadWithModel(m),
            HVPriviligeHelper::canDeleteWithModel(m), HVPriviligeHelper::canCopyWithModel(m), HVPriviligeHelper::canMoveWithModel(m),
            HVPriviligeHelper::canRenameWithModel(m), HVPriviligeHelper::canLockWithModel(m),
            HVPriviligeHelper::canCreateFolderWithModel(m), HVPriviligeHelper::canUploadWithModel(m),
            HVPriviligeHelper::isReadOnlyWithModel(m) };
        EXPECT_EQ(answers, c.answers);
        EXPECT_TRUE(HVPriviligeHelper::canPreviewOnlineWithModel(m));
    }

    // For a null record every check refuses, and isLocked reports false.
    std::shared_ptr<HVFileListModel> none;
    EXPECT_FALSE(HVPriviligeHelper::canPreviewWithModel(none));
    EXPECT_FALSE(HVPriviligeHelper::canDeleteWithModel(none));
    EXPECT_FALSE(HVPriviligeHelper::canCreateLinkWithModel(none));
    EXPECT_FALSE(HVPriviligeHelper::isLockedWithModel(none));
}

TEST_F(PrivilegeTest, LinksNeedTheirBitsAndUploadLinksAFolder)
{
    struct Case {
        bool isDir;
        int mask;
        bool upload, download, any;
    };
    // An upload link needs bit 8 and a folder; a download link needs bit 16 on a file or folder.
    // canCreateLink is true when either one is, so a file with only 8 gets nothing.
    const Case cases[] = {
        { true, 8, true, false, true },
        { false, 8, false, false, false },
        { false, 16, false, true, true },
        { true, 24, true, true, true },
        { true, 0, false, false, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.isDir << " " << c.mask);
        auto model = record("/a/b", c.isDir, {}, "self", c.mask);
        EXPECT_EQ(HVPriviligeHelper::canCreateUploadLinkWithModel(model), c.upload);
        EXPECT_EQ(HVPriviligeHelper::canCreateDownloadLinkWithModel(model), c.download);
        EXPECT_EQ(HVPriviligeHelper::canCreateLinkWithModel(model), c.any);
    }
}

TEST_F(PrivilegeTest, LocksAllowEditingOnlyByTheirHolder)
{
    signInAs("1", "42");
    struct Case {
        kit::Text lockUid;
        bool isDir;
        int mask;
        bool locked; // lockedWithFileModel: editing allowed as far as locks go
        bool textEdit;
        bool lockedByAnybody;
    };
    // nullopt, "0" and "" all count as no lock. Holder "42" matches the signed-in user, so editing
    // stays allowed, and text edit then follows the mask: 2047 has every edit bit while 1023 lacks
    // 1024. Holder "43" blocks a file even at 4095, but not a folder.
    const Case cases[] = {
        { std::nullopt, false, 2047, true, true, false },
        { "0", false, 2047, true, true, false },
        { "", false, 2047, true, true, false },
        { "42", false, 2047, true, true, true },
        { "42", false, 1023, true, false, true },
        { "43", false, 4095, false, false, true },
        { "43", true, 4095, true, true, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(kit::describe(c.lockUid) + (c.isDir ? " folder " : " file ") + std::to_string(c.mask));
        auto model = record("/a/f.txt", c.isDir, {}, "self", c.mask);
        model->setLock_uid(c.lockUid);
        EXPECT_EQ(HVPrivilege::lockedWithFileModel(model), c.locked);
        EXPECT_EQ(HVPrivilege::canTextEditWithFileModel(model), c.textEdit);
        EXPECT_EQ(HVPriviligeHelper::isLockedWithModel(model), c.lockedByAnybody);
    }
    // With no record at all, lockedWithFileModel still allows editing while text edit is refused.
    EXPECT_TRUE(HVPrivilege::lockedWithFileModel(nullptr));
    EXPECT_FALSE(HVPrivilege::canTextEditWithFileModel(nullptr));
}

TEST_F(PrivilegeTest, MaskTextsReadTheirLeadingIntegerAndLoseRemovedBits)
{
    struct Case {
        kit::Text mask;
        std::int32_t removed;
        const char* expected;
    };
    // Leading spaces are skipped and parsing stops at the first non-digit. So " 12abc" reads 12,
    // and 12 without bit 4 is 8; 2047 without 64 is 1983. Empty, missing or non-numeric text reads
    // 0.
    const Case cases[] = {
        { "2047", 64, "1983" },
        { "4095", 0, "4095" },
        { " 12abc", 4, "8" },
        { "", 64, "0" },
        { std::nullopt, 64, "0" },
        { "abc", 1, "0" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(kit::describe(c.mask));
        EXPECT_EQ(HVPrivilege::accessModeStringWithAccessMode(c.mask, c.removed), c.expected);
    }

    // An unset, empty or zero mask allows nothing.
    for (kit::Text mask : { kit::Text(), kit::Text(""), kit::Text("0") }) {
        auto model = record("/a/f.txt", false, {}, "self", 0);
        // Overrides the "0" record wrote, so unset and empty texts are tested too.
        model->setAccess_mode(mask);
        EXPECT_FALSE(HVPriviligeHelper::canPreviewWithModel(model));
        EXPECT_TRUE(HVPriviligeHelper::isReadOnlyWithModel(model));
    }
}

TEST_F(PrivilegeTest, ListTestsPassAnEmptyListAndNeedEveryRecord)
{
    signInAs("1", "7");
    auto good = record("/a/f.txt", false, {}, "self", 4095);
    auto deleteOnly = record("/a/g.txt", false, {}, "self", 64);
    auto deleted = record("/a/h.txt", false, {}, "self", 4095);
    deleted->setIsDeleted(true);

    using ListTest = bool (*)(const HVFileListModels&);
    // Each list check passes only when its single-record check passes for every record.
    ListTest tests[] = { HVPriviligeHelper::canAccessModeDeleteWithModels, HVPriviligeHelper::canDeleteWithModels,
        HVPriviligeHelper::canPreviewWithModels, HVPriviligeHelper::canUploadWithModels, HVPriviligeHelper::canDownloadWithModels,
        HVPriviligeHelper::canCopyWithModels, HVPriviligeHelper::canMoveWithModels, HVPriviligeHelper::canCopyOrMoveWithModels,
        HVPriviligeHelper::canRenameWithModels };
    for (ListTest test : tests) {
        // An empty list passes vacuously, and a null entry fails the whole list.
        EXPECT_TRUE(test({}));
        EXPECT_TRUE(test({ good, good }));
        EXPECT_FALSE(test({ good, nullptr }));
    }
    // canAccessModeDeleteWithModels reads only the bits, so the deleted record with 4095 passes,
    // while canDeleteWithModels also refuses a deleted record. deleteOnly has bit 64 but not 512,
    // so copy fails.
    EXPECT_TRUE(HVPriviligeHelper::canAccessModeDeleteWithModels({ good, deleteOnly, deleted }));
    EXPECT_FALSE(HVPriviligeHelper::canDeleteWithModels({ good, deleteOnly, deleted }));
    EXPECT_TRUE(HVPriviligeHelper::canDeleteWithModels({ good, deleteOnly }));
    EXPECT_FALSE(HVPriviligeHelper::canCopyWithModels({ good, deleteOnly }));
}

}
