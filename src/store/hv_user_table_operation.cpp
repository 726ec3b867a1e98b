/*
 * Keeps the device's stored sign-ins in the UserLoginInfo table, one row per name. Inserts,
 * updates and deletes first turn the request's DBUserInfo records into StoredUser texts, sealing
 * passwords before any connection opens. They then open one connection and hand writeRecords an
 * exists check by name and a statement chosen by the kind of write. Queries open their own
 * connection, step the prepared statement and rebuild DBUserInfo records, opening each stored
 * password. blankPassword empties one password and then empties the database's log.
 */
#include "store/hv_user_table_operation.h"

#include <vector>

#include "kit/foundation/log.h"
#include "store/store_context.h"

namespace {

// userid is the primary key, yet every statement below finds and changes rows by username.
constexpr const char* kCreateSql = "Create Table if not exists UserLoginInfo(userid  text not null primary key,"
                                   "username text not null,password text not null,lastlogintime text not null)";
constexpr const char* kExistSql = "select userid,username,password,lastlogintime from UserLoginInfo where username=?";
constexpr const char* kSelectAllSql = "select userid,username,password,lastlogintime from UserLoginInfo";
constexpr const char* kInsertSql =
    "insert into UserLoginInfo(userid,username,password,lastlogintime) values (?,?,?,?)";
constexpr const char* kUpdateSql = "update UserLoginInfo set userid=?, password=?,lastlogintime=? where username=?";
constexpr const char* kBlankPasswordSql = "update UserLoginInfo set password='' where username=?";
constexpr const char* kDeleteAllSql = "delete from UserLoginInfo";
constexpr const char* kDeleteSql = "delete from UserLoginInfo where username=?";

// A record reduced to the texts its statements bind, built before the connection opens so that
// each password is sealed once, outside the database work.
struct StoredUser {
    std::string userId;
    std::string name;
    std::optional<std::string> password; // nullopt when it cannot be sealed: never stored
    std::string lastLoginTime;
};

}

std::shared_ptr<HVUserTableOperation> HVUserTableOperation::create()
{
    // The constructor is private, so make_shared cannot reach it; each making also creates the
    // table in the database file if it is not there yet.
    auto operation = std::shared_ptr<HVUserTableOperation>(new HVUserTableOperation);
    operation->createTableFromDBPath(store::context::databaseFilePath(), getCreateSql());
    return operation;
}

std::shared_ptr<HVUserTableOperation> HVUserTableOperation::shardUserTable()
{
    return sharedInstance<HVUserTableOperation>([] { return create(); });
}

std::string HVUserTableOperation::getCreateSql()
{
    return kCreateSql;
}

bool HVUserTableOperation::write(Write kind, const kit::Dict& request)
{
    auto records = recordsOf<DBUserInfo>(request.get(kDBOperationParamsKey));
    std::vector<StoredUser> users;
    for (const auto& record : records) {
        StoredUser user { storedText(record->userId), storedText(record->name), std::nullopt,
            storedText(record->last_login_time) };
        // A delete binds only the name, so its password is never sealed. A missing password is
        // stored as storedText of nothing. When sealing fails, the password stays nullopt and the
        // write step turns it into an InvalidData error for that record.
        if (kind != Write::Delete) {
            // A password that cannot be sealed is never written in the clear.
            if (!record->password)
                user.password = storedText(std::nullopt);
            else if (auto sealed = store::context::sealPassword(record->password))
                user.password = *sealed;
        }
        users.push_back(std::move(user));
    }
    const char* failureText = kind == Write::Insert ? "新增失败1" : "删除失败1";

    bool answer = false;
    bool opened = withOwnConnection([&](store::Database& database) {
        RecordWrite step;
        step.failureText = failureText;
        // Inserts write only names that are not yet present. Updates and deletes write only names
        // that are already present.
        step.writeWhenExists = kind != Write::Insert;
        step.exists = [&](store::Database& db, std::size_t i) { return rowExists(db, kExistSql, users[i].name); };
        step.write = [&](store::Database& db, std::size_t i) -> kit::Status {
            const auto& user = users[i];
            if (kind == Write::Delete)
                return runStatement(db, kDeleteSql, user.name);
            // This check comes after the delete branch, so an unsealed password can only stop an
            // insert or an update.
            if (!user.password)
                return kit::makeError(kit::ErrorKind::InvalidData, "the password could not be sealed", "store");
            if (kind == Write::Insert)
                return runStatement(db, kInsertSql, user.userId, user.name, *user.password, user.lastLoginTime);
            return runStatement(db, kUpdateSql, user.userId, *user.password, user.lastLoginTime, user.name);
        };
        // An empty request answers true without calling writeRecords. The connection is still
        // opened first, so a database that does not open still answers false.
        answer = users.empty() ? true : writeRecords(database, users.size(), step);
    });
    return opened && answer;
}

