#include "store/sqlite_database.h"

#include <ctime>
#include <mutex>
#include <utility>

#include <sqlite3.h>

#include "kit/foundation/file_system.h"
#include "kit/foundation/log.h"

namespace store {

namespace {

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto x = static_cast<unsigned char>(a[i]);
        auto y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z')
            x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

kit::ErrorKind kindOf(int code)
{
    switch (code & 0xff) {
    case SQLITE_FULL:
        return kit::ErrorKind::NoSpace;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return kit::ErrorKind::PermissionDenied;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return kit::ErrorKind::InvalidData;
    case SQLITE_IOERR:
        return kit::ErrorKind::Io;
    case SQLITE_CONSTRAINT:
        return kit::ErrorKind::AlreadyExists;
    case SQLITE_INTERRUPT:
        return kit::ErrorKind::Cancelled;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return kit::ErrorKind::TimedOut; // the busy time-out ran out
    case SQLITE_MISUSE:
    case SQLITE_RANGE:
        return kit::ErrorKind::InvalidArgument;
    default:
        return kit::ErrorKind::Other;
    }
}

kit::Error sqliteError(int code, std::string message)
{
    return kit::makeError(kindOf(code), code, std::move(message), kSqliteErrorDomain);
}

kit::Error errorOf(sqlite3* database, int code)
{
    std::string message = database ? sqlite3_errmsg(database) : sqlite3_errstr(code);
    return sqliteError(code, std::move(message));
}

// A file-system error in this file's domain: SQLite's "cannot open" code, the kind kept.
kit::Error withSqliteCode(const kit::Error& error, std::string_view what)
{
    auto result = kit::makeError(error.kind, SQLITE_CANTOPEN, std::string(what) + ": " + error.message, kSqliteErrorDomain);
    return result;
}

// A file left readable by others (by an earlier version) is made private too.
kit::Status makePrivate(kit::FileSystem& fileSystem, const std::string& path)
{
    auto status = fileSystem.status(path, false);
    if (status && (status.value().mode & 077) != 0)
        (void)fileSystem.setMode(path, status.value().mode & 0700);
    return {};
}

// SQLite creates a new file with the process's default permissions (and gives its WAL and
// shared-memory files the same mode as the database). The file is made here first, private.
kit::Status createPrivateFile(kit::FileSystem& fileSystem, const std::string& path)
{
    kit::OpenOptions options = kit::OpenOptions::forWriting(0600);
    options.followLinks = false;
    auto file = fileSystem.open(path, options);
    if (!file)
        return withSqliteCode(file.error(), "cannot create the database file");
    (void)file.value()->close();
    return makePrivate(fileSystem, path);
}

// Writing needs the file and its folder (for the journal or WAL files beside it).
bool canWriteDatabase(kit::FileSystem& fileSystem, const std::string& path)
{
    std::string folder = kit::parentPath(path);
    return fileSystem.isWritable(path) && fileSystem.isWritable(folder.empty() ? "." : folder);
}

// "file:" URI of a path, for the open flags SQLite takes only as URI parameters.
std::string fileUri(const std::string& path)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string uri = "file:";
    for (unsigned char c : path) {
        if (c == '%' || c == '?' || c == '#' || c < 0x21 || c >= 0x7f) {
            uri += '%';
            uri += digits[c >> 4];
            uri += digits[c & 0xf];
        } else {
            uri += static_cast<char>(c);
        }
    }
    return uri;
}

kit::Result<sqlite3*> openHandle(const std::string& name, int flags)
{
    sqlite3* handle = nullptr;
    int code = sqlite3_open_v2(name.c_str(), &handle, flags | SQLITE_OPEN_NOMUTEX, nullptr);
    if (code != SQLITE_OK) {
        auto error = errorOf(handle, code);
        sqlite3_close_v2(handle);
        return error;
    }
    sqlite3_extended_result_codes(handle, 1);
    sqlite3_busy_timeout(handle, kBusyTimeoutMilliseconds);
    return handle;
}

// Whether the connection can read the schema (a read-only WAL database in a folder where its
// shared-memory file cannot be made fails here, not at open).
int probeRead(sqlite3* handle)
{
    return sqlite3_exec(handle, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
}

}

// MARK: Statement

Statement::Statement(sqlite3_stmt* handle, sqlite3* database, std::string sql)
    : m_handle(handle)
    , m_database(database)
    , m_sql(std::move(sql))
{
}

Statement::Statement(Statement&& other) noexcept
    : m_handle(std::exchange(other.m_handle, nullptr))
    , m_database(other.m_database)
    , m_sql(std::move(other.m_sql))
    , m_bindError(other.m_bindError)
    , m_columnNames(std::move(other.m_columnNames))
{
}

Statement& Statement::operator=(Statement&& other) noexcept
{
    if (this != &other) {
        if (m_handle)
            sqlite3_finalize(m_handle);
        m_handle = std::exchange(other.m_handle, nullptr);
        m_database = other.m_database;
        m_sql = std::move(other.m_sql);
        m_bindError = other.m_bindError;
        m_columnNames = std::move(other.m_columnNames);
    }
    return *this;
}

Statement::~Statement()
{
    if (m_handle)
        sqlite3_finalize(m_handle);
}

Statement& Statement::bind(int index, std::string_view text)
{
    int code = sqlite3_bind_text64(m_handle, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    if (code != SQLITE_OK && m_bindError == SQLITE_OK)
        m_bindError = code;
    return *this;
}

Statement& Statement::bindBorrowed(int index, std::string_view text)
{
    int code = sqlite3_bind_text64(m_handle, index, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8);
    if (code != SQLITE_OK && m_bindError == SQLITE_OK)
        m_bindError = code;
    return *this;
}

Statement& Statement::bind(int index, const kit::Text& text)
{
    return text ? bind(index, std::string_view(*text)) : bindNull(index);
}

Statement& Statement::bind(int index, std::int64_t number)
{
    int code = sqlite3_bind_int64(m_handle, index, number);
    if (code != SQLITE_OK && m_bindError == SQLITE_OK)
        m_bindError = code;
    return *this;
}

Statement& Statement::bindNull(int index)
{
    int code = sqlite3_bind_null(m_handle, index);
    if (code != SQLITE_OK && m_bindError == SQLITE_OK)
        m_bindError = code;
    return *this;
}

kit::Result<bool> Statement::step()
{
    if (m_bindError != SQLITE_OK)
        return sqliteError(m_bindError, std::string("cannot bind a value: ") + sqlite3_errstr(m_bindError));
    int code = sqlite3_step(m_handle);
    if (code == SQLITE_ROW)
        return true;
    if (code == SQLITE_DONE)
        return false;
    auto error = lastError(code);
    sqlite3_reset(m_handle); // leaves the statement runnable again
    return error;
}

kit::Status Statement::run()
{
    for (;;) {
        auto row = step();
        if (!row)
            return row.error();
        if (!row.value())
            return {};
    }
}

void Statement::reset()
{
    sqlite3_reset(m_handle);
}

void Statement::clearBindings()
{
    sqlite3_clear_bindings(m_handle);
    m_bindError = SQLITE_OK;
}

int Statement::columnIndex(std::string_view column) const
{
    if (m_columnNames.empty()) {
        int count = sqlite3_column_count(m_handle);
        m_columnNames.reserve(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            const char* name = sqlite3_column_name(m_handle, i);
            m_columnNames.emplace_back(name ? name : "");
        }
    }
    for (std::size_t i = 0; i < m_columnNames.size(); ++i) {
        if (equalsIgnoringAsciiCase(m_columnNames[i], column))
            return static_cast<int>(i);
    }
    return -1;
}

kit::Text Statement::text(std::string_view column) const
{
    int index = columnIndex(column);
    if (index < 0 || sqlite3_column_type(m_handle, index) == SQLITE_NULL)
        return std::nullopt;
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(m_handle, index));
    int size = sqlite3_column_bytes(m_handle, index);
    if (!bytes)
        return std::string();
    return std::string(bytes, static_cast<std::size_t>(size));
}

std::int64_t Statement::integer(std::string_view column) const
{
    int index = columnIndex(column);
    if (index < 0)
        return 0;
    return sqlite3_column_int64(m_handle, index);
}

kit::Error Statement::lastError(int code) const
{
    return errorOf(m_database, code);
}

// MARK: Database

Database::Database(sqlite3* handle, std::string path)
    : m_handle(handle)
    , m_path(std::move(path))
{
}

CachedStatement::~CachedStatement()
{
    if (m_statement) {
        m_statement->reset();
        m_statement->clearBindings();
    }
}

Database::~Database()
{
    m_cache.clear();
    // Every statement is finalised by its owner first; close_v2 would wait for stragglers.
    sqlite3_close_v2(m_handle);
}

kit::Result<std::unique_ptr<Database>> Database::open(const std::string& path)
{
    if (path.empty())
        return kit::makeError(kit::ErrorKind::InvalidArgument, SQLITE_CANTOPEN, "no database path", kSqliteErrorDomain);
    auto& fileSystem = kit::FileSystem::current();
    bool writable = true;
    // A symbolic link is never opened through: making the file below refuses it.
    if (auto found = fileSystem.status(path, false); found && !found.value().isSymbolicLink()) {
        writable = canWriteDatabase(fileSystem, path);
        if (writable)
            (void)makePrivate(fileSystem, path);
    } else {
        std::string folder = kit::parentPath(path);
        if (!folder.empty()) {
            if (auto made = fileSystem.createDirectories(folder, 0777); !made)
                return withSqliteCode(made.error(), "cannot make the database folder");
        }
        if (auto created = createPrivateFile(fileSystem, path); !created)
            return created.error();
    }

    // A database that cannot be written here (a read-only folder or file) can still be read.
    int flags = writable ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE : SQLITE_OPEN_READONLY;
    auto handle = openHandle(path, flags);
    if (!handle)
        return handle.error();
    if (!writable && probeRead(handle.value()) != SQLITE_OK) {
        // Without a writable folder SQLite cannot make the shared-memory file a WAL database
        // needs; nothing here can change the file, so it is read as it lies.
        sqlite3_close_v2(handle.value());
        handle = openHandle(fileUri(path) + "?immutable=1", SQLITE_OPEN_READONLY | SQLITE_OPEN_URI);
        if (!handle)
            return handle.error();
        if (int code = probeRead(handle.value()); code != SQLITE_OK) {
            auto error = errorOf(handle.value(), code);
            sqlite3_close_v2(handle.value());
            return error;
        }
    }

    std::unique_ptr<Database> database(new Database(handle.value(), path));
    if (!writable) {
        database->m_readOnly = true;
        kit::Log::warning("database: " + path + " cannot be written here; it is opened read-only");
        return database;
    }
    // journal_mode answers the mode it ended in; a file system without shared memory keeps
    // the rollback journal, which is slower but still correct.
    if (auto mode = database->prepare("PRAGMA journal_mode=WAL")) {
        auto row = mode.value().step();
        if (!row)
            return row.error(); // not a database, or locked past the time-out
        if (row.value() && mode.value().text("journal_mode").value_or("") != "wal")
            kit::Log::warning("database: WAL journal not available, using the rollback journal");
    } else {
        return mode.error();
    }
    if (auto sync = database->execute("PRAGMA synchronous=NORMAL"); !sync)
        return sync.error();
    // What a statement deletes or overwrites is zeroed, never left in the page's free space or
    // on a free page: the sign-in table holds sealed passwords, and a blanked one must be gone.
    if (auto zeroing = database->execute("PRAGMA secure_delete=ON"); !zeroing)
        return zeroing.error();
    return database;
}

bool Database::isUnreadableDatabase(const kit::Error& error)
{
    int primary = error.code & 0xff;
    return error.domain == kSqliteErrorDomain && (primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT);
}

namespace {

// Opens and reads the schema, which is where a damaged file shows.
kit::Result<std::unique_ptr<Database>> openAndReadSchema(const std::string& path)
{
    auto opened = Database::open(path);
    if (!opened)
        return opened;
    if (auto read = opened.value()->execute("SELECT count(*) FROM sqlite_master"); !read)
        return read.error();
    return opened;
}

std::string timeStamp()
{
    std::time_t now = std::time(nullptr);
    std::tm parts {};
    localtime_r(&now, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &parts);
    return text;
}

}

kit::Result<std::unique_ptr<Database>> Database::openMovingAsideUnreadable(const std::string& path)
{
    auto opened = openAndReadSchema(path);
    if (opened || !isUnreadableDatabase(opened.error()))
        return opened;
    // One at a time, and looked at again under the lock: another connection may have moved
    // the file aside already, and the new one must not follow it.
    static auto* lock = new std::mutex;
    std::lock_guard guard(*lock);
    opened = openAndReadSchema(path);
    if (opened || !isUnreadableDatabase(opened.error()))
        return opened;
    auto reason = opened.error().message;
    auto& fileSystem = kit::FileSystem::current();
    std::string aside = path + ".unreadable-" + timeStamp();
    for (int n = 2; fileSystem.status(aside, false); ++n)
        aside = path + ".unreadable-" + timeStamp() + "-" + std::to_string(n);
    if (auto moved = fileSystem.rename(path, aside); !moved) {
        kit::Log::error("database: " + path + " cannot be read (" + reason + ") nor moved aside: " + moved.error().message);
        return opened;
    }
    // The journal files belong to the old file: a new database must not replay them.
    if (fileSystem.status(path + "-wal", false))
        (void)fileSystem.rename(path + "-wal", aside + "-wal");
    (void)fileSystem.remove(path + "-shm");
    (void)fileSystem.remove(path + "-journal");
    kit::Log::warning("database: " + path + " cannot be read (" + reason + "); it is kept as " + aside + " and a new one is made");
    return openAndReadSchema(path);
}

kit::Result<Statement> Database::prepare(std::string_view sql)
{
    sqlite3_stmt* handle = nullptr;
    int code = sqlite3_prepare_v2(m_handle, sql.data(), static_cast<int>(sql.size()), &handle, nullptr);
    if (code != SQLITE_OK) {
        sqlite3_finalize(handle);
        return lastError(code);
    }
    if (!handle) // only white space or a comment
        return sqliteError(SQLITE_MISUSE, "empty statement");
    return Statement(handle, m_handle, std::string(sql));
}

kit::Result<CachedStatement> Database::cached(const std::string& sql)
{
    auto found = m_cache.find(sql);
    if (found == m_cache.end()) {
        auto statement = prepare(sql);
        if (!statement)
            return statement.error();
        found = m_cache.emplace(sql, std::make_unique<Statement>(std::move(statement.value()))).first;
    }
    return CachedStatement(*found->second);
}

kit::Status Database::execute(std::string_view sql)
{
    auto statement = prepare(sql);
    if (!statement)
        return statement.error();
    return statement.value().run();
}

kit::Status Database::executeCached(const std::string& sql)
{
    auto statement = cached(sql);
    if (!statement)
        return statement.error();
    return statement.value()->run();
}

kit::Status Database::executeScript(const std::string& sql)
{
    char* message = nullptr;
    int code = sqlite3_exec(m_handle, sql.c_str(), nullptr, nullptr, &message);
    if (code == SQLITE_OK)
        return {};
    std::string text = message ? message : sqlite3_errstr(code);
    sqlite3_free(message);
    return sqliteError(code, std::move(text));
}

bool Database::inTransaction() const
{
    return sqlite3_get_autocommit(m_handle) == 0;
}

kit::Status Database::checkpointTruncatingLog()
{
    int logFrames = 0;
    int copiedFrames = 0;
    int code = sqlite3_wal_checkpoint_v2(m_handle, nullptr, SQLITE_CHECKPOINT_TRUNCATE, &logFrames, &copiedFrames);
    if (code != SQLITE_OK)
        return lastError(code);
    // Not every frame copied: a reader still needs the log (SQLite answers busy then, but the
    // counts are what matter).
    if (logFrames > 0 && copiedFrames != logFrames)
        return kit::makeError(kit::ErrorKind::Other, SQLITE_BUSY, "the log could not be copied whole into the database", kSqliteErrorDomain);
    return {};
}

kit::Error Database::lastError(int code) const
{
    return errorOf(m_handle, code);
}

// MARK: Transaction

Transaction::~Transaction()
{
    if (m_active && m_database.inTransaction())
        (void)m_database.rollback();
}

kit::Status Transaction::beginImmediate()
{
    auto status = m_database.beginImmediate();
    m_active = status.ok();
    return status;
}

kit::Status Transaction::commit()
{
    if (!m_active)
        return sqliteError(SQLITE_MISUSE, "no transaction to commit");
    // A failed statement may have rolled the whole transaction back already (a full disk, an
    // I/O error): committing then must not look like success.
    if (!m_database.inTransaction()) {
        m_active = false;
        return sqliteError(SQLITE_ABORT, "the transaction was rolled back");
    }
    auto status = m_database.commit();
    if (status)
        m_active = false;
    return status;
}

}
