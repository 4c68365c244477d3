// The production journal: records written and read back field by field,
// the listing command and its options, the CSV export read back by an
// independent RFC 4180 reader, a process killed while it writes, and a
// journal folder that is missing or read-only.
#include "app/Journal.h"
#include "app/RunRecorder.h"
#include "app/UpdateCommand.h"
#include "base/Sha256.h"
#include "image/Container.h"

#include "tests/support/Bench.h"
#include "tests/support/Files.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <csignal>
#include <cstdlib>
#include <ctime>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace korv {
namespace {

using testutil::TempDir;

// Runs the test in a fixed time zone (Moscow, UTC+3 without summer time).
class FixedZone {
public:
    // Saves TZ, noting whether it was set at all, and switches to "UTC-3". In POSIX TZ syntax the
    // offset is what is added to local time to reach UTC, so this zone is three hours ahead of
    // UTC. tzset makes the C library's local time functions take up the new value.
    FixedZone()
    {
        const char* tz = std::getenv("TZ");
        had_ = tz != nullptr;
        if (had_)
            saved_ = tz;
        ::setenv("TZ", "UTC-3", 1);
        ::tzset();
    }
    ~FixedZone()
    {
        // An unset TZ is unset again rather than set to an empty string. The two are not the same
        // zone to the C library.
        if (had_)
            ::setenv("TZ", saved_.c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

private:
    bool had_ = false;
    std::string saved_;
};

// 2024-03-05 10:20:30.250 UTC.
constexpr int64_t kT0 = 1709634030250;

// Every field is filled, and the values test escaping: the station has Cyrillic text, a comma and
// quotes, and the log has a comma, quotes and an empty last line. The run fails: its "program"
// step and its verdict are X.
JournalRecord FullRecord(int64_t serial = 1234)
{
    JournalRecord r;
    r.startedMs = kT0;
    r.endedMs = kT0 + 12345;
    r.program = "modupd4620";
    r.version = "1.0.0";
    r.command = "produce";
    r.station = "цех-2, стол \"3\"";
    r.adapter = "usb";
    r.usbSerial = "VT000001";
    r.chip = "PIC18F4620";
    r.devid1 = 0xC0;
    r.devid2 = 0x0C;
    r.serial = serial;
    r.factoryRecord = 0x280504D2;
    r.imageSha256 = std::string(64, 'a');
    r.configBytes = "00 22 1F 1E FF 81 FF FF 0F C0 0F E0 0F 40";
    r.steps = {{"erase", "OK", 105}, {"config", "OK", 40}, {"program", "X", 7000}};
    r.verdict = "X";
    r.log = {"Стирание OK", "Ошибка записи: a=840, d=1,2", "строка с \"кавычками\"", ""};
    return r;
}

// Only the fields a run always has. devid1, serial, factoryRecord and the rest keep their
// defaults, which the round-trip test shows come back as -1 or empty. It starts 60000 ms after
// kT0, so a time filter can separate it from FullRecord.
JournalRecord BareRecord()
{
    JournalRecord r;
    r.startedMs = kT0 + 60000;
    r.endedMs = kT0 + 60001;
    r.program = "modupd2520";
    r.version = "1.0.0";
    r.command = "erase";
    r.station = "bench";
    r.verdict = "OK";
    return r;
}

// Compares every field, id included. The ASSERT on the step count only returns from this helper,
// and the caller carries on.
void ExpectSame(const JournalRecord& a, const JournalRecord& b)
{
    EXPECT_EQ(a.id, b.id);
    EXPECT_EQ(a.startedMs, b.startedMs);
    EXPECT_EQ(a.endedMs, b.endedMs);
    EXPECT_EQ(a.program, b.program);
    EXPECT_EQ(a.version, b.version);
    EXPECT_EQ(a.command, b.command);
    EXPECT_EQ(a.station, b.station);
    EXPECT_EQ(a.adapter, b.adapter);
    EXPECT_EQ(a.usbSerial, b.usbSerial);
    EXPECT_EQ(a.chip, b.chip);
    EXPECT_EQ(a.devid1, b.devid1);
    EXPECT_EQ(a.devid2, b.devid2);
    EXPECT_EQ(a.serial, b.serial);
    EXPECT_EQ(a.factoryRecord, b.factoryRecord);
    EXPECT_EQ(a.imageSha256, b.imageSha256);
    EXPECT_EQ(a.configBytes, b.configBytes);
    ASSERT_EQ(a.steps.size(), b.steps.size());
    for (size_t i = 0; i < a.steps.size(); ++i) {
        EXPECT_EQ(a.steps[i].name, b.steps[i].name);
        EXPECT_EQ(a.steps[i].verdict, b.steps[i].verdict);
        EXPECT_EQ(a.steps[i].ms, b.steps[i].ms);
    }
    EXPECT_EQ(a.verdict, b.verdict);
    EXPECT_EQ(a.log, b.log);
}

// Opens the file read-only and returns the first row of SQLite's integrity_check, which is "ok"
// for a sound database. If open or prepare fails, the result stays "cannot open".
std::string IntegrityCheck(const std::string& path)
{
    sqlite3* db = nullptr;
    std::string result = "cannot open";
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW)
            result = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        sqlite3_finalize(st);
    }
    sqlite3_close_v2(db);
    return result;
}

// An empty filter lists every record. A failure is recorded as a test failure, and the helper then
// returns whatever was collected.
std::vector<JournalRecord> ListAll(Journal& j)
{
    std::vector<JournalRecord> out;
    std::string error;
    EXPECT_TRUE(j.List({}, out, &error)) << error;
    return out;
}

TEST(JournalPath, BesideTheSettingsFile)
{
    // A ".ini" extension is replaced by "-journal.sqlite". A name without an extension simply gets
    // the suffix, and a dot in a folder name such as "w.d" is not taken for one. An empty settings
    // path gives no journal path.
    EXPECT_EQ(JournalPathForSettings("/w/modupd4620.ini"), "/w/modupd4620-journal.sqlite");
    EXPECT_EQ(JournalPathForSettings("/w.d/modupd2520"), "/w.d/modupd2520-journal.sqlite");
    EXPECT_EQ(JournalPathForSettings(""), "");
}

TEST(Journal, RecordsComeBackFieldByFieldInTheirOrder)
{
    TempDir dir;
    Journal j(dir / "j.sqlite");
    JournalRecord a = FullRecord(), b = BareRecord();
    std::string error;
    ASSERT_TRUE(j.Append(a, &error)) << error;
    ASSERT_TRUE(j.Append(b, &error)) << error;
    // Append writes the new row's id back into the record it was given. Ids grow in the order
    // records are appended.
    EXPECT_GT(b.id, a.id);

    const auto all = ListAll(j);
    ASSERT_EQ(all.size(), 2u);
    ExpectSame(all[0], a);
    ExpectSame(all[1], b);
    // Fields that were not there stay absent, not zero.
    EXPECT_EQ(all[1].devid1, -1);
    EXPECT_EQ(all[1].serial, -1);
    EXPECT_EQ(all[1].factoryRecord, -1);
    EXPECT_TRUE(all[1].log.empty());

    // The file is a WAL database with the pages intact.
    EXPECT_TRUE(testutil::Exists(dir / "j.sqlite-wal"));
    EXPECT_EQ(IntegrityCheck(dir / "j.sqlite"), "ok");
}

TEST(Journal, SelectsBySerialAndStartTimeAndFindsGoodSerials)
{
    TempDir dir;
    Journal j(dir / "j.sqlite");
    std::string error;
    JournalRecord failed = FullRecord(7); // verdict X
    JournalRecord good = FullRecord(8);
    good.verdict = "OK";
    good.startedMs = kT0 + 3600 * 1000;
    JournalRecord other = FullRecord(9);
    other.verdict = "OK";
    other.program = "modupd2520";
    for (JournalRecord* r : {&failed, &good, &other})
        ASSERT_TRUE(j.Append(*r, &error)) << error;

    std::vector<JournalRecord> out;
    // sinceMs = INT64_MIN puts no bound on time, and serial -1 puts none on the serial. So the
    // first query selects by serial alone and the second by start time alone. kT0 + 1 drops the
    // two records that start exactly at kT0.
    ASSERT_TRUE(j.List({.sinceMs = INT64_MIN, .serial = 8}, out, &error));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].id, good.id);
    ASSERT_TRUE(j.List({.sinceMs = kT0 + 1, .serial = -1}, out, &error));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].id, good.id);

    // HasOkSerial matches on program, serial and an OK verdict together, so a failed run and
    // another program's run both count as no.
    EXPECT_FALSE(j.HasOkSerial("modupd4620", 7, &error)); // only with verdict X
    EXPECT_TRUE(j.HasOkSerial("modupd4620", 8, &error));
    EXPECT_FALSE(j.HasOkSerial("modupd4620", 9, &error)); // another program's serial
    EXPECT_FALSE(j.HasOkSerial("modupd4620", 10, &error));
    EXPECT_TRUE(error.empty()) << error;
}

