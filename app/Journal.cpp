/*
 * Stores one record per job in an SQLite database, as a row of `runs` plus its rows in `steps`,
 * and reads the records back for listing as text or CSV. A Journal opens its own connection lazily
 * on the first Append or HasOkSerial call. Opening sets the busy timeout, WAL mode and
 * synchronous=FULL, and creates the schema when user_version is below kSchemaVersion. Any failure
 * in Append closes that connection, so the next call opens it again. List uses a separate
 * short-lived connection and never creates the file. JournalCommand turns options into a
 * JournalQuery, calls List, and formats each record with JournalCsvRow or JournalTextLine.
 */
#include "app/Journal.h"

#include <sqlite3.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iterator>
#include <sys/stat.h>

namespace korv {
namespace {

// Schema version kept in PRAGMA user_version; a journal of a later version
// is left alone rather than written in a form it does not expect.
constexpr int kSchemaVersion = 1;

// Milliseconds a writer waits for another writer (the window and a batch
// job on the same journal) before the record counts as not written.
constexpr int kBusyTimeoutMs = 5000;

// Both tables and both indexes use IF NOT EXISTS, so running the script on a journal that already
// has some of them leaves those unchanged. The nullable integer columns hold the record's -1
// "none" as NULL, through BindIntOrNull and ColumnIntOr. Steps are keyed by (run_id, seq) and have
// no rowid.
constexpr const char* kSchema = "CREATE TABLE IF NOT EXISTS runs ("
                                " id INTEGER PRIMARY KEY,"
                                " started_ms INTEGER NOT NULL,"
                                " ended_ms INTEGER NOT NULL,"
                                " program TEXT NOT NULL,"
                                " version TEXT NOT NULL,"
                                " command TEXT NOT NULL,"
                                " station TEXT NOT NULL,"
                                " adapter TEXT NOT NULL,"
                                " usb_serial TEXT NOT NULL,"
                                " chip TEXT NOT NULL,"
                                " devid1 INTEGER,"         // NULL: not read
                                " devid2 INTEGER,"         //
                                " serial INTEGER,"         // NULL: nothing stamped
                                " factory_record INTEGER," //
                                " image_sha256 TEXT NOT NULL,"
                                " config_bytes TEXT NOT NULL,"
                                " verdict TEXT NOT NULL,"
                                " log TEXT NOT NULL);"
                                "CREATE TABLE IF NOT EXISTS steps ("
                                " run_id INTEGER NOT NULL REFERENCES runs(id),"
                                " seq INTEGER NOT NULL,"
                                " name TEXT NOT NULL,"
                                " verdict TEXT NOT NULL,"
                                " ms INTEGER NOT NULL,"
                                " PRIMARY KEY (run_id, seq)) WITHOUT ROWID;"
                                "CREATE INDEX IF NOT EXISTS runs_by_serial ON runs(serial);"
                                "CREATE INDEX IF NOT EXISTS runs_by_start ON runs(started_ms);";

// The order here fixes the column indexes 0 to 17 that List reads, so a change here needs the same
// change there.
constexpr const char* kRunColumns = "id, started_ms, ended_ms, program, version, command, station, adapter, "
                                    "usb_serial, chip, devid1, devid2, serial, factory_record, image_sha256, "
                                    "config_bytes, verdict, log";

// A null db means sqlite3_open_v2 could not even allocate a handle, so there is no connection to
// ask for a message.
std::string Reason(sqlite3* db, const std::string& path)
{
    return path + ": " + (db ? sqlite3_errmsg(db) : "out of memory");
}

// May run several statements in one string. On failure it prefers the message sqlite3_exec
// returned and falls back to the connection's last error. A null error just drops the text.
bool Exec(sqlite3* db, const char* sql, const std::string& path, std::string* error)
{
    char* message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) == SQLITE_OK)
        return true;
    if (error)
        *error = path + ": " + (message ? message : sqlite3_errmsg(db));
    sqlite3_free(message);
    return false;
}

// The single integer a statement such as a PRAGMA returns, or -1.
int64_t QueryInt(sqlite3* db, const char* sql)
{
    sqlite3_stmt* st = nullptr;
    int64_t v = -1;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
        v = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    return v;
}

