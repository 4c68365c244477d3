// The command-line jobs of both programs: the real executables run as an
// operator's script runs them, without a display (DISPLAY, WAYLAND_DISPLAY
// and QT_QPA_PLATFORM unset), in a scratch working directory, against the
// simulated station; exit statuses, the lines on both streams, --json, the
// settings file read but never written, the trace, and the progress line on
// a terminal only. The JSON string escaper is tested on its own.
#include "app/Batch.h"
#include "app/Journal.h"
#include "app/RunRecorder.h"
#include "base/VariantProfile.h"

#include "tests/support/Files.h"
#include "tests/support/Programs.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace korv::test {
namespace {

using korv::testutil::Exists;
using korv::testutil::ReadFile;
using korv::testutil::TempDir;
using korv::testutil::WriteFile;

const std::string kBoot4620 = std::string(KORV_BINARY_DIR) + "/bin/Boot4620.HEX";
const std::string kBoot452 = std::string(KORV_BINARY_DIR) + "/bin/Boot452.HEX";

// --help, --version and the usage errors answer without a display and
// without touching any hardware.
TEST(BatchCommands, HelpVersionAndUsageErrorsWithoutADisplay)
{
    TempDir dir;
    const CommandCase cases[] = {
        {"modupd4620",
         {"--help"},
         0,
         {"Usage: modupd4620", "  update ", "  produce ", "  detect ", "--serial=N", "--boot=FILE", "no-chip",
          "unplug=MS", "Exit status", "  5  an image or file could not be loaded"},
         {}},
        {"modupd2520", {"--help"}, 0, {"Usage: modupd2520", "  produce ", "  detect ", "PIC18F2520 (default)"}, {}},
        {"modupd4620", {"produce", "--help"}, 0, {"Usage: modupd4620"}, {}},
        // The package's version, as the journal's records carry it, then
        // the window's caption and version label.
        {"modupd4620",
         {"--version"},
         0,
         {"modupd4620 " KORV_PROJECT_VERSION
          ": Обновление модуля KORV (PIC18F452/4620) ver 3.6 от 16.09.2009; Версия  оболочки  5.1  от 16.09.2009\n"},
         {}},
        {"modupd2520",
         {"--version"},
         0,
         {"modupd2520 " KORV_PROJECT_VERSION ": ", "; Версия  оболочки  5.3  от 20.01.2010\n"},
         {}},
        {"modupd4620", {"frobnicate"}, 2, {}, {"unknown command 'frobnicate'", "--help"}},
        {"modupd2520", {"update", "--simulate"}, 2, {}, {"unknown command 'update'"}},
        {"modupd2520", {"produce", "--serial=5"}, 2, {}, {"'--serial=5' is not an option of produce"}},
        {"modupd2520", {"produce", "--boot=x.hex"}, 2, {}, {"not an option"}},
        {"modupd4620", {"detect", "--production"}, 2, {}, {"'--production' is not an option of detect"}},
        {"modupd4620", {"detect", "--simulate=usb,frob"}, 2, {}, {"unknown --simulate part \"frob\""}},
        {"modupd4620", {"detect", "--simulate=lpt,unplug=10"}, 2, {}, {"unplug="}},
        {"modupd4620", {"detect", "--trace=x.vcd"}, 2, {}, {"--trace only records a --simulate run"}},
        {"modupd4620", {"produce", "--boot="}, 2, {}, {"--boot needs a file name"}},
        // The serial rules of the sequence, before anything is touched.
        {"modupd4620", {"produce", "--simulate"}, 2, {}, {"dialog: Введите заводской номер."}},
        {"modupd4620", {"produce", "--serial=0", "--simulate"}, 2, {}, {"dialog: Неверный заводской номер."}},
        {"modupd4620", {"produce", "--serial=65536", "--simulate"}, 2, {}, {"dialog: Неверный заводской номер."}},
        {"modupd4620", {"produce", "--serial=12x", "--simulate"}, 2, {}, {"dialog: Неверный заводской номер."}},
    };
    for (const CommandCase& c : cases) {
        const std::string name = CommandText(c);
        const Result r = ExpectCommand(dir.Path(), c);
        EXPECT_FALSE(Has(r.err, "platform plugin")) << name;
        EXPECT_FALSE(Has(r.err, "QStandardPaths")) << name << ": Qt was started";
    }
    EXPECT_FALSE(Exists(dir / "modupd4620.ini"));
    EXPECT_FALSE(Exists(dir / "modupd2520.ini"));
}

// --version names the version the journal's records carry: the package's,
// on both programs, the whole of standard output one line.
TEST(BatchCommands, VersionIsTheOneTheJournalRecords)
{
    TempDir dir;
    EXPECT_STREQ(ProgramVersion(), KORV_PROJECT_VERSION);
    for (const VariantProfile* p : {&kProfile4620, &kProfile2520}) {
        SCOPED_TRACE(p->programName);
        const Result version = RunProgram(dir.Path(), p->programName, {"--version"});
        EXPECT_EQ(version.exit, 0);
        EXPECT_EQ(version.out, VersionText(*p) + "\n");
        EXPECT_EQ(version.err, "");

        const Result erase = RunProgram(dir.Path(), p->programName, {"erase", "--simulate=usb,blank"});
        ASSERT_EQ(erase.exit, 0) << erase.out << erase.err;
        std::vector<JournalRecord> records;
        std::string error;
        Journal journal(dir / (std::string(p->programName) + "-journal.sqlite"));
        ASSERT_TRUE(journal.List({}, records, &error)) << error;
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(version.out.rfind(std::string(p->programName) + " " + records[0].version + ": ", 0), 0u)
            << version.out;
    }
}

// The jobs on the simulated station: every exit status with the lines the
// operator reads.
TEST(BatchCommands, JobsAndTheirExitStatuses)
{
    TempDir dir;
    const CommandCase cases[] = {
        {"modupd4620",
         {"detect", "--simulate=lpt,PIC18F452"},
         0,
         {"Программатор Kerdis успешно открыт!"},
         {"PIC18F452 on the LPT (Kerdis) adapter, DEVID1=27 DEVID2=04", "verdict OK (exit 0"}},
        {"modupd4620", {"update", "--simulate"}, 0, {"Конечный адрес=10000", "КС Программы OK."}, {"verdict OK"}},
        {"modupd4620", {"update", "--simulate=lpt,PIC18F452"}, 0, {"Конечный адрес=8000", "КС Программы OK."}, {}},
        {"modupd4620",
         {"produce", "--serial=1234", "--boot=" + kBoot4620, "--simulate=usb,blank"},
         0,
         {"Загружен файл " + kBoot4620 + ".", "Защита OK", "КС Программы OK.", "Номер модуля OK."},
         {"verdict OK"}},
        {"modupd2520",
         {"produce", "--simulate=lpt,PIC18F252,blank"},
         0,
         {"Очистка ProgMem.", "Программирование - OK. Можно подключать следующий модуль."},
         {}},
        // 1: the job ran and failed.
        {"modupd4620",
         {"update", "--simulate=no-loader"},
         1,
         {"1)В модуле нет загрузчика!", "Попробуйте еще раз."},
         {"verdict X (exit 1: the job ran and failed)"}},
        {"modupd4620", {"update", "--simulate=loader-bad-sum"}, 1, {"Ошибка записи Программы."}, {}},
        {"modupd4620", {"update", "--simulate=loader-stops=0"}, 1, {"Нет готовности модуля 4620.", "a=840"}, {}},
        {"modupd4620", {"update", "--simulate=unplug=300"}, 1, {}, {"dialog: FT_Write"}},
        // 3, 4: no programmer, an unknown chip.
        {"modupd4620",
         {"update", "--simulate=no-adapter"},
         3,
         {"Программатор Kerdis к LPT не подключен."},
         {"exit 3: no programmer found"}},
        {"modupd2520", {"produce", "--simulate=no-adapter"}, 3, {}, {}},
        {"modupd4620", {"detect", "--simulate=no-chip"}, 4, {}, {"dialog: Не верно прочитался ID процессора"}},
        {"modupd2520", {"detect", "--simulate=lpt,no-chip"}, 4, {}, {"dialog: Не верное подключение!"}},
        {"modupd2520", {"produce", "--simulate=PIC18F4620"}, 4, {}, {"exit 4: chip not recognised"}},
        // 5: no "BOOT" image (the settings' default path, or a missing
        // file): the module keeps its loader.
        {"modupd4620",
         {"produce", "--serial=1234", "--simulate"},
         5,
         {"Файл c:\\ не найден.", "Запись \"BOOT\" отменена: загрузчик не загружен."},
         {"--boot=FILE", "exit 5"}},
        {"modupd4620",
         {"produce", "--serial=1234", "--boot=missing.hex", "--simulate=lpt"},
         5,
         {"Файл missing.hex не найден.", "Файл загрузчика: missing.hex"},
         {}},
        {"modupd4620", {"detect", "--simulate", "--trace=/nonexistent-dir/x.vcd"}, 5, {}, {"/nonexistent-dir/x.vcd"}},
    };
    for (const CommandCase& c : cases) {
        const std::string name = CommandText(c);
        const Result r = ExpectCommand(dir.Path(), c);
        // Not a terminal: no progress line.
        EXPECT_FALSE(Has(r.err, "\r")) << name;
        EXPECT_FALSE(Has(r.err, "elapsed")) << name;
    }
}

// --json: one object on standard output instead of the lines, nothing on
// standard error.
TEST(BatchCommands, JsonReport)
{
    TempDir dir;
    const Result r =
        RunProgram(dir.Path(), "modupd4620",
                   {"produce", "--serial=65537", "--boot=" + kBoot452, "--simulate=lpt,PIC18F452,blank", "--json"});
    EXPECT_EQ(r.exit, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    ASSERT_FALSE(r.out.empty());
    EXPECT_EQ(r.out.front(), '{');
    EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << "one line";
    for (const char* part :
         {"\"program\":\"modupd4620\"", "\"command\":\"produce\"", "\"verdict\":\"OK\"", "\"exit\":0",
          "\"adapter\":\"lpt\"", "\"chip\":\"PIC18F452\"", "\"devid2\":4", "\"simulated\":true", "\"violations\":0",
          "\"log\":[\"Программатор Kerdis успешно открыт!\"", "\"Номер модуля OK.\"]", "\"dialogs\":[]",
          "{\"name\":\"detect\",\"ms\":", "{\"name\":\"erase\",\"ms\":", "{\"name\":\"update\",\"ms\":",
          "{\"name\":\"check\",\"ms\":", "\"elapsed_ms\":"})
        EXPECT_TRUE(Has(r.out, part)) << part << "\n" << r.out;

    const Result none = RunProgram(dir.Path(), "modupd2520", {"detect", "--simulate=no-adapter", "--json"});
    EXPECT_EQ(none.exit, 3);
    for (const char* part : {"\"verdict\":\"X\"", "\"exit\":3", "\"adapter\":null", "\"chip\":null", "\"devid1\":null"})
        EXPECT_TRUE(Has(none.out, part)) << part << "\n" << none.out;

    const Result usage = RunProgram(dir.Path(), "modupd4620", {"produce", "--serial=0", "--json"});
    EXPECT_EQ(usage.exit, 2);
    EXPECT_TRUE(Has(usage.out, "\"exit\":2")) << usage.out;
    EXPECT_TRUE(Has(usage.out, "\"dialogs\":[\"Неверный заводской номер.\"]")) << usage.out;
}

// The settings file of the working directory is read as the window reads it
// (the "BOOT" path, ConfigChip) and left exactly as it was; --trace leaves a
// VCD with the decoded transactions beside it.
TEST(BatchCommands, ReadsTheSettingsFileAndLeavesItAlone)
{
    TempDir dir;
    const std::string ini = "[Form_Param]\r\nEdit2=" + kBoot4620 + "\r\nConfigChip=5\r\nAdrLpt=888\r\n";
    WriteFile(dir / "modupd4620.ini", ini);
    const std::string vcd = dir / "run.vcd";
    const Result r =
        RunProgram(dir.Path(), "modupd4620", {"produce", "--serial=1234", "--simulate=blank", "--trace=" + vcd});
    EXPECT_EQ(r.exit, 0) << r.out << r.err;
    EXPECT_TRUE(Has(r.out, "Загружен файл " + kBoot4620 + "."));
    EXPECT_TRUE(Has(r.out, "Номер модуля OK."));
    EXPECT_EQ(ReadFile(dir / "modupd4620.ini"), ini);
    EXPECT_TRUE(Has(ReadFile(vcd), "$enddefinitions"));
    EXPECT_TRUE(Has(ReadFile(vcd + ".log"), "program ID locations 0x200000"));
}

// On a terminal the gauge shows as a progress line with the percentage, the
// time so far and an estimate of what is left.
TEST(BatchCommands, ProgressLineOnATerminalOnly)
{
    TempDir dir;
    int master = -1;
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (::chdir(dir.Path().c_str()) != 0)
            ::_exit(126);
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
        ::unsetenv("QT_QPA_PLATFORM");
        const std::string path = kBin + "modupd2520";
        ::execl(path.c_str(), path.c_str(), "produce", "--simulate=lpt,blank", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    std::string text;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(master, buf, sizeof buf);
        if (n <= 0)
            break;
        text.append(buf, static_cast<size_t>(n));
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(master);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text;
    EXPECT_TRUE(Has(text, "%  elapsed 0:")) << text;
    EXPECT_TRUE(Has(text, "left about ")) << text;
    EXPECT_TRUE(Has(text, "\r\x1b[K")) << "the line is redrawn in place";
    EXPECT_TRUE(Has(text, "Программирование - OK. Можно подключать следующий модуль."));
}

TEST(BatchJson, StringsAreEscapedAndKeptUtf8)
{
    struct Case {
        std::string in;
        std::string out;
    } cases[] = {
        {"", "\"\""},
        {"КС Программы OK.", "\"КС Программы OK.\""},
        {"Запись \"BOOT\"", "\"Запись \\\"BOOT\\\"\""},
        {"c:\\boot.hex", "\"c:\\\\boot.hex\""},
        {"a\nb\tc\rd\be\ff", "\"a\\nb\\tc\\rd\\be\\ff\""},
        {std::string("\x01\x1f\x7f", 3), "\"\\u0001\\u001f\x7f\""},
        {std::string("nul\0x", 5), "\"nul\\u0000x\""},
        {"\xF0\x9F\x94\x8C", "\"\xF0\x9F\x94\x8C\""},                 // U+1F50C: four bytes, kept
        {"\xFF", "\"\\ufffd\""},                                      // never UTF-8
        {"\x80x", "\"\\ufffdx\""},                                    // a lone continuation byte
        {"\xD0", "\"\\ufffd\""},                                      // cut short at the end
        {"\xD0x", "\"\\ufffdx\""},                                    // cut short by another character
        {"\xC0\xAF", "\"\\ufffd\\ufffd\""},                           // overlong "/"
        {"\xED\xA0\x80", "\"\\ufffd\\ufffd\\ufffd\""},                // a surrogate
        {"\xF4\x90\x80\x80", "\"\\ufffd\\ufffd\\ufffd\\ufffd\""},     // beyond U+10FFFF
        {"\xE2\x82\xAC \xE2\x82", "\"\xE2\x82\xAC \\ufffd\\ufffd\""}, // "€ " then a cut sequence
    };
    for (const Case& c : cases)
        EXPECT_EQ(JsonString(c.in), c.out) << c.in;
}

TEST(BatchCommandLine, AFirstWordOrHelpOrVersionIsAJob)
{
    struct Case {
        std::vector<const char*> args;
        bool job;
    } cases[] = {
        {{}, false},
        {{"--production"}, false},
        {{"--simulate=lpt", "--production"}, false},
        {{"--render=out"}, false},
        {{"update"}, true},
        {{"frobnicate", "--simulate"}, true},
        {{"--help"}, true},
        {{"-h"}, true},
        {{"--production", "--version"}, true},
        {{""}, false},
    };
    for (const Case& c : cases) {
        std::vector<char*> argv{const_cast<char*>("modupd4620")};
        for (const char* a : c.args)
            argv.push_back(const_cast<char*>(a));
        argv.push_back(nullptr);
        EXPECT_EQ(IsBatchCommandLine(static_cast<int>(argv.size()) - 1, argv.data()), c.job)
            << (c.args.empty() ? "(none)" : c.args.front());
    }
}

} // namespace
} // namespace korv::test
