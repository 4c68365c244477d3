// The production journal: one record per job that changes a module (the
// automatic sequence, the update, and the write, erase and configuration
// write of the command line and the window), kept in an SQLite database
// beside the settings file. Engineers list it with the `journal` command,
// as text or as CSV.
//
// Durability. Every record is written in one transaction: the run row and
// its steps appear together or not at all. The database runs in WAL mode
// with synchronous=FULL: a commit returns only after the write-ahead log
// has reached the disk, so a record whose verdict the operator has seen
// survives a power cut (with NORMAL the last commits could be rolled back
// by one, and "OK" on the screen with no record of it is exactly what the
// journal is there to prevent). A commit costs one fsync, once per job of
// several seconds. A process killed or a PC switched off while a record is
// being written loses that record only; the records before it stay intact.
//
// A journal that cannot be opened or written must never stop a job: the
// functions here report failure with the reason and the caller carries on.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;

namespace korv {

struct JournalStep {
    std::string name;    // "erase", "config", "program", ...
    std::string verdict; // "OK" or "X"
    int64_t ms = 0;      // duration
};

struct JournalRecord {
    int64_t id = 0;        // assigned when the record is written
    int64_t startedMs = 0; // wall-clock time, milliseconds since 1970-01-01 UTC
    int64_t endedMs = 0;
    std::string program; // "modupd4620"
    std::string version;
    std::string command; // "produce", "update", "write", "erase", "config write"
    std::string station; // host name of the PC
    std::string adapter; // "usb", "lpt", or empty when no adapter answered
    std::string usbSerial;
    std::string chip; // "PIC18F4620", or empty when not identified
    int devid1 = -1;  // -1: not read
    int devid2 = -1;
    int64_t serial = -1;        // serial number stamped, -1 none
    int64_t factoryRecord = -1; // 32-bit word stamped into the ID locations, -1 none
    std::string imageSha256;    // SHA-256 of the image written, 64 hex digits, or empty
    std::string configBytes;    // configuration bytes written, "0F 1E ...", or empty
    std::vector<JournalStep> steps;
    std::string verdict; // "OK" or "X"
    std::vector<std::string> log;
};

// Which records a listing takes.
struct JournalQuery {
    int64_t sinceMs = INT64_MIN; // started at or after
    int64_t serial = -1;         // -1: any
};

// The journal's file for a settings file: "<dir>/<program>.ini" gives
// "<dir>/<program>-journal.sqlite".
std::string JournalPathForSettings(std::string_view settingsPath);

class Journal {
public:
    explicit Journal(std::string path = {});
    ~Journal();
    Journal(const Journal&) = delete;
    Journal& operator=(const Journal&) = delete;

    // Another file (closes the one open).
    void SetPath(std::string path);
    const std::string& Path() const { return path_; }

    // Writes the record in one transaction and sets its id. False with the
    // reason in *error; the journal is then closed and opened again on the
    // next call.
    bool Append(JournalRecord& record, std::string* error);

    // The records matching query, oldest first; nothing is created and no
    // record changes. A missing file is an empty journal (*missing set).
    bool List(const JournalQuery& query, std::vector<JournalRecord>& out, std::string* error, bool* missing = nullptr);

    // Whether some record of program with verdict "OK" holds serial
    // (*startedMs: the start of the latest one). False also when the journal
    // cannot be read (*error then says why).
    bool HasOkSerial(std::string_view program, int64_t serial, std::string* error, int64_t* startedMs = nullptr);

    // Runs between writing a record's rows and committing them; the crash
    // test kills its process here.
    void (*beforeCommit)() = nullptr;

private:
    bool Open(std::string* error);
    void Close();

    std::string path_;
    sqlite3* db_ = nullptr;
};

// ---- Listing ---------------------------------------------------------------

// "2024-05-01 10:22:33" in the PC's time zone (the listing's form).
std::string LocalTimeText(int64_t ms);
// ISO 8601 with milliseconds and the zone's offset, "2024-05-01T10:22:33.120+03:00".
std::string IsoTimeText(int64_t ms);
// A date of --since, in the PC's time zone: "YYYY-MM-DD", optionally with
// " HH:MM[:SS]" or "THH:MM[:SS]". False when it is not one.
bool ParseLocalDate(std::string_view text, int64_t* ms);

// CSV (RFC 4180: comma separated, fields with commas, quotes or line ends
// quoted, quotes doubled, CRLF between records, UTF-8). Steps are one line
// each, "<name>: <verdict>, <ms> ms"; the log keeps its lines.
std::string JournalCsvHeader();
std::string JournalCsvRow(const JournalRecord& record);
// One field as CSV writes it.
std::string CsvField(std::string_view text);

// One line per record, for the terminal.
std::string JournalTextLine(const JournalRecord& record);

// The batch command `journal [--csv] [--since=DATE] [--serial=N]` on the
// journal at path: the listing goes to out, complaints to err. Exit status
// 0 listed (possibly nothing), 2 bad option, 5 the journal cannot be read.
int JournalCommand(const std::string& path, const std::vector<std::string>& args, std::string& out, std::string& err);

} // namespace korv
