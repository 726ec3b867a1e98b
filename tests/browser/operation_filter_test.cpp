/*
 * Checks the operation filter, a shared instance that turns one file record and a view type into
 * two localized lists: the items shown on the action bar and the items left for the overflow list.
 * Each case builds a record from a small Record description and sets the logged-in role to
 * administrator or member. It then asks for the bar list and then the table list, in ordinary or
 * portrait form, and compares both against expected strings in order. The filter's remembered type
 * must equal the type last asked for. TearDown clears the role because it lives on the shared
 * login model.
 */
#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "core/interface/hv_unity_interface.h"
#include "core/models/hv_login_model.h"
#include "core/record/hv_file_list_model.h"
#include "core/record/hv_operation_privilege.h"
#include "kit/testing/testing.h"

namespace {

// 4095 is 0xfff, the low twelve bits, so every single-bit right below is on by default; a case
// clears one right with `kEveryBit & ~bit`, e.g. `kEveryBit & ~kDownloadBit` is 4091.
constexpr int kEveryBit = 4095;
// Each constant is one bit inside kEveryBit (kDownloadBit is 4, kMoveBit is 256); masks built only
// from a few of them show what those rights alone unlock.
constexpr int kDownloadBit = 1 << 2;
constexpr int kUploadLinkBit = 1 << 3;
constexpr int kDownloadLinkBit = 1 << 4;
constexpr int kDeleteBit = 1 << 6;
constexpr int kMoveBit = 1 << 8;

// Expected lists go through the same localization lookup as the filter's output, so comparisons
// hold whatever language the resources resolve to; key order is the order compared.
HVOperationItems texts(std::initializer_list<const char*> keys)
{
    HVOperationItems items;
    for (const char* key : keys)
        items.push_back(HVUnity::getLocalizedString(key));
    return items;
}

// What a record carries that the filter reads; the rest stays unset.
struct Record {
    // The defaults describe an ordinary file with every right, one revision and no version, link
    // or bookmark, lying deep enough ("/docs/reports/...") that no space-root rule applies; each
    // case overrides only what it tests.
    int mask { kEveryBit };
    const char* path { "/docs/reports/q1.txt" };
    bool isDir { false };
    const char* space { "ent" };
    int dirType { 0 };
    int fileState { 0 };
    int revIndex { 1 };
    const char* version { nullptr };
    const char* deliveryCode { nullptr };
    const char* bookmark { nullptr };
    // When true, make() leaves the access mode unset, so the record has no mask at all rather than
    // a mask of 0; the tests expect both to give the same result.
    bool missingMask { false };

    // Builds a fresh model on each call and uses `path` as both name and path; the optional
    // strings are set only when non-null, so an omitted field stays unset rather than becoming an
    // empty string.
    std::shared_ptr<HVFileListModel> make() const
    {
        auto model = HVFileListModel::create();
        if (!missingMask)
            model->setAccess_mode(std::to_string(mask));
        model->setFileName(std::string(path));
        model->setFilePath(std::string(path));
        model->setIsDir(isDir);
        model->setPathType(std::string(space));
        model->setDir_type(dirType);
        model->setFileState(fileState);
        model->setRev_index(revIndex);
        if (version)
            model->setVersion(std::string(version));
        if (deliveryCode)
            model->setDelivery_code(std::string(deliveryCode));
        if (bookmark)
            model->setIs_bookmark(std::string(bookmark));
        return model;
    }
};

// Ordinary selects getOperationBarItems and getOperationTableItems, Portrait the portrait
// variants; the same record can split differently between bar and list in the two forms.
enum class Form { Ordinary, Portrait };

// One expectation row: `type` is passed straight to the filter (these cases use 0 and 1), `admin`
// chooses the role, and `bar` and `list` are the expected outputs in order.
struct Case {
    const char* name;
    Record record;
    int type;
    Form form;
    bool admin;
    HVOperationItems bar;
    HVOperationItems list;
};

class OperationFilterTest : public kit::testing::KitTest {
protected:
    void TearDown() override
    {
        // A role set by check() would otherwise stay on the shared login model and reach later
        // tests.
        HVLoginModel::shardStance()->setRole(std::nullopt);
        KitTest::TearDown();
    }

    static void check(const std::vector<Case>& cases)
    {
        // One instance serves every case in turn, so each case also shows that earlier calls leave
        // no state that changes later answers.
        auto filter = HVOperationPrivilege::OperationPrivilegeInstance();
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            // Role "4" is used for administrator rows and "1" for members; only the top-of-space
            // cases expect the two to differ.
            HVLoginModel::shardStance()->setRole(c.admin ? kit::Text("4") : kit::Text("1"));
            auto model = c.record.make();
            if (c.form == Form::Portrait) {
                // The bar is always requested before the list, and the list is expected to hold
                // the permitted items that are not on the bar.
                EXPECT_EQ(filter->getPortraitOperationBarItems(model, c.type), c.bar);
                EXPECT_EQ(filter->getPortraitOperationTableItems(model, c.type), c.list);
            } else {
                EXPECT_EQ(filter->getOperationBarItems(model, c.type), c.bar);
                EXPECT_EQ(filter->getOperationTableItems(model, c.type), c.list);
            }
            // currentType() must report the type of the last call, whichever form was used.
            EXPECT_EQ(filter->currentType(), c.type);
        }
    }
};