TEST(Journal, ListingAMissingJournalCreatesNothing)
{
    TempDir dir;
    Journal j(dir / "none.sqlite");
    std::vector<JournalRecord> out;
    bool missing = false;
    std::string error;
    // The missing flag tells "no journal file" apart from an empty journal. Listing must not
    // create the file.
    EXPECT_TRUE(j.List({}, out, &error, &missing));
    EXPECT_TRUE(missing);
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(testutil::Exists(dir / "none.sqlite"));
}

// ---------------------------------------------------------------- crash

// The child writes `before` records, then is killed between writing the
// next record's rows and committing them.
TEST(JournalCrash, KilledInsideTheTransactionKeepsEveryEarlierRecord)
{
    TempDir dir;
    const std::string path = dir / "j.sqlite";
    constexpr int before = 5;
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // Only the child runs this block. It never returns to Google Test: it leaves through _exit or
    // SIGKILL, which skip the parent's exit handlers and stdio flush.
    if (pid == 0) {
        Journal j(path);
        std::string error;
        for (int i = 0; i < before; ++i) {
            JournalRecord r = FullRecord(100 + i);
            if (!j.Append(r, &error))
                ::_exit(3);
        }
        // The hook runs after the sixth record's rows are written but before the commit, so the
        // process dies holding an open transaction.
        j.beforeCommit = [] { ::kill(::getpid(), SIGKILL); };
        JournalRecord r = FullRecord(999);
        j.Append(r, &error);
        ::_exit(4); // not reached
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "child exit " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), SIGKILL);

    EXPECT_EQ(IntegrityCheck(path), "ok");
    Journal j(path);
    auto all = ListAll(j);
    ASSERT_EQ(all.size(), static_cast<size_t>(before));
    for (int i = 0; i < before; ++i) {
        JournalRecord want = FullRecord(100 + i);
        // The stored id is copied into the expected record, because FullRecord leaves id unset.
        // ExpectSame then compares the other fields.
        want.id = all[i].id;
        ExpectSame(all[i], want);
    }
    // The journal takes the next record after the crash.
    JournalRecord next = BareRecord();
    std::string error;
    ASSERT_TRUE(j.Append(next, &error)) << error;
    EXPECT_EQ(ListAll(j).size(), static_cast<size_t>(before + 1));
}