// Empty when the statement fails, gives no row, or the value is NULL. Open treats an empty result
// as failure.
std::string QueryText(sqlite3* db, const char* sql)
{
    sqlite3_stmt* st = nullptr;
    std::string v;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW) {
        const unsigned char* t = sqlite3_column_text(st, 0);
        if (t)
            v = reinterpret_cast<const char*>(t);
    }
    sqlite3_finalize(st);
    return v;
}

// Copies by the reported byte count, so a value holding NUL bytes keeps them. SQL NULL gives an
// empty string.
std::string ColumnText(sqlite3_stmt* st, int col)
{
    const unsigned char* t = sqlite3_column_text(st, col);
    return t ? std::string(reinterpret_cast<const char*>(t), static_cast<size_t>(sqlite3_column_bytes(st, col)))
             : std::string();
}

// The reverse of BindIntOrNull: SQL NULL comes back as none, which is -1 for every caller here.
int64_t ColumnIntOr(sqlite3_stmt* st, int col, int64_t none)
{
    return sqlite3_column_type(st, col) == SQLITE_NULL ? none : sqlite3_column_int64(st, col);
}

// SQLITE_TRANSIENT makes SQLite copy the bytes, so a temporary such as the result of JoinLines may
// be destroyed right after binding.
void BindText(sqlite3_stmt* st, int i, const std::string& s)
{
    sqlite3_bind_text(st, i, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
}

// Every negative value is stored as NULL, not just -1. For example, -5 is written as NULL and read
// back as -1.
void BindIntOrNull(sqlite3_stmt* st, int i, int64_t v)
{
    if (v < 0)
        sqlite3_bind_null(st, i);
    else
        sqlite3_bind_int64(st, i, v);
}

// No trailing newline: {"a","b"} gives "a\nb" and {} gives "". A log of one empty line also gives
// "", which SplitLines turns back into no lines.
std::string JoinLines(const std::vector<std::string>& lines)
{
    std::string s;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i)
            s += '\n';
        s += lines[i];
    }
    return s;
}

// Each '\n' ends a line, and a trailing one keeps an empty last line: "a\nb" gives {"a","b"} and
// "a\n" gives {"a",""}.
std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    if (text.empty())
        return lines;
    size_t start = 0;
    for (;;) {
        const size_t nl = text.find('\n', start);
        lines.push_back(text.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
        if (nl == std::string::npos)
            return lines;
        start = nl + 1;
    }
}

// Any successful stat counts, a directory included.
bool FileExists(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// Only ASCII digits are accepted, with no sign, 1 to 12 of them. The value therefore lies between
// 0 and 999999999999 and cannot overflow. *out is left untouched on failure.
bool ParseDigits(std::string_view s, int64_t* out)
{
    if (s.empty() || s.size() > 12)
        return false;
    int64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + (c - '0');
    }
    *out = v;
    return true;
}

} // namespace

