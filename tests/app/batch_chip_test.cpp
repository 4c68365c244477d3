// The chip commands of the command line (read, write, verify, erase,
// config read/write, id read/write) and the journal they keep, run as real
// programs without a display on the simulated station: the module a read
// finds, what a write puts into a blank chip (from the chip's decoded
// transactions), refused files with their exit status and an untouched
// chip, the serial-number repeat rule, and the journal's records and
// listing.
#include "app/Journal.h"
#include "base/RecordingHost.h"
#include "base/Sha256.h"
#include "base/VariantProfile.h"
#include "image/HexReader.h"
#include "sim/Station.h"

#include "tests/support/Files.h"
#include "tests/support/Programs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace korv::test {
namespace {

using korv::testutil::Exists;
using korv::testutil::ReadFile;
using korv::testutil::TempDir;
using korv::testutil::WriteFile;

// The adapter line of detection: the programmer was touched.
constexpr const char* kOpened = "успешно открыт!";

struct ChipCase {
    const char* program;
    const char* bench; // --simulate=ADAPTER,CHIP
    sim::ChipType chip;
    uint32_t bytes; // the write's range: the boot area (modupd4620), the whole memory (modupd2520)
};

std::string Name(const ::testing::TestParamInfo<ChipCase>& info)
{
    std::string s = std::string(info.param.program) + "_" + info.param.bench;
    for (char& c : s)
        if (c == ',')
            c = '_';
    return s;
}

const ChipCase kChips[] = {
    {"modupd4620", "usb,PIC18F4620", sim::ChipType::PIC18F4620, 0x800},
    {"modupd4620", "lpt,PIC18F452", sim::ChipType::PIC18F452, 0x300},
    {"modupd2520", "lpt,PIC18F2520", sim::ChipType::PIC18F2520, 0x8000},
    {"modupd2520", "usb,PIC18F252", sim::ChipType::PIC18F252, 0x8000},
};

// The program memory of a module from the line, as the simulated station
// of the programs builds it.
std::vector<uint8_t> ModuleFlash(sim::ChipType chip)
{
    sim::StationConfig cfg;
    cfg.chip = chip;
    cfg.contents = sim::Contents::Module;
    sim::Station st(cfg);
    auto flash = st.Chip().Flash();
    return std::vector<uint8_t>(flash.begin(), flash.end());
}

// An Intel HEX file read by the program's own reader over a buffer filled
// with 0x5A, so that bytes the file does not hold stay recognisable.
std::unique_ptr<ImageBuffers> LoadHex(const std::string& path)
{
    auto images = std::make_unique<ImageBuffers>();
    std::memset(images->MasterImage, 0x5A, sizeof images->MasterImage);
    RecordingHost host;
    EXPECT_EQ(ReadHexRecords(ReadFile(path), true, *images, host), 0) << path;
    return images;
}

// The words a write put into the chip: every "table write 0xVVVV -> ...
// (TBLPTR 0xAAAAAA)" of the chip's decoded transactions, by byte address.
std::map<uint32_t, uint16_t> TableWrites(const std::string& log)
{
    std::map<uint32_t, uint16_t> words;
    size_t at = 0;
    while ((at = log.find("table write 0x", at)) != std::string::npos) {
        unsigned value = 0, address = 0;
        const size_t ptr = log.find("(TBLPTR 0x", at);
        EXPECT_EQ(std::sscanf(log.c_str() + at, "table write 0x%x", &value), 1);
        EXPECT_EQ(std::sscanf(log.c_str() + ptr, "(TBLPTR 0x%x", &address), 1);
        words[address] = static_cast<uint16_t>(value);
        at = ptr;
    }
    return words;
}

class BatchChip : public ::testing::TestWithParam<ChipCase> {};

// "DEVID1 xx, DEVID2 yy" of a chip of the profile (revision bits as the
// simulated chips have them: 7).
std::string DevidLine(const ChipProfile& chip)
{
    char text[32];
    std::snprintf(text, sizeof text, "DEVID1 %02X, DEVID2 %02X", chip.devid1Value | 0x07, chip.devid2);
    return text;
}

// read gives the module's words of the write's range as Intel HEX; verify
// takes the file back against the same module and finds a blank chip
// different; write puts exactly the file's words into a blank chip and
// records the job with the file's digest.
TEST_P(BatchChip, ReadFileIsTakenBackUnchangedByVerifyAndWrite)
{
    const ChipCase& c = GetParam();
    TempDir dir;
    const std::string sim = std::string("--simulate=") + c.bench;

    const Result read = RunProgram(dir.Path(), c.program, {"read", "module.hex", sim});
    ASSERT_EQ(read.exit, 0) << read.out << read.err;
    EXPECT_TRUE(Has(read.err, std::to_string(c.bytes) + " bytes")) << read.err;
    const auto file = LoadHex(dir / "module.hex");
    const std::vector<uint8_t> flash = ModuleFlash(c.chip);
    for (uint32_t a = 0; a < c.bytes; ++a)
        ASSERT_EQ(file->MasterImage[a], flash[a]) << "address " << a;
    for (uint32_t a = c.bytes; a < ImageBuffers::kChipSize; ++a)
        ASSERT_EQ(file->MasterImage[a], 0x5A) << "beyond the range at " << a;
    // A read changes nothing: no record.
    EXPECT_FALSE(Exists(dir / (std::string(c.program) + "-journal.sqlite")));

    const Result same = RunProgram(dir.Path(), c.program, {"verify", "module.hex", sim});
    EXPECT_EQ(same.exit, 0) << same.out << same.err;
    EXPECT_TRUE(Has(same.out, "Сравнение ОК"));

    const Result blank = RunProgram(dir.Path(), c.program, {"verify", "module.hex", sim + ",blank"});
    EXPECT_EQ(blank.exit, 1) << blank.out << blank.err;
    EXPECT_TRUE(Has(blank.out, "Кол. ошибок."));
    EXPECT_TRUE(Has(blank.err, "verdict X (exit 1"));

    const std::string trace = dir / "write.vcd";
    const Result write = RunProgram(dir.Path(), c.program, {"write", "module.hex", sim + ",blank", "--trace=" + trace});
    ASSERT_EQ(write.exit, 0) << write.out << write.err;
    EXPECT_TRUE(Has(write.out, "Загружен файл module.hex."));
    EXPECT_TRUE(Has(write.out, "Прогр. OK"));
    const auto written = TableWrites(ReadFile(trace + ".log"));
    uint32_t programmed = 0;
    for (uint32_t a = 0; a < c.bytes; a += 2) {
        const uint16_t want = static_cast<uint16_t>(flash[a] | flash[a + 1] << 8);
        const auto it = written.find(a);
        if (it == written.end()) {
            // Only erased words may be left out.
            EXPECT_EQ(want, 0xFFFF) << "address " << a << " not written";
            continue;
        }
        EXPECT_EQ(it->second, want) << "address " << a;
        ++programmed;
    }
    EXPECT_GT(programmed, 0u);
    for (const auto& [address, word] : written)
        EXPECT_LT(address, c.bytes) << "written beyond the range";

    // One record of the write, with the digest of the bytes written.
    std::vector<JournalRecord> records;
    Journal journal(dir / (std::string(c.program) + "-journal.sqlite"));
    std::string error;
    ASSERT_TRUE(journal.List({}, records, &error)) << error;
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].command, "write");
    EXPECT_EQ(records[0].verdict, "OK");
    EXPECT_EQ(records[0].chip, sim::ChipName(c.chip));
    EXPECT_EQ(records[0].imageSha256, Sha256Hex(flash.data(), c.bytes));
    EXPECT_EQ(records[0].adapter, std::string(c.bench).substr(0, 3));
}