// A writer killed at arbitrary moments, as a PC switched off mid-run: each
// time, every record that was there before stays whole and readable.
TEST(JournalCrash, KilledAtRandomMomentsLosesAtMostTheRecordBeingWritten)
{
    TempDir dir;
    const std::string path = dir / "j.sqlite";
    size_t known = 0;
    // A fixed seed makes the random delays the same on every run.
    std::srand(12345);
    for (int round = 0; round < 6; ++round) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            Journal j(path);
            std::string error;
            for (int i = 0;; ++i) {
                JournalRecord r = FullRecord(i);
                // resize grows FullRecord's four log lines to 200 by adding copies of this line.
                // The large records make it likely that a kill lands in the middle of a write.
                r.log.resize(200, "строка журнала, запятая и \"кавычки\"");
                j.Append(r, &error);
            }
        }
        // Once it has written something new, let it go on for a random
        // moment, then cut it off.
        for (int wait = 0; wait < 2000; ++wait) {
            Journal probe(path);
            std::vector<JournalRecord> now;
            std::string error;
            if (probe.List({}, now, &error) && now.size() > known)
                break;
            ::usleep(5000);
        }
        ::usleep(static_cast<useconds_t>(std::rand() % 30000));
        ::kill(pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);

        ASSERT_EQ(IntegrityCheck(path), "ok") << "round " << round;
        Journal j(path);
        const auto all = ListAll(j);
        // The count may never drop between rounds. Every record present must be whole: three
        // steps, 200 log lines ending in the padding line, and verdict X.
        ASSERT_GE(all.size(), known) << "round " << round;
        for (const JournalRecord& r : all) {
            ASSERT_EQ(r.steps.size(), 3u);
            ASSERT_EQ(r.log.size(), 200u);
            ASSERT_EQ(r.log.back(), "строка журнала, запятая и \"кавычки\"");
            ASSERT_EQ(r.verdict, "X");
        }
        known = all.size();
    }
    EXPECT_GT(known, 0u);
}

// ------------------------------------------------ unwritable journal folder

// A folder no one can create files in: a read-only folder for an ordinary
// user; for root, who may write anyway, a folder of the kernel's.
std::string ReadOnlyFolder(const TempDir& dir)
{
    // As root, the process is assumed able to create files in an ordinary read-only folder, so a
    // kernel folder under /proc is used instead. Otherwise the folder is made with mode 0555.
    if (::geteuid() == 0)
        return "/proc/self";
    const std::string ro = dir / "ro";
    ::mkdir(ro.c_str(), 0555);
    return ro;
}

struct FolderCase {
    const char* name;
    bool readOnly;
};

class JournalFolder : public ::testing::TestWithParam<FolderCase> {};