TEST_F(OperationFilterTest, WorkedResultsSplitItemsBetweenBarAndMoreList)
{
    // `shared` has only the two link rights plus a delivery code, i.e. an existing link.
    // `versionRow` has only download, three revisions and a version string.
    Record shared { .mask = kUploadLinkBit | kDownloadLinkBit, .deliveryCode = "x7Kq" };
    Record versionRow { .mask = kDownloadBit, .revIndex = 3, .version = "3" };
    // With every right, type 0 puts "turn on" on the bar and type 1 leaves it out. Without
    // download, Favorites moves up, and for type 0 mobile too, so the bar keeps four items plus
    // More for type 0 and three plus More for type 1. A version row gets its own four bar items,
    // no More and an empty list.
    check({
        { "every right, preview bar", {}, 0, Form::Ordinary, false,
            texts({ "share it", "turn on", "download", "delete", "More" }), texts({ "Favorites", "mobile", "copy", "Rename" }) },
        { "every right, file row", {}, 1, Form::Ordinary, false, texts({ "share it", "download", "delete", "More" }),
            texts({ "Favorites", "mobile", "copy", "Rename" }) },
        { "no download, preview bar", { .mask = kEveryBit & ~kDownloadBit }, 0, Form::Ordinary, false,
            texts({ "share it", "delete", "Favorites", "mobile", "More" }), texts({ "copy", "Rename" }) },
        { "no download, file row", { .mask = kEveryBit & ~kDownloadBit }, 1, Form::Ordinary, false,
            texts({ "share it", "delete", "Favorites", "More" }), texts({ "mobile", "copy", "Rename" }) },
        { "link rights and a link", shared, 0, Form::Ordinary, false, texts({ "share it", "Favorites", "More" }),
            texts({ "Cancel Link" }) },
        { "version row", versionRow, 0, Form::Ordinary, false,
            texts({ "turn on", "download", "historic version", "To the current" }), {} },
        { "every right, portrait", {}, 0, Form::Portrait, false, texts({ "share it", "turn on", "download", "More" }),
            texts({ "delete", "Favorites", "mobile", "copy", "Rename" }) },
    });
}

TEST_F(OperationFilterTest, MarksOfTheRecordChangeWhatIsOffered)
{
    // Each case changes one mark on the default record. Bookmark "1" puts Unsubscribe in
    // Favorites' slot. An offline file keeps four bar items with no More and an empty list. A
    // revision index above 1 appends the versions item to the list. The delivery code "(null)"
    // counts as no link. A bare upload-link bit still offers sharing.
    check({
        { "a favourite is offered to unsubscribe in place", { .bookmark = "1" }, 1, Form::Ordinary, false,
            texts({ "share it", "download", "delete", "More" }), texts({ "Unsubscribe", "mobile", "copy", "Rename" }) },
        { "a favourite in portrait", { .bookmark = "1" }, 0, Form::Portrait, false,
            texts({ "share it", "turn on", "download", "More" }), texts({ "delete", "Unsubscribe", "mobile", "copy", "Rename" }) },
        { "a favourite version row offers neither", { .version = "2", .bookmark = "1" }, 0, Form::Ordinary, false,
            texts({ "turn on", "download", "delete", "To the current" }), {} },
        { "an offline copy is not deleted, renamed, copied or moved", { .fileState = HVFileStateOffline }, 0, Form::Ordinary,
            false, texts({ "share it", "turn on", "download", "Favorites" }), {} },
        { "two revisions offer the versions", { .revIndex = 2 }, 0, Form::Ordinary, false,
            texts({ "share it", "turn on", "download", "delete", "More" }),
            texts({ "Favorites", "mobile", "copy", "Rename", "historic version" }) },
        { "no revision offers no versions", { .revIndex = 0 }, 1, Form::Ordinary, false,
            texts({ "share it", "download", "delete", "More" }), texts({ "Favorites", "mobile", "copy", "Rename" }) },
        { "portrait never offers versions or links", { .revIndex = 4, .deliveryCode = "a1" }, 0, Form::Portrait, false,
            texts({ "share it", "turn on", "download", "More" }), texts({ "delete", "Favorites", "mobile", "copy", "Rename" }) },
        { "a link stays in the list while later items move up",
            { .mask = kDownloadLinkBit | kMoveBit, .deliveryCode = "a1" }, 0, Form::Ordinary, false,
            texts({ "share it", "Favorites", "mobile", "More" }), texts({ "Cancel Link" }) },
        { "a null link code is no link", { .deliveryCode = "(null)" }, 0, Form::Ordinary, false,
            texts({ "share it", "turn on", "download", "delete", "More" }), texts({ "Favorites", "mobile", "copy", "Rename" }) },
        { "a full portrait bar without delete keeps its items", { .mask = kEveryBit & ~kDeleteBit }, 0, Form::Portrait, false,
            texts({ "share it", "turn on", "download", "Favorites", "More" }), texts({ "mobile", "copy", "Rename" }) },
        { "no rights", { .mask = 0 }, 0, Form::Ordinary, false, texts({ "Favorites" }), {} },
        { "no mask at all", { .missingMask = true }, 0, Form::Ordinary, false, texts({ "Favorites" }), {} },
        { "an upload-link right offers sharing on a file too", { .mask = kUploadLinkBit }, 0, Form::Ordinary, false,
            texts({ "share it", "Favorites" }), {} },
    });
}