// Only a dot after the last slash is taken as the extension: "dir/modupd.ini" gives
// "dir/modupd-journal.sqlite", and "/a.b/settings" gives "/a.b/settings-journal.sqlite". An empty
// settings path gives an empty journal path, which Open refuses.
std::string JournalPathForSettings(std::string_view settingsPath)
{
    if (settingsPath.empty())
        return std::string();
    std::string p(settingsPath);
    const size_t slash = p.rfind('/');
    const size_t dot = p.rfind('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
        p.erase(dot);
    return p + "-journal.sqlite";
}

Journal::Journal(std::string path) : path_(std::move(path)) {}

Journal::~Journal()
{
    Close();
}

// Closing first makes the next Open use the new file.
void Journal::SetPath(std::string path)
{
    Close();
    path_ = std::move(path);
}

// Resetting db_ is what makes Open connect again. sqlite3_close_v2 defers the real close while
// statements are still unfinalized.
void Journal::Close()
{
    if (db_)
        sqlite3_close_v2(db_);
    db_ = nullptr;
}

// Returns true at once when already open. Every failure below closes the handle again, so a
// half-configured connection is never kept.
bool Journal::Open(std::string* error)
{
    if (db_)
        return true;
    if (path_.empty()) {
        if (error)
            *error = "the journal's folder is not known (the working directory cannot be read)";
        return false;
    }
    // NOMUTEX puts the connection in SQLite's multi-thread mode, so one Journal is used by one
    // thread at a time. READWRITE with CREATE makes a new empty file when none exists.
    const int rc =
        sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        if (error)
            *error = Reason(db_, path_);
        // A failed sqlite3_open_v2 can still hand back a handle, which Close releases.
        Close();
        return false;
    }
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    // WAL keeps a half-written record out of the database file itself. A
    // file system without shared memory (some network shares) refuses it;
    // the rollback journal is then just as atomic, only slower.
    const std::string mode = QueryText(db_, "PRAGMA journal_mode=WAL");
    if (mode.empty()) {
        if (error)
            *error = Reason(db_, path_);
        Close();
        return false;
    }
    if (!Exec(db_, "PRAGMA synchronous=FULL", path_, error)) {
        Close();
        return false;
    }
    const int64_t version = QueryInt(db_, "PRAGMA user_version");
    if (version < 0) {
        if (error)
            *error = Reason(db_, path_);
        Close();
        return false;
    }
    if (version > kSchemaVersion) {
        if (error)
            *error = path_ + ": written by a later version of the program (schema " + std::to_string(version) + ")";
        Close();
        return false;
    }
    // A new file has version 0. BEGIN IMMEDIATE takes the write lock first, so two processes
    // opening a new journal together run the script one after the other. IF NOT EXISTS makes the
    // second run harmless.
    if (version < kSchemaVersion) {
        const std::string create = std::string("BEGIN IMMEDIATE;") + kSchema +
                                   "PRAGMA user_version=" + std::to_string(kSchemaVersion) + ";COMMIT;";
        if (!Exec(db_, create.c_str(), path_, error)) {
            // Ends the transaction the script may have left open when it stopped partway. Its own
            // error is ignored.
            Exec(db_, "ROLLBACK", path_, nullptr);
            Close();
            return false;
        }
    }
    return true;
}

bool Journal::Append(JournalRecord& r, std::string* error)
{
    // Clearing first lets the later error->empty() checks tell whether a more specific message was
    // already set.
    if (error)
        error->clear();
    if (!Open(error))
        return false;

    // Taking the write lock before inserting means waiting for another writer happens here, under
    // the busy timeout, not at COMMIT.
    bool ok = Exec(db_, "BEGIN IMMEDIATE", path_, error);
    sqlite3_stmt* run = nullptr;
    sqlite3_stmt* step = nullptr;
    if (ok) {
        ok = sqlite3_prepare_v2(db_,
                                "INSERT INTO runs (started_ms, ended_ms, program, version, command, station, "
                                "adapter, usb_serial, chip, devid1, devid2, serial, factory_record, image_sha256, "
                                "config_bytes, verdict, log) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)",
                                -1, &run, nullptr) == SQLITE_OK &&
             sqlite3_prepare_v2(db_, "INSERT INTO steps (run_id, seq, name, verdict, ms) VALUES (?,?,?,?,?)", -1, &step,
                                nullptr) == SQLITE_OK;
    }
    int64_t id = 0;
    if (ok) {
        sqlite3_bind_int64(run, 1, r.startedMs);
        sqlite3_bind_int64(run, 2, r.endedMs);
        BindText(run, 3, r.program);
        BindText(run, 4, r.version);
        BindText(run, 5, r.command);
        BindText(run, 6, r.station);
        BindText(run, 7, r.adapter);
        BindText(run, 8, r.usbSerial);
        BindText(run, 9, r.chip);
        BindIntOrNull(run, 10, r.devid1);
        BindIntOrNull(run, 11, r.devid2);
        BindIntOrNull(run, 12, r.serial);
        BindIntOrNull(run, 13, r.factoryRecord);
        BindText(run, 14, r.imageSha256);
        BindText(run, 15, r.configBytes);
        BindText(run, 16, r.verdict);
        BindText(run, 17, JoinLines(r.log));
        ok = sqlite3_step(run) == SQLITE_DONE;
        // The new run's rowid, used as run_id for each step row. It is read only after the insert
        // succeeded.
        id = sqlite3_last_insert_rowid(db_);
    }
    // seq is the step's index in r.steps, so List returns the steps in the order they were given.
    // The loop stops at the first failed insert.
    for (size_t i = 0; ok && i < r.steps.size(); ++i) {
        // Resets the statement so it can run again. All five parameters are bound again before
        // each step.
        sqlite3_reset(step);
        sqlite3_bind_int64(step, 1, id);
        sqlite3_bind_int64(step, 2, static_cast<int64_t>(i));
        BindText(step, 3, r.steps[i].name);
        BindText(step, 4, r.steps[i].verdict);
        sqlite3_bind_int64(step, 5, r.steps[i].ms);
        ok = sqlite3_step(step) == SQLITE_DONE;
    }
    // Reason is taken before finalizing, while the connection's last error still belongs to the
    // failed statement.
    if (!ok && error && error->empty())
        *error = Reason(db_, path_);
    sqlite3_finalize(run);
    sqlite3_finalize(step);
    // The rows are written but not committed at this point, so a process killed here leaves
    // nothing of this record in the journal.
    if (ok && beforeCommit)
        beforeCommit();
    if (ok)
        ok = Exec(db_, "COMMIT", path_, error);
    // A failed COMMIT also lands here. The rollback and Close leave r.id unchanged and make the
    // next call open the file afresh.
    if (!ok) {
        if (error && error->empty())
            *error = Reason(db_, path_);
        Exec(db_, "ROLLBACK", path_, nullptr);
        Close();
        return false;
    }
    r.id = id;
    return true;
}