INSTANTIATE_TEST_SUITE_P(BothPrograms, BatchChip, ::testing::ValuesIn(kChips), Name);

// A file that does not load ends the job with exit 5 before the programmer
// is touched: nothing is written to the chip.
TEST(BatchChipFiles, RefusedFilesLeaveTheChipAlone)
{
    TempDir dir;
    WriteFile(dir / "image.bin", ":00000001FF\r\n");
    WriteFile(dir / "damaged.hex", ":020000040000FA\r\n" + testutil::Data(0, {1, 2, 3, 4}).substr(0, 16) + "00\r\n");
    WriteFile(dir / "noise.crp", std::string(64, '\x37'));
    ASSERT_EQ(::mkdir((dir / "folder.hex").c_str(), 0755), 0);
    struct Case {
        const char* program;
        std::vector<std::string> args;
        const char* inOut; // the window's own words
    } cases[] = {
        {"modupd4620", {"write", "missing.hex"}, "Файл missing.hex не найден."},
        {"modupd2520", {"write", "missing.crp"}, "Файл missing.crp не найден."},
        {"modupd4620", {"write", "image.bin"}, "Неправильное расширение файла."},
        {"modupd2520", {"verify", "image.bin"}, "Неправильное расширение файла."},
        {"modupd4620", {"write", "damaged.hex"}, "Ошибка формата или КС"},
        {"modupd2520", {"verify", "damaged.hex"}, "Ошибка формата или КС"},
        {"modupd2520", {"write", "noise.crp"}, "Ошибка формата или КС"},
        {"modupd4620", {"verify", "folder.hex"}, "Файл folder.hex не найден."},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        args.push_back("--simulate");
        args.push_back("--trace=" + dir / "t.vcd");
        const std::string name = std::string(c.program) + " " + c.args[0] + " " + c.args[1];
        const Result r = RunProgram(dir.Path(), c.program, args);
        EXPECT_EQ(r.exit, 5) << name << "\n" << r.out << r.err;
        EXPECT_TRUE(Has(r.out, c.inOut)) << name << "\n" << r.out;
        EXPECT_TRUE(Has(r.err, "nothing was written to the chip")) << name << "\n" << r.err;
        EXPECT_TRUE(Has(r.err, "exit 5: an image or file could not be loaded")) << name;
        EXPECT_FALSE(Has(r.out, kOpened)) << name << ": the programmer was opened";
        EXPECT_FALSE(Has(ReadFile(dir / "t.vcd.log"), "enter programming mode")) << name;
    }
    // Nothing was done, so nothing is recorded.
    EXPECT_FALSE(Exists(dir / "modupd4620-journal.sqlite"));
    EXPECT_FALSE(Exists(dir / "modupd2520-journal.sqlite"));
}