TEST_P(JournalFolder, IsReportedOnceAndTheJobsCarryOn)
{
    TempDir dir;
    // The missing folder is two levels deep, so the test also shows that the journal does not
    // create folders.
    const std::string folder = GetParam().readOnly ? ReadOnlyFolder(dir) : dir / "missing/deeper";
    RecordingHost host;
    testutil::NullTicks ticks;
    RunRecorder runs(kProfile4620, host, ticks);
    runs.SetJournalPath(folder + "/modupd4620-journal.sqlite");

    for (int job = 0; job < 3; ++job) {
        runs.Begin("produce", true);
        runs.Okno("Прогр. OK");
        // End returns false when the journal could not be written. The job itself still counts.
        EXPECT_FALSE(runs.End(true));
    }
    int said = 0;
    for (const auto& line : host.log)
        said += line.rfind("Журнал не записан: ", 0) == 0;
    EXPECT_EQ(said, 1);
    EXPECT_EQ(runs.ShiftOk(), 3); // the jobs' verdicts stand
    EXPECT_TRUE(host.errors.empty());
    // With no journal, no serial is known to be done. The journal file must not have been created.
    EXPECT_FALSE(runs.SerialDone(1));
    EXPECT_FALSE(testutil::Exists(folder + "/modupd4620-journal.sqlite"));
}

