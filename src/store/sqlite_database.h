#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <unordered_map>
#include <vector>

#include "kit/foundation/result.h"
#include "kit/foundation/value.h"

struct sqlite3;
struct sqlite3_stmt;

namespace store {

// Errors of this file carry the domain "sqlite" and SQLite's extended result code.
inline constexpr const char* kSqliteErrorDomain = "sqlite";

// Every connection waits this long for another connection's lock before a statement fails.
inline constexpr int kBusyTimeoutMilliseconds = 5000;

// One prepared statement. Values are only ever bound, never written into the statement text.
// Columns are read by name, as the tables read their rows.
class Statement {
public:
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    // Parameters count from 1. A nil text binds SQL NULL. A failed bind is reported by the next
    // step().
    Statement& bind(int index, std::string_view text);
    Statement& bind(int index, const kit::Text& text);
    Statement& bind(int index, const char* text) { return text ? bind(index, std::string_view(text)) : bindNull(index); }
    Statement& bind(int index, const std::string& text) { return bind(index, std::string_view(text)); }
    Statement& bind(int index, std::int64_t number);
    Statement& bind(int index, int number) { return bind(index, static_cast<std::int64_t>(number)); }
    Statement& bindNull(int index);

    // Binds the arguments to parameters 1, 2, ... in order.
    template<typename... Args>
    Statement& bindAll(const Args&... args)
    {
        int index = 0;
        (bind(++index, args), ...);
        return *this;
    }

    // As bind(), but a text is not copied: SQLite reads it where it lies, so it must stay
    // unchanged until the statement is reset and its bindings cleared, as a CachedStatement's
    // lease does when it ends. For values that outlive the lease (the table requests, where a
    // copy of each text per statement was a large part of our own cost). Numbers bind as bind().
    Statement& bindBorrowed(int index, std::string_view text);
    Statement& bindBorrowed(int index, const std::string& text) { return bindBorrowed(index, std::string_view(text)); }
    Statement& bindBorrowed(int index, const kit::Text& text) { return text ? bindBorrowed(index, std::string_view(*text)) : bindNull(index); }
    Statement& bindBorrowed(int index, const char* text) { return text ? bindBorrowed(index, std::string_view(text)) : bindNull(index); }
    template<typename T>
    Statement& bindBorrowed(int index, const T& value)
    {
        return bind(index, value);
    }
    template<typename... Args>
    Statement& bindAllBorrowed(const Args&... args)
    {
        int index = 0;
        (bindBorrowed(++index, args), ...);
        return *this;
    }

    // Runs one step: true when a row is ready to be read, false when the statement is done.
    kit::Result<bool> step();
    // Steps until the statement is done (for statements that answer no rows).
    kit::Status run();
    // Makes the statement ready to run again; bindings stay.
    void reset();
    void clearBindings();

    // The current row's column by name (compared as SQL compares names, without regard to
    // ASCII case). Text is nil for SQL NULL or a column the statement does not have; a number
    // column reads as its decimal text. integer() reads 0 for NULL or a missing column.
    kit::Text text(std::string_view column) const;
    std::int64_t integer(std::string_view column) const;
    bool hasColumn(std::string_view column) const { return columnIndex(column) >= 0; }

    const std::string& sql() const { return m_sql; }

private:
    friend class Database;
    Statement(sqlite3_stmt* handle, sqlite3* database, std::string sql);
    int columnIndex(std::string_view column) const;
    kit::Error lastError(int code) const;

    sqlite3_stmt* m_handle { nullptr };
    sqlite3* m_database { nullptr };
    std::string m_sql;
    int m_bindError { 0 };
    mutable std::vector<std::string> m_columnNames; // filled on the first read by name
};

// A statement of the connection's cache, lent for one run: reset, with its bindings cleared,
// when the lease ends, so that no half-read query keeps a read snapshot open.
class CachedStatement {
public:
    explicit CachedStatement(Statement& statement) : m_statement(&statement) { }
    CachedStatement(CachedStatement&& other) noexcept : m_statement(std::exchange(other.m_statement, nullptr)) { }
    CachedStatement& operator=(CachedStatement&&) = delete;
    CachedStatement(const CachedStatement&) = delete;
    CachedStatement& operator=(const CachedStatement&) = delete;
    ~CachedStatement();

    Statement& operator*() const { return *m_statement; }
    Statement* operator->() const { return m_statement; }

private:
    Statement* m_statement;
};

// One connection to a database file. Opening creates the file (mode 0600) and its folder when
// they are missing, and sets up the connection: a 5-second busy time-out, WAL journal,
// synchronous NORMAL. A database this process cannot write (its file or folder is read-only)
// is opened read-only: it can be read, and writes fail. Used by one thread at a time.
class Database {
public:
    static kit::Result<std::unique_ptr<Database>> open(const std::string& path);
    // open(), for the program's own database file: a file that is not a database or whose
    // schema cannot be read (SQLite's "not a database" or "corrupt") cannot be repaired here
    // and would leave every table unusable for the whole run. It is moved aside, kept beside
    // the path as "<name>.unreadable-<YYYYMMDD-HHMMSS>" (with its WAL file), a warning is
    // logged, and a new empty database is made in its place. Every connection to that file
    // opens through here, so whichever comes first does it, once; any other failure (busy,
    // read-only, no space) is answered as open() answers it, the file untouched.
    static kit::Result<std::unique_ptr<Database>> openMovingAsideUnreadable(const std::string& path);
    // Whether an error of open() or of a statement says the file is unreadable as a database.
    static bool isUnreadableDatabase(const kit::Error& error);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    kit::Result<Statement> prepare(std::string_view sql);
    // The statement prepared once and kept with the connection, for statements run again and
    // again (each table's fixed statements). One lease of a given text at a time.
    kit::Result<CachedStatement> cached(const std::string& sql);
    // Runs one statement that takes no values and answers no rows we read (BEGIN, CREATE, DROP).
    kit::Status execute(std::string_view sql);
    kit::Status executeCached(const std::string& sql);
    // Runs fixed statements separated by ";" (a schema), none of which takes a value.
    kit::Status executeScript(const std::string& sql);

    // Write requests begin with BEGIN IMMEDIATE: the write lock is taken (or waited for) up
    // front, so two connections never both read, then both fail to upgrade to a write.
    kit::Status beginImmediate() { return executeCached("BEGIN IMMEDIATE"); }
    kit::Status commit() { return executeCached("COMMIT"); }
    kit::Status rollback() { return executeCached("ROLLBACK"); }
    bool inTransaction() const;
    bool isReadOnly() const { return m_readOnly; }

    // Copies every page of the write-ahead log into the database file and empties the log, so
    // that no earlier version of a page is left in either. Waits (the busy time-out) for other
    // connections to finish what they are reading; fails when one still reads an earlier
    // version then, or holds the write lock.
    kit::Status checkpointTruncatingLog();

    const std::string& path() const { return m_path; }
    sqlite3* handle() const { return m_handle; }

private:
    Database(sqlite3* handle, std::string path);
    kit::Error lastError(int code) const;

    // Finalised before the connection closes (see ~Database).
    std::unordered_map<std::string, std::unique_ptr<Statement>> m_cache;
    sqlite3* m_handle { nullptr };
    std::string m_path;
    bool m_readOnly { false };
};

// Rolls back on destruction unless committed.
class Transaction {
public:
    explicit Transaction(Database& database) : m_database(database) { }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    ~Transaction();

    kit::Status beginImmediate();
    kit::Status commit();

private:
    Database& m_database;
    bool m_active { false };
};

}
