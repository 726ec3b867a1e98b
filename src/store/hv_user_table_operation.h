#pragma once

#include <memory>
#include <optional>
#include <string>

#include "kit/foundation/object.h"
#include "kit/foundation/value.h"
#include "store/hv_db_operation_base.h"

// A stored sign-in: one row per sign-in name that signed in on this device.
class DBUserInfo final : public kit::Object {
    struct Passkey { };

public:
    static std::shared_ptr<DBUserInfo> create() { return std::make_shared<DBUserInfo>(Passkey {}); }
    explicit DBUserInfo(Passkey) { }

    std::string className() const override { return "DBUserInfo"; }

    kit::Text userId; // a fresh random id per sign-in (never the session id)
    kit::Text name; // the sign-in name; rows are found by it
    // The password in memory. At rest the table keeps only HVUtil::sealStoredPassword of it
    // (scrambled, then sealed), and a query gives back what HVUtil::openStoredPassword opens.
    kit::Text password;
    kit::Text last_login_time; // nothing sets it: stored as "(null)"
    kit::Text reserved; // not stored
};

// The stored sign-ins table "UserLoginInfo". Every request opens a connection of its own.
// Records are DBUserInfo.
//
// insertData / updateData: Single, or the list for any other method; a record whose name is
// missing (insert) or present (update) is written. deleteData: All empties the table for every
// user; otherwise Single or the list, by name. queryData: Single by the record's name, any
// other method every row. Writes answer NO when the database does not open or a statement
// fails; a query answers nothing then.
class HVUserTableOperation final : public HVDBOperationBase {
public:
    static constexpr const char* kTableName = "UserLoginInfo";

    static std::shared_ptr<HVUserTableOperation> shardUserTable();
    static std::shared_ptr<HVUserTableOperation> create();

    std::string className() const override { return "HVUserTableOperation"; }

    static std::string getCreateSql();

    bool insertData(const kit::Dict& request) override;
    bool updateData(const kit::Dict& request) override;
    bool deleteData(const kit::Dict& request) override;
    std::optional<kit::Array> queryData(const kit::Dict& request) override;

    // Empties the stored password of `name`'s row, keeping the row: a signed-out user's
    // password is not kept, sealed or not, in any file of the database (its log included).
    // YES when the statement ran (also with no such row) and the log was emptied; NO, logged,
    // when either failed, whatever the row holds then.
    bool blankPassword(const kit::Text& name);

private:
    HVUserTableOperation() = default;

    enum class Write { Insert, Update, Delete };
    bool write(Write kind, const kit::Dict& request);
};