INSTANTIATE_TEST_SUITE_P(Folders, JournalFolder,
                         ::testing::Values(FolderCase{"Missing", false}, FolderCase{"ReadOnly", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Once the folder is back the journal is written again, and a later outage
// is said again.
TEST(JournalFolderBack, WritesAgainAndReportsTheNextOutage)
{
    TempDir dir;
    RecordingHost host;
    testutil::NullTicks ticks;
    RunRecorder runs(kProfile2520, host, ticks);
    const std::string folder = dir / "later";
    runs.SetJournalPath(folder + "/j.sqlite");
    runs.Begin("write");
    EXPECT_FALSE(runs.End(true));
    // Creating the folder lets the second job be written. Pointing at another missing folder then
    // fails again, and that outage is reported again. So the one-time report is rearmed after a
    // success, and the expected count is 2.
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    runs.Begin("write");
    EXPECT_TRUE(runs.End(true));
    runs.SetJournalPath(dir / "gone/j.sqlite");
    runs.Begin("write");
    EXPECT_FALSE(runs.End(true));
    int said = 0;
    for (const auto& line : host.log)
        said += line.rfind("Журнал не записан: ", 0) == 0;
    EXPECT_EQ(said, 2);
}

// ---------------------------------------------------------------- recorder

class StepTicks : public TickSource {
public:
    // Time moves only when the test adds to now, so each step lasts exactly what the test added.
    uint32_t TickCount() override { return now; }
    uint32_t now = 1000;
};

TEST(RunRecorder, OneRecordPerJobWithItsStepsLinesAndShiftCounts)
{
    TempDir dir;
    RecordingHost host;
    StepTicks ticks;
    RunRecorder runs(kProfile4620, host, ticks);
    runs.SetJournalPath(dir / "j.sqlite");
    // wallClock fixes the record's start time to kT0. noteStation fills the adapter and chip
    // fields that detection would otherwise supply.
    runs.wallClock = [] { return kT0; };
    runs.noteStation = [](JournalRecord& r) {
        r.adapter = "lpt";
        r.chip = "PIC18F452";
    };

    // A line logged before Begin reaches the host log but no record.
    runs.Okno("before the job");
    runs.Begin("produce", true);
    runs.BeginStep("erase");
    ticks.now += 120;
    runs.Okno("Стирание");
    // Starting "program" closes "erase" with OK and 120 ms, the ticks added since it began.
    runs.BeginStep("program"); // closes "erase" as done
    ticks.now += 3000;
    // A Begin during a running job nests inside it. The inner End returns true and leaves the
    // outer job running, so its lines and steps stay in the one record.
    runs.Begin("update"); // the update inside the sequence is part of it
    runs.Okno("КС Программы OK.");
    runs.InfoDialog("Внимание");
    EXPECT_TRUE(runs.End(false));
    EXPECT_TRUE(runs.Running());
    // Record() gives access to the running job's record, so the serial set here is stored when the
    // outer End writes it.
    runs.Record().serial = 42;
    // The outer End(false) gives both the job and the still-open "program" step verdict X, with
    // the 3000 ms added since that step began.
    ASSERT_TRUE(runs.End(false)); // the step still open takes the verdict
    runs.Okno("after the job");
    // The "erase" job gets its own record, but does not change the shift counts, which stay OK 0 /
    // X 1.
    runs.Begin("erase"); // not a module: not in the shift's counts
    ASSERT_TRUE(runs.End(true));

    EXPECT_EQ(host.log, (std::vector<std::string>{"before the job", "Стирание", "КС Программы OK.", "after the job"}));
    EXPECT_EQ(host.infos, (std::vector<std::string>{"Внимание"}));
    EXPECT_EQ(runs.ShiftOk(), 0);
    EXPECT_EQ(runs.ShiftFailed(), 1);
    EXPECT_EQ(host.texts["Prog12.ShiftCounts"], "Смена: OK 0 / X 1");

    Journal& j = runs.JournalFile();
    const auto all = ListAll(j);
    ASSERT_EQ(all.size(), 2u);
    const JournalRecord& r = all[0];
    EXPECT_EQ(r.command, "produce");
    EXPECT_EQ(r.program, "modupd4620");
    EXPECT_EQ(r.version, ProgramVersion());
    EXPECT_EQ(r.station, StationName());
    EXPECT_FALSE(r.station.empty());
    EXPECT_EQ(r.startedMs, kT0);
    EXPECT_EQ(r.adapter, "lpt");
    EXPECT_EQ(r.chip, "PIC18F452");
    EXPECT_EQ(r.serial, 42);
    EXPECT_EQ(r.verdict, "X");
    ASSERT_EQ(r.steps.size(), 2u);
    EXPECT_EQ(r.steps[0].name, "erase");
    EXPECT_EQ(r.steps[0].verdict, "OK");
    EXPECT_EQ(r.steps[0].ms, 120);
    EXPECT_EQ(r.steps[1].name, "program");
    EXPECT_EQ(r.steps[1].verdict, "X");
    EXPECT_EQ(r.steps[1].ms, 3000);
    // The info dialog's text goes into the record's log with a prefix, while the host keeps it as
    // an info and not as a log line.
    EXPECT_EQ(r.log, (std::vector<std::string>{"Стирание", "КС Программы OK.", "Сообщение: Внимание"}));
    EXPECT_EQ(all[1].command, "erase");
    EXPECT_TRUE(all[1].log.empty());
}

// The application core fills the adapter, its USB serial number, the chip
// and the device ID of the run from detection on the simulated station.
struct StationCase {
    // chip and adapters set up the simulated station. adapter and usbSerial are what the record
    // must name: "usb" with the simulated serial, or "lpt" with none.
    test::ChipType chip;
    test::Adapters adapters;
    const char* adapter;
    const char* usbSerial;
};

class JournalStation : public test::BenchTest, public ::testing::WithParamInterface<StationCase> {};

TEST_P(JournalStation, RecordNamesAdapterChipAndDeviceId)
{
    const StationCase& c = GetParam();
    // Make builds the bench with the chip, the adapters and the module contents. Connect runs
    // detection while the "detect" job is open.
    test::Bench& b = Make(c.chip, c.adapters, test::Contents::Module);
    TempDir dir;
    b.core.runs.SetJournalPath(dir / "j.sqlite");
    b.core.runs.Begin("detect");
    b.Connect();
    ASSERT_TRUE(b.core.runs.End(true));
    const auto all = ListAll(b.core.runs.JournalFile());
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].adapter, c.adapter);
    EXPECT_EQ(all[0].usbSerial, c.usbSerial);
    EXPECT_EQ(all[0].chip, sim::ChipName(c.chip));
    EXPECT_EQ(all[0].devid1, b.core.detection.Devid1);
    EXPECT_EQ(all[0].devid2, b.core.detection.Devid2);
    // Only the bits kept by the mask 0xE0 of devid1 are compared with the simulated chip, while
    // devid2 must match it whole.
    EXPECT_EQ(all[0].devid1 & 0xE0, b.Chip().Devid1() & 0xE0);
    EXPECT_EQ(all[0].devid2, b.Chip().Devid2());
    EXPECT_EQ(all[0].program, b.core.profile.programName);
    // The detection's log lines are the record's.
    EXPECT_EQ(all[0].log, b.host.log);
}

INSTANTIATE_TEST_SUITE_P(
    BothPrograms, JournalStation,
    ::testing::Values(StationCase{test::ChipType::PIC18F4620, test::Adapters::Vantrel, "usb", "VT000001"},
                      StationCase{test::ChipType::PIC18F452, test::Adapters::Kerdis, "lpt", ""},
                      StationCase{test::ChipType::PIC18F2520, test::Adapters::Kerdis, "lpt", ""},
                      StationCase{test::ChipType::PIC18F252, test::Adapters::Vantrel, "usb", "VT000001"}));

// The update command records the application area it sent (as the boot
// loader receives it), with its own steps.
TEST(JournalUpdate, RecordsTheApplicationAreaSent)
{
    TempDir dir;
    test::Bench b(test::Bench::Config(test::ChipType::PIC18F4620, test::Adapters::Vantrel, test::Contents::Module));
    // The container loaders are installed before the update, and the journal path is set before
    // the command runs, so its run is recorded.
    InstallContainerLoaders(b.core.loaderHooks);
    b.core.runs.SetJournalPath(dir / "j.sqlite");
    WindowlessUpdate window(b.core.ticks, true);
    ASSERT_EQ(UpdateCommand(b.core.Update(), window), UpdateResult::Ok);
    const auto all = ListAll(b.core.runs.JournalFile());
    ASSERT_EQ(all.size(), 1u);
    // BootWords doubled gives the byte offset where the application area starts. The hash covers
    // the master image from there up to ActiveBytes.
    const uint32_t boot = 2u * b.core.chip.BootWords;
    EXPECT_EQ(all[0].imageSha256, Sha256Hex(b.core.images.MasterImage + boot, b.core.chip.ActiveBytes() - boot));
    // The update records five steps, the fourth of them (index 3) being "transfer".
    ASSERT_EQ(all[0].steps.size(), 5u);
    EXPECT_EQ(all[0].steps[3].name, "transfer");
    EXPECT_GT(all[0].steps[3].ms, 0);
    EXPECT_EQ(b.core.runs.ShiftOk(), 1);
}

TEST(JournalStationNone, NoAdapterLeavesAdapterChipAndIdEmpty)
{
    TempDir dir;
    test::Bench b(test::Bench::Config(test::ChipType::PIC18F4620, test::Adapters::None));
    b.core.runs.SetJournalPath(dir / "j.sqlite");
    b.core.runs.Begin("detect");
    // Detection fails, yet End(false) still writes a record, with an empty adapter and chip,
    // devid1 -1 and verdict X.
    EXPECT_FALSE(ConnectProgrammer(b.core.Detection()));
    ASSERT_TRUE(b.core.runs.End(false));
    const auto all = ListAll(b.core.runs.JournalFile());
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].adapter, "");
    EXPECT_EQ(all[0].chip, "");
    EXPECT_EQ(all[0].devid1, -1);
    EXPECT_EQ(all[0].verdict, "X");
}

