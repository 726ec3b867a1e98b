/*
 * Checks how the task records turn into dictionaries and back. It covers TaskParam's upload and
 * download initialisers, its reader for text or number forms, TaskStats' writer and reader, what
 * TaskInfo::copy keeps, and how TaskHelper::splitFileBits sizes a block map. Each record is built,
 * written with objectToDictionary, and often read again with createWithAttributes, so the tests
 * pin both key names and value kinds. The fixed dictionaries here are the expected written forms,
 * so a changed default or key in the records must be matched here.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "kit/foundation/text_values.h"
#include "store/hv_task_info.h"
#include "tasks/sync_info.h"
#include "tasks/task_info.h"

namespace {

// Builds the exact form an upload initialiser must write, with every value as text. Only is_dir
// varies, and the download test derives its form from this one by replacing four keys.
kit::Dict uploadForm(bool isDir)
{
    return kit::Dict { { "src_path", "/local/a.txt" }, { "dst_path", "/Docs" }, { "direction", "0" }, { "overwrite", "1" },
        { "is_dir", isDir ? "1" : "0" }, { "encryption", "0" }, { "user_oper_type", "0" }, { "block_size", "4194304" },
        { "max_thread_size", "5" } };
}

}

TEST(TaskParam, InitialisersWriteTheirDefaultsAsDecimalText)
{
    struct Case {
        const char* name;
        std::shared_ptr<TaskParam> param;
        kit::Dict expected;
    };
    // A download differs from an upload only in its swapped paths, direction 1, and a 131072-byte
    // block instead of 4194304.
    auto download = uploadForm(false);
    download.set("src_path", "/Docs/a.txt");
    download.set("dst_path", "/local/a.txt");
    download.set("direction", "1");
    download.set("block_size", "131072");
    const Case cases[] = {
        { "upload file", TaskParam::createUploadTaskParam(false, std::string("/local/a.txt"), std::string("/Docs")), uploadForm(false) },
        { "upload folder", TaskParam::createUploadTaskParam(true, std::string("/local/a.txt"), std::string("/Docs")), uploadForm(true) },
        { "download", TaskParam::createDownloadTaskParam(false, std::string("/Docs/a.txt"), std::string("/local/a.txt")), download },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The expected forms hold no priority_level key, so the default of 100 checked below is
        // kept in the object but never written.
        EXPECT_EQ(c.param->objectToDictionary(), c.expected);
        // Every written number is text, never a JSON number.
        for (const auto& [key, value] : c.param->objectToDictionary())
            EXPECT_TRUE(value.isText()) << key;
        EXPECT_EQ(c.param->priority_level(), 100);
    }
}

TEST(TaskParam, ReadsTextAndNumberFormsAlikeAndKeepsTheRevision)
{
    kit::Dict asText { { "is_dir", "1" }, { "direction", "1" }, { "sync_id", "s1" }, { "src_path", "/a" },
        { "dst_path", "/b" }, { "dst_path_type", "self" }, { "src_path_type", "ent" }, { "src_from", "7" },
        { "dst_from", "8" }, { "src_prefix_neid", "p1" }, { "dst_prefix_neid", "p2" }, { "user_oper_type", "8" },
        { "base_path", "/base" }, { "priority_level", "30" }, { "overwrite", "1" }, { "encryption", "1" },
        { "password", "x'y" }, { "max_thread_size", "3" }, { "block_size", "8589934592" }, { "rev", "r9" } };
    // The number form replaces each text with its integer, the flag with a bool and the block size
    // with a 64-bit integer. 8589934592 is 2^33, beyond 32 bits, so the reader must keep the full
    // width.
    kit::Dict asNumbers = asText;
    for (const char* key : { "direction", "user_oper_type", "priority_level", "overwrite", "encryption", "max_thread_size" })
        asNumbers.set(key, kit::integerValue(asText.get(key)));
    asNumbers.set("is_dir", true);
    asNumbers.set("block_size", std::int64_t(8589934592));
    // src_from is given as a number too, yet both records must still end up equal.
    asNumbers.set("src_from", 7);

    auto fromText = TaskParam::createWithAttributes(kit::Value(asText));
    auto fromNumbers = TaskParam::createWithAttributes(kit::Value(asNumbers));
    EXPECT_EQ(fromText->block_size(), std::int64_t(8589934592));
    EXPECT_TRUE(fromText->is_dir());
    EXPECT_EQ(fromText->priority_level(), 30);
    EXPECT_EQ(fromText->password(), kit::Text("x'y"));
    EXPECT_EQ(fromText->base_path(), kit::Text("/base"));
    // Comparing every registered property, not just the few read above, catches any field that
    // only one of the two forms fills.
    for (const auto* property : fromText->properties().all()) {
        SCOPED_TRACE(property->name);
        EXPECT_EQ(property->get(*fromText), property->get(*fromNumbers));
    }

    // Written and read back: the revision stays; base path, password and priority do not.
    auto back = TaskParam::createWithAttributes(kit::Value(fromText->objectToDictionary()));
    EXPECT_EQ(back->rev(), kit::Text("r9"));
    EXPECT_EQ(back->base_path(), std::nullopt);
    EXPECT_EQ(back->password(), std::nullopt);
    EXPECT_EQ(back->priority_level(), 0);
    // Writing the read-back record gives the same form, so what the writer drops changes nothing
    // on a second round trip.
    EXPECT_EQ(back->objectToDictionary(), fromText->objectToDictionary());
}

TEST(TaskStats, WritesEachFieldUnderItsOwnKeyInItsOwnForm)
{
    // Only fields with a setter call here are set. The rest keep their defaults, which is why
    // is_search_finished and pause_reason still appear, as false and "0".
    auto stats = TaskStats::create();
    stats->setTask_id(std::string("T1"));
    stats->setSrc_path(std::string("/s/path"));
    stats->setSrc_path_type(std::string("ent"));
    stats->setSrc_from(std::string("sf"));
    stats->setSrc_prefix_neid(std::string("sp"));
    stats->setDst_path(std::string("/d/path"));
    stats->setDst_path_type(std::string("self"));
    stats->setDst_from(std::string("df"));
    stats->setDst_prefix_neid(std::string("dp"));
    stats->setFileHash(std::string("abc"));
    stats->setDirection(1);
    stats->setUserOperType(8);
    stats->setIs_dir(true);
    stats->setTask_state(4);
    stats->setTotal_transferred_bytes(std::int64_t(1) << 40);
    stats->setStart_transferred_bytes(12);
    stats->setErr_code(-1);

    auto form = stats->objectToDictionary();
    struct Case {
        const char* key;
        kit::Value value;
        kit::Value::Kind kind;
    };
    // The writer mixes forms: direction and userOperType as integers, the two flags as bools, and
    // states and byte counts as decimal text. The file hash goes under "hash", not "fileHash".
    // 2^40 is written as 1099511627776, and an err_code of -1 comes out as 18446744073709551615,
    // which is 2^64 - 1, the value of -1 read as an unsigned 64-bit number.
    const Case cases[] = {
        { "src_path", "/s/path", kit::Value::Kind::Text },
        { "src_path_type", "ent", kit::Value::Kind::Text },
        { "src_from", "sf", kit::Value::Kind::Text },
        { "src_prefix_neid", "sp", kit::Value::Kind::Text },
        { "dst_path", "/d/path", kit::Value::Kind::Text },
        { "dst_path_type", "self", kit::Value::Kind::Text },
        { "dst_from", "df", kit::Value::Kind::Text },
        { "dst_prefix_neid", "dp", kit::Value::Kind::Text },
        { "hash", "abc", kit::Value::Kind::Text },
        { "direction", 1, kit::Value::Kind::Integer },
        { "userOperType", 8, kit::Value::Kind::Integer },
        { "is_dir", true, kit::Value::Kind::Bool },
        { "is_search_finished", false, kit::Value::Kind::Bool },
        { "task_state", "4", kit::Value::Kind::Text },
        { "pause_reason", "0", kit::Value::Kind::Text },
        { "total_transferred_bytes", "1099511627776", kit::Value::Kind::Text },
        { "start_transferred_bytes", "12", kit::Value::Kind::Text },
        { "err_code", "18446744073709551615", kit::Value::Kind::Text },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(form.get(c.key).kind(), c.kind);
        EXPECT_EQ(form.get(c.key), c.value);
    }
    // Texts that are not set are left out.
    for (const char* key : { "parent_task_id", "sync_id", "rev", "serverPath", "message", "fileHash" })
        EXPECT_FALSE(form.contains(key)) << key;

    // Read back: what the reader skips comes back as 0.
    auto back = TaskStats::createWithAttributes(kit::Value(form));
    // start_transferred_bytes and userOperType are written but not read back, so they return as 0,
    // while total_transferred_bytes survives even at 2^40.
    EXPECT_EQ(back->start_transferred_bytes(), 0);
    EXPECT_EQ(back->userOperType(), 0);
    EXPECT_EQ(back->fileHash(), kit::Text("abc"));
    EXPECT_EQ(back->total_transferred_bytes(), std::int64_t(1) << 40);
    // Setting those two keys to the read-back values makes the whole form comparable, which shows
    // no other key is lost.
    form.set("start_transferred_bytes", "0");
    form.set("userOperType", 0);
    EXPECT_EQ(back->objectToDictionary(), form);
}

TEST(TaskRecords, AnythingButADictionaryReadsAsAnEmptyRecord)
{
    // Covers an unset value, null, a text and an array. Each must fall back to the same form as a
    // fresh create() instead of failing.
    for (const auto& input : { kit::Value(), kit::Value::null(), kit::Value("text"), kit::Value(kit::Array { 1, 2 }) }) {
        SCOPED_TRACE(kit::describe(input));
        EXPECT_EQ(TaskParam::createWithAttributes(input)->objectToDictionary(), TaskParam::create()->objectToDictionary());
        EXPECT_EQ(TaskStats::createWithAttributes(input)->objectToDictionary(), TaskStats::create()->objectToDictionary());
    }
}

TEST(TaskRecords, CopiesFollowTheirOwnRules)
{
    auto info = TaskInfo::create();
    info->taskParam = TaskParam::createDownloadTaskParam(false, std::string("/r/a"), std::string("/l/a"));
    info->taskParam->setSync_id(std::string("s"));
    info->taskParam->setRev(std::string("r"));
    info->taskParam->setBase_path(std::string("b"));
    info->taskParam->setPassword(std::string("p"));
    info->taskParam->setSrc_path_type(std::string("ent"));
    info->taskStat->setTask_id(std::string("T"));
    info->taskStat->setMessage(std::string("m"));
    info->fileBits = kit::MutableArray::create({ true, false });

    // The copy keeps paths, path types and the block size but drops the sync id, revision, base
    // path and password, while the statistics are copied whole.
    auto copy = info->copy();
    EXPECT_EQ(copy->taskParam->sync_id(), std::nullopt);
    EXPECT_EQ(copy->taskParam->rev(), std::nullopt);
    EXPECT_EQ(copy->taskParam->base_path(), std::nullopt);
    EXPECT_EQ(copy->taskParam->password(), std::nullopt);
    EXPECT_EQ(copy->taskParam->src_path_type(), kit::Text("ent"));
    EXPECT_EQ(copy->taskParam->block_size(), TaskParam::kDownloadBlockSize);
    EXPECT_EQ(copy->taskStat->objectToDictionary(), info->taskStat->objectToDictionary());
    // The copy's block map is its own.
    copy->fileBits->array().set(1, true);
    // The original's second flag stays false, so the copy holds its own array and does not share
    // the original's.
    EXPECT_EQ(info->fileBits->objectAt(1), kit::Value(false));
}

TEST(TaskHelper, SplitsAFileIntoOneFlagPerStartedBlock)
{
    struct Case {
        std::int64_t size;
        std::int64_t blockSize;
        std::optional<std::size_t> flags; // nullopt: no map
    };
    // The flag count is the size divided by the block size, rounded up. 1025 / 1024 gives 2, 3071
    // / 1024 gives 3, and 5·2^32 + 1 over 2^32 gives 6 in 64-bit arithmetic. A zero size yields an
    // empty map, while a block size of zero or below yields no map.
    const Case cases[] = {
        { 0, 1024, 0 },
        { 1024, 1024, 1 },
        { 1025, 1024, 2 },
        { 3 * 1024 - 1, 1024, 3 },
        { (std::int64_t(5) << 32) + 1, std::int64_t(1) << 32, 6 },
        { 100, 0, std::nullopt },
        { 100, -4, std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.size) + " / " + std::to_string(c.blockSize));
        auto record = HVTaskInfo::create();
        record->fileSize = c.size;
        record->block_size = c.blockSize;
        auto bits = TaskHelper::splitFileBits(*record);
        // A null map must occur exactly in the cases that have no expected count.
        ASSERT_EQ(bits != nullptr, c.flags.has_value());
        if (!bits)
            continue;
        EXPECT_EQ(bits->count(), *c.flags);
        // Every flag of a new map starts false.
        for (const auto& flag : bits->array())
            EXPECT_EQ(flag, kit::Value(false));
    }
}
