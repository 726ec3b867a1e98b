/*
 * Tests HVFileListModel: its derived getters, copy(), the home-page root, and the builders that
 * fill a record from a dictionary, from the generic key-mapped fill, or from a server Entry with
 * or without its children. Records built from JSON go through Entry::createWithAttributes, so they
 * see the same input a listing sees. userId() reads the user name held by the shared login model,
 * so the fixture clears that name after each test. The tables compare how each builder reads truth
 * flags, and how file types and icons are chosen for each kind of entry.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "api/records/server_records.h"
#include "core/models/hv_login_model.h"
#include "core/record/hv_file_list_model.h"
#include "kit/foundation/text_values.h"
#include "kit/testing/testing.h"

namespace {

class FileListModelTest : public kit::testing::KitTest {
protected:
    // A record as a listing builds it from the server's JSON object.
    static std::shared_ptr<HVFileListModel> fromJson(kit::Dict json)
    {
        // Uses the single-record builder, which a later test shows ignores the entry's "content"
        // children.
        return HVFileListModel::convertFileListModelByEntry(Entry::createWithAttributes(json));
    }

    void TearDown() override
    {
        // The name lives on a shared login singleton, so without this reset one test's name would
        // leak into userId() in the next test.
        HVLoginModel::shardStance()->setUserName(std::nullopt);
        KitTest::TearDown();
    }
};

// fileType, fileIcon and userId ignore what was stored and are worked out on each read, from
// fileName and from the login name. from and lock_uid return stored values, but with their own
// rules for empty and zero.
TEST_F(FileListModelTest, DerivedGettersComputeOnEveryRead)
{
    HVLoginModel::shardStance()->setUserName("alice");
    auto model = HVFileListModel::create();
    model->setFileName("/a/report.PDF");
    model->setFileType("assigned");
    model->setFileIcon("assigned.png");
    model->setUserId("bob");
    // The extension keeps its case, "PDF" from "/a/report.PDF", and the stored "assigned" is
    // ignored; the icon lookup still finds the pdf icon despite the upper case.
    EXPECT_EQ(model->fileType(), "PDF");
    EXPECT_EQ(model->fileIcon(), "pdf_80.png");
    // The login name wins over the stored "bob".
    EXPECT_EQ(model->userId(), "alice");
    HVLoginModel::shardStance()->setUserName("carol");
    // A later login change shows at once, so the answer is not cached on the record.
    EXPECT_EQ(model->userId(), "carol");

    // An unset from reads as the empty text, not as nullopt.
    EXPECT_EQ(model->from(), "");
    model->setFrom("f");
    EXPECT_EQ(model->from(), "f");

    struct LockCase {
        kit::Text stored;
        kit::Text read;
    };
    // Only a text with a nonzero leading integer is kept, and it is returned unchanged: "12" and "
    // 7x" survive, while "0", "", "abc" and unset all read as nullopt.
    for (const auto& c : { LockCase { "0", std::nullopt }, LockCase { "", std::nullopt }, LockCase { "abc", std::nullopt },
             LockCase { std::nullopt, std::nullopt }, LockCase { "12", "12" }, LockCase { " 7x", " 7x" } }) {
        SCOPED_TRACE(kit::describe(c.stored));
        model->setLock_uid(c.stored);
        EXPECT_EQ(model->lock_uid(), c.read);
    }

    struct SizeCase {
        kit::Text stored;
        kit::Text read;
    };
    // A plain byte count becomes a size with a unit: 1536 / 1024 = 1.5 gives "1.5KB", 1572864 /
    // 1048576 = 1.5 gives "1.5MB", "0" gives "0KB" with no decimal, and a text that already
    // carries a unit passes through. Unset stays unset.
    for (const auto& c : { SizeCase { std::nullopt, std::nullopt }, SizeCase { "0", "0KB" }, SizeCase { "1536", "1.5KB" },
             SizeCase { "1572864", "1.5MB" }, SizeCase { "2.5MB", "2.5MB" } }) {
        SCOPED_TRACE(kit::describe(c.stored));
        model->setFileSize(c.stored);
        EXPECT_EQ(model->fileSize(), c.read);
    }
}

// copy() makes a new record whose texts belong to it alone, stores the values the source's getters
// answer, and shares the source's list of children instead of cloning it.
TEST_F(FileListModelTest, CopyStoresTheGettersAnswersAndSharesItsChildren)
{
    HVLoginModel::shardStance()->setUserName("alice");
    auto source = HVFileListModel::create();
    source->setFileName("/a/b.txt");
    source->setFileSize("1536");
    source->setLock_uid("0");
    source->setIsDir(false);
    source->setRev_index(3);
    source->setTotal_transferred_bytes(5'000'000'000);
    source->setDir_type(4);
    source->setColloctTime("20150608102030");
    auto child = HVFileListModel::create();
    child->setFileName("/a/b.txt/c");
    source->filesArray()->append(child);

    auto copy = source->copy();
    EXPECT_NE(copy, source);
    EXPECT_EQ(copy->fileName(), "/a/b.txt");
    // The source's fileSize already read "1.5KB", and because a text with a unit passes through,
    // the copy answers the same thing.
    EXPECT_EQ(copy->fileSize(), "1.5KB");
    EXPECT_EQ(copy->from(), "");
    // The source's "0" reads as nullopt through lock_uid, so that is also what the copy stores.
    EXPECT_EQ(copy->lock_uid(), std::nullopt);
    EXPECT_EQ(copy->rev_index(), 3);
    // 5'000'000'000 does not fit in 32 bits, so this checks that the count keeps its full width
    // through the copy.
    EXPECT_EQ(copy->total_transferred_bytes(), 5'000'000'000);
    EXPECT_EQ(copy->dir_type(), kit::Value(4));
    EXPECT_EQ(copy->colloctTime(), "20150608102030");
    // The derived values were stored; the copy's getters still compute their own.
    EXPECT_EQ(copy->valueForKey("fileType"), kit::Value("txt"));
    HVLoginModel::shardStance()->setUserName("bob");
    // Even after copying, userId follows the current login name and not the stored "alice".
    EXPECT_EQ(copy->userId(), "bob");

    // One list of children for both.
    ASSERT_EQ(copy->filesArray(), source->filesArray());
    // Because both records share one list, a child appended through the copy also appears in the
    // source's childRecords.
    auto added = HVFileListModel::create();
    copy->filesArray()->append(added);
    ASSERT_EQ(source->childRecords().size(), 2u);
    EXPECT_EQ(source->childRecords()[0], child);
    EXPECT_EQ(source->childRecords()[1], added);

    // Texts are the copy's own.
    source->setFileName("/renamed");
    // Renaming the source leaves the copy's fileName as it was.
    EXPECT_EQ(copy->fileName(), "/a/b.txt");
}

// homePageModel(true) returns a root with no fileName whose children are the four spaces in a
// fixed order. Each space is a "/" record with no filePath, not marked as a folder, with no
// children, and with an icon chosen by its pathType.
TEST_F(FileListModelTest, HomePageModelHoldsTheFourSpaceRootsInOrder)
{
    auto root = HVFileListModel::homePageModel(true);
    auto spaces = root->childRecords();
    ASSERT_EQ(spaces.size(), 4u);
    const char* expected[] = { "ent", "self", "share_out", "share_in" };
    const char* icons[] = { "button_ent_default@2x.png", "button_self_default@2x.png", "button_shareout_default@2x.png",
        "button_sharein_defaut@2x.png" };
    for (std::size_t i = 0; i < spaces.size(); ++i) {
        SCOPED_TRACE(expected[i]);
        EXPECT_EQ(spaces[i]->pathType(), expected[i]);
        EXPECT_EQ(spaces[i]->fileName(), "/");
        EXPECT_EQ(spaces[i]->filePath(), std::nullopt);
        EXPECT_FALSE(spaces[i]->isDir());
        EXPECT_EQ(spaces[i]->fileIcon(), icons[i]);
        EXPECT_TRUE(spaces[i]->filesArray()->array().empty());
    }
    EXPECT_EQ(root->fileName(), std::nullopt);
}

// The dictionary builder reads camel-case keys such as "teamId", "isDir" and "isShared". It turns
// numbers into text and ignores "dir_type" and "is_bookmark" even when they are present.
TEST_F(FileListModelTest, DictionaryBuilderReadsItsKeysAndLeavesTheRestUnset)
{
    auto model = HVFileListModel::fileListModelWithDictionary(kit::Dict { { "teamId", 12 }, { "path", "/team/doc.txt" },
        { "accessMode", 4095 }, { "hash", "h" }, { "rev", "r9" }, { "rev_index", "4" }, { "bytes", 2048 },
        { "path_type", "ent" }, { "modified", "2015-06-08T10:20:30+08:00" }, { "from", "f" }, { "prefix_neid", 77 },
        { "neid", "n" }, { "deliveryCode", "dc" }, { "isDir", "0" }, { "isShared", "yes" }, { "lock_uid", "3" },
        { "dir_type", 2 }, { "is_bookmark", "1" } });
    // The number 12 is stored as the text "12"; access_mode and prefix_neid below are converted
    // the same way.
    EXPECT_EQ(model->team_id(), "12");
    EXPECT_EQ(model->fileName(), "/team/doc.txt");
    // "path" fills both fileName and filePath.
    EXPECT_EQ(model->filePath(), "/team/doc.txt");
    EXPECT_EQ(model->access_mode(), "4095");
    EXPECT_EQ(model->filehash(), "h");
    EXPECT_EQ(model->fileVersion(), "r9");
    // The text "4" is parsed into the integer rev_index.
    EXPECT_EQ(model->rev_index(), 4);
    // "bytes" 2048 is kept as "2048" in file_bytes, and fileSize shows it as 2048 / 1024 =
    // "2.0KB", with one decimal.
    EXPECT_EQ(model->fileSize(), "2.0KB");
    EXPECT_EQ(model->file_bytes(), "2048");
    EXPECT_EQ(model->pathType(), "ent");
    EXPECT_EQ(model->createTime(), "2015-06-08T10:20:30+08:00");
    EXPECT_EQ(model->from(), "f");
    EXPECT_EQ(model->prefix_neid(), "77");
    EXPECT_EQ(model->neid(), "n");
    EXPECT_EQ(model->delivery_code(), "dc");
    EXPECT_FALSE(model->isDir());
    EXPECT_TRUE(model->is_Shared());
    EXPECT_EQ(model->lock_uid(), "3");
    // These two keys are not read by this builder, so their given values never reach the record.
    EXPECT_TRUE(model->dir_type().isAbsent());
    EXPECT_EQ(model->is_bookmark(), std::nullopt);

    // An empty dictionary gives an unset name, rev_index 0, and an empty fileType because there is
    // no path to take an extension from.
    auto empty = HVFileListModel::fileListModelWithDictionary(kit::Dict {});
    EXPECT_EQ(empty->fileName(), std::nullopt);
    EXPECT_EQ(empty->rev_index(), 0);
    EXPECT_EQ(empty->fileType(), "");
}

TEST_F(FileListModelTest, GenericFillFollowsTheMap)
{
    // The generic fill follows the record's key map, which uses snake-case "is_dir" and maps path,
    // modified and bytes. "neid" is not in that map, so it is skipped.
    auto model = HVModelCore::createWithDataDic<HVFileListModel>(
        kit::Dict { { "path", "/x/y.mp3" }, { "is_dir", 1 }, { "modified", "m" }, { "bytes", 10 }, { "neid", "ignored" } });
    EXPECT_EQ(model->fileName(), "/x/y.mp3");
    EXPECT_EQ(model->filePath(), "/x/y.mp3");
    EXPECT_TRUE(model->isDir());
    EXPECT_EQ(model->createTime(), "m");
    EXPECT_EQ(model->file_bytes(), "10");
    // A count of 10 bytes is shown as "1KB".
    EXPECT_EQ(model->fileSize(), "1KB");
    EXPECT_EQ(model->neid(), std::nullopt);
}

// For folders, fileType is chosen in this order: dir_type 2 gives "clouds" even when a team is
// set, dir_type 4 gives "cloud", a nonzero team id (number or text) gives "team" even when shared,
// a shared folder gives "share", and anything else gives "file". For files, fileType is the last
// extension with its case kept, "other" when the last component has no dot, and "" when there is
// no path.
TEST_F(FileListModelTest, FileTypeOfEntriesOfEveryKind)
{
    struct Case {
        const char* what;
        kit::Dict json;
        const char* fileType;
    };
    const Case cases[] = {
        { "company folder", { { "is_dir", true }, { "dir_type", 2 }, { "is_team", 12 }, { "path", "/C" } }, "clouds" },
        { "cloud folder", { { "is_dir", true }, { "dir_type", 4 }, { "path", "/C" } }, "cloud" },
        { "team folder", { { "is_dir", true }, { "is_team", 12 }, { "is_shared", true }, { "path", "/T" } }, "team" },
        { "team id as text", { { "is_dir", true }, { "is_team", "12" }, { "path", "/T" } }, "team" },
        { "shared folder", { { "is_dir", true }, { "is_team", 0 }, { "is_shared", true }, { "path", "/S" } }, "share" },
        { "null team id", { { "is_dir", true }, { "is_team", kit::Value::null() }, { "path", "/F" } }, "file" },
        { "team id 0 as text", { { "is_dir", true }, { "is_team", "0" }, { "path", "/F" } }, "file" },
        { "plain folder", { { "is_dir", "true" }, { "dir_type", 6 }, { "path", "/F.jpg" } }, "file" },
        { "upper-case extension", { { "is_dir", false }, { "path", "/a/report.PDF" } }, "PDF" },
        { "last extension", { { "path", "/a/archive.tar.gz" } }, "gz" },
        { "no dot", { { "path", "/a.b/README" } }, "other" },
        { "no path", { { "is_dir", 0 } }, "" },
        { "number as path", { { "path", 12 } }, "other" },
    };
    // Each row builds its own record from JSON, so no value carries over from the row before.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(fromJson(c.json)->fileType(), c.fileType);
    }
}

// Folder icons follow the same order as fileType, with an "_80" suffix. A "/" folder whose
// path_type names one of the four spaces gets that space's button icon. A known extension is
// matched without regard to case and wins even for a folder, so "/b.png" gets the picture icon,
// although fileType calls such a folder "file".
TEST_F(FileListModelTest, FileIconOfEntriesOfEveryKind)
{
    struct Case {
        const char* what;
        kit::Dict json;
        const char* fileIcon;
    };
    const Case cases[] = {
        { "company folder", { { "is_dir", 1 }, { "dir_type", 2 }, { "path", "/C" } }, "clouds_80.png" },
        { "cloud folder", { { "is_dir", 1 }, { "dir_type", 4 }, { "path", "/C" } }, "cloud_80.png" },
        { "team folder", { { "is_dir", 1 }, { "is_team", 3 }, { "path", "/T" } }, "team_80.png" },
        { "shared folder", { { "is_dir", 1 }, { "is_shared", 1 }, { "path", "/S" } }, "share_80.png" },
        { "plain folder", { { "is_dir", 1 }, { "path", "/F" } }, "folder_80.png" },
        { "picture", { { "path", "/a/b.jpg" } }, "pic_80.png" },
        { "upper-case picture", { { "path", "/a/b.JPG" } }, "pic_80.png" },
        { "folder named like a picture", { { "is_dir", 1 }, { "path", "/b.png" } }, "pic_80.png" },
        { "document", { { "path", "/a/b.DOCX" } }, "word_80.png" },
        { "music", { { "path", "/a/b.mp3" } }, "music_80.png" },
        { "unknown extension", { { "path", "/a/b.xyz" } }, "other_80.png" },
        { "no extension", { { "path", "/a/README" } }, "other_80.png" },
        { "no path", {}, "other_80.png" },
        { "company space root", { { "is_dir", 1 }, { "path", "/" }, { "path_type", "ent" } }, "button_ent_default@2x.png" },
        { "personal space root", { { "is_dir", 1 }, { "path", "/" }, { "path_type", "self" } }, "button_self_default@2x.png" },
        { "shared-out root", { { "is_dir", 1 }, { "path", "/" }, { "path_type", "share_out" } }, "button_shareout_default@2x.png" },
        { "shared-in root", { { "is_dir", 1 }, { "path", "/" }, { "path_type", "share_in" } }, "button_sharein_defaut@2x.png" },
        { "root of an unknown space", { { "is_dir", 1 }, { "path", "/" }, { "path_type", "x" } }, "folder_80.png" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(fromJson(c.json)->fileIcon(), c.fileIcon);
    }
}

// The three builders read truth flags differently. The single-entry builder and the dictionary
// builder count "true", "Yes", " 0012", 2 and 1.0 as true. The builder with children counts only
// 1, "1", JSON true and 1.0 as true, and it uses the same rule for the child it builds.
TEST_F(FileListModelTest, BuildersReadFlagsByTheirOwnTruthRules)
{
    // Columns: one record from an entry, the record with children (and its child), a dictionary.
    struct Case {
        const char* what;
        kit::Value flag;
        bool byEntry, withChildren, byDictionary;
    };
    const Case cases[] = {
        { "\"true\"", "true", true, false, true },
        { "\"1\"", "1", true, true, true },
        { "\"Yes\"", "Yes", true, false, true },
        { "\" 0012\"", " 0012", true, false, true },
        { "\"0\"", "0", false, false, false },
        { "\"false\"", "false", false, false, false },
        { "\"\"", "", false, false, false },
        { "1", 1, true, true, true },
        { "2", 2, true, false, true },
        { "0", 0, false, false, false },
        { "JSON true", true, true, true, true },
        { "JSON false", false, false, false, false },
        { "1.0", 1.0, true, true, true },
        { "null", kit::Value::null(), false, false, false },
        { "absent", kit::Value(), false, false, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The same flag goes into is_dir and is_shared of both the parent and its one child, so a
        // single row exercises every reader.
        kit::Dict json { { "path", "/a" }, { "is_dir", c.flag }, { "is_shared", c.flag },
            { "content", kit::Array { kit::Dict { { "path", "/a/b" }, { "is_dir", c.flag }, { "is_shared", c.flag } } } } };
        auto entry = Entry::createWithAttributes(json);

        auto single = HVFileListModel::convertFileListModelByEntry(entry);
        EXPECT_EQ(single->isDir(), c.byEntry);
        EXPECT_EQ(single->is_Shared(), c.byEntry);

        // This builder also reads the "content" array, giving exactly one child here.
        auto listing = HVFileListModel::convertEntryToFileListModel(entry);
        EXPECT_EQ(listing->isDir(), c.withChildren);
        EXPECT_EQ(listing->is_Shared(), c.withChildren);
        ASSERT_EQ(listing->childRecords().size(), 1u);
        EXPECT_EQ(listing->childRecords()[0]->isDir(), c.withChildren);
        EXPECT_EQ(listing->childRecords()[0]->is_Shared(), c.withChildren);

        // The dictionary builder reads the camel-case keys, so the flag is placed under "isDir"
        // and "isShared".
        auto fromDictionary = HVFileListModel::fileListModelWithDictionary(kit::Dict { { "isDir", c.flag }, { "isShared", c.flag } });
        EXPECT_EQ(fromDictionary->isDir(), c.byDictionary);
        EXPECT_EQ(fromDictionary->is_Shared(), c.byDictionary);
    }
}

TEST_F(FileListModelTest, EntryBuildersTakeEveryFieldAndOneLevelOfChildren)
{
    // Values are chosen to show conversions: numbers become text, lock_uid 0 and a null team id
    // become unset, a null from reads as "", and the first child nests a further "content" level.
    kit::Dict json { { "access_mode", 4095 }, { "bytes", 2048 }, { "delivery_code", "" }, { "hash", "abc" }, { "is_dir", 1 },
        { "modified", "2015-06-08T10:20:30+08:00" }, { "lock_uid", 0 }, { "path_type", "ent" }, { "from", kit::Value::null() },
        { "prefix_neid", 5 }, { "neid", 99 }, { "path", "/Docs" }, { "is_team", kit::Value::null() }, { "rev", "r1" },
        { "rev_index", "3" }, { "is_bookmark", 1 }, { "bookmark_id", "bm" }, { "dir_type", 6 },
        { "content",
            kit::Array { kit::Dict { { "path", "/Docs/a.txt" }, { "rev_index", 1 },
                             { "content", kit::Array { kit::Dict { { "path", "/Docs/a.txt/deeper" } } } } },
                kit::Dict { { "path", "/Docs/b" }, { "is_dir", 1 } } } } };
    auto entry = Entry::createWithAttributes(json);

    // Both entry builders must read every top-level field the same way; only their handling of
    // children differs.
    for (auto model : { HVFileListModel::convertFileListModelByEntry(entry), HVFileListModel::convertEntryToFileListModel(entry) }) {
        EXPECT_EQ(model->access_mode(), "4095");
        EXPECT_EQ(model->file_bytes(), "2048");
        EXPECT_EQ(model->fileSize(), "2.0KB");
        EXPECT_EQ(model->delivery_code(), "");
        EXPECT_EQ(model->filehash(), "abc");
        EXPECT_TRUE(model->isDir());
        EXPECT_EQ(model->createTime(), "2015-06-08T10:20:30+08:00");
        // lock_uid 0 is filtered to nullopt, as with the text "0".
        EXPECT_EQ(model->lock_uid(), std::nullopt);
        EXPECT_EQ(model->pathType(), "ent");
        EXPECT_EQ(model->from(), "");
        EXPECT_EQ(model->prefix_neid(), "5");
        EXPECT_EQ(model->neid(), "99");
        EXPECT_EQ(model->fileName(), "/Docs");
        EXPECT_EQ(model->filePath(), "/Docs");
        EXPECT_EQ(model->team_id(), std::nullopt);
        EXPECT_EQ(model->fileVersion(), "r1");
        EXPECT_EQ(model->rev_index(), 3);
        EXPECT_EQ(model->is_bookmark(), "1");
        EXPECT_EQ(model->bookmarkId(), "bm");
        // The entry builders keep dir_type 6, unlike the dictionary builder, which leaves dir_type
        // absent.
        EXPECT_EQ(model->dir_type(), kit::Value(6));
        EXPECT_EQ(model->fileState(), HVFileStateNormal);
    }
    // The single-entry builder never reads "content".
    EXPECT_TRUE(HVFileListModel::convertFileListModelByEntry(entry)->childRecords().empty());

    auto children = HVFileListModel::convertEntryToFileListModel(entry)->childRecords();
    ASSERT_EQ(children.size(), 2u);
    EXPECT_EQ(children[0]->fileName(), "/Docs/a.txt");
    EXPECT_EQ(children[0]->rev_index(), 1);
    // Children are read only one level deep: "/Docs/a.txt/deeper" is dropped, so the child has no
    // children of its own.
    EXPECT_TRUE(children[0]->childRecords().empty());
    EXPECT_EQ(children[1]->fileName(), "/Docs/b");
    EXPECT_TRUE(children[1]->isDir());

    // Nothing to read gives an empty record.
    auto empty = HVFileListModel::convertEntryToFileListModel(nullptr);
    // A null entry gives an empty record, not a failure.
    EXPECT_EQ(empty->fileName(), std::nullopt);
    EXPECT_TRUE(empty->childRecords().empty());
}

}