TEST(BatchChipFiles, ReadNeedsAHexFileItCanWrite)
{
    TempDir dir;
    struct Case {
        std::vector<std::string> args;
        int exit;
        const char* inErr;
    } cases[] = {
        {{"read", "chip.bin", "--simulate"}, 2, "read writes Intel HEX: give a file name ending in .hex"},
        {{"read", "--simulate"}, 2, "read needs a file name"},
        {{"write", "--simulate"}, 2, "write needs a file name"},
        {{"verify", "a.hex", "b.hex", "--simulate"}, 2, "'b.hex' is not an option of verify"},
        {{"read", "no-such-folder/chip.hex", "--simulate"}, 5, "no-such-folder/chip.hex"},
    };
    for (const Case& c : cases) {
        const Result r = RunProgram(dir.Path(), "modupd2520", c.args);
        EXPECT_EQ(r.exit, c.exit) << c.args[0] << "\n" << r.err;
        EXPECT_TRUE(Has(r.err, c.inErr)) << r.err;
    }
    EXPECT_FALSE(Exists(dir / "chip.bin"));
    // An existing file is replaced whole, never left half written.
    WriteFile(dir / "chip.hex", "old");
    const Result r = RunProgram(dir.Path(), "modupd2520", {"read", "chip.hex", "--simulate=lpt"});
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_TRUE(Has(ReadFile(dir / "chip.hex"), ":00000001FF\r\n"));
}