// Works whether or not this Journal's own connection is open, and never runs the schema script. A
// missing path or file returns true with out empty.
bool Journal::List(const JournalQuery& q, std::vector<JournalRecord>& out, std::string* error, bool* missing)
{
    out.clear();
    if (missing)
        *missing = false;
    if (path_.empty() || !FileExists(path_)) {
        if (missing)
            *missing = true;
        return true;
    }
    // Opened for writing where that is allowed (never created), so that
    // the write-ahead log and its index are cleaned away again when the
    // listing closes; a journal that may only be read is read as it is.
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        sqlite3_close_v2(db);
        db = nullptr;
        // Read-only access is the fallback for a file that cannot be opened for writing. Only when
        // this also fails does List return false.
        if (sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
            if (error)
                *error = Reason(db, path_);
            sqlite3_close_v2(db);
            return false;
        }
    }
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    // ?2 < 0 switches the serial filter off for the default -1. The default sinceMs of INT64_MIN
    // takes every record. ORDER BY id gives insertion order.
    const std::string sql = std::string("SELECT ") + kRunColumns +
                            " FROM runs WHERE started_ms >= ?1 AND (?2 < 0 OR serial = ?2) ORDER BY id";
    sqlite3_stmt* runs = nullptr;
    sqlite3_stmt* steps = nullptr;
    bool ok = sqlite3_prepare_v2(db, sql.c_str(), -1, &runs, nullptr) == SQLITE_OK &&
              sqlite3_prepare_v2(db, "SELECT name, verdict, ms FROM steps WHERE run_id = ? ORDER BY seq", -1, &steps,
                                 nullptr) == SQLITE_OK;
    if (ok) {
        sqlite3_bind_int64(runs, 1, q.sinceMs);
        sqlite3_bind_int64(runs, 2, q.serial);
        int rc;
        while ((rc = sqlite3_step(runs)) == SQLITE_ROW) {
            JournalRecord r;
            r.id = sqlite3_column_int64(runs, 0);
            r.startedMs = sqlite3_column_int64(runs, 1);
            r.endedMs = sqlite3_column_int64(runs, 2);
            r.program = ColumnText(runs, 3);
            r.version = ColumnText(runs, 4);
            r.command = ColumnText(runs, 5);
            r.station = ColumnText(runs, 6);
            r.adapter = ColumnText(runs, 7);
            r.usbSerial = ColumnText(runs, 8);
            r.chip = ColumnText(runs, 9);
            // The devid columns narrow to int, and NULL comes back as -1.
            r.devid1 = static_cast<int>(ColumnIntOr(runs, 10, -1));
            r.devid2 = static_cast<int>(ColumnIntOr(runs, 11, -1));
            r.serial = ColumnIntOr(runs, 12, -1);
            r.factoryRecord = ColumnIntOr(runs, 13, -1);
            r.imageSha256 = ColumnText(runs, 14);
            r.configBytes = ColumnText(runs, 15);
            r.verdict = ColumnText(runs, 16);
            r.log = SplitLines(ColumnText(runs, 17));
            // The same step statement is reset and rebound for each run. Steps are collected until
            // it stops returning rows.
            sqlite3_reset(steps);
            sqlite3_bind_int64(steps, 1, r.id);
            while (sqlite3_step(steps) == SQLITE_ROW)
                r.steps.push_back({ColumnText(steps, 0), ColumnText(steps, 1), sqlite3_column_int64(steps, 2)});
            out.push_back(std::move(r));
        }
        // Only a clean end of the run rows counts as success. A busy or failing read returns
        // false, but out keeps the records read up to that point.
        ok = rc == SQLITE_DONE;
    }
    if (!ok && error)
        *error = Reason(db, path_);
    sqlite3_finalize(runs);
    sqlite3_finalize(steps);
    sqlite3_close_v2(db);
    return ok;
}

