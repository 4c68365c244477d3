// The fault matrix: every job of the command line against every condition
// the simulated station offers, on both adapters where they differ. Each
// cell states what the job must end with: its exit status (the verdict is
// "OK" for 0 only, so a module that is not right never gets it), a line the
// log, a dialog or the job's reason shows (the first characters of it), and
// the bound of simulated time within which the job ends. After every cell
// the settings file is byte for byte what it was, and the journal holds
// every earlier record unchanged plus at most the cell's own, whose verdict
// is the job's.
//
// The jobs run as the programs run them (RunBatch with --json), in a working
// directory of their own that holds the settings file and the journal.
#include "app/Batch.h"
#include "app/Journal.h"
#include "base/VariantProfile.h"

#include "tests/support/Files.h"
#include "tests/support/JsonReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace korv::test {
namespace {

using testutil::ReadFile;
using testutil::TempDir;
using testutil::WriteFile;

// Exit statuses, as the table reads them.
constexpr int OK = kExitOk;
// Expected for every job that fails without being one of the two statuses below. The test expects
// the JSON verdict "X" for every nonzero exit, so NOADAPTER and UNKNOWN cells also carry verdict
// "X".
constexpr int X = kExitFailed;
// NOADAPTER and UNKNOWN are the only statuses the test treats as the job never reaching the
// module. A journaled job that ends with either one may leave no record, although it still may not
// add more than one.
constexpr int NOADAPTER = kExitNoProgrammer;
// In the 4620-profile tables, UNKNOWN is paired with kWrongId. In the 2520-profile tables, the
// same conditions (no chip, or the other family's chip fitted) are paired with kWrongConnection.
constexpr int UNKNOWN = kExitUnknownChip;

// What the runs say (the programs' own lines and dialogs, and the reasons
// the command line gives).
const char* const kUsbOpen = "Программатор Vantrel успешно открыт!";
// Says matches each of these constants only as the beginning of a log line, a dialog or the error
// text. A constant may be shorter than the line the program prints, but it must agree from the
// line's first character.
const char* const kLptOpen = "Программатор Kerdis успешно открыт!";
// Every "usb,no-adapter" cell, in every job, expects this dialog with NOADAPTER within 50 ms of
// simulated time.
const char* const kNoAdapter = "Завершите программу.Подключите программатор к USB или к LPT.Запустите программу вновь.";
// The 4620 profile shows this for a missing chip and for a chip it does not accept. The bound is
// 2600 ms over USB and 8000 ms over the parallel port, so identification retries take longer
// there.
const char* const kWrongId = "Не верно прочитался ID процессора";
// The 2520 profile's counterpart of kWrongId: it covers the same no-chip and foreign-chip
// conditions, with the same time bounds.
const char* const kWrongConnection = "Не верное подключение!";
// Which loss text a cell expects depends on the job and on when the adapter goes away. For
// example, read_4620 expects kLostJob for unplug=250 and this line for unplug=600, while
// produce_2520 expects k2520Error for every unplug cell.
const char* const kLoss =
    "Программатор Vantrel отключён от USB: операция прервана. Подключите программатор и повторите.";
// Expected only in the config-write tables, for the unplug cells, in place of kLoss.
const char* const kFtWrite = "FT_Write - General IO error...";
const char* const kProgOk = "Прогр. OK";
const char* const kProgAborted = "Прогр. прервано.";
const char* const kCompareOk = "Сравнение ОК";
// Used where the module holds different words from the reference file. Examples are a blank chip,
// or a chip of the other family against a 2520 reference.
const char* const kDiffers = "Кол. ошибок.";
const char* const kConfigOk = "Конфигурация OK";
const char* const kConfigError = "Ошибка записи конфигурации";
const char* const kProtectOk = "Защита OK";
const char* const kProtectError = "Ошибка записи битов защиты";
// Ends update and produce runs when no loader is present. This covers both the "no-loader" station
// and a blank chip given to update.
const char* const kNoLoader = "1)В модуле нет загрузчика!";
// Paired with the loader-stops=N stations. Their bounds reach 120000–127000 ms over the parallel
// port, which covers the program's wait for the loader.
const char* const kNotReady = "Нет готовности модуля 4620.";
const char* const kChecksumError = "Ошибка записи Программы.";
const char* const kChecksumOk = "КС Программы OK.";
const char* const kSerialOk = "Номер модуля OK.";
const char* const k2520Ok = "Программирование - OK. Можно подключать следующий модуль.";
const char* const k2520Error = "Ошибка при программирвании.";
// The English texts from here on are the command line's own reasons, found by Says in the JSON
// "error" field rather than in the log or dialogs.
const char* const kNotErased = "the chip did not erase";
const char* const kProtectedRead = "the chip is code-protected";
const char* const kLostJob = "the adapter was lost during the job";
// Only detect cells expect this, always with NOADAPTER rather than X. A loss during identification
// therefore ends with the no-adapter status.
const char* const kLostId = "the adapter was lost while the chip was identified";
const char* const kIdsDiffer = "the ID words read back are";
const char* const kNotTaken = "the chip did not take the write";

// One cell: the station (--simulate=...) and what the job ends with.
struct Cell {
    // The whole string is appended after "--simulate=". It starts with the adapter ("usb" or
    // "lpt"), then names the chip fitted, then lists conditions such as blank, protected, worn,
    // no-chip, unplug=N, loader-stops=N or loader-bad-sum.
    const char* station;
    // Must equal both RunBatch's return value and the "exit" number in the printed JSON.
    int exit;
    const char* says;  // beginning of a log line, a dialog or the job's reason
    // This is an upper bound only: any elapsed_ms from 0 up to this value, inclusive, passes.
    uint32_t withinMs; // simulated time from start to verdict
};

// One test parameter. All of its cells run in table order in a single working directory, so the
// journal accumulates records from earlier cells of the same job, and each cell is checked against
// what was there before it.
struct Job {
    const char* name;
    const VariantProfile* profile;
    // RunJob substitutes each "SERIAL" element. Any argument beginning with "line-" also makes the
    // test create that file first, by a read from a simulated module with the chip named in it.
    std::vector<std::string> args; // after the program name; "SERIAL" becomes a fresh --serial=N
    // If true, every cell whose exit is neither NOADAPTER nor UNKNOWN must add exactly one record.
    // If false, no cell may add any. Either way, a cell never adds more than one.
    bool journaled;                // a job that changes the module keeps a record
    std::vector<Cell> cells;
};

// KORV_BINARY_DIR must expand to a string literal at build time. The hex files passed to the jobs,
// and those named in the settings text, are all taken from its bin subdirectory.
const std::string kBin = std::string(KORV_BINARY_DIR) + "/bin/";
// Only produce_4620 passes the boot file explicitly. produce_452_4620 leaves it out, so the
// program has to take it from the settings file.
const std::string kBoot4620 = "--boot=" + kBin + "Boot4620.HEX";

// clang-format off
const Job kJobs[] = {
    {"detect_4620", &kProfile4620, {"detect"}, false, {
        // station                            exit       says               within ms
        {"usb,PIC18F4620",                    OK,        kUsbOpen,              300},
        {"lpt,PIC18F452",                     OK,        kLptOpen,              150},
        {"usb,PIC18F4620,blank",              OK,        kUsbOpen,              300},
        {"usb,PIC18F4620,protected",          OK,        kUsbOpen,              300},
        {"usb,PIC18F4620,worn",               OK,        kUsbOpen,              300},
        {"usb,no-adapter",                    NOADAPTER, kNoAdapter,             50},
        {"usb,PIC18F4620,no-chip",            UNKNOWN,   kWrongId,             2600},
        {"lpt,PIC18F4620,no-chip",            UNKNOWN,   kWrongId,             8000},
        {"usb,PIC18F2520",                    UNKNOWN,   kWrongId,              300},
        {"usb,PIC18F4620,unplug=100",         NOADAPTER, kLostId,               300},
        {"usb,PIC18F4620,unplug=200",         NOADAPTER, kLostId,               300},
    }},
    {"write_boot_4620", &kProfile4620, {"write", kBin + "Boot4620.HEX"}, true, {
        {"usb,PIC18F4620,blank",              OK,        kProgOk,              1500},
        {"lpt,PIC18F4620,blank",              OK,        kProgOk,              2500},
        {"usb,PIC18F4620",                    OK,        kProgOk,              3000},
        {"usb,PIC18F4620,protected",          X,         kProgAborted,          500},
        {"usb,PIC18F4620,worn",               X,         kProgAborted,          500},
        {"lpt,PIC18F4620,worn",               X,         kProgAborted,          400},
        {"usb,no-adapter",                    NOADAPTER, kNoAdapter,             50},
        {"usb,PIC18F4620,no-chip",            UNKNOWN,   kWrongId,             2600},
        {"usb,PIC18F4620,blank,unplug=300",   X,         kLoss,                 500},
        {"usb,PIC18F4620,blank,unplug=800",   X,         kLoss,                1000},
    }},
    {"read_4620", &kProfile4620, {"read", "module.hex"}, false, {
        {"usb,PIC18F4620",                    OK,        kUsbOpen,             1000},
        {"lpt,PIC18F452",                     OK,        kLptOpen,             1000},
        {"usb,PIC18F4620,blank",              OK,        kUsbOpen,             1000},
        {"usb,PIC18F4620,worn",               OK,        kUsbOpen,             1000},
        {"usb,PIC18F4620,protected",          X,         kProtectedRead,        300},
        {"lpt,PIC18F4620,protected",          X,         kProtectedRead,        300},
        {"usb,no-adapter",                    NOADAPTER, kNoAdapter,             50},
        {"usb,PIC18F4620,no-chip",            UNKNOWN,   kWrongId,             2600},
        {"usb,PIC18F4620,unplug=250",         X,         kLostJob,              400},
        {"usb,PIC18F4620,unplug=600",         X,         kLoss,                 800},
    }},
    // line-CHIP.hex is what a read of a module from the line gives.
    {"verify_4620", &kProfile4620, {"verify", "line-PIC18F4620.hex"}, false, {
        {"usb,PIC18F4620",                    OK,        kCompareOk,           1000},
        {"lpt,PIC18F4620",                    OK,        kCompareOk,           1800},
        {"usb,PIC18F4620,worn",               OK,        kCompareOk,           1000},
        {"usb,PIC18F4620,blank",              X,         kDiffers,             1000},
        {"usb,PIC18F4620,protected",          X,         kProtectedRead,        400},
        {"usb,no-adapter",                    NOADAPTER, kNoAdapter,             50},
        {"usb,PIC18F4620,no-chip",            UNKNOWN,   kWrongId,             2600},
        {"usb,PIC18F4620,unplug=300",         X,         kLostJob,              500},
        {"usb,PIC18F4620,unplug=600",         X,         kLostJob,              800},
    }},
    {"erase_4620", &kProfile4620, {"erase"}, true, {
        {"usb,PIC18F4620",                    OK,        kUsbOpen,              600},
        {"lpt,PIC18F452",                     OK,        kLptOpen,              800},
        {"usb,PIC18F4620,protected",          OK,        kUsbOpen,              600},
        {"usb,PIC18F4620,blank,worn",         OK,        kUsbOpen,              600},
        {"usb,PIC18F4620,worn",               X,         kNotErased,            600},
        {"lpt,PIC18F4620,worn",               X,         kNotErased,            800},
        {"usb,no-adapter",                    NOADAPTER, kNoAdapter,             50},
        {"usb,PIC18F4620,no-chip",            UNKNOWN,   kWrongId,             2600},
        {"usb,PIC18F4620,unplug=280",         X,         kLoss,                 500},
    }},
    {"config_write_mode0_4620", &kProfile4620, {"config", "write", "--mode=0"}, true, {
        {"usb,PIC18F4620",                    OK,        kConfigOk,             500},
        {"lpt,PIC18F452",                     OK,        kConfigOk,             500},
        {"usb,PIC18F4620,protected",          X,         kConfigError,          500},
        {"usb,PIC18F4620,worn",               X,         kConfigError,          500},
        {"usb,no-adapter",                    NOADAPTER, kNoAdapter,             50},
        {"usb,PIC18F4620,no-chip",            UNKNOWN,   kWrongId,             2600},
        {"usb,PIC18F4620,unplug=300",         X,         kFtWrite,              500},
    }},
    {"config_write_mode1_4620", &kProfile4620, {"config", "write", "--mode=1"}, true, {
        {"usb,PIC18F4620",                    OK,        kConfigOk,             500},
        {"lpt,PIC18F4620,blank",              OK,        kConfigOk,             500},
        {"usb,PIC18F4620,protected",          X,         kConfigError,          500},
        {"lpt,PIC18F4620,worn",               X,         kConfigError,          500},
        {"usb,no-adapter",                    NOADAPTER, kNoAdapter,             50},
        {"usb,PIC18F4620,unplug=300",         X,         kFtWrite,              500},
    }},
    {"config_write_mode2_4620", &kProfile4620, {"config", "write", "--mode=2"}, true, {
        {"usb,PIC18F4620",                    OK,        kProtectOk,            500},
        {"lpt,PIC18F452,blank",               OK,        kProtectOk,            500},
        {"usb,PIC18F4620,protected",          OK,        kProtectOk,            500},
        {"usb,PIC18F4620,worn",               X,         kProtectError,         500},
        {"usb,no-adapter",                    NOADAPTER, kNoAdapter,             50},
        {"usb,PIC18F4620,unplug=300",         X,         kFtWrite,              500},
    }},
    {"id_read_4620", &kProfile4620, {"id", "read"}, false, {
        {"usb,PIC18F4620",                    OK,        kUsbOpen,              500},
        {"lpt,PIC18F452",                     OK,        kLptOpen,              500},
        {"usb,PIC18F4620,protected",          OK,        kUsbOpen,              500},
        {"usb,PIC18F4620,worn",               OK,        kUsbOpen,              500},
        {"usb,no-adapter",                    NOADAPTER, kNoAdapter,             50},
        {"usb,PIC18F4620,no-chip",            UNKNOWN,   kWrongId,             2600},
        {"usb,PIC18F4620,unplug=300",         X,         kLostJob,              500},
    }},
    {"id_write_4620", &kProfile4620, {"id", "write", "--words=1234,5678,9ABC"}, true, {
        {"usb,PIC18F4620,blank",              OK,        kUsbOpen,              500},
        {"lpt,PIC18F452,blank",               OK,        kLptOpen,              600},
        {"usb,PIC18F4620",                    X,         kIdsDiffer,            500},
        {"usb,PIC18F4620,blank,worn",         X,         kNotTaken,             500},
        {"usb,no-adapter",                    NOADAPTER, kNoAdapter,             50},
        {"usb,PIC18F4620,no-chip",            UNKNOWN,   kWrongId,             2600},
        {"usb,PIC18F4620,blank,unplug=250",   X,         kLostJob,              400},
        {"usb,PIC18F4620,blank,unplug=300",   X,         kLoss,                 500},
    }},
    // The factory record: serial number, chip code of the settings, date.
    {"id_write_serial_4620", &kProfile4620, {"id", "write", "SERIAL"}, true, {
        {"usb,PIC18F4620,blank",              OK,        kUsbOpen,              500},
        {"lpt,PIC18F452,blank",               OK,        kLptOpen,              600},
        {"usb,PIC18F4620",                    X,         kIdsDiffer,            500},
        {"usb,PIC18F4620,blank,worn",         X,         kNotTaken,             500},
        {"usb,PIC18F4620,blank,unplug=300",   X,         kLostJob,              500},
    }},
    {"update_4620", &kProfile4620, {"update"}, true, {
        {"usb,PIC18F4620",                    OK,        kChecksumOk,         22000},
        {"lpt,PIC18F4620",                    OK,        kChecksumOk,         26000},
        {"lpt,PIC18F452",                     OK,        kChecksumOk,         22000},
        {"usb,PIC18F4620,protected",          OK,        kChecksumOk,         22000},
        {"usb,PIC18F4620,blank",              X,         kNoLoader,            3500},
        {"lpt,PIC18F4620,blank",              X,         kNoLoader,           19000},
        {"usb,PIC18F4620,no-loader",          X,         kNoLoader,            3500},
        {"usb,PIC18F4620,loader-stops=0",     X,         kNotReady,           30000},
        {"usb,PIC18F452,loader-stops=5",      X,         kNotReady,           30000},
        {"lpt,PIC18F4620,loader-stops=3",     X,         kNotReady,          125000},
        {"lpt,PIC18F452,loader-stops=0",      X,         kNotReady,          120000},
        {"usb,PIC18F4620,loader-bad-sum",     X,         kChecksumError,      36000},
        {"lpt,PIC18F4620,loader-bad-sum",     X,         kChecksumError,      53000},
        {"usb,PIC18F452,loader-bad-sum",      X,         kChecksumError,      36000},
        {"usb,PIC18F4620,worn",               X,         kChecksumError,      36000},
        {"usb,no-adapter",                    NOADAPTER, kNoAdapter,             50},
        {"usb,PIC18F4620,no-chip",            UNKNOWN,   kWrongId,             2600},
        {"usb,PIC18F4620,unplug=300",         X,         kLoss,                 500},
        {"usb,PIC18F4620,unplug=6000",        X,         kLoss,                6500},
        {"usb,PIC18F4620,unplug=20000",       X,         kLoss,               20500},
    }},
    {"produce_4620", &kProfile4620, {"produce", "SERIAL", kBoot4620}, true, {
        {"usb,PIC18F4620,blank",              OK,        kSerialOk,           24000},
        {"lpt,PIC18F4620,blank",              OK,        kSerialOk,           31000},
        {"usb,PIC18F4620",                    OK,        kSerialOk,           24000},
        {"usb,PIC18F4620,protected",          OK,        kSerialOk,           24000},
        {"usb,PIC18F4620,worn",               X,         kConfigError,          600},
        {"usb,PIC18F4620,no-loader",          X,         kNoLoader,            6000},
        {"lpt,PIC18F4620,loader-stops=3",     X,         kNotReady,          127000},
        {"usb,PIC18F4620,loader-bad-sum",     X,         kChecksumError,      38000},
        {"usb,no-adapter",                    NOADAPTER, kNoAdapter,             50},
        {"usb,PIC18F4620,no-chip",            UNKNOWN,   kWrongId,             2600},
        {"usb,PIC18F4620,blank,unplug=1500",  X,         kLoss,                1700},
        {"usb,PIC18F4620,blank,unplug=12000", X,         kLoss,               12500},
        {"usb,PIC18F4620,blank,unplug=22975", X,         kLoss,               23500},
        {"usb,PIC18F4620,blank,unplug=23000", X,         kLoss,               23500},
    }},
    // The "BOOT" file of the fitted chip from the settings file (Edit5 for
    // the PIC18F452).
    {"produce_452_4620", &kProfile4620, {"produce", "SERIAL"}, true, {
        {"usb,PIC18F452,blank",               OK,        kSerialOk,           22000},
        {"lpt,PIC18F452,blank",               OK,        kSerialOk,           25000},
        {"usb,PIC18F452,worn",                X,         kConfigError,          600},
        {"usb,PIC18F452,no-loader",           X,         kNoLoader,            5000},
        {"usb,PIC18F452,loader-bad-sum",      X,         kChecksumError,      36000},
    }},
    {"detect_2520", &kProfile2520, {"detect"}, false, {
        {"usb,PIC18F2520",                    OK,        kUsbOpen,              300},
        {"lpt,PIC18F252",                     OK,        kLptOpen,              150},
        {"usb,PIC18F2520,blank",              OK,        kUsbOpen,              300},
        {"usb,PIC18F2520,protected",          OK,        kUsbOpen,              300},
        {"usb,PIC18F2520,worn",               OK,        kUsbOpen,              300},
        {"usb,no-adapter",                    NOADAPTER, kNoAdapter,             50},
        {"usb,PIC18F2520,no-chip",            UNKNOWN,   kWrongConnection,     2600},
        {"lpt,PIC18F2520,no-chip",            UNKNOWN,   kWrongConnection,     8000},
        {"usb,PIC18F4620",                    UNKNOWN,   kWrongConnection,     2600},
        {"usb,PIC18F2520,unplug=100",         NOADAPTER, kLostId,               300},
    }},
    // Writing the firmware read from a PIC18F2520 module: over USB only the
    // first row is erased before the write, so a module that holds other
    // words fails there, while the parallel port's write rewrites each row
    // that differs.
    {"write_2520", &kProfile2520, {"write", "line-PIC18F2520.hex"}, true, {
        {"usb,PIC18F2520,blank",              OK,        kProgOk,             21000},
        {"lpt,PIC18F2520,blank",              OK,        kProgOk,             46000},
        {"usb,PIC18F252,blank",               OK,        kProgOk,             34500},
        {"usb,PIC18F2520",                    OK,        kProgOk,             21000},
        {"usb,PIC18F252",                     X,         kProgAborted,        34500},
        {"lpt,PIC18F252",                     OK,        kProgOk,             25000},
        {"usb,PIC18F2520,protected",          X,         kProgAborted,        21000},
        {"lpt,PIC18F2520,protected",          X,         kProgAborted,          400},
        {"usb,PIC18F2520,blank,worn",         X,         kProgAborted,        21000},
        {"lpt,PIC18F2520,blank,worn",         X,         kProgAborted,          400},
        {"usb,no-adapter",                    NOADAPTER, kNoAdapter,             50},
        {"usb,PIC18F2520,no-chip",            UNKNOWN,   kWrongConnection,     2600},
        {"usb,PIC18F2520,blank,unplug=300",   X,         kLoss,                 500},
        {"usb,PIC18F2520,blank,unplug=9000",  X,         kLoss,                9500},
        {"usb,PIC18F2520,blank,unplug=15000", X,         kLoss,               15500},
    }},
    {"read_2520", &kProfile2520, {"read", "module.hex"}, false, {
        {"usb,PIC18F2520",                    OK,        kUsbOpen,            11000},
        {"lpt,PIC18F252",                     OK,        kLptOpen,            23000},
        {"usb,PIC18F2520,blank",              OK,        kUsbOpen,            11000},
        {"usb,PIC18F2520,protected",          X,         kProtectedRead,        400},
        {"lpt,PIC18F252,protected",           X,         kProtectedRead,        400},
        {"usb,no-adapter",                    NOADAPTER, kNoAdapter,             50},
        {"usb,PIC18F2520,no-chip",            UNKNOWN,   kWrongConnection,     2600},
        {"usb,PIC18F2520,unplug=250",         X,         kLostJob,              400},
        {"usb,PIC18F2520,unplug=3000",        X,         kLostJob,             3500},
    }},
    {"verify_2520", &kProfile2520, {"verify", "line-PIC18F2520.hex"}, false, {
        {"usb,PIC18F2520",                    OK,        kCompareOk,          10500},
        {"lpt,PIC18F2520",                    OK,        kCompareOk,          23000},
        {"usb,PIC18F2520,worn",               OK,        kCompareOk,          10500},
        {"usb,PIC18F252",                     X,         kDiffers,            10500},
        {"usb,PIC18F2520,blank",              X,         kDiffers,            10500},
        {"usb,PIC18F2520,protected",          X,         kProtectedRead,        400},
        {"usb,no-adapter",                    NOADAPTER, kNoAdapter,             50},
        {"usb,PIC18F2520,no-chip",            UNKNOWN,   kWrongConnection,     2600},
        {"usb,PIC18F2520,unplug=300",         X,         kLostJob,              500},
        {"usb,PIC18F2520,unplug=5000",        X,         kLostJob,             5500},
    }},
    {"erase_2520", &kProfile2520, {"erase"}, true, {
        {"usb,PIC18F2520",                    OK,        kUsbOpen,              700},
        {"lpt,PIC18F252",                     OK,        kLptOpen,              900},
        {"usb,PIC18F2520,protected",          OK,        kUsbOpen,              700},
        {"usb,PIC18F252,protected",           OK,        kUsbOpen,              700},
        {"usb,PIC18F2520,blank,worn",         OK,        kUsbOpen,              700},
        {"usb,PIC18F2520,worn",               X,         kNotErased,            700},
        {"usb,PIC18F252,worn",                X,         kNotErased,            700},
        {"lpt,PIC18F2520,worn",               X,         kNotErased,            900},
        {"usb,no-adapter",                    NOADAPTER, kNoAdapter,             50},
        {"usb,PIC18F2520,no-chip",            UNKNOWN,   kWrongConnection,     2600},
        {"usb,PIC18F2520,unplug=300",         X,         kLoss,                 500},
        {"usb,PIC18F2520,unplug=500",         X,         kLostJob,              700},
    }},
    {"config_write_mode0_2520", &kProfile2520, {"config", "write", "--mode=0"}, true, {
        {"usb,PIC18F2520",                    OK,        kConfigOk,             500},
        {"lpt,PIC18F252",                     OK,        kConfigOk,             500},
        {"usb,PIC18F2520,blank",              OK,        kConfigOk,             500},
        {"usb,PIC18F2520,protected",          X,         kConfigError,          500},
        {"usb,PIC18F2520,worn",               X,         kConfigError,          500},
        {"usb,no-adapter",                    NOADAPTER, kNoAdapter,             50},
        {"usb,PIC18F2520,no-chip",            UNKNOWN,   kWrongConnection,     2600},
        {"usb,PIC18F2520,unplug=250",         X,         kFtWrite,              400},
        {"usb,PIC18F2520,unplug=300",         X,         kFtWrite,              500},
    }},
    {"config_write_mode1_2520", &kProfile2520, {"config", "write", "--mode=1"}, true, {
        {"usb,PIC18F2520",                    OK,        kConfigOk,             500},
        {"lpt,PIC18F252,blank",               OK,        kConfigOk,             500},
        {"usb,PIC18F2520,protected",          X,         kConfigError,          500},
        {"lpt,PIC18F2520,worn",               X,         kConfigError,          500},
        {"usb,no-adapter",                    NOADAPTER, kNoAdapter,             50},
        {"usb,PIC18F2520,unplug=300",         X,         kFtWrite,              500},
    }},
    {"config_write_mode2_2520", &kProfile2520, {"config", "write", "--mode=2"}, true, {
        {"usb,PIC18F2520",                    OK,        kProtectOk,            500},
        {"lpt,PIC18F252,blank",               OK,        kProtectOk,            500},
        {"usb,PIC18F2520,protected",          OK,        kProtectOk,            500},
        {"usb,PIC18F2520,worn",               X,         kProtectError,         500},
        {"usb,PIC18F252,worn",                X,         kProtectError,         500},
        {"usb,no-adapter",                    NOADAPTER, kNoAdapter,             50},
        {"usb,PIC18F2520,unplug=300",         X,         kFtWrite,              500},
    }},
    {"id_read_2520", &kProfile2520, {"id", "read"}, false, {
        {"usb,PIC18F2520",                    OK,        kUsbOpen,              500},
        {"lpt,PIC18F252",                     OK,        kLptOpen,              500},
        {"usb,PIC18F2520,blank",              OK,        kUsbOpen,              500},
        {"usb,PIC18F2520,protected",          OK,        kUsbOpen,              500},
        {"usb,PIC18F2520,worn",               OK,        kUsbOpen,              500},
        {"usb,no-adapter",                    NOADAPTER, kNoAdapter,             50},
        {"usb,PIC18F2520,no-chip",            UNKNOWN,   kWrongConnection,     2600},
        {"usb,PIC18F2520,unplug=220",         X,         kLostJob,              400},
        {"usb,PIC18F2520,unplug=300",         X,         kLostJob,              500},
    }},
    {"id_write_2520", &kProfile2520, {"id", "write", "--words=1234,5678,9ABC"}, true, {
        {"usb,PIC18F2520,blank",              OK,        kUsbOpen,              500},
        {"lpt,PIC18F252,blank",               OK,        kLptOpen,              600},
        {"usb,PIC18F2520",                    X,         kIdsDiffer,            500},
        {"usb,PIC18F2520,protected",          X,         kIdsDiffer,            500},
        {"usb,PIC18F2520,blank,worn",         X,         kNotTaken,             500},
        {"usb,PIC18F252,blank,worn",          X,         kNotTaken,             500},
        {"usb,no-adapter",                    NOADAPTER, kNoAdapter,             50},
        {"usb,PIC18F2520,no-chip",            UNKNOWN,   kWrongConnection,     2600},
        {"usb,PIC18F2520,blank,unplug=250",   X,         kLostJob,              400},
        {"usb,PIC18F2520,blank,unplug=300",   X,         kLostJob,              500},
    }},
    // The firmware written by ICSP: the loader's conditions do not enter.
    {"produce_2520", &kProfile2520, {"produce"}, true, {
        {"usb,PIC18F2520,blank",              OK,        k2520Ok,             22000},
        {"lpt,PIC18F2520,blank",              OK,        k2520Ok,             46000},
        {"usb,PIC18F252,blank",               OK,        k2520Ok,             36000},
        {"usb,PIC18F2520",                    OK,        k2520Ok,             22000},
        {"usb,PIC18F2520,protected",          OK,        k2520Ok,             22000},
        {"usb,PIC18F2520,worn",               X,         k2520Error,           1000},
        {"lpt,PIC18F2520,worn",               X,         k2520Error,           1300},
        {"usb,PIC18F252,worn",                X,         k2520Error,           1000},
        {"usb,no-adapter",                    NOADAPTER, kNoAdapter,             50},
        {"usb,PIC18F2520,no-chip",            UNKNOWN,   kWrongConnection,     2600},
        {"usb,PIC18F2520,blank,unplug=300",   X,         k2520Error,            500},
        {"usb,PIC18F2520,blank,unplug=9000",  X,         k2520Error,           9500},
        {"usb,PIC18F2520,blank,unplug=15000", X,         k2520Error,          15500},
    }},
};
// clang-format on

std::string CellName(const Cell& c)
{
    // Combined with the job name in SCOPED_TRACE, so a failure names the job and the station
    // string of the row that failed.
    return c.station;
}

// The beginning of some log line, dialog or the job's reason is said.
bool Says(const JsonObject& j, const std::string& said)
{
    // rfind with position 0 only looks for a match starting at the first character, so this is a
    // prefix test. A constant that appears in the middle of a line does not count.
    auto starts = [&](const std::string& s) { return s.rfind(said, 0) == 0; };
    // Both keys hold arrays of strings. A key the program did not print is skipped rather than
    // treated as a failure.
    for (const char* key : {"log", "dialogs"})
        if (j.strings.count(key))
            for (const std::string& s : j.strings.at(key))
                if (starts(s))
                    return true;
    // "error" is a single text value. The result is true if any log line, any dialog or the error
    // starts with the expected text, and false if none does or none of the keys is present.
    return j.text.count("error") && starts(j.text.at("error"));
}

// Only these four journal fields are compared across a cell. A change to any other field of an
// earlier record would go unnoticed by this test.
struct RecordKey {
    int64_t id;
    std::string command;
    std::string verdict;
    int64_t serial;
    // Needed by std::equal when the earlier records are compared with the prefix of the later
    // list.
    bool operator==(const RecordKey& o) const
    {
        return id == o.id && command == o.command && verdict == o.verdict && serial == o.serial;
    }
};

// Opens the journal at path afresh on each call and lists every record with a default query. The
// before/after comparison relies on List returning earlier records first and in the same order
// each time, with a new record at the end.
std::vector<RecordKey> JournalKeys(const std::string& path)
{
    Journal journal(path);
    std::vector<JournalRecord> records;
    std::string error;
    bool missing = false;
    // The first cell of each job lists a journal that no job has created yet, and List must still
    // report success then. The missing flag is filled but not consulted, so an absent journal has
    // to yield an empty list.
    EXPECT_TRUE(journal.List(JournalQuery{}, records, &error, &missing)) << error;
    std::vector<RecordKey> keys;
    for (const JournalRecord& r : records)
        keys.push_back({r.id, r.command, r.verdict, r.serial});
    return keys;
}

// Runs the job in the working directory as the program would; the JSON
// object it printed.
JsonObject RunJob(const Job& job, const Cell& cell, int serial, int* exit)
{
    // argv[0] is the profile's program name, so RunBatch receives the same command line the
    // installed program would.
    std::vector<std::string> args{job.profile->programName};
    for (const std::string& a : job.args)
        args.push_back(a == "SERIAL" ? "--serial=" + std::to_string(serial) : a);
    // The station and --json always come after the job's own arguments.
    args.push_back(std::string("--simulate=") + cell.station);
    args.push_back("--json");
    // Each argv entry points into a string owned by args, through the non-const data() of C++17.
    // args therefore has to stay alive and unchanged until RunBatch returns. The trailing nullptr
    // keeps the C convention that argv[argc] is null.
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    ::testing::internal::CaptureStdout();
    *exit = RunBatch(static_cast<int>(args.size()), argv.data(), *job.profile);
    // GetCapturedStdout ends the capture started just above. If it is not reached, output from
    // later steps would stay captured.
    const std::string out = ::testing::internal::GetCapturedStdout();
    JsonObject j;
    // On a parse failure the raw output is shown. The possibly empty object is still returned, so
    // the cell's later checks fail too, each with its own message.
    EXPECT_TRUE(JsonReader::Read(out, j)) << out;
    return j;
}

// Lets googletest print a Job parameter by its name, instead of dumping the bytes of the struct.
void PrintTo(const Job& job, std::ostream* os)
{
    *os << job.name;
}

// The fixture holds no state: everything a test needs is its Job parameter and the temporary
// directory it creates.
class FaultMatrix : public ::testing::TestWithParam<Job> {};

TEST_P(FaultMatrix, EveryConditionEndsAsItsCellSays)
{
    // The reference is into kJobs, which lives for the whole run.
    const Job& job = GetParam();
    // A fresh directory per job means each job starts with no journal and no reference files.
    TempDir dir;
    char old[4096];
    // The old working directory is saved so it can be restored after the last cell.
    ASSERT_NE(::getcwd(old, sizeof old), nullptr);
    // The jobs find the settings file and the journal relative to the working directory, so every
    // run below depends on this chdir.
    ASSERT_EQ(::chdir(dir.Path().c_str()), 0);

    // The settings of a workshop PC; a job only reads them.
    const std::string settings = dir / "korv_app_tests.ini";
    // The text has CRLF line endings and a leading comment line. The check after each cell
    // compares bytes, so any rewrite by a job fails it, even one that only normalises line endings
    // or drops the comment. Edit2 and Edit5 point at the boot files in kBin.
    const std::string settingsText =
        "; bench 2\r\n[FormConfig]\r\nConfigWrite[1]=38\r\n[Form_Param]\r\nEdit1=c:\\upd.hex\r\n"
        "Edit2=" +
        kBin + "Boot4620.HEX\r\nEdit5=" + kBin +
        "Boot452.HEX\r\nConfigChip=7\r\n"
        "AdrLpt=888\r\n";
    // Written before any job runs, so even the reference reads below see these settings.
    WriteFile(settings, settingsText);
    // An explicit mode lets each cell detect a rewrite that changed the permissions, even when the
    // bytes come back identical.
    ASSERT_EQ(::chmod(settings.c_str(), 0640), 0);
    // The path is only named here; no file is created, so the first listing sees an empty journal.
    const std::string journal = dir / "korv_app_tests-journal.sqlite";

    // line-CHIP.hex: what the job's program reads from a module from the
    // line with that chip.
    for (const std::string& file : job.args) {
        // Only arguments that begin with "line-" name reference files; hex files from kBin and
        // plain output names such as module.hex are skipped.
        if (file.rfind("line-", 0) != 0)
            continue;
        // Strips the five characters of "line-" and the four of ".hex". For example, "line-X.hex"
        // gives the station "usb,X", a readable module with chip X over USB.
        const std::string station = "usb," + file.substr(5, file.size() - 5 - 4);
        // A throwaway job reusing the profile. Its read writes the file under the same name the
        // real job will open.
        Job read{"read", job.profile, {"read", file}, false, {}};
        // Starts at -1, so a RunJob that never set the status would not pass as OK.
        int exit = -1;
        // The station pointer refers to the local string, which outlives the call. The printed
        // JSON is discarded and only the status is checked. Read jobs keep no record, so the
        // journal is still empty afterwards.
        RunJob(read, Cell{station.c_str(), OK, "", 0}, 0, &exit);
        // Without the reference file the job's own cells would fail for the wrong reason, so the
        // test stops here.
        ASSERT_EQ(exit, OK) << file;
    }

    // Pre-incremented per cell, so the first cell gets 4101. Every cell gets a different number,
    // even in jobs that take no SERIAL.
    int serial = 4100;
    for (const Cell& cell : job.cells) {
        // Each expectation failure below is reported together with the job and station strings.
        SCOPED_TRACE(std::string(job.name) + " on " + CellName(cell));
        // Taken per cell, so each cell is judged only by the records it added.
        const std::vector<RecordKey> before = JournalKeys(journal);
        int exit = -1;
        // The serial is always passed, but it only reaches the command line where the job's
        // arguments contain SERIAL.
        const JsonObject j = RunJob(job, cell, ++serial, &exit);

        // The expected status comes from the cell's own row.
        EXPECT_EQ(exit, cell.exit);
        // A missing "exit" key reads as -1, which cannot match any status the table uses.
        EXPECT_EQ(j.number.count("exit") ? j.number.at("exit") : -1, exit);
        // A missing verdict reads as empty, which matches neither "OK" nor "X".
        const std::string verdict = j.text.count("verdict") ? j.text.at("verdict") : "";
        // The verdict is derived from the exit alone: 0 gives "OK", and any other status,
        // including NOADAPTER and UNKNOWN, gives "X".
        EXPECT_EQ(verdict, exit == OK ? "OK" : "X") << "the verdict is OK for exit 0 only";
        // A missing elapsed_ms reads as -1 and so fails the lower-bound check.
        const long long elapsed = j.number.count("elapsed_ms") ? j.number.at("elapsed_ms") : -1;
        EXPECT_GE(elapsed, 0);
        // Elapsed time is compared with the cell's bound. For example, produce_4620 with
        // unplug=22975 must end within 23500 ms.
        EXPECT_LE(elapsed, cell.withinMs) << "simulated time";
        // On failure, the log, dialogs and error are printed in full so the actual first
        // characters can be compared with the constant.
        EXPECT_TRUE(Says(j, cell.says)) << "\"" << cell.says << "\" not said; log: "
                                        << ::testing::PrintToString(j.strings.count("log") ? j.strings.at("log")
                                                                                           : std::vector<std::string>{})
                                        << " dialogs: "
                                        << ::testing::PrintToString(j.strings.count("dialogs")
                                                                        ? j.strings.at("dialogs")
                                                                        : std::vector<std::string>{})
                                        << " error: " << (j.text.count("error") ? j.text.at("error") : "");

        // The settings file is as it was.
        EXPECT_EQ(ReadFile(settings), settingsText);
        // Bytes alone do not show a file replaced with different permissions, hence the extra
        // stat.
        struct stat st;
        ASSERT_EQ(::stat(settings.c_str(), &st), 0);
        // The 07777 mask keeps the permission bits plus the setuid, setgid and sticky bits, and
        // drops the file-type bits.
        EXPECT_EQ(st.st_mode & 07777, 0640u);

        // The journal: every earlier record as it was, at most this job's
        // record more, with the job's verdict.
        const std::vector<RecordKey> after = JournalKeys(journal);
        // Fewer records than before ends the whole test at this cell, since none of the later
        // comparisons would mean anything.
        ASSERT_GE(after.size(), before.size());
        // The size check just above guarantees that after holds at least before.size() entries, so
        // std::equal can walk before's range against after's prefix.
        EXPECT_TRUE(std::equal(before.begin(), before.end(), after.begin())) << "an earlier record changed";
        // No job may add two records in one run.
        EXPECT_LE(after.size(), before.size() + 1);
        // A new record is assumed to be the last one listed, and it must carry the same "OK" or
        // "X" verdict the JSON printed.
        if (after.size() > before.size()) {
            EXPECT_EQ(after.back().verdict, verdict) << "the journal's verdict is the job's";
        }
        // NOADAPTER and UNKNOWN mean the job stopped before touching the module. Every other
        // status, X included, counts as having reached it.
        const bool reachedTheModule = exit != NOADAPTER && exit != UNKNOWN;
        // For example, write_boot_4620 with unplug=300 exits X and must still have left exactly
        // one record, with verdict "X".
        if (job.journaled && reachedTheModule) {
            EXPECT_EQ(after.size(), before.size() + 1) << "a job that changed the module has its record";
        }
        // Read-only jobs must leave the journal unchanged in every cell, whatever the exit status.
        if (!job.journaled) {
            EXPECT_EQ(after.size(), before.size()) << "a job that only reads keeps no record";
        }
    }
    // Restores the original directory before the TempDir object is destroyed at the end of the
    // test.
    ASSERT_EQ(::chdir(old), 0);
}

// Each test is named after job.name. googletest accepts only letters, digits and underscores in
// these names, and requires them to be unique, which every name in kJobs satisfies.
INSTANTIATE_TEST_SUITE_P(Jobs, FaultMatrix, ::testing::ValuesIn(kJobs),
                         [](const ::testing::TestParamInfo<Job>& i) { return std::string(i.param.name); });

} // namespace
} // namespace korv::test