// erase, config read/write, id read/write on both programs: the exit
// status, what they print, and the journal's records of the three that
// change the module.
TEST(BatchChipCommands, EraseConfigurationAndIdWords)
{
    TempDir dir;
    const CommandCase cases[] = {
        {"modupd4620", {"erase", "--simulate"}, 0, {kOpened}, {"verdict OK"}},
        {"modupd2520", {"erase", "--simulate=lpt"}, 0, {kOpened}, {"verdict OK"}},
        // A module from the line: the configuration the station gives it.
        {"modupd4620",
         {"config", "read", "--simulate=lpt,PIC18F452"},
         0,
         {"CONFIG1L..CONFIG7H: 00 22 ", DevidLine(kProfile4620.oldChip)},
         {}},
        {"modupd2520",
         {"config", "read", "--simulate"},
         0,
         {"CONFIG1L..CONFIG7H: 00 02 1F 1E", DevidLine(kProfile2520.newChip)},
         {}},
        {"modupd4620", {"config", "write", "--simulate=blank"}, 0, {"Конфигурация OK"}, {}},
        {"modupd2520", {"config", "write", "--mode=1", "--simulate=lpt,blank"}, 0, {"Конфигурация OK"}, {}},
        // With code protection the verdict is the protection's.
        {"modupd4620", {"config", "write", "--mode=2", "--simulate=usb,PIC18F452,blank"}, 0, {"Защита OK"}, {}},
        {"modupd4620", {"config", "write", "--mode=3", "--simulate"}, 2, {}, {"--mode takes 0"}},
        {"modupd4620", {"config", "--simulate"}, 2, {}, {"config needs read or write"}},
        {"modupd2520", {"config", "erase", "--simulate"}, 2, {}, {"unknown command 'config erase'"}},
        {"modupd4620", {"id", "read", "--simulate"}, 0, {"d[0]=", "d[1]=3039 d[2]=1A0C d[3]=FFFF"}, {}},
        {"modupd2520", {"id", "read", "--simulate=blank"}, 0, {"d[0]=FFFF d[1]=FFFF d[2]=FFFF d[3]=FFFF"}, {}},
        {"modupd4620",
         {"id", "write", "--words=04d2,2805,FFFF", "--simulate=blank"},
         0,
         {"d[1]=4D2 d[2]=2805 d[3]=FFFF"},
         {}},
        // ID words already written: bits can only be cleared, the read-back
        // says so.
        {"modupd2520",
         {"id", "write", "--words=1234,ABCD,FFFF", "--simulate"},
         1,
         {},
         {"not 1234 ABCD FFFF", "erase the chip first", "verdict X (exit 1"}},
        {"modupd4620", {"id", "write", "--simulate"}, 2, {}, {"id write needs either --serial=N or --words"}},
        {"modupd4620",
         {"id", "write", "--serial=5", "--words=1,2,3", "--simulate"},
         2,
         {},
         {"id write needs either --serial=N or --words"}},
        {"modupd4620", {"id", "write", "--words=1,2", "--simulate"}, 2, {}, {"--words takes three"}},
        {"modupd4620", {"id", "write", "--words=1,2,3,4", "--simulate"}, 2, {}, {"--words takes three"}},
        {"modupd4620", {"id", "write", "--words=12345,2,3", "--simulate"}, 2, {}, {"--words takes three"}},
        {"modupd4620", {"id", "write", "--words=1,g,3", "--simulate"}, 2, {}, {"--words takes three"}},
        {"modupd4620",
         {"id", "write", "--serial=0", "--simulate"},
         2,
         {},
         {"serial number refused: Неверный заводской номер."}},
        // 4 no module on the cable: nothing runs.
        {"modupd2520", {"config", "write", "--simulate=no-chip"}, 4, {}, {"exit 4"}},
    };
    for (const CommandCase& c : cases)
        ExpectCommand(dir.Path(), c);

    // The records: the erases, the configuration writes that ran, the ID
    // writes that ran (the failed one with X); no reads.
    std::vector<JournalRecord> r4620, r2520;
    std::string error;
    Journal j4620(dir / "modupd4620-journal.sqlite"), j2520(dir / "modupd2520-journal.sqlite");
    ASSERT_TRUE(j4620.List({}, r4620, &error)) << error;
    ASSERT_TRUE(j2520.List({}, r2520, &error)) << error;
    std::vector<std::string> got4620, got2520;
    for (const auto& r : r4620)
        got4620.push_back(r.command + " " + r.verdict);
    for (const auto& r : r2520)
        got2520.push_back(r.command + " " + r.verdict);
    EXPECT_EQ(got4620, (std::vector<std::string>{"erase OK", "config write OK", "config write OK", "id write OK"}));
    EXPECT_EQ(got2520, (std::vector<std::string>{"erase OK", "config write OK", "id write X"}));
    // A configuration write records the bytes the chip holds after it; the
    // protected one has the code protection bits of CONFIG5L cleared.
    ASSERT_EQ(r4620[2].configBytes.size(), 14u * 3 - 1);
    EXPECT_EQ(r4620[1].configBytes.substr(24, 2), "0F") << r4620[1].configBytes;
    EXPECT_EQ(r4620[2].configBytes.substr(24, 2), "00") << r4620[2].configBytes;
    EXPECT_EQ(r4620[0].adapter, "usb");
    EXPECT_EQ(r4620[0].usbSerial, "VT000001");
    EXPECT_EQ(r2520[0].adapter, "lpt");
}