// Uses the journal's own connection, so it opens, and if needed creates, the file. MAX(started_ms)
// gives the start of the latest matching OK record.
bool Journal::HasOkSerial(std::string_view program, int64_t serial, std::string* error, int64_t* startedMs)
{
    if (!Open(error))
        return false;
    sqlite3_stmt* st = nullptr;
    bool found = false;
    if (sqlite3_prepare_v2(db_, "SELECT MAX(started_ms) FROM runs WHERE serial = ? AND program = ? AND verdict = 'OK'",
                           -1, &st, nullptr) != SQLITE_OK) {
        if (error)
            *error = Reason(db_, path_);
        sqlite3_finalize(st);
        // A failed prepare closes the connection, like a failure in Append.
        Close();
        return false;
    }
    sqlite3_bind_int64(st, 1, serial);
    sqlite3_bind_text(st, 2, program.data(), static_cast<int>(program.size()), SQLITE_TRANSIENT);
    const int rc = sqlite3_step(st);
    // The aggregate gives one row, NULL when no record matches.
    found = rc == SQLITE_ROW && sqlite3_column_type(st, 0) != SQLITE_NULL;
    if (found && startedMs)
        *startedMs = sqlite3_column_int64(st, 0);
    // A read error also returns false, as does no match. Callers tell the two apart only by
    // *error, which is not cleared at the start.
    if (rc != SQLITE_ROW && rc != SQLITE_DONE && error)
        *error = Reason(db_, path_);
    sqlite3_finalize(st);
    return found;
}

// ---------------------------------------------------------------- listing

std::string LocalTimeText(int64_t ms)
{
    // Milliseconds are dropped. The 19-character result fits easily in buf.
    const time_t t = static_cast<time_t>(ms / 1000);
    struct tm tm {};
    localtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    return buf;
}

// tm_gmtoff is the zone's offset in seconds east of UTC, turned into minutes here. For example,
// 10800 s gives 180, "+03:00", and -16200 s gives -270, "-04:30". For ms ending in 120, the
// fraction is ".120".
std::string IsoTimeText(int64_t ms)
{
    const time_t t = static_cast<time_t>(ms / 1000);
    struct tm tm {};
    localtime_r(&t, &tm);
    char date[32];
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &tm);
    const long offset = tm.tm_gmtoff / 60;
    const long a = offset < 0 ? -offset : offset;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s.%03d%c%02ld:%02ld", date, static_cast<int>(ms % 1000), offset < 0 ? '-' : '+',
                  a / 60, a % 60);
    return buf;
}