// ---------------------------------------------------------------- listing

// An RFC 4180 reader written for this test: records of fields, quoted
// fields may hold commas, doubled quotes and line ends.
std::vector<std::vector<std::string>> ReadCsv(const std::string& text)
{
    // A small state machine. Inside quotes, a doubled quote gives one quote and a single quote
    // closes the field. Outside quotes, a quote may only open an empty field, a comma ends a
    // field, and CRLF ends a record. A bare LF outside quotes is reported as a failure, while a
    // bare CR not followed by LF is kept in the field.
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> row;
    std::string field;
    bool quoted = false, wasQuoted = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"') {
            EXPECT_TRUE(field.empty() && !wasQuoted) << "quote inside an unquoted field at " << i;
            quoted = wasQuoted = true;
        } else if (c == ',') {
            row.push_back(field);
            field.clear();
            wasQuoted = false;
        } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            row.push_back(field);
            rows.push_back(row);
            row.clear();
            field.clear();
            wasQuoted = false;
            ++i;
        } else {
            EXPECT_NE(c, '\n') << "bare line end outside quotes at " << i;
            field += c;
        }
    }
    // At the end no quote may be left open, and the last record must have ended with CRLF, leaving
    // nothing pending.
    EXPECT_FALSE(quoted);
    EXPECT_TRUE(row.empty() && field.empty()) << "last record without CRLF";
    return rows;
}

size_t ReadCsvRows(const std::string& text)
{
    // The count includes the header row.
    return ReadCsv(text).size();
}

// "2024-03-05T13:20:30.250+03:00" back to milliseconds since 1970.
int64_t ParseIso(const std::string& s)
{
    struct tm tm {};
    int ms = 0, oh = 0, om = 0;
    char sign = 0;
    // All ten fields must be read. struct tm counts years from 1900 and months from 0, hence the
    // corrections below.
    EXPECT_EQ(std::sscanf(s.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d.%3d%c%2d:%2d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday,
                          &tm.tm_hour, &tm.tm_min, &tm.tm_sec, &ms, &sign, &oh, &om),
              10)
        << s;
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    const int64_t offset = (sign == '-' ? -1 : 1) * (oh * 3600 + om * 60);
    // timegm reads the fields as UTC, so the offset is subtracted. For "13:20:30.250+03:00" it
    // gives the seconds of 13:20:30 UTC, minus 10800, which is 10:20:30 UTC. Times 1000 plus 250
    // that is kT0.
    return (static_cast<int64_t>(::timegm(&tm)) - offset) * 1000 + ms;
}

int64_t Hex(const std::string& s)
{
    // An empty field means absent, -1. Otherwise base 16: "C0" gives 192.
    return s.empty() ? -1 : std::stoll(s, nullptr, 16);
}

std::vector<std::string> Lines(const std::string& s)
{
    // An empty string gives no lines. A trailing LF gives a last empty line, so "a\n" becomes
    // {"a", ""}.
    std::vector<std::string> out;
    if (s.empty())
        return out;
    size_t start = 0;
    for (;;) {
        const size_t nl = s.find('\n', start);
        out.push_back(s.substr(start, nl - start));
        if (nl == std::string::npos)
            return out;
        start = nl + 1;
    }
}