bool HVUserTableOperation::insertData(const kit::Dict& request)
{
    return write(Write::Insert, request);
}

bool HVUserTableOperation::updateData(const kit::Dict& request)
{
    return write(Write::Update, request);
}

bool HVUserTableOperation::deleteData(const kit::Dict& request)
{
    // Any method but All deletes row by row through write. All removes every user's row with one
    // statement.
    if (methodOf(request) != kDBOperationMethodValueAll)
        return write(Write::Delete, request);
    bool answer = false;
    bool opened = withOwnConnection([&](store::Database& database) {
        auto status = runStatement(database, kDeleteAllSql);
        if (!status)
            kit::Log::error("删除失败1: " + status.error().message);
        answer = status.ok();
    });
    return opened && answer;
}

bool HVUserTableOperation::blankPassword(const kit::Text& name)
{
    bool answer = false;
    bool opened = withOwnConnection([&](store::Database& database) {
        // The name goes through storedText, so it is bound in the same form as the names written
        // by insert and update.
        auto status = runStatement(database, kBlankPasswordSql, storedText(name));
        if (!status) {
            kit::Log::error("database: cannot blank a stored password: " + status.error().message);
            return;
        }
        // Until the log is copied into the database file, it keeps the page as it was before,
        // sealed password and all; the row's old bytes in the page itself were zeroed as they
        // were freed (secure delete).
        if (auto emptied = database.checkpointTruncatingLog(); !emptied) {
            kit::Log::error("database: a blanked password may still be in the database's log: " + emptied.error().message);
            return;
        }
        answer = true;
    });
    if (!opened)
        kit::Log::error("database: cannot blank a stored password: the database did not open");
    return opened && answer;
}

std::optional<kit::Array> HVUserTableOperation::queryData(const kit::Dict& request)
{
    bool single = methodOf(request) == kDBOperationMethodValueSingle;
    // With Single and no record in the request, the query looks for rows whose name is the text
    // "(null)".
    std::string name = "(null)";
    if (single) {
        auto records = recordsOf<DBUserInfo>(request.get(kDBOperationParamsKey));
        if (!records.empty())
            name = storedText(records.front()->name);
    }
    std::optional<kit::Array> answer;
    withOwnConnection([&](store::Database& database) {
        auto query = database.prepare(single ? kExistSql : kSelectAllSql);
        if (!query) {
            kit::Log::error("database: sign-in query: " + query.error().message);
            return;
        }
        auto& statement = query.value();
        if (single)
            statement.bind(1, name);
        kit::Array rows;
        for (;;) {
            auto row = statement.step();
            if (!row) {
                kit::Log::error("database: sign-in query: " + row.error().message);
                return; // a failed query is not an empty table
            }
            if (!row.value())
                break;
            auto user = DBUserInfo::create();
            user->userId = statement.text("userid");
            user->name = statement.text("username");
            auto stored = statement.text("password");
            // A password stored as "(null)" comes back as no password; any other stored text goes
            // through openPassword.
            user->password = stored == "(null)" ? std::nullopt : store::context::openPassword(stored);
            user->last_login_time = statement.text("lastlogintime");
            rows.append(std::move(user));
        }
        // Rows are answered only after every step succeeded. A failed prepare or step leaves the
        // answer empty, and so does a database that does not open.
        answer = std::move(rows);
    });
    return answer;
}