// Accepts text of length 10, 16 or 19 only. For example, "2024-05-01T10:22" parses with hour 10,
// minute 22 and second 0, taken in the PC's time zone.
bool ParseLocalDate(std::string_view text, int64_t* ms)
{
    int64_t year, month, day, hour = 0, minute = 0, second = 0;
    auto part = [&](size_t at, size_t n, int64_t* v) {
        return text.size() >= at + n && ParseDigits(text.substr(at, n), v);
    };
    // The first ten characters must be digits and dashes in YYYY-MM-DD positions, each part
    // checked by ParseDigits.
    if (!(text.size() >= 10 && part(0, 4, &year) && text[4] == '-' && part(5, 2, &month) && text[7] == '-' &&
          part(8, 2, &day)))
        return false;
    if (text.size() > 10) {
        if (!((text[10] == ' ' || text[10] == 'T') && part(11, 2, &hour) && text.size() >= 16 && text[13] == ':' &&
              part(14, 2, &minute)))
            return false;
        // After the minutes, only ":SS" may follow, which makes exactly 19 characters.
        if (text.size() > 16 && !(text.size() == 19 && text[16] == ':' && part(17, 2, &second)))
            return false;
        if (text.size() != 16 && text.size() != 19)
            return false;
    }
    // Day 31 passes for every month here. The check after mktime refuses days the month does not
    // have.
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59)
        return false;
    struct tm tm {};
    tm.tm_year = static_cast<int>(year - 1900);
    tm.tm_mon = static_cast<int>(month - 1);
    tm.tm_mday = static_cast<int>(day);
    tm.tm_hour = static_cast<int>(hour);
    tm.tm_min = static_cast<int>(minute);
    tm.tm_sec = static_cast<int>(second);
    // -1 lets mktime decide whether daylight saving applies on that date.
    tm.tm_isdst = -1;
    const time_t t = std::mktime(&tm);
    // mktime moves a day that does not exist (30 February) into the next
    // month; such a date is refused.
    if (t == static_cast<time_t>(-1) || tm.tm_mday != day || tm.tm_mon != month - 1)
        return false;
    *ms = static_cast<int64_t>(t) * 1000;
    return true;
}

// Quoting happens only for a comma, quote, CR or LF, with each quote doubled. For example, a"b,c
// becomes "a""b,c".
std::string CsvField(std::string_view text)
{
    if (text.find_first_of(",\"\r\n") == std::string_view::npos)
        return std::string(text);
    std::string s = "\"";
    for (char c : text) {
        if (c == '"')
            s += '"';
        s += c;
    }
    s += '"';
    return s;
}

// The 19 names must stay in the same order as the fields array in JournalCsvRow.
std::string JournalCsvHeader()
{
    return "id,started,ended,program,version,command,station,adapter,usb_serial,chip,devid1,devid2,serial,"
           "factory_record,image_sha256,config_bytes,steps,verdict,log\r\n";
}

std::string JournalCsvRow(const JournalRecord& r)
{
    char buf[32];
    // Negative means none and gives an empty field. Otherwise the value is uppercase hex padded to
    // width: 0x27 gives "27", and 0x1234 at width 8 gives "00001234". buf is reused, but each call
    // returns its own copy.
    auto hex = [&buf](int64_t v, int width) {
        if (v < 0)
            return std::string();
        std::snprintf(buf, sizeof buf, "%0*" PRIX64, width, v);
        return std::string(buf);
    };
    // All steps go in one field, one per line, so CsvField always quotes it when there are two or
    // more.
    std::string steps;
    for (size_t i = 0; i < r.steps.size(); ++i) {
        if (i)
            steps += '\n';
        steps += r.steps[i].name + ": " + r.steps[i].verdict + ", " + std::to_string(r.steps[i].ms) + " ms";
    }
    // serial is decimal, while the devids and the factory record are hex. Each -1 is an empty
    // field.
    const std::string fields[] = {
        std::to_string(r.id),
        IsoTimeText(r.startedMs),
        IsoTimeText(r.endedMs),
        r.program,
        r.version,
        r.command,
        r.station,
        r.adapter,
        r.usbSerial,
        r.chip,
        hex(r.devid1, 2),
        hex(r.devid2, 2),
        r.serial < 0 ? std::string() : std::to_string(r.serial),
        hex(r.factoryRecord, 8),
        r.imageSha256,
        r.configBytes,
        steps,
        r.verdict,
        JoinLines(r.log),
    };
    std::string row;
    for (size_t i = 0; i < std::size(fields); ++i) {
        if (i)
            row += ',';
        row += CsvField(fields[i]);
    }
    // CRLF ends every row, as it ends the header.
    return row + "\r\n";
}