TEST(JournalCsv, ReadsBackEveryFieldThroughAnRfc4180Reader)
{
    FixedZone zone;
    TempDir dir;
    Journal j(dir / "j.sqlite");
    JournalRecord a = FullRecord(), b = BareRecord();
    // The extra log line holds a comma, a semicolon, quotes and Cyrillic text, all of which must
    // survive the CSV quoting.
    a.log.push_back("a,b; \"c\", и т. д.");
    std::string error;
    ASSERT_TRUE(j.Append(a, &error)) << error;
    ASSERT_TRUE(j.Append(b, &error)) << error;

    std::string out, err;
    ASSERT_EQ(JournalCommand(dir / "j.sqlite", {"--csv"}, out, err), 0) << err;
    EXPECT_EQ(err, "");
    const auto rows = ReadCsv(out);
    // One header row and one row per record.
    ASSERT_EQ(rows.size(), 3u);
    const std::vector<std::string> header = {
        "id",           "started",      "ended", "program", "version", "command", "station",
        "adapter",      "usb_serial",   "chip",  "devid1",  "devid2",  "serial",  "factory_record",
        "image_sha256", "config_bytes", "steps", "verdict", "log"};
    EXPECT_EQ(rows[0], header);

    for (size_t n = 0; n < 2; ++n) {
        const JournalRecord& want = n == 0 ? a : b;
        const auto& f = rows[n + 1];
        ASSERT_EQ(f.size(), header.size());
        JournalRecord got;
        got.id = std::stoll(f[0]);
        got.startedMs = ParseIso(f[1]);
        got.endedMs = ParseIso(f[2]);
        got.program = f[3];
        got.version = f[4];
        got.command = f[5];
        got.station = f[6];
        got.adapter = f[7];
        got.usbSerial = f[8];
        got.chip = f[9];
        got.devid1 = static_cast<int>(Hex(f[10]));
        got.devid2 = static_cast<int>(Hex(f[11]));
        got.serial = f[12].empty() ? -1 : std::stoll(f[12]);
        got.factoryRecord = Hex(f[13]);
        got.imageSha256 = f[14];
        got.configBytes = f[15];
        // Each step line ends in "<ms> ms". rfind finds the last ": " and ", ", and stoll stops at
        // the blank, so "program: X, 7000 ms" gives name "program", verdict "X" and 7000.
        for (const std::string& line : Lines(f[16])) {
            // "<name>: <verdict>, <ms> ms"
            const size_t colon = line.rfind(": ");
            const size_t comma = line.rfind(", ");
            ASSERT_NE(colon, std::string::npos) << line;
            ASSERT_NE(comma, std::string::npos) << line;
            got.steps.push_back(
                {line.substr(0, colon), line.substr(colon + 2, comma - colon - 2), std::stoll(line.substr(comma + 2))});
        }
        got.verdict = f[17];
        got.log = Lines(f[18]);
        ExpectSame(got, want);
    }
    // Local time with the zone's offset.
    EXPECT_EQ(rows[1][1], "2024-03-05T13:20:30.250+03:00");
    // Device IDs are two uppercase hex digits, zero-padded, so 0x0C prints as "0C". The factory
    // record is printed in uppercase hex without a prefix.
    EXPECT_EQ(rows[1][10], "C0");
    EXPECT_EQ(rows[1][11], "0C");
    EXPECT_EQ(rows[1][13], "280504D2");
}

TEST(JournalCsv, QuotesOnlyWhatNeedsIt)
{
    // Quotes are added only for a comma, a quote, LF or CR. Quotes inside are doubled, and
    // Cyrillic and empty values stay bare.
    EXPECT_EQ(CsvField("plain text"), "plain text");
    EXPECT_EQ(CsvField("Кириллица"), "Кириллица");
    EXPECT_EQ(CsvField("a,b"), "\"a,b\"");
    EXPECT_EQ(CsvField("say \"hi\""), "\"say \"\"hi\"\"\"");
    EXPECT_EQ(CsvField("two\nlines"), "\"two\nlines\"");
    EXPECT_EQ(CsvField("cr\r"), "\"cr\r\"");
    EXPECT_EQ(CsvField(""), "");
}

