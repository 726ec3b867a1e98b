/*
 * The yardstick of BM_TaskUpdate: the plain loop of the same statements on the SQLite C API
 * (bench/db_task_table.sh runs both in the same run).
 *
 * Same file settings (WAL, synchronous NORMAL, 5 s busy time-out, extended result codes), same
 * schema and index, same rows, and per update the same transaction as the table operation's:
 * BEGIN IMMEDIATE, the UPDATE of the row's record text with its values bound, COMMIT. The one
 * UPDATE statement (and BEGIN and COMMIT) is prepared once; the record text, of the table's
 * layout and length, is written once and only its byte count changes in place before each
 * update, so every update stores new bytes and nothing else is done between statements.
 *
 * Usage: task_table_c DATABASE ROWS SECONDS
 * Prints one line: "<wall microseconds per update> <CPU microseconds per update> <updates>".
 */
#define _POSIX_C_SOURCE 200809L

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <sqlite3.h>

enum { kBlocks = 64, kTextCapacity = 8192 };

static const char* const kUser = "bench";

static double seconds(clockid_t clock)
{
    struct timespec t;
    clock_gettime(clock, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

static void fail(sqlite3* db, const char* what)
{
    fprintf(stderr, "task_table_c: %s: %s\n", what, db ? sqlite3_errmsg(db) : "no connection");
    exit(1);
}

static void execute(sqlite3* db, const char* sql)
{
    char* message = NULL;
    if (sqlite3_exec(db, sql, NULL, NULL, &message) != SQLITE_OK) {
        fprintf(stderr, "task_table_c: %s: %s\n", sql, message ? message : "?");
        exit(1);
    }
}

static sqlite3_stmt* prepare(sqlite3* db, const char* sql)
{
    sqlite3_stmt* statement = NULL;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, NULL) != SQLITE_OK)
        fail(db, sql);
    return statement;
}

static void runToEnd(sqlite3* db, sqlite3_stmt* statement)
{
    int code;
    while ((code = sqlite3_step(statement)) == SQLITE_ROW) { }
    if (code != SQLITE_DONE)
        fail(db, sqlite3_sql(statement));
    sqlite3_reset(statement);
}

struct Task {
    int index;
    long long transferred;
    int bits[kBlocks];
};

/* Appends the bytes at *length; the buffer is large enough for the record. */
static void put(char* text, size_t* length, const char* bytes, size_t count)
{
    if (count >= kTextCapacity - *length) {
        fprintf(stderr, "task_table_c: record text too long\n");
        exit(1);
    }
    memcpy(text + *length, bytes, count);
    *length += count;
}

#define PUT(literal) put(text, &n, literal, sizeof(literal) - 1)

static void putNumber(char* text, size_t* length, long long number)
{
    char digits[24];
    int count = snprintf(digits, sizeof digits, "%lld", number);
    put(text, length, digits, (size_t)count);
}

/* The record as the table stores it: a pretty-printed JSON object, two spaces an indent,
 * written as directly as C allows (fixed parts copied, numbers formatted). */
static size_t recordText(const struct Task* task, char* text)
{
    size_t n = 0;
    PUT("{\n  \"direction\" : \"1\",\n  \"fileSize\" : \"");
    putNumber(text, &n, 64LL * 1024 * 1024);
    PUT("\",\n  \"total_transferred_bytes\" : \"");
    putNumber(text, &n, task->transferred);
    PUT("\",\n  \"path\" : \"/company/projects/2026/report ");
    putNumber(text, &n, task->index);
    PUT(".pdf\",\n  \"downloadPath\" : \"/home/user/Documents/File/ent/company/projects/2026/report ");
    putNumber(text, &n, task->index);
    PUT(".pdf\",\n  \"localPath\" : \"\",\n  \"path_type\" : \"ent\",\n  \"from\" : \"\",\n"
        "  \"prefix_neid\" : \"\",\n  \"neid\" : \"");
    putNumber(text, &n, 100000 + task->index);
    PUT("\",\n  \"rev\" : \"7\",\n  \"overwrite\" : \"0\",\n  \"block_size\" : \"");
    putNumber(text, &n, 1024 * 1024);
    PUT("\",\n  \"task_state\" : \"1\",\n  \"isDir\" : false,\n  \"fileHash\" : \"\",\n"
        "  \"parentTaskId\" : \"\",\n  \"subFileHashArray\" : \"\",\n  \"fileBits\" : [");
    for (int i = 0; i < kBlocks; ++i) {
        if (i)
            PUT(",");
        if (task->bits[i])
            PUT("\n    true");
        else
            PUT("\n    false");
    }
    PUT("\n  ]\n}");
    return n;
}