// --json: what the reading commands found goes into the object, nothing
// else is printed.
TEST(BatchChipJson, FileConfigurationAndIdWordsInTheObject)
{
    TempDir dir;
    struct Case {
        const char* program;
        std::vector<std::string> args;
        std::vector<std::string> parts;
    } cases[] = {
        {"modupd2520",
         {"config", "read", "--simulate", "--json"},
         {"\"command\":\"config read\"", "\"config\":[0,2,31,30,0,131,129,0,15,192,15,224,15,64]"}},
        // d[1] = 3039h, d[2] = 1A0Ch, d[3] = FFFFh of a module from the line.
        {"modupd4620", {"id", "read", "--simulate", "--json"}, {"\"command\":\"id read\"", ",12345,6668,65535]"}},
        {"modupd4620",
         {"read", "x.hex", "--simulate", "--json"},
         {"\"command\":\"read\"", "\"file\":\"x.hex\",\"bytes\":2048", "\"verdict\":\"OK\""}},
        {"modupd4620",
         {"write", "missing.crp", "--simulate", "--json"},
         {"\"file\":\"missing.crp\"", "\"exit\":5", "\"adapter\":null"}},
    };
    for (const Case& c : cases) {
        const Result r = RunProgram(dir.Path(), c.program, c.args);
        EXPECT_EQ(r.err, "") << c.args[0];
        EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << "one line:\n" << r.out;
        for (const std::string& part : c.parts)
            EXPECT_TRUE(Has(r.out, part)) << part << "\n" << r.out;
    }
}

