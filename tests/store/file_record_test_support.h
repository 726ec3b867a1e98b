/*
 * Builds the records, requests and answer readers that the file-record table tests share, and a
 * fixture that reads a table's rows straight from the database. Records made by file or folder are
 * wrapped by single, multi or kAll and handed to a table operation. Its optional array answer is
 * then read back with recordsOf or namesOf, while rawRows shows what was actually stored.
 */
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/record/hv_file_list_model.h"
#include "kit/foundation/user_defaults.h"
#include "store/hv_db_operation_base.h"
#include "store_test_support.h"

// Requests and answers of the tables of file records.
namespace file_records {

inline std::shared_ptr<HVFileListModel> file(const std::string& path, const std::string& space = "ent")
{
    // Every record gets neid "42", prefix_neid "7" and an empty from, so records differ only by
    // path and space, and tests can compare against these fixed values.
    auto record = HVFileListModel::create();
    record->setFileName(path);
    record->setPathType(space);
    record->setFrom("");
    record->setPrefix_neid("7");
    record->setNeid("42");
    return record;
}

inline std::shared_ptr<HVFileListModel> folder(const std::string& path)
{
    auto record = file(path);
    record->setIsDir(true);
    return record;
}

inline kit::Dict single(const std::shared_ptr<HVFileListModel>& record, const char* method = kDBOperationMethodValueSingle)
{
    return { { kDBOperationMethodKey, method }, { kDBOperationParamsKey, record } };
}

inline kit::Dict multi(const HVFileListModels& records, const char* method = kDBOperationMethodValueMulti)
{
    // An empty vector still gives an empty params list, not a request without params.
    kit::Array list;
    for (const auto& record : records)
        list.append(record);
    return { { kDBOperationMethodKey, method }, { kDBOperationParamsKey, list } };
}

inline const kit::Dict kAll { { kDBOperationMethodKey, kDBOperationMethodValueAll } };

inline HVFileListModels recordsOf(const std::optional<kit::Array>& answer)
{
    // A missing answer gives an empty vector, just as an empty one does; tests that must tell them
    // apart compare the answer itself.
    HVFileListModels records;
    if (answer) {
        for (const auto& item : *answer)
            records.push_back(item.objectAs<HVFileListModel>());
    }
    return records;
}

using Names = std::vector<std::string>;

// The server paths of the answer, in its order.
inline Names namesOf(const std::optional<kit::Array>& answer)
{
    Names names;
    for (const auto& record : recordsOf(answer))
        names.push_back(record ? record->fileName().value_or("<nil>") : "<not a record>");
    return names;
}

using Row = std::map<std::string, kit::Text>;

}

// As StoreTest, with the user defaults read from each test's own home.
class FileRecordTableTest : public StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        // Reset after the base setup so this test's defaults are read afresh, and again after
        // teardown so none carry over.
        kit::UserDefaults::resetStandardForTesting();
    }

    void TearDown() override
    {
        StoreTest::TearDown();
        kit::UserDefaults::resetStandardForTesting();
    }

    // Every row of the table as stored, in row order, by a connection of the test's own.
    static std::vector<file_records::Row> rawRows(const std::string& table)
    {
        std::vector<file_records::Row> rows;
        auto database = openDirectly();
        // Ordering by rowid keeps insertion order, which tests rely on when they index rows[0] and
        // rows[1].
        auto select = database->prepare("select * from " + table + " order by rowid");
        if (!select)
            return rows;
        auto& statement = select.value();
        while (statement.step().valueOr(false)) {
            file_records::Row row;
            // Both spellings of the user and path-type columns are tried, and only columns the
            // table has are read. One list thus serves every table, and a key missing from a Row
            // means the column is absent.
            for (const char* column : { "fileName", "path", "fileSize", "dateTime", "userid", "userId", "pathtype",
                     "pathType", "from", "neid", "isDir", "inComplete", "isDeleted", "updateTime", "bookmarkId",
                     "isBookmark", "fileTaskId" }) {
                if (statement.hasColumn(column))
                    row[column] = statement.text(column);
            }
            rows.push_back(std::move(row));
        }
        return rows;
    }
};