int main(int argc, char** argv)
{
    if (argc != 4) {
        fprintf(stderr, "usage: task_table_c DATABASE ROWS SECONDS\n");
        return 2;
    }
    const char* path = argv[1];
    int rows = atoi(argv[2]);
    double duration = atof(argv[3]);
    if (rows < 1 || duration <= 0) {
        fprintf(stderr, "task_table_c: ROWS must be at least 1 and SECONDS above 0\n");
        return 2;
    }

    sqlite3* db = NULL;
    if (sqlite3_open_v2(path, &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, NULL) != SQLITE_OK)
        fail(db, "open");
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, 5000);
    execute(db, "PRAGMA journal_mode=WAL");
    execute(db, "PRAGMA synchronous=NORMAL");
    execute(db,
        "create table if not exists DownloadTable(id integer primary key,userId text not null,taskId text not null,"
        "otherParam text);"
        "create index if not exists DownloadTable_userId_taskId on DownloadTable(userId,taskId)");
    execute(db, "delete from DownloadTable");

    static char text[kTextCapacity];
    char taskId[32];
    struct Task task;
    memset(&task, 0, sizeof task);

    sqlite3_stmt* insert = prepare(db, "insert into DownloadTable (id,userId,taskId,otherParam) values(NULL,?,?,?)");
    execute(db, "BEGIN IMMEDIATE");
    for (int i = 0; i < rows; ++i) {
        task.index = i;
        size_t length = recordText(&task, text);
        snprintf(taskId, sizeof taskId, "BENCH-%d", i);
        sqlite3_bind_text(insert, 1, kUser, -1, SQLITE_STATIC);
        sqlite3_bind_text(insert, 2, taskId, -1, SQLITE_STATIC);
        sqlite3_bind_text(insert, 3, text, (int)length, SQLITE_STATIC);
        runToEnd(db, insert);
    }
    execute(db, "COMMIT");
    sqlite3_finalize(insert);

    sqlite3_stmt* begin = prepare(db, "BEGIN IMMEDIATE");
    sqlite3_stmt* update = prepare(db, "update DownloadTable set otherParam=? where userId=? and taskId=?");
    sqlite3_stmt* commit = prepare(db, "COMMIT");

    /* The record of the middle row, made once; a fixed-width byte count in it changes in place. */
    task.index = rows / 2;
    task.transferred = 1000000000LL;
    for (int i = 0; i < kBlocks; i += 2)
        task.bits[i] = 1;
    snprintf(taskId, sizeof taskId, "BENCH-%d", task.index);
    size_t length = recordText(&task, text);
    char* count = strstr(text, "1000000000");
    if (!count) {
        fprintf(stderr, "task_table_c: no byte count in the record\n");
        return 1;
    }

    long long updates = 0;
    double started = seconds(CLOCK_MONOTONIC);
    double startedCpu = seconds(CLOCK_THREAD_CPUTIME_ID);
    double elapsed = 0;
    do {
        /* The next byte count, the same number of digits. */
        for (int i = 9; i >= 0 && ++count[i] > '9'; --i)
            count[i] = '0';

        runToEnd(db, begin);
        sqlite3_bind_text(update, 1, text, (int)length, SQLITE_STATIC);
        sqlite3_bind_text(update, 2, kUser, -1, SQLITE_STATIC);
        sqlite3_bind_text(update, 3, taskId, -1, SQLITE_STATIC);
        runToEnd(db, update);
        if (sqlite3_changes(db) != 1)
            fail(db, "the task's row is missing");
        runToEnd(db, commit);
        ++updates;
        elapsed = seconds(CLOCK_MONOTONIC) - started;
    } while (elapsed < duration);
    double cpu = seconds(CLOCK_THREAD_CPUTIME_ID) - startedCpu;

    printf("%.2f %.2f %lld\n", elapsed * 1e6 / (double)updates, cpu * 1e6 / (double)updates, updates);

    sqlite3_finalize(begin);
    sqlite3_finalize(update);
    sqlite3_finalize(commit);
    sqlite3_close(db);
    return 0;
}