// The serial number of a module that passed: another one with it needs
// --allow-repeat, in the sequence and in id write; the journal lists them.
TEST(BatchChipSerials, ARepeatedSerialNeedsAllowRepeat)
{
    TempDir dir;
    const std::string boot = "--boot=" + kBin + "Boot4620.HEX";
    const auto produce = [&](const std::vector<std::string>& extra) {
        std::vector<std::string> args = {"produce", "--serial=65537", boot, "--simulate=usb,blank"};
        args.insert(args.end(), extra.begin(), extra.end());
        return RunProgram(dir.Path(), "modupd4620", args);
    };
    const Result first = produce({});
    ASSERT_EQ(first.exit, 0) << first.out << first.err;

    // 65537 is stamped as 1: the journal holds serial number 1.
    const Result again = produce({});
    EXPECT_EQ(again.exit, 2) << again.out << again.err;
    EXPECT_TRUE(Has(again.err, "dialog: Модуль с заводским номером 1 уже запрограммирован с результатом OK"))
        << again.err;
    EXPECT_TRUE(Has(again.err, "--allow-repeat"));
    EXPECT_FALSE(Has(again.out, "Прогр. OK")) << "nothing ran";

    const Result idAgain = RunProgram(dir.Path(), "modupd4620", {"id", "write", "--serial=1", "--simulate=blank"});
    EXPECT_EQ(idAgain.exit, 2) << idAgain.err;

    const Result allowed = produce({"--allow-repeat"});
    EXPECT_EQ(allowed.exit, 0) << allowed.out << allowed.err;
    EXPECT_TRUE(Has(allowed.err, "answered yes"));
    const Result idAllowed =
        RunProgram(dir.Path(), "modupd4620", {"id", "write", "--serial=1", "--allow-repeat", "--simulate=blank"});
    EXPECT_EQ(idAllowed.exit, 0) << idAllowed.err;

    // The listing of serial number 1: the two sequences and the ID write;
    // the refused attempts left no record.
    const Result list = RunProgram(dir.Path(), "modupd4620", {"journal", "--serial=1"});
    EXPECT_EQ(list.exit, 0) << list.err;
    EXPECT_EQ(std::count(list.out.begin(), list.out.end(), '\n'), 1 + 3) << list.out;
    const Result other = RunProgram(dir.Path(), "modupd4620", {"journal", "--serial=2", "--csv"});
    EXPECT_EQ(other.out, JournalCsvHeader());
}