namespace {

// The columns of the text listing: id, started, command, chip, serial,
// verdict, duration, adapter.
std::string TextColumns(const std::string& id, const std::string& started, const std::string& command,
                        const std::string& chip, const std::string& serial, const std::string& verdict,
                        const std::string& time, const std::string& adapter)
{
    // A value wider than its column pushes the later columns right. The whole line is cut to fit
    // 512 bytes.
    char buf[512];
    std::snprintf(buf, sizeof buf, "%5s  %-19s  %-12s  %-10s  %6s  %-7s  %9s  %s\n", id.c_str(), started.c_str(),
                  command.c_str(), chip.c_str(), serial.c_str(), verdict.c_str(), time.c_str(), adapter.c_str());
    return buf;
}

} // namespace

// A missing adapter shows as "-", followed by the USB serial when one is known. The duration
// counts as 0 unless the end comes after the start. For example, 2340 ms prints "2.3 s".
std::string JournalTextLine(const JournalRecord& r)
{
    std::string adapter = r.adapter.empty() ? "-" : r.adapter;
    if (!r.usbSerial.empty())
        adapter += " " + r.usbSerial;
    const int64_t ms = r.endedMs > r.startedMs ? r.endedMs - r.startedMs : 0;
    char time[32];
    std::snprintf(time, sizeof time, "%.1f s", static_cast<double>(ms) / 1000.0);
    return TextColumns(std::to_string(r.id), LocalTimeText(r.startedMs), r.command, r.chip.empty() ? "-" : r.chip,
                       r.serial < 0 ? "-" : std::to_string(r.serial), r.verdict, time, adapter);
}

// Options come in any order, and a later --since or --serial replaces an earlier one. A bad option
// returns 2 before the file is touched. Since --serial takes digits only, a negative serial cannot
// be asked for. A missing journal only adds a note to err and still exits 0, with no text lines or
// only the CSV header.
int JournalCommand(const std::string& path, const std::vector<std::string>& args, std::string& out, std::string& err)
{
    bool csv = false;
    JournalQuery q;
    for (const std::string& a : args) {
        if (a == "--csv") {
            csv = true;
        } else if (a.rfind("--since=", 0) == 0) {
            // substr(8) is the text after "--since=", and substr(9) below is the text after
            // "--serial=".
            if (!ParseLocalDate(std::string_view(a).substr(8), &q.sinceMs)) {
                err += "journal: --since needs a date YYYY-MM-DD, optionally with HH:MM[:SS] (got \"" + a.substr(8) +
                       "\")\n";
                return 2;
            }
        } else if (a.rfind("--serial=", 0) == 0) {
            if (!ParseDigits(std::string_view(a).substr(9), &q.serial)) {
                err += "journal: --serial needs a number (got \"" + a.substr(9) + "\")\n";
                return 2;
            }
        } else {
            err += "journal: unknown option \"" + a + "\" (use --csv, --since=DATE, --serial=N)\n";
            return 2;
        }
    }
    Journal journal(path);
    std::vector<JournalRecord> records;
    std::string error;
    bool missing = false;
    if (!journal.List(q, records, &error, &missing)) {
        err += "journal: cannot read " + error + "\n";
        return 5;
    }
    if (missing)
        err += "journal: no journal yet at " + path + "\n";
    if (csv) {
        out += JournalCsvHeader();
        for (const JournalRecord& r : records)
            out += JournalCsvRow(r);
    } else {
        // The text header is written only when there is at least one record, so an empty listing
        // prints nothing.
        if (!records.empty())
            out += TextColumns("id", "started", "command", "chip", "serial", "verdict", "time", "adapter");
        for (const JournalRecord& r : records)
            out += JournalTextLine(r);
    }
    return 0;
}

} // namespace korv