TEST(JournalCommandOptions, ListsSelectsAndRefuses)
{
    FixedZone zone;
    TempDir dir;
    const std::string path = dir / "j.sqlite";
    std::string out, err;

    // No journal yet: nothing listed, said on the error stream, no file made.
    EXPECT_EQ(JournalCommand(path, {}, out, err), 0);
    EXPECT_EQ(out, "");
    EXPECT_NE(err.find("no journal yet"), std::string::npos);
    EXPECT_FALSE(testutil::Exists(path));

    Journal j(path);
    JournalRecord a = FullRecord(1234), b = BareRecord();
    std::string error;
    ASSERT_TRUE(j.Append(a, &error));
    ASSERT_TRUE(j.Append(b, &error));

    out.clear();
    err.clear();
    EXPECT_EQ(JournalCommand(path, {}, out, err), 0);
    auto lines = Lines(out);
    // Lines splits after the final LF too, which gives the fourth, empty element.
    ASSERT_EQ(lines.size(), 4u); // header, two records, and the end of the last line
    // In the header, "id" sits at offset 3 of the line.
    EXPECT_EQ(lines[0].find("id"), 3u);
    EXPECT_NE(lines[1].find("2024-03-05 13:20:30"), std::string::npos) << lines[1];
    EXPECT_NE(lines[1].find("produce"), std::string::npos);
    EXPECT_NE(lines[1].find("1234"), std::string::npos);
    // 12345 ms of run time is shown rounded to tenths of a second: "12.3 s".
    EXPECT_NE(lines[1].find("12.3 s"), std::string::npos);
    EXPECT_NE(lines[1].find("usb VT000001"), std::string::npos);
    EXPECT_NE(lines[2].find("erase"), std::string::npos);
    // Columns line up under the header.
    EXPECT_EQ(lines[0].find("verdict"), lines[1].find(" X ") + 1);

    struct Case {
        std::vector<std::string> args;
        int exit;
        size_t records; // CSV rows after the header
    };
    // Times after --since are local, in the fixed zone. The first record starts at 13:20:30.250
    // and the second a minute later, so "13:21" keeps only the second, and "13:20:30" keeps both.
    // The date may be followed by a blank or 'T'. A day that does not exist, a day-first format,
    // hour 25, a bad or empty serial, an unknown option or an extra argument all give exit code 2.
    const Case cases[] = {
        {{"--csv", "--serial=1234"}, 0, 1},
        {{"--csv", "--serial=99"}, 0, 0},
        {{"--csv", "--since=2024-03-05"}, 0, 2},
        {{"--csv", "--since=2024-03-05 13:21"}, 0, 1}, // a minute later: only the second
        {{"--csv", "--since=2024-03-05T13:20:30"}, 0, 2},
        {{"--csv", "--since=2024-03-06"}, 0, 0},
        {{"--since=2024-02-30"}, 2, 0},
        {{"--since=5.3.2024"}, 2, 0},
        {{"--since=2024-03-05 25:00"}, 2, 0},
        {{"--serial=abc"}, 2, 0},
        {{"--serial="}, 2, 0},
        {{"--json"}, 2, 0},
        {{"extra"}, 2, 0},
    };
    for (const Case& c : cases) {
        out.clear();
        err.clear();
        const int exit = JournalCommand(path, c.args, out, err);
        // The last argument names the case in failure messages.
        const std::string what = c.args.back();
        EXPECT_EQ(exit, c.exit) << what;
        if (c.exit == 0) {
            EXPECT_EQ(ReadCsv(out).size(), c.records + 1) << what;
        } else {
            // A refused command writes nothing to the output and explains itself on the error
            // stream.
            EXPECT_EQ(out, "") << what;
            EXPECT_FALSE(err.empty()) << what;
        }
    }
}

// A listing leaves the folder as it found it: no write-ahead log or index
// files stay behind once the journal is closed.
TEST(JournalCommandOptions, ListingLeavesNoFilesBehind)
{
    TempDir dir;
    {
        Journal j(dir / "j.sqlite");
        JournalRecord r = BareRecord();
        std::string error;
        ASSERT_TRUE(j.Append(r, &error)) << error;
    }
    // Once the Journal goes out of scope the -wal file is gone. The listing must reopen and close
    // the journal without leaving a -wal or -shm file.
    EXPECT_FALSE(testutil::Exists(dir / "j.sqlite-wal"));
    std::string out, err;
    ASSERT_EQ(JournalCommand(dir / "j.sqlite", {"--csv"}, out, err), 0) << err;
    EXPECT_EQ(ReadCsvRows(out), 2u);
    EXPECT_FALSE(testutil::Exists(dir / "j.sqlite-wal"));
    EXPECT_FALSE(testutil::Exists(dir / "j.sqlite-shm"));
}

TEST(JournalCommandOptions, AFileThatIsNoJournalIsRefused)
{
    TempDir dir;
    testutil::WriteFile(dir / "j.sqlite", "this is not a database, only text that looks nothing like one");
    std::string out, err;
    // A file that is not a database gives exit code 5, no output, and a "cannot read" message.
    EXPECT_EQ(JournalCommand(dir / "j.sqlite", {"--csv"}, out, err), 5);
    EXPECT_EQ(out, "");
    EXPECT_NE(err.find("cannot read"), std::string::npos) << err;
}

} // namespace
} // namespace korv
