/*
 * Tests HVUtil helpers for file records: sorting by collection stamp, clock-based stamps, trimming
 * server dates, splitting records into parallel field lists, display names, type and icon lookups,
 * and ordering users by creation time. The fixture pins the date formatter to UTC and afterwards
 * clears both that zone and the test device locale, so stamps depend only on the manual clock.
 * stamped() builds a named row with a colloctTime, and namesOf() reads rows back as names, with
 * "?" for an unset name.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "api/records/server_model_records.h"
#include "api/records/server_records.h"
#include "core/record/hv_file_list_model.h"
#include "core/record/hv_util_file_lists.h"
#include "core/util/hv_util_paths.h"
#include "kit/foundation/clock.h"
#include "kit/foundation/date_formatter.h"
#include "kit/foundation/text_values.h"
#include "kit/testing/testing.h"

namespace {

class FileListsTest : public kit::testing::KitTest {
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        // Pins the zone so that formatted stamps and parsed times give the same text on any
        // machine.
        kit::DateFormatter::setDefaultTimeZoneForTesting("UTC");
    }
    void TearDown() override
    {
        // Resets the formatter zone and the device locale so later tests use the defaults again.
        kit::DateFormatter::setDefaultTimeZoneForTesting("");
        HVUtil::setDeviceLocaleIdentifierForTesting(std::nullopt);
        KitTest::TearDown();
    }

    static std::shared_ptr<HVFileListModel> stamped(const char* name, kit::Text stamp)
    {
        auto model = HVFileListModel::create();
        model->setFileName(name);
        model->setColloctTime(std::move(stamp));
        return model;
    }

    static std::vector<std::string> namesOf(const HVFileListModels& models)
    {
        std::vector<std::string> names;
        for (const auto& model : models)
            names.push_back(model->fileName().value_or("?"));
        return names;
    }
};

// Order 0 sorts oldest first by the moment a stamp names, in either the compact "yyyyMMddHHmmss"
// form or the "yyyy-MM-dd HH:mm:ss" form, so January 2016 comes after December 2015. Rows with no
// stamp or an empty stamp keep their input order. Other texts compare by their leading integer: "
// -3" is -3 and "12abc" is 12, and "abc" sorts between them.
TEST_F(FileListsTest, StoredRowsSortByTheFullTimeOfTheirStamp)
{
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, kit::Text>> rows; // name, colloctTime
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        { "favourites across a new year",
            { { "jan2", "20160102000000" }, { "dec31", "20151231235959" }, { "jun8", "20150608102030" } },
            { "jun8", "dec31", "jan2" } },
        { "recently seen within one year",
            { { "dec31", "2015-12-31 23:59:59" }, { "jun8", "2015-06-08 10:20:30" }, { "jun8later", "2015-06-08 10:20:31" } },
            { "jun8", "jun8later", "dec31" } },
        { "recently seen across a new year",
            { { "jan2", "2016-01-02 00:00:00" }, { "dec31", "2015-12-31 23:59:59" } }, { "dec31", "jan2" } },
        { "offline rows have no stamp and keep their order",
            { { "b", std::nullopt }, { "a", std::nullopt }, { "c", "" } }, { "b", "a", "c" } },
        { "other texts by their leading integer", { { "x", "12abc" }, { "y", " -3" }, { "z", "abc" } }, { "y", "z", "x" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HVFileListModels models;
        for (const auto& [name, stamp] : c.rows)
            models.push_back(stamped(name, stamp));
        HVFileListModels before = models;
        // Order 0 is the only order that sorts; the next test shows the other orders.
        auto sorted = HVUtil::sortFileModels(models, 0);
        ASSERT_TRUE(sorted.has_value());
        EXPECT_EQ(namesOf(*sorted), c.expected);
        // Equal pointers in the same order, so the sort built a new list and left the input
        // untouched.
        EXPECT_EQ(models, before); // a new list; the input stays as it was
    }
}

// Any order other than 0, including 1 and -1, answers nullopt for a real list. A missing list
// answers an empty list for both 0 and 1.
TEST_F(FileListsTest, SortAnswersNilForOtherOrdersAndAnEmptyListForNoList)
{
    HVFileListModels models = { stamped("a", "2"), stamped("b", "1") };
    EXPECT_FALSE(HVUtil::sortFileModels(models, 1).has_value());
    EXPECT_FALSE(HVUtil::sortFileModels(models, -1).has_value());
    for (int order : { 0, 1 }) {
        auto sorted = HVUtil::sortFileModels(std::nullopt, order);
        ASSERT_TRUE(sorted.has_value());
        EXPECT_TRUE(sorted->empty());
    }
}

TEST_F(FileListsTest, StampsAreCalendarDigitsWhateverTheDeviceLocale)
{
    useManualClock(kit::Date::fromSeconds(1451606399)); // 2015-12-31 23:59:59 UTC
    // Each locale is one that could otherwise format dates with its own digits or calendar. Every
    // stamp must still read as the same Gregorian digits.
    for (const char* locale : { "en_US", "th_TH", "ar_EG", "zh_CN" }) {
        SCOPED_TRACE(locale);
        HVUtil::setDeviceLocaleIdentifierForTesting(locale);
        // now() gives the compact stamp form that colloctTime uses.
        EXPECT_EQ(HVUtil::now(), "20151231235959");
        EXPECT_EQ(HVUtil::nowDateStringWithFormatString("yyyy-MM-dd HH:mm:ss"), "2015-12-31 23:59:59");
    }
    HVUtil::setDeviceLocaleIdentifierForTesting("en_US");
    EXPECT_EQ(HVUtil::currentDateAndTime(), "2015-12-31 23:59:59");
    EXPECT_EQ(HVUtil::convertDateToString(kit::Date::fromSeconds(0)), "1970-01-01 00:00:00");
    // 86400 seconds is exactly one day after the epoch, so the stamp is 1970-01-02 at midnight.
    EXPECT_EQ(HVUtil::convertDateToString(kit::Date::fromSeconds(86400), "yyyyMMddHHmmss"), "19700102000000");
    // The number is taken as milliseconds: 1999 ms is 1.999 s, which is truncated to 00:00:01.
    EXPECT_EQ(HVUtil::stringWithDateSince1970NSNumber(1999), "1970-01-01 00:00:01");
}

// A server date is rewritten only when it contains a '+': the 'T' becomes a space and everything
// from the first '+' is dropped, so "+08:00" alone becomes "". A "Z" form without '+' comes back
// unchanged, and nullopt stays nullopt.
TEST_F(FileListsTest, ServerTimesLoseTheirZoneOnlyWhenTheyCarryAPlus)
{
    struct Case {
        kit::Text input;
        kit::Text expected;
    };
    const Case cases[] = {
        { "2015-06-08T10:20:30+08:00", "2015-06-08 10:20:30" },
        { "2015-06-08T10:20:30Z", "2015-06-08T10:20:30Z" },
        { "2015-06-08T10:20:30+08:00+extra", "2015-06-08 10:20:30" },
        { "+08:00", "" },
        { "", "" },
        { std::nullopt, std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(kit::describe(c.input));
        EXPECT_EQ(HVUtil::dateFromServerDate(c.input), c.expected);
    }
}

// analysisFileModels calls its callback once with six lists, one entry per record in input order.
// Unset fields become "" so the lists stay aligned by index, and an empty input still calls back
// with empty lists.
TEST_F(FileListsTest, ParallelListsKeepOnePlacePerRecord)
{
    auto full = HVFileListModel::create();
    full->setPathType("ent");
    full->setFileName("/a.txt");
    full->setFrom("f1");
    full->setPrefix_neid("p1");
    full->setFileVersion("r1");
    full->setNeid("n1");
    auto sparse = HVFileListModel::create();
    sparse->setPathType("self");
    sparse->setFileName("/b");

    int calls = 0;
    HVUtil::analysisFileModels({ full, sparse }, [&](const auto& pathTypes, const auto& names, const auto& froms,
                                                     const auto& prefixNeids, const auto& versions, const auto& neids) {
        ++calls;
        using List = std::vector<std::string>;
        EXPECT_EQ(pathTypes, (List { "ent", "self" }));
        EXPECT_EQ(names, (List { "/a.txt", "/b" }));
        EXPECT_EQ(froms, (List { "f1", "" }));
        EXPECT_EQ(prefixNeids, (List { "p1", "" }));
        EXPECT_EQ(versions, (List { "r1", "" }));
        EXPECT_EQ(neids, (List { "n1", "" }));
    });
    // Exactly one call, so the lists are handed over whole, not once per record.
    EXPECT_EQ(calls, 1);

    HVUtil::analysisFileModels({}, [&](const auto& pathTypes, const auto&, const auto&, const auto&, const auto&, const auto& neids) {
        ++calls;
        EXPECT_TRUE(pathTypes.empty());
        EXPECT_TRUE(neids.empty());
    });
    EXPECT_EQ(calls, 2);
}

// fileNamewithPath answers the last component of the path, with a trailing slash ignored. For "/",
// a known space type gives that space's display name, while an unknown or missing type keeps "/".
// A missing path gives nullopt.
TEST_F(FileListsTest, DisplayNamesOfPathsAndSpaceRoots)
{
    struct Case {
        kit::Text path;
        kit::Text pathType;
        kit::Text expected;
    };
    const Case cases[] = {
        { "/docs/a.txt", "ent", "a.txt" },
        { "/docs/a.txt", "share_in", "a.txt" },
        { "/docs/", std::nullopt, "docs" },
        { "/", "ent", "Company space" },
        { "/", "self", "personal documents" },
        { "/", "share_out", "My sharing" },
        { "/", "share_in", "Sharing Received" },
        { "/", "other", "/" },
        { "/", std::nullopt, "/" },
        { std::nullopt, "ent", std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(kit::describe(c.path) + " " + kit::describe(c.pathType));
        EXPECT_EQ(HVUtil::fileNamewithPath(c.path, c.pathType), c.expected);
    }
}

TEST_F(FileListsTest, SmallTextAndTypeHelpers)
{
    auto folder = HVFileListModel::create();
    folder->setIsDir(true);
    folder->setDir_type(6);
    auto file = HVFileListModel::create();
    file->setDir_type(6);
    // typeOfFileModel returns dir_type only for a folder; a file with the same dir_type and a null
    // record both give 0.
    EXPECT_EQ(HVUtil::typeOfFileModel(folder), 6);
    EXPECT_EQ(HVUtil::typeOfFileModel(file), 0);
    EXPECT_EQ(HVUtil::typeOfFileModel(nullptr), 0);

    // The separators and the trailing newline are removed, turning a display time into the compact
    // stamp form.
    EXPECT_EQ(HVUtil::getResultSting("2015-06-08 10:20:30\n"), "20150608102030");
    EXPECT_EQ(HVUtil::getResultSting(std::nullopt), std::nullopt);

    struct Case {
        kit::Text extension;
        const char* kind;
    };
    // The extension lookup matches exact case: "doc" gives "word" but "DOC" gives "". An unknown,
    // empty or missing extension also gives "".
    const Case cases[] = { { "doc", "word" }, { "DOC", "" }, { "xlsx", "excel" }, { "jpg", "pic" }, { "mp4", "video" },
        { "zip", "zip" }, { "dwg", "cad" }, { "ttf", "font" }, { "iso", "iso" }, { "", "" }, { "nosuch", "" },
        { std::nullopt, "" } };
    for (const auto& c : cases) {
        SCOPED_TRACE(kit::describe(c.extension));
        EXPECT_EQ(HVUtil::getFileImageForExtension(c.extension), c.kind);
    }
}

// getImageName gives the plain folder icon for a deleted team folder, ranks team above shared, and
// counts a null share flag as not shared. For files it uses the case-sensitive extension kind with
// a "_50" suffix, so "DOC" with no kind becomes "_50.png".
TEST_F(FileListsTest, SmallIconsOfEntriesAndUserListOrder)
{
    struct Case {
        const char* what;
        kit::Dict json;
        const char* icon;
    };
    const Case cases[] = {
        { "deleted team folder", { { "is_dir", 1 }, { "is_deleted", "true" }, { "is_team", 5 } }, "文件夹.png" },
        { "team folder", { { "is_dir", 1 }, { "is_team", 5 }, { "is_shared", 1 } }, "文件夹team.png" },
        { "shared folder", { { "is_dir", 1 }, { "is_shared", 1 } }, "文件夹share.png" },
        { "null share flag", { { "is_dir", 1 }, { "is_shared", kit::Value::null() } }, "文件夹.png" },
        { "document", { { "path", "/a/b.doc" } }, "word_50.png" },
        { "upper-case extension", { { "path", "/a/b.DOC" } }, "_50.png" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(HVUtil::getImageName(Entry::createWithAttributes(c.json)), c.icon);
    }

    auto user = [](const char* name, const char* ctime) {
        auto info = HVUserInfo::createWithDataDic(kit::Dict { { "user_name", name }, { "ctime", ctime } });
        return kit::Value(info);
    };
    kit::Array users { user("late", "2016-01-02 00:00:00"), user("early", "2015-12-31 23:59:59"), user("same", "2016-01-02 00:00:00") };
    // Users are sorted by ctime, earliest first, and equal times keep their input order, so "late"
    // stays ahead of "same".
    kit::Array sorted = HVUtil::sortArrayUsingComparatorArray(users);
    std::vector<std::string> names;
    for (const auto& item : sorted)
        names.push_back(item.objectAs<HVUserInfo>()->userName().value_or("?"));
    EXPECT_EQ(names, (std::vector<std::string> { "early", "late", "same" }));

    kit::Array others { "b", "a" };
    // An array without user records comes back in its original order.
    EXPECT_EQ(HVUtil::sortArrayUsingComparatorArray(others), others);
}

}