// One record per run of the sequence (both programs) and of the update,
// with the fields the journal keeps; the CSV listing carries them.
TEST(BatchJournal, SequenceAndUpdateRecordsOnBothPrograms)
{
    TempDir dir;
    WriteFile(dir / "modupd4620.ini", "[Form_Param]\r\nEdit2=" + kBin + "Boot4620.HEX\r\nConfigChip=5\r\n");
    ASSERT_EQ(RunProgram(dir.Path(), "modupd4620", {"produce", "--serial=1234", "--simulate=usb,blank"}).exit, 0);
    ASSERT_EQ(RunProgram(dir.Path(), "modupd4620", {"update", "--simulate=lpt,PIC18F452"}).exit, 0);
    ASSERT_EQ(RunProgram(dir.Path(), "modupd4620", {"update", "--simulate=loader-bad-sum"}).exit, 1);
    ASSERT_EQ(RunProgram(dir.Path(), "modupd2520", {"produce", "--simulate=lpt,PIC18F252,blank"}).exit, 0);

    std::vector<JournalRecord> a, b;
    std::string error;
    Journal j4620(dir / "modupd4620-journal.sqlite"), j2520(dir / "modupd2520-journal.sqlite");
    ASSERT_TRUE(j4620.List({}, a, &error)) << error;
    ASSERT_TRUE(j2520.List({}, b, &error)) << error;
    ASSERT_EQ(a.size(), 3u);
    ASSERT_EQ(b.size(), 1u);

    const auto steps = [](const JournalRecord& r) {
        std::string s;
        for (const auto& step : r.steps)
            s += step.name + "=" + step.verdict + " ";
        return s;
    };
    const JournalRecord& produce = a[0];
    EXPECT_EQ(produce.command, "produce");
    EXPECT_EQ(produce.program, "modupd4620");
    EXPECT_FALSE(produce.version.empty());
    EXPECT_FALSE(produce.station.empty());
    EXPECT_LE(produce.startedMs, produce.endedMs);
    EXPECT_EQ(produce.adapter, "usb");
    EXPECT_EQ(produce.usbSerial, "VT000001");
    EXPECT_EQ(produce.chip, "PIC18F4620");
    EXPECT_EQ(produce.devid2, 0x0C);
    EXPECT_EQ(produce.serial, 1234);
    // Serial number 1234 = 04D2, chip code 5, the quarter and year of today.
    EXPECT_EQ(produce.factoryRecord & 0x00FFFFFF, 0x0504D2);
    EXPECT_EQ(produce.imageSha256.size(), 64u);
    EXPECT_EQ(produce.configBytes.size(), 14u * 3 - 1);
    EXPECT_EQ(steps(produce), "connect=OK load=OK erase=OK config=OK program=OK read=OK compare=OK protect=OK "
                              "update=OK stamp=OK check=OK ");
    EXPECT_EQ(produce.verdict, "OK");
    EXPECT_NE(std::find(produce.log.begin(), produce.log.end(), "КС Программы OK."), produce.log.end());
    EXPECT_EQ(produce.log.back(), "Номер модуля OK.");

    const JournalRecord& update = a[1];
    EXPECT_EQ(update.command, "update");
    EXPECT_EQ(update.adapter, "lpt");
    EXPECT_EQ(update.chip, "PIC18F452");
    EXPECT_EQ(update.serial, -1);
    EXPECT_EQ(update.factoryRecord, -1);
    EXPECT_EQ(update.imageSha256.size(), 64u);
    EXPECT_EQ(update.configBytes, "");
    EXPECT_EQ(steps(update), "connect=OK load=OK presence=OK transfer=OK checksum=OK ");
    EXPECT_EQ(update.verdict, "OK");
    EXPECT_EQ(update.log.back(), "Можно подключить следующий модуль.");

    const JournalRecord& failed = a[2];
    EXPECT_EQ(steps(failed), "connect=OK load=OK presence=OK transfer=OK checksum=X ");
    EXPECT_EQ(failed.verdict, "X");
    EXPECT_EQ(failed.log.back(), "Ошибка записи Программы.");

    const JournalRecord& whole = b[0];
    EXPECT_EQ(whole.command, "produce");
    EXPECT_EQ(whole.program, "modupd2520");
    EXPECT_EQ(whole.adapter, "lpt");
    EXPECT_EQ(whole.usbSerial, "");
    EXPECT_EQ(whole.chip, "PIC18F252");
    EXPECT_EQ(whole.serial, -1);
    EXPECT_EQ(steps(whole), "connect=OK load=OK erase=OK config=OK program=OK read=OK compare=OK protect=OK ");
    EXPECT_EQ(whole.log.back(), "Программирование - OK. Можно подключать следующий модуль.");

    // The listing through the program: a header and one line per record;
    // the CSV has every record.
    const Result text = RunProgram(dir.Path(), "modupd4620", {"journal"});
    EXPECT_EQ(text.exit, 0) << text.err;
    EXPECT_TRUE(Has(text.out, "produce")) << text.out;
    EXPECT_TRUE(Has(text.out, "usb VT000001")) << text.out;
    const Result csv = RunProgram(dir.Path(), "modupd4620", {"journal", "--csv"});
    EXPECT_EQ(csv.exit, 0);
    EXPECT_EQ(csv.out.rfind(JournalCsvHeader(), 0), 0u);
    EXPECT_TRUE(Has(csv.out, ",1234,"));
    const Result json = RunProgram(dir.Path(), "modupd4620", {"journal", "--json"});
    EXPECT_EQ(json.exit, 2);
    const Result bad = RunProgram(dir.Path(), "modupd4620", {"journal", "--since=yesterday"});
    EXPECT_EQ(bad.exit, 2);
    EXPECT_TRUE(Has(bad.err, "--since needs a date"));
}

// A journal that cannot be opened (here a folder where its file should be)
// is said once in the log and the job still succeeds. The missing and the
// read-only folder are tested on the recorder itself.
TEST(BatchJournal, AnUnwritableJournalNeverStopsAJob)
{
    TempDir dir;
    ASSERT_EQ(::mkdir((dir / "modupd2520-journal.sqlite").c_str(), 0755), 0);
    const Result r = RunProgram(dir.Path(), "modupd2520", {"produce", "--simulate=lpt,blank"});
    EXPECT_EQ(r.exit, 0) << r.out << r.err;
    size_t said = 0;
    for (size_t at = 0; (at = r.out.find("Журнал не записан: ", at)) != std::string::npos; ++at)
        ++said;
    EXPECT_EQ(said, 1u) << r.out;
    EXPECT_TRUE(Has(r.out, "Программирование - OK."));
}

} // namespace
} // namespace korv::test