TEST_F(OperationFilterTest, ItemsAtTheTopOfASpaceFollowTheSpaceAndTheAdministratorFlag)
{
    // Folders directly inside a space root, with every mask bit: what their kind forbids there
    // disappears from both lists. Deeper down, nothing is forbidden.
    HVOperationItems full = texts({ "share it", "turn on", "download", "delete", "More" });
    // With every mask bit set, these are the bar and list that a folder with no top-level
    // restriction gets; the cases below show which items a kind and role remove.
    HVOperationItems fullList = texts({ "Favorites", "mobile", "copy", "Rename" });
    // An administrator loses delete, mobile and Rename on a top company folder of dir type 1, but
    // only mobile and copy on a dir type 4 department. A member keeps everything on that
    // department. A received share at the top, asked as a file row, keeps just three items.
    check({
        { "company folder, administrator", { .path = "/Team", .isDir = true, .space = "ent", .dirType = 1 }, 0,
            Form::Ordinary, true, texts({ "share it", "turn on", "download", "Favorites", "More" }), texts({ "copy" }) },
        { "company department, administrator", { .path = "/Dept", .isDir = true, .space = "ent", .dirType = 4 }, 0,
            Form::Ordinary, true, full, texts({ "Favorites", "Rename" }) },
        { "company department, member", { .path = "/Dept", .isDir = true, .space = "ent", .dirType = 4 }, 0, Form::Ordinary,
            false, full, fullList },
        { "personal folder, member", { .path = "/Mine", .isDir = true, .space = "self", .dirType = 2 }, 0, Form::Ordinary,
            false, full, texts({ "Favorites", "Rename" }) },
        { "received share, administrator, file row", { .path = "/From Ann", .isDir = true, .space = "share_in", .dirType = 2 },
            1, Form::Ordinary, true, texts({ "share it", "download", "Favorites" }), {} },
        { "given share, member", { .path = "/To Bob", .isDir = true, .space = "share_out", .dirType = 6 }, 0, Form::Ordinary,
            false, texts({ "share it", "turn on", "download", "Favorites", "More" }), texts({ "copy" }) },
        { "the same kind deeper down", { .path = "/a/From Ann", .isDir = true, .space = "share_in", .dirType = 2 }, 0,
            Form::Ordinary, true, full, fullList },
        { "a file at the top", { .path = "/notes.txt", .space = "share_in" }, 0, Form::Ordinary, true, full, fullList },
    });
}

TEST_F(OperationFilterTest, AllPrivilegesAreBarThenListAndHandedOutListsStayAsTheyWere)
{
    // These calls go to the shared filter directly, outside check(), so the role is whatever
    // TearDown last left.
    auto filter = HVOperationPrivilege::OperationPrivilegeInstance();
    Record noDownload { .mask = kEveryBit & ~kDownloadBit };
    // Expected to equal the type-0 bar followed by the type-0 list, with More between them, and to
    // leave the current type at 0.
    EXPECT_EQ(filter->getAllPrivileges(noDownload.make()),
        texts({ "share it", "delete", "Favorites", "mobile", "More", "copy", "Rename" }));
    EXPECT_EQ(filter->currentType(), 0);

    // `first` is taken before a second call with a different record and type; the vector already
    // handed out must not change afterwards.
    HVOperationItems first = filter->getOperationTableItems(Record {}.make(), 1);
    filter->getOperationTableItems(Record { .mask = 0 }.make(), 0);
    EXPECT_EQ(first, texts({ "Favorites", "mobile", "copy", "Rename" }));

    // A missing record offers what a record without rights does.
    EXPECT_EQ(filter->getOperationBarItems(nullptr, 0), texts({ "Favorites" }));
    // After a bar request for a missing record, the filter's stored table list is expected to be
    // empty.
    EXPECT_TRUE(filter->operationTableArray().empty());
}

}
