/*
 * Tests HVTaskInfo, the transfer task record: its dictionary form, the JSON text written from it
 * and read back, its lenient reading of attribute dictionaries, its copies and its list of
 * sub-file hashes. fullRecord sets every field to a value other than its default, so a field lost
 * in any conversion shows up. The dictionary form is the yardstick throughout: JSON round trips
 * and copies are compared against it, and the tests also check which fields it leaves out, namely
 * taskId, isOriginalImage, originalImageNum, currentTransferbytes and inComplete. Reading from
 * JSON drops all five of these fields. Copies keep taskId and currentTransferbytes but not the
 * three flags.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit/foundation/json.h"
#include "kit/foundation/mutable_collections.h"
#include "store/hv_task_info.h"

namespace {

// Every field differs from its default, and fileSize is past the 32-bit range, so truncation and
// dropped fields both show up in comparisons.
std::shared_ptr<HVTaskInfo> fullRecord()
{
    auto record = HVTaskInfo::create();
    record->taskId = "6F9619FF-8B86-D011-B42D-00C04FC964FF";
    record->parentTaskId = "PARENT";
    record->isDir = true;
    record->isOriginalImage = true;
    record->originalImageNum = 7;
    // Appears as "3" in the dictionary form.
    record->direction = HVTransferDirectionFolderFile;
    record->fileHash = "d41d8cd98f00b204e9800998ecf8427e";
    // Five billion needs 64 bits, so the "5000000000" text below proves the formatting does not
    // truncate.
    record->fileSize = 5'000'000'000;
    record->total_transferred_bytes = 1'048'576;
    record->path = "/docs/a.txt";
    record->downloadPath = "/home/x/a.txt";
    record->localPath = "/tmp/a.txt";
    record->path_type = "ent";
    record->from = "12";
    record->prefix_neid = "34";
    record->neid = "56";
    record->rev = "78";
    record->overwrite = 1;
    record->block_size = 4'194'304;
    // Also written as "3".
    record->task_state = HVTaskStatePaused;
    // The block map mixes flags so the test can check that both values and their bool type
    // survive.
    record->fileBits = kit::MutableArray::create({ true, false, true });
    record->currentTransferbytes = 99;
    record->subFileHashArray = kit::MutableArray::create({ "h1", "h2" });
    record->inComplete = true;
    return record;
}

TEST(HVTaskInfo, DictionaryFormHasItsKeysInOrderWithNumbersAsText)
{
    auto form = fullRecord()->objectToDictionary();
    // The 19 stored keys in their written order; the transient fields of the record never appear.
    const std::vector<std::string> keys { "direction", "fileSize", "total_transferred_bytes", "path", "downloadPath",
        "localPath", "path_type", "from", "prefix_neid", "neid", "rev", "overwrite", "block_size", "task_state", "isDir",
        "fileHash", "parentTaskId", "subFileHashArray", "fileBits" };
    EXPECT_EQ(form.keys(), keys);
    EXPECT_EQ(form["direction"], kit::Value("3"));
    EXPECT_EQ(form["fileSize"], kit::Value("5000000000"));
    EXPECT_EQ(form["total_transferred_bytes"], kit::Value("1048576"));
    EXPECT_EQ(form["overwrite"], kit::Value("1"));
    EXPECT_EQ(form["block_size"], kit::Value("4194304"));
    EXPECT_EQ(form["task_state"], kit::Value("3"));
    // isDir and the block map entries stay bools, while every number is turned into text.
    EXPECT_TRUE(form["isDir"].isBool());
    EXPECT_EQ(form["fileBits"], kit::Value(kit::Array { true, false, true }));
    EXPECT_TRUE(form["fileBits"][0].isBool());
    EXPECT_EQ(form["subFileHashArray"], kit::Value(kit::Array { "h1", "h2" }));

    // Empty texts, no hash list and no block map.
    auto bare = HVTaskInfo::create()->objectToDictionary();
    EXPECT_EQ(bare["path"], kit::Value(""));
    EXPECT_EQ(bare["parentTaskId"], kit::Value(""));
    // A missing hash list is written as an empty text, but a missing block map leaves its key out
    // entirely.
    EXPECT_EQ(bare["subFileHashArray"], kit::Value(""));
    EXPECT_FALSE(bare.contains("fileBits"));
    EXPECT_EQ(bare["isDir"], kit::Value(false));

    // The platform's "%u" of a negative 32-bit value.
    auto odd = HVTaskInfo::create();
    odd->direction = static_cast<HVTransferDirection>(-1);
    // -1 read as an unsigned 32-bit value is 2^32 - 1 = 4294967295.
    EXPECT_EQ(odd->objectToDictionary()["direction"], kit::Value("4294967295"));
}

TEST(HVTaskInfo, JsonTextReadsBackEveryStoredField)
{
    struct Case {
        const char* name;
        std::shared_ptr<HVTaskInfo> record;
    };
    auto noLists = fullRecord();
    noLists->fileBits = nullptr;
    noLists->subFileHashArray = nullptr;
    noLists->parentTaskId = "";
    auto awkward = fullRecord();
    // Quotes, a backslash, a literal backslash-n and non-ASCII text must all come back unchanged
    // from the JSON text.
    awkward->path = "/it's a \"quoted\" 文件/ü'\\n.txt";
    awkward->localPath = "'); delete from DownloadTable; --";
    const Case cases[] = {
        { "full", fullRecord() },
        { "no lists, empty parent", noLists },
        { "quotes and non-ASCII", awkward },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto& in = *c.record;
        auto text = in.jsonText();
        // Checks that the text is the multi-line pretty-printed form, not just any JSON.
        EXPECT_NE(text.find('\n'), std::string::npos); // pretty-printed
        auto out = HVTaskInfo::createWithJsonText(text);
        // Comparing both the forms and their key order catches a reader that gets the values right
        // but the order wrong.
        EXPECT_EQ(out->objectToDictionary(), in.objectToDictionary());
        EXPECT_EQ(out->objectToDictionary().keys(), in.objectToDictionary().keys());
        EXPECT_EQ(out->parentTaskId, in.parentTaskId.value_or("")); // "" stays "", not nil
        EXPECT_EQ(out->path, in.path);
        EXPECT_EQ(out->fileSize, in.fileSize);
        // Only whether each list exists is compared here; their contents are already part of the
        // dictionary form.
        EXPECT_EQ(bool(out->fileBits), bool(in.fileBits));
        EXPECT_EQ(bool(out->subFileHashArray), bool(in.subFileHashArray));
        // Not part of the stored form.
        EXPECT_EQ(out->taskId, std::nullopt);
        EXPECT_FALSE(out->isOriginalImage);
        EXPECT_TRUE(out->originalImageNum.isAbsent());
        EXPECT_EQ(out->currentTransferbytes, 0);
        EXPECT_FALSE(out->inComplete);
    }
}

TEST(HVTaskInfo, JsonTextIsTheDictionaryFormWrittenAsJson)
{
    // Records without a hash list are written field by field; the text must be the one the
    // dictionary form gives, byte for byte, since stored rows and later versions read it.
    auto record = [](auto change) {
        auto r = fullRecord();
        r->subFileHashArray = nullptr;
        change(*r);
        return r;
    };
    struct Case {
        const char* name;
        std::shared_ptr<HVTaskInfo> record;
    };
    const Case cases[] = {
        { "every field", record([](HVTaskInfo&) {}) },
        { "defaults", HVTaskInfo::create() },
        { "escapes and control characters",
            record([](HVTaskInfo& r) { r.path = std::string("/a\"b\\c\n\r\t\b\f\x01\x1f\x7f/\xe6\x96\x87"); }) },
        { "bytes that are not UTF-8", record([](HVTaskInfo& r) { r.localPath = std::string("/x\xff\xc3(y"); }) },
        // Past the first eight bytes, and in the last few, of otherwise plain texts.
        { "special characters further in", record([](HVTaskInfo& r) {
              r.path = std::string("/projects/2026/q\"4");
              r.downloadPath = std::string("/projects/2026/reports/a\\b.txt");
              r.localPath = std::string("/projects/tab\there");
              r.neid = std::string("12345678\x7f");
              r.rev = std::string("1234567\xc3\xa9");
              r.fileHash = std::string("0123456789abcdef0123456789abcdef\x01");
          }) },
        { "negative numbers", record([](HVTaskInfo& r) {
              // Negative values must come out exactly as the dictionary form formats them, which
              // for direction is the unsigned text.
              r.direction = static_cast<HVTransferDirection>(-1);
              r.overwrite = -2;
              r.fileSize = -3;
          }) },
        { "empty block map", record([](HVTaskInfo& r) { r.fileBits = kit::MutableArray::create(); }) },
        { "block map entries of any form",
            record([](HVTaskInfo& r) { r.fileBits = kit::MutableArray::create({ "0", "1", 1, 0, false, true, kit::Value() }); }) },
        { "with a hash list", fullRecord() },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The expected text is kit::toJson of the dictionary form with pretty-printing on, which
        // is what jsonText must match byte for byte.
        auto expected = kit::toJson(c.record->objectToDictionary(), true);
        ASSERT_TRUE(expected.ok());
        EXPECT_EQ(c.record->jsonText(), expected.value());
    }
}

TEST(HVTaskInfo, AttributesAreReadLeniently)
{
    struct Case {
        const char* name;
        kit::Value attributes;
        HVTransferDirection direction;
        HVTaskState state;
        std::int64_t fileSize;
        bool isDir;
        kit::Text path;
        std::size_t bits; // entries of the block map; 0 for none
        bool hashList;
    };
    // Defaults are Upload, Waiting, size 0, not a folder, no path, no block map and no hash list.
    const Case cases[] = {
        { "not a dictionary", kit::Value("text"), HVTransferDirectionUpload, HVTaskStateWaiting, 0, false, std::nullopt, 0,
            false },
        { "empty", kit::Dict {}, HVTransferDirectionUpload, HVTaskStateWaiting, 0, false, std::nullopt, 0, false },
        { "leading digits", kit::Dict { { "direction", " 2xyz" }, { "task_state", "5" }, { "fileSize", "-12kb" } },
            HVTransferDirectionPreview, HVTaskStateFinished, -12, false, std::nullopt, 0, false },
        { "numbers in place of text", kit::Dict { { "direction", 1 }, { "fileSize", 4096 }, { "isDir", "1" } },
            HVTransferDirectionDownload, HVTaskStateWaiting, 4096, true, std::nullopt, 0, false },
        { "null reads as missing", kit::Dict { { "path", nullptr }, { "fileBits", nullptr }, { "isDir", nullptr } },
            HVTransferDirectionUpload, HVTaskStateWaiting, 0, false, std::nullopt, 0, false },
        { "old block map texts", kit::Dict { { "fileBits", kit::Array { "0", "1" } }, { "subFileHashArray", "" } },
            HVTransferDirectionUpload, HVTaskStateWaiting, 0, false, std::nullopt, 2, false },
        { "shared lists", kit::Dict { { "fileBits", kit::MutableArray::create({ false }) },
                              { "subFileHashArray", kit::MutableArray::create({ "h" }) }, { "path", "/p" } },
            HVTransferDirectionUpload, HVTaskStateWaiting, 0, false, "/p", 1, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto record = HVTaskInfo::createWithAttributes(c.attributes);
        EXPECT_EQ(record->direction, c.direction);
        EXPECT_EQ(record->task_state, c.state);
        EXPECT_EQ(record->fileSize, c.fileSize);
        EXPECT_EQ(record->isDir, c.isDir);
        EXPECT_EQ(record->path, c.path);
        EXPECT_EQ(record->fileBits ? record->fileBits->count() : 0u, c.bits);
        EXPECT_EQ(bool(record->subFileHashArray), c.hashList);
    }

    // A block map read back as texts is written as flags again.
    auto old = HVTaskInfo::createWithAttributes(kit::Dict { { "fileBits", kit::Array { "0", "1" } } });
    // The texts "0" and "1" are written back out as false and true.
    EXPECT_EQ(old->objectToDictionary()["fileBits"], kit::Value(kit::Array { false, true }));

    // Text that is not a dictionary gives a record with every default.
    for (const char* text : { "", "not json", "[1, 2]", "\"x\"" }) {
        SCOPED_TRACE(text);
        auto record = HVTaskInfo::createWithJsonText(std::string(text));
        EXPECT_EQ(record->objectToDictionary(), HVTaskInfo::create()->objectToDictionary());
    }
}

TEST(HVTaskInfo, CopiesShareTheBlockMapAndHashListButNotTheTransientFlags)
{
    auto source = fullRecord();
    // Both copy kinds must behave alike.
    for (auto copy : { source->mutableCopy(), source->copy() }) {
        EXPECT_EQ(copy->objectToDictionary(), source->objectToDictionary());
        EXPECT_EQ(copy->taskId, source->taskId);
        EXPECT_EQ(copy->currentTransferbytes, source->currentTransferbytes);
        EXPECT_FALSE(copy->inComplete);
        EXPECT_FALSE(copy->isOriginalImage);
        EXPECT_TRUE(copy->originalImageNum.isAbsent());

        // A flag changed through the copy shows in the source, so the block map is shared, not
        // duplicated.
        copy->fileBits->array().set(1, true);
        EXPECT_EQ(source->fileBits->objectAt(1), kit::Value(true));
        // Restored so that the second copy in the loop starts from the same source.
        copy->fileBits->array().set(1, false);
        // The hash list is shared too: adding and removing through the copy changes the source's
        // count from 2 to 3 and back.
        copy->addSubFileHash("h3");
        EXPECT_EQ(source->subFileHashArray->count(), 3u);
        copy->removesubFileHash("h3");
        EXPECT_EQ(source->subFileHashArray->count(), 2u);
        // Plain fields are separate: changing the copy's path leaves the source's alone.
        copy->path = "/elsewhere";
        EXPECT_EQ(source->path, "/docs/a.txt");
    }
}

TEST(HVTaskInfo, SubFileHashesAreNonEmptyTextsKeptOnce)
{
    auto record = HVTaskInfo::create();
    record->removesubFileHash("absent"); // no list yet: nothing happens
    EXPECT_EQ(record->subFileHashArray, nullptr);

    // An empty text, a number, an absent value and a null are all ignored, and none of them
    // creates the list.
    for (const kit::Value& ignored : { kit::Value(""), kit::Value(12), kit::Value(), kit::Value(nullptr) })
        record->addSubFileHash(ignored);
    EXPECT_EQ(record->subFileHashArray, nullptr);

    record->addSubFileHash("a");
    record->addSubFileHash("b");
    // Adding "a" again keeps the list at two entries.
    record->addSubFileHash("a");
    ASSERT_NE(record->subFileHashArray, nullptr);
    EXPECT_EQ(record->subFileHashArray->array(), (kit::Array { "a", "b" }));
    record->removesubFileHash("a");
    // Removing a hash that is not there leaves the list as it was.
    record->removesubFileHash("zzz");
    EXPECT_EQ(record->subFileHashArray->array(), (kit::Array { "b" }));
}

}
