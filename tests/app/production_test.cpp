// The automatic production sequence end to end on the simulated station,
// through the functions the window's "ПУСК", Enter and update button run:
// both programs from a blank chip to "OK", the order of the chip's own
// transactions, the serial-number rules, the ID words stamped, and the
// failures that must leave the module unprotected or untouched.
#include "app/Production.h"
#include "app/UpdateCommand.h"

#include "app/Journal.h"
#include "image/Container.h"
#include "tests/image/ScrambleReference.h"
#include "tests/support/Bench.h"
#include "tests/support/Files.h"
#include "tests/support/Profiles.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace korv::test {
namespace {

// What the window supplies, recorded.
class TestWindow final : public ProductionWindow {
public:
    void Lock(ControlName sender, bool lock) override { locks.push_back((lock ? "lock " : "unlock ") + sender.Str()); }
    void FocusSerial() override { ++focus; }
    void BusyCursor(bool on) override { cursor.push_back(on); }
    uint32_t RunUpdateCommand() override
    {
        ++updates;
        return update ? update() : kUpdateTagFailed;
    }
    void StepStarted(const char* name) override { steps.push_back(name); }

    std::vector<std::string> locks;
    std::vector<bool> cursor;
    std::vector<std::string> steps;
    int focus = 0;
    int updates = 0;
    std::function<uint32_t()> update;
};

class FixedDate final : public DateSource {
public:
    CalendarDate Today() override { return date; }
    CalendarDate date{2010, 3, 15};
};

std::string BootFile(ChipType chip)
{
    return std::string(KORV_BINARY_DIR) + (chip == ChipType::PIC18F452 ? "/bin/Boot452.HEX" : "/bin/Boot4620.HEX");
}

// A bench as the program sets it up in production mode: embedded images,
// the "BOOT" file of the settings, ConfigChip, a fixed date, "Не ставить
// защиту" selected.
struct Line {
    explicit Line(const StationConfig& config) : bench(config), core(bench.core), host(bench.host)
    {
        InstallContainerLoaders(core.loaderHooks);
        core.icsp.dates = &date;
        core.settings.ConfigChip = 5;
        host.SetText(ctl::Form_Param::Edit2, BootFile(ChipType::PIC18F4620));
        host.SetText(ctl::Form_Param::Edit5, BootFile(ChipType::PIC18F452));
        host.SetChecked(ctl::Prog12::RadioButton1, true);
        host.SetText(ctl::Prog12::StaticText1, "OK");
        // Step 10 runs the update command as the update button does it in
        // production mode.
        window.update = [this] {
            WindowlessUpdate update(core.ticks, false);
            UpdateCommand(core.Update(), update);
            return core.update.Tag;
        };
    }
    ProductionContext Ctx() { return core.Production(window); }
    ProductionOutcome Run(const std::string& serial)
    {
        host.SetText(ctl::Prog12::Edit1, serial);
        ProductionContext ctx = Ctx();
        return Avtom_Prog_PClick(ctx);
    }
    sim::Pic18& Chip() { return bench.Chip(); }
    std::string Verdict() { return host.Text(ctl::Prog12::StaticText1); }

    Bench bench;
    AppCore& core;
    RecordingHost& host;
    TestWindow window;
    FixedDate date;
};

// Index of the first / last record of the chip's log that matches.
template <typename Pred>
long FirstRecord(sim::Pic18& chip, Pred p)
{
    for (size_t i = 0; i < chip.LogSize(); ++i)
        if (p(chip.LogAt(i)))
            return static_cast<long>(i);
    return -1;
}
template <typename Pred>
long LastRecord(sim::Pic18& chip, Pred p)
{
    for (size_t i = chip.LogSize(); i-- > 0;)
        if (p(chip.LogAt(i)))
            return static_cast<long>(i);
    return -1;
}

// Nothing programmed and nothing erased (the device-ID read's panel-register
// write is no change of the memories).
bool Untouched(sim::Pic18& chip)
{
    return chip.Counts().programs == 0 && chip.Counts().erases == 0;
}

bool IsKind(const sim::TxRecord& r, TxKind k)
{
    return r.kind == k;
}
bool IsProtection(const sim::TxRecord& r)
{
    return r.kind == TxKind::ProgramConfig && r.address == 0x300008 && r.value == 0x00;
}
bool IsMemoryWrite(const sim::TxRecord& r)
{
    return r.kind == TxKind::ProgramRow || r.kind == TxKind::ProgramConfig || r.kind == TxKind::ProgramId ||
           r.kind == TxKind::RowErase || r.kind == TxKind::BulkErase;
}
bool IsFlashRead(const sim::TxRecord& r)
{
    return r.kind == TxKind::TableRead && r.address < 0x200000;
}

TEST(ProductionSequence, BlankChipToOkWithEveryStepInTheChipsLog)
{
    struct Case {
        ChipType chip;
        Adapters adapters;
        const char* serial;
        uint16_t d1; // serial number as stamped
    } cases[] = {
        {ChipType::PIC18F2520, Adapters::Vantrel, "", 0},
        {ChipType::PIC18F252, Adapters::Kerdis, "", 0},
        {ChipType::PIC18F4620, Adapters::Vantrel, "1234", 0x04D2},
        {ChipType::PIC18F452, Adapters::Kerdis, "65537", 0x0001},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(sim::ChipName(c.chip)) + " on " + AdapterName(c.adapters));
        Line line(Bench::Config(c.chip, c.adapters, Contents::Blank));
        ASSERT_EQ(line.Run(c.serial), ProductionOutcome::Passed) << line.host.log.back();
        EXPECT_EQ(line.Verdict(), "OK");
        sim::Pic18& chip = line.Chip();

        // Erase, unprotected configuration, program rows, read-back, and
        // the protection written after all of them.
        const long erase = FirstRecord(chip, [](auto& r) { return IsKind(r, TxKind::BulkErase); });
        const long config = FirstRecord(chip, [](auto& r) { return IsKind(r, TxKind::ProgramConfig); });
        const long firstRow = FirstRecord(chip, [](auto& r) { return IsKind(r, TxKind::ProgramRow); });
        const long lastRow = LastRecord(chip, [](auto& r) { return IsKind(r, TxKind::ProgramRow); });
        const long readBack = LastRecord(chip, IsFlashRead);
        const long protect = FirstRecord(chip, IsProtection);
        ASSERT_GE(erase, 0);
        EXPECT_LT(erase, config);
        EXPECT_LT(config, firstRow);
        EXPECT_LT(lastRow, readBack);
        EXPECT_LT(readBack, protect);
        EXPECT_EQ(LastRecord(chip,
                             [](auto& r) {
                                 return IsKind(r, TxKind::ProgramRow) || IsKind(r, TxKind::RowErase) ||
                                        IsKind(r, TxKind::BulkErase);
                             }) < protect,
                  true);
        EXPECT_EQ(chip.Config()[8], 0x00) << "CONFIG5L: every block code-protected";
        EXPECT_EQ(line.host.Checked(ctl::Prog12::Avt_Prog_St), true);
        // modupd2520's erases and modupd4620's update command release the
        // controls when they end; the sequence locks them again at once.
        const std::vector<std::string> locks =
            Is2520(line.core.profile)
                ? std::vector<std::string>{"lock Prog12.SpeedButton18",   "unlock Prog12.SpeedButton18",
                                           "lock Prog12.Avtom_Prog_P",    "lock Prog12.SpeedButton18",
                                           "unlock Prog12.SpeedButton18", "lock Prog12.Avtom_Prog_P",
                                           "unlock Prog12.Avtom_Prog_P"}
                : std::vector<std::string>{"lock Prog12.Avtom_Prog_P", "lock Prog12.Avtom_Prog_P",
                                           "unlock Prog12.Avtom_Prog_P"};
        EXPECT_EQ(line.window.locks, locks);
        EXPECT_TRUE(line.host.Checked(ctl::Prog12::RadioButton1));

        if (Is2520(line.core.profile)) {
            // The whole firmware lies in the chip as the image holds it.
            EXPECT_TRUE(std::equal(chip.Flash().begin(), chip.Flash().begin() + 0x8000, line.core.images.MasterImage));
            EXPECT_EQ(line.host.log.back(), "Программирование - OK. Можно подключать следующий модуль.");
            EXPECT_EQ(line.window.updates, 0);
            // The code-protection pair CONFIG5L/5H is the last thing the
            // chip takes.
            const long lastWrite = LastRecord(chip, IsMemoryWrite);
            ASSERT_GE(lastWrite, 0);
            EXPECT_EQ(chip.LogAt(static_cast<size_t>(lastWrite)).kind, TxKind::ProgramConfig);
            EXPECT_EQ(chip.LogAt(static_cast<size_t>(lastWrite)).address, 0x300009u);
        } else {
            // The boot area holds the "BOOT" file written in step 3; the
            // module ran that loader (the chip came blank) and it took the
            // application, which lies in the flash unscrambled.
            const uint32_t boot = 2u * line.core.chip.BootWords;
            const uint32_t end = 2u * line.core.chip.ProgramWords;
            EXPECT_EQ(line.window.updates, 1);
            const auto& events = line.bench.station.Loader().Events();
            const auto blocks = std::count_if(events.begin(), events.end(), [](const sim::LoaderEvent& e) {
                return e.kind == sim::LoaderEvent::Block;
            });
            EXPECT_EQ(static_cast<uint32_t>(blocks), (end - boot) / (c.chip == ChipType::PIC18F452 ? 8 : 64));
            ASSERT_FALSE(events.empty());
            EXPECT_EQ(events.front().kind, sim::LoaderEvent::Start) << "the loader first ran after step 3";
            const std::vector<uint8_t> plain = Descramble(line.core.images.MasterImage, boot, end);
            EXPECT_TRUE(std::equal(plain.begin(), plain.end(), chip.Flash().begin() + boot));
            EXPECT_TRUE(line.host.Logged("КС Программы OK."));
            EXPECT_EQ(line.host.log.back(), "Номер модуля OK.");
            // The serial number, ConfigChip 5, March 2010 and "N" in the ID
            // words: d[1] = serial, d[2] = year 10 << 10 | quarter 0 << 8 | 5,
            // d[3] = FFFF.
            const auto id = chip.IdLocations();
            EXPECT_EQ(id[2] | id[3] << 8, c.d1);
            EXPECT_EQ(id[4] | id[5] << 8, 0x2805);
            EXPECT_EQ(id[6] | id[7] << 8, 0xFFFF);
            EXPECT_EQ(line.core.icsp.IdWords[1], c.d1);
            EXPECT_EQ(line.core.icsp.IdWords[2], 0x2805u);
            const long stamp = FirstRecord(chip, [](auto& r) { return IsKind(r, TxKind::ProgramId); });
            EXPECT_GT(stamp, protect) << "the serial number is stamped after the protection";
        }
        EXPECT_EQ(line.bench.Violations(), "");
    }
}

// The commands pump messages and their start controls stay usable: a second
// start while a run is going on is ignored, nothing runs inside it.
TEST(ProductionSequence, ASecondStartDuringARunIsIgnored)
{
    Line line(Bench::Config(ChipType::PIC18F2520, Adapters::Vantrel, Contents::Blank));
    std::vector<ProductionOutcome> again;
    std::vector<bool> prog;
    line.host.onPump = [&] {
        if (!again.empty() || line.window.steps.size() < 5)
            return;
        ProductionContext ctx = line.Ctx();
        again.push_back(Avtom_Prog_PClick(ctx));
        again.push_back(Edit1KeyDown(ctx));
        again.push_back(SpeedButton4Sequence(ctx));
        prog.push_back(ProgClick(ctx));
    };
    EXPECT_EQ(line.Run(""), ProductionOutcome::Passed);
    EXPECT_EQ(again, (std::vector<ProductionOutcome>(3, ProductionOutcome::Busy)));
    EXPECT_EQ(prog, std::vector<bool>{false});
    EXPECT_EQ(std::count(line.window.steps.begin(), line.window.steps.end(), "connect"), 1);
    EXPECT_EQ(line.bench.Count(TxKind::BulkErase), 2u);
    EXPECT_TRUE(line.host.infos.empty());
    EXPECT_FALSE(line.core.production.Running);
    // Afterwards a new run starts as usual.
    line.host.onPump = nullptr;
    EXPECT_EQ(line.Run(""), ProductionOutcome::Passed);
    EXPECT_EQ(line.bench.Violations(), "");
}

// modupd4620: an update whose loader never answers gives "X" and no serial
// number in the ID locations.
TEST(ProductionSequence, FailedUpdateGivesXWithoutSerialNumber)
{
    StationConfig config = Bench::Config(ChipType::PIC18F4620, Adapters::Vantrel, Contents::Blank);
    config.loaderFaults.neverReady = true;
    Line line(config);
    EXPECT_EQ(line.Run("1234"), ProductionOutcome::Failed);
    EXPECT_EQ(line.Verdict(), "X");
    EXPECT_EQ(line.window.updates, 1);
    EXPECT_TRUE(line.host.Logged("Нет готовности модуля."));
    EXPECT_EQ(FirstRecord(line.Chip(), [](auto& r) { return IsKind(r, TxKind::ProgramId); }), -1);
    EXPECT_FALSE(line.host.Logged("Номер модуля OK."));
    EXPECT_EQ(line.window.locks.back(), "unlock Prog12.Avtom_Prog_P");
    EXPECT_EQ(line.bench.Violations(), "");
}

} // namespace
} // namespace korv::test

namespace korv::test {
namespace {

TEST(SerialNumber, TextToSerialByTheSixteenBitRule)
{
    struct Case {
        const char* text;
        SerialCheck check;
        uint16_t serial;
    } cases[] = {
        {"", SerialCheck::Empty, 0},
        {"0", SerialCheck::Invalid, 0},
        {"65536", SerialCheck::Invalid, 0}, // low 16 bits 0
        {"65537", SerialCheck::Ok, 1},
        {"1234", SerialCheck::Ok, 1234},
        {"65535", SerialCheck::Ok, 65535},
        {"0001234", SerialCheck::Ok, 1234},
        {"12a", SerialCheck::Invalid, 0},
        {" 12", SerialCheck::Invalid, 0},
        {"2147483647", SerialCheck::Ok, 0xFFFF},
        {"2147483648", SerialCheck::Invalid, 0}, // beyond the 32-bit range: no number
        {"99999999999999999999", SerialCheck::Invalid, 0},
        {"-1", SerialCheck::Ok, 0xFFFF},
        {"-", SerialCheck::Invalid, 0},
    };
    for (const Case& c : cases) {
        uint16_t serial = 0;
        EXPECT_EQ(CheckSerialText(c.text, &serial), c.check) << '"' << c.text << '"';
        if (c.check == SerialCheck::Ok) {
            EXPECT_EQ(serial, c.serial) << '"' << c.text << '"';
        }
    }
}

TEST(SerialNumber, OnlyDigitsAreTyped)
{
    for (char32_t c = U'0'; c <= U'9'; ++c)
        EXPECT_TRUE(Edit1KeyPress(c));
    for (char32_t c : {U'\b', U'a', U' ', U'-', U'+', U'\x16', U'\r', U'٣', U'７'})
        EXPECT_FALSE(Edit1KeyPress(c)) << static_cast<uint32_t>(c);
}

// Enter and "ПУСК" refuse an empty, zero or 65536 serial number with their
// dialog, empty the box, set "СТОП" down and leave the module untouched; the
// verdict field keeps what it showed.
TEST(SerialNumber, RefusedNumbersStartNothing)
{
    struct Case {
        const char* text;
        const char* dialog;
        bool enter;
        int focus; // Enter leaves the focus after an empty box where it is
    } cases[] = {
        {"", kSerialEmptyText, true, 0},  {"0", kSerialWrongText, true, 1},      {"65536", kSerialWrongText, true, 1},
        {"", kSerialEmptyText, false, 1}, {"65536", kSerialWrongText, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.enter ? "Enter" : "ПУСК") + " on \"" + c.text + "\"");
        Line line(StationFor(Adapters::Vantrel, ChipType::PIC18F4620));
        line.host.SetText(ctl::Prog12::Edit1, c.text);
        line.host.SetChecked(ctl::Prog12::Avt_Prog_St, false);
        ProductionContext ctx = line.Ctx();
        const ProductionOutcome r = c.enter ? Edit1KeyDown(ctx) : Avtom_Prog_PClick(ctx);
        EXPECT_EQ(r, ProductionOutcome::SerialRefused);
        EXPECT_EQ(line.host.infos, std::vector<std::string>{c.dialog});
        EXPECT_EQ(line.host.Text(ctl::Prog12::Edit1), "");
        EXPECT_TRUE(line.host.Checked(ctl::Prog12::Avt_Prog_St));
        EXPECT_EQ(line.Verdict(), "OK") << "the verdict field is not touched";
        EXPECT_EQ(line.window.focus, c.focus);
        EXPECT_TRUE(line.window.locks.empty());
        EXPECT_TRUE(Untouched(line.Chip()));
        // "ПУСК" has run detection and both loads before the check; Enter
        // nothing.
        EXPECT_EQ(line.window.steps.empty(), c.enter);
    }
}

// A word that reads back different in the comparison (a cell that lost its
// value after the write) ends the run with "X" before the protection: the
// chip stays unprotected and "Поставить защиту" is never selected.
TEST(ProductionSequence, ComparisonFailureLeavesTheChipUnprotected)
{
    for (ChipType type : {ChipType::PIC18F2520, ChipType::PIC18F4620}) {
        SCOPED_TRACE(sim::ChipName(type));
        Line line(Bench::Config(type, Adapters::Vantrel, Contents::Blank));
        bool flipped = false;
        line.host.onPump = [&] {
            if (!flipped && !line.host.log.empty() && line.host.log.back() == "Чтение кристала.") {
                line.Chip().Flash()[0x10] ^= 0x01;
                flipped = true;
            }
        };
        EXPECT_EQ(line.Run("77"), ProductionOutcome::Failed);
        EXPECT_TRUE(flipped);
        EXPECT_EQ(line.Verdict(), "X");
        EXPECT_TRUE(line.host.Logged("Кол. ошибок. = 1 "));
        EXPECT_EQ(FirstRecord(line.Chip(), IsProtection), -1);
        EXPECT_EQ(line.Chip().Config()[8] & 0x0F, 0x0F) << "CONFIG5L: no block code-protected";
        EXPECT_FALSE(line.host.Checked(ctl::Prog12::RadioButton2));
        EXPECT_EQ(line.window.updates, 0);
        EXPECT_EQ(line.host.log.back(),
                  Is2520(line.core.profile) ? "Ошибка при программирвании." : "Кол. ошибок. = 1 ");
        EXPECT_EQ(line.window.locks.back(), "unlock Prog12.Avtom_Prog_P");
        EXPECT_EQ(line.bench.Violations(), "");
    }
}

// Without a "BOOT" image (a new station: the settings' path does not exist)
// neither the write button nor the sequence touches the boot area: the
// module's loader stays, the log says which file and what to set, and the
// sequence gives "X".
TEST(BootImage, BootAreaIsWrittenOnlyFromALoadedBootImage)
{
    Line line(StationFor(Adapters::Kerdis, ChipType::PIC18F4620));
    const std::vector<uint8_t> before(line.Chip().Flash().begin(), line.Chip().Flash().begin() + 0x800);
    line.host.SetText(ctl::Form_Param::Edit2, "c:\\");
    EXPECT_EQ(line.Run("1234"), ProductionOutcome::NoBootImage);
    EXPECT_EQ(line.Verdict(), "X");
    EXPECT_TRUE(line.host.Logged("Файл c:\\ не найден."));
    EXPECT_TRUE(line.host.Logged("Запись \"BOOT\" отменена: загрузчик не загружен."));
    EXPECT_TRUE(line.host.Logged("Файл загрузчика: c:\\"));
    EXPECT_TRUE(line.host.Logged("Укажите его в окне \"Параметры\" (\"Путь и имя файла BOOT загрузчика 4620\")"));
    EXPECT_TRUE(Untouched(line.Chip())) << "not even erased";
    EXPECT_TRUE(line.host.Checked(ctl::Prog12::Avt_Prog_St));
    EXPECT_TRUE(line.window.locks.empty());

    // The write button: refused the same way, the button springs back.
    ProductionContext ctx = line.Ctx();
    EXPECT_FALSE(ProgClick(ctx));
    EXPECT_EQ(line.host.log.front(), "Запись \"BOOT\" отменена: загрузчик не загружен.");
    EXPECT_TRUE(line.host.Checked(ctl::Prog12::SpeedButton9));
    EXPECT_TRUE(Untouched(line.Chip()));
    EXPECT_TRUE(std::equal(before.begin(), before.end(), line.Chip().Flash().begin())) << "the loader stays";

    // Loaded, the write goes ahead; a later update-image load takes the
    // "BOOT" image away again.
    line.host.SetText(ctl::Form_Param::Edit2, BootFile(ChipType::PIC18F4620));
    ASSERT_EQ(SpeedButton3Click(line.core.Images()), 0);
    EXPECT_TRUE(ProgClick(ctx));
    EXPECT_EQ(line.host.log, std::vector<std::string>{"Прогр. OK"});
    EXPECT_EQ(line.window.locks, (std::vector<std::string>{"lock Prog12.Prog", "unlock Prog12.Prog"}));
    const uint64_t programs = line.Chip().Counts().programs;
    ASSERT_EQ(SpeedButton7Click(line.core.Images()), 0);
    EXPECT_FALSE(ProgClick(ctx));
    EXPECT_EQ(line.Chip().Counts().programs, programs);
    EXPECT_EQ(line.bench.Violations(), "");
}

// modupd2520 writes the whole firmware: its write button needs no "BOOT"
// image.
TEST(BootImage, WholeFirmwareWriteNeedsNone)
{
    Line line(Bench::Config(ChipType::PIC18F2520, Adapters::Vantrel, Contents::Blank));
    line.bench.Connect();
    ASSERT_EQ(SpeedButton7Click(line.core.Images()), 0);
    ProductionContext ctx = line.Ctx();
    EXPECT_TRUE(ProgClick(ctx));
    EXPECT_EQ(line.host.log, std::vector<std::string>{"Прогр. OK"});
    EXPECT_EQ(line.bench.FlashWord(0),
              static_cast<uint16_t>(line.core.images.MasterImage[0] | line.core.images.MasterImage[1] << 8));
}

// modupd2520: detection that fails stops the sequence before anything else;
// the verdict field keeps what it showed.
TEST(ProductionSequence, Modupd2520StopsWhenNoProgrammerAnswers)
{
    StationConfig config = Bench::Config(ChipType::PIC18F2520, Adapters::None);
    Line line(config);
    EXPECT_EQ(line.Run(""), ProductionOutcome::NoProgrammer);
    EXPECT_EQ(line.Verdict(), "OK");
    EXPECT_EQ(line.host.log.back(),
              "Завершите программу.Подключите программатор к USB или к LPT.Запустите программу вновь.");
    EXPECT_TRUE(line.window.locks.empty());
    EXPECT_EQ(line.window.steps, std::vector<std::string>{"connect"});
}

// modupd2520: a firmware image that did not load would leave MasterImage
// blank, and erasing, "writing" and comparing that blank image would pass
// and protect an empty module; the run ends with "X" before the erase.
TEST(ProductionSequence, Modupd2520WithoutItsImageTouchesNothing)
{
    Line line(StationFor(Adapters::Kerdis, ChipType::PIC18F2520));
    line.core.loaderHooks.ExecuteResurse = nullptr;
    EXPECT_EQ(line.Run(""), ProductionOutcome::NoImage);
    EXPECT_EQ(line.Verdict(), "X");
    EXPECT_EQ(line.host.Text(ctl::Prog12::Label3), "Ошибка загрузки");
    EXPECT_TRUE(line.host.Logged("Образ прошивки не загружен: модуль не программировался."));
    EXPECT_EQ(line.host.log.back(), "Ошибка при программирвании.");
    EXPECT_TRUE(Untouched(line.Chip()));
    EXPECT_TRUE(line.window.locks.empty());
    EXPECT_TRUE(line.host.Checked(ctl::Prog12::Avt_Prog_St));
}

// modupd2520's update button: hourglass around the sequence, the log
// cleared first, the hidden partner down at the end.
TEST(ProductionSequence, Modupd2520UpdateButtonRunsTheSequence)
{
    Line line(Bench::Config(ChipType::PIC18F252, Adapters::Vantrel, Contents::Module));
    line.host.Okno("old line");
    ProductionContext ctx = line.Ctx();
    EXPECT_EQ(SpeedButton4Sequence(ctx), ProductionOutcome::Passed);
    EXPECT_FALSE(line.host.Logged("old line"));
    EXPECT_EQ(line.host.log.back(), "Программирование - OK. Можно подключать следующий модуль.");
    EXPECT_EQ(line.window.cursor, (std::vector<bool>{true, false}));
    EXPECT_TRUE(line.host.Checked(ctl::Prog12::SpeedButton3));
    EXPECT_EQ(line.Verdict(), "OK");
    EXPECT_EQ(line.bench.Violations(), "");
}

// "Старт" of "Маска ПЗУ": protection with "Поставить защиту" selected,
// nothing with "Не ставить защиту".
TEST(ProtectionMask, StartWritesProtectionOnlyWhenSelected)
{
    for (const VariantProfile* p : {&kProfile4620, &kProfile2520}) {
        SCOPED_TRACE(p->programName);
        Line line(StationFor(Adapters::Vantrel, Is4620(*p) ? ChipType::PIC18F4620 : ChipType::PIC18F2520));
        line.bench.Connect();
        ASSERT_EQ(SpeedButton7Click(line.core.Images()), 0); // ConfigImage of the firmware
        line.host.log.clear();
        ProductionContext ctx = line.Ctx();
        SpeedButton13Click(ctx);
        EXPECT_TRUE(Untouched(line.Chip()));
        EXPECT_TRUE(line.host.log.empty());

        line.host.SetChecked(ctl::Prog12::RadioButton1, false);
        line.host.SetChecked(ctl::Prog12::RadioButton2, true);
        line.host.SetText(ctl::Prog12::StaticText1, "  ");
        SpeedButton13Click(ctx);
        EXPECT_EQ(line.Verdict(), "OK");
        EXPECT_EQ(line.host.log, std::vector<std::string>{"Защита OK"});
        EXPECT_EQ(line.Chip().Config()[8], 0x00);
        EXPECT_EQ(line.bench.Violations(), "");
    }
}

// The one record of a bench's journal.
JournalRecord OnlyRecord(Line& line)
{
    std::vector<JournalRecord> records;
    std::string error;
    EXPECT_TRUE(line.core.runs.JournalFile().List({}, records, &error)) << error;
    EXPECT_EQ(records.size(), 1u);
    return records.empty() ? JournalRecord{} : records[0];
}

uint16_t IdWord(Line& line, unsigned k)
{
    const auto id = line.Chip().IdLocations();
    return static_cast<uint16_t>(id[2 * k] | (id[2 * k + 1] << 8));
}

// The ID writes of "WR ID" and "Установить" as records of the journal: the
// verdict is the read-back's, X when the chip takes no write (worn) or when
// words are written over programmed ones (bits only clear); the serial
// number and the factory record where the record carries them. Nothing of
// the check shows: no log line, IdWords and Label2 as the write left them.
TEST(ModuleIdWrites, RecordedWithTheVerdictOfTheReadBack)
{
    enum class Command { WrId, FactoryRecord };
    struct Case {
        const char* name;
        Command command;
        ChipType chip;
        Adapters adapters;
        Contents contents;
        bool worn;
        const char* verdict;
        int64_t serial; // in the record, -1 none
    } cases[] = {
        {"WR ID, 4620 USB", Command::WrId, ChipType::PIC18F4620, Adapters::Vantrel, Contents::Blank, false, "OK", -1},
        {"WR ID, 2520 LPT", Command::WrId, ChipType::PIC18F2520, Adapters::Kerdis, Contents::Blank, false, "OK", -1},
        {"WR ID, worn 4620 LPT", Command::WrId, ChipType::PIC18F4620, Adapters::Kerdis, Contents::Blank, true, "X", -1},
        {"WR ID over programmed words, 2520 USB", Command::WrId, ChipType::PIC18F2520, Adapters::Vantrel,
         Contents::Module, false, "X", -1},
        {"Установить, 4620 USB", Command::FactoryRecord, ChipType::PIC18F4620, Adapters::Vantrel, Contents::Blank,
         false, "OK", 1234},
        {"Установить, 452 LPT", Command::FactoryRecord, ChipType::PIC18F452, Adapters::Kerdis, Contents::Blank, false,
         "OK", 1234},
        // modupd2520 never sets the serial number's bits of the record.
        {"Установить, 2520 LPT", Command::FactoryRecord, ChipType::PIC18F2520, Adapters::Kerdis, Contents::Blank, false,
         "OK", -1},
        {"Установить, worn 252 USB", Command::FactoryRecord, ChipType::PIC18F252, Adapters::Vantrel, Contents::Blank,
         true, "X", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testutil::TempDir dir;
        StationConfig config = Bench::Config(c.chip, c.adapters, c.contents);
        config.wornOut = c.worn;
        Line line(config);
        line.core.runs.SetJournalPath(dir / "j.sqlite");
        line.bench.Connect();
        uint16_t want[3];
        if (c.command == Command::WrId) {
            // The words of another module's "RD ID".
            line.core.icsp.IdWords[0] = 0x5555;
            line.core.icsp.IdWords[1] = 0x1234;
            line.core.icsp.IdWords[2] = 0xABCD;
            line.core.icsp.IdWords[3] = 0x0F0F;
            want[0] = 0x1234, want[1] = 0xABCD, want[2] = 0x0F0F;
        } else {
            // As the sequence of modupd4620 composes it (chip code 5), "N";
            // the write adds the date stamp of March 2010.
            line.core.icsp.FactoryRecord = Is4620(line.core.profile) ? (5u << 16) | 1234u : 0u;
            const uint32_t stamped = line.core.icsp.FactoryRecord | (10u << 26);
            want[0] = static_cast<uint16_t>(stamped);
            want[1] = static_cast<uint16_t>(stamped >> 16);
            want[2] = 0xFFFF;
        }
        const uint16_t d0 = IdWord(line, 0);
        line.host.texts.erase("Prog12.Label2");
        line.host.log.clear();
        ProductionContext ctx = line.Ctx();
        const IdWriteResult r = c.command == Command::WrId ? IdWriteCommand(ctx) : FactoryRecordCommand(ctx);

        const bool ok = std::string(c.verdict) == "OK";
        EXPECT_EQ(r.ok, ok);
        for (unsigned k = 0; k < 3; ++k) {
            EXPECT_EQ(r.wanted[k], want[k]) << k;
            EXPECT_EQ(r.readBack[k + 1], IdWord(line, k + 1)) << k;
            if (ok) {
                EXPECT_EQ(IdWord(line, k + 1), want[k]) << k;
            }
        }
        EXPECT_EQ(r.readBack[0], d0);
        EXPECT_EQ(IdWord(line, 0), d0) << "d[0] is never written";
        EXPECT_EQ(line.host.log, std::vector<std::string>{});
        EXPECT_EQ(line.host.texts.count("Prog12.Label2"), 0u);
        if (c.command == Command::WrId) {
            EXPECT_EQ(line.core.icsp.IdWords[0], 0x5555u) << "IdWords stay the last RD ID's";
        }
        EXPECT_EQ(line.window.steps, (std::vector<std::string>{"id write", "check"}));

        const JournalRecord rec = OnlyRecord(line);
        EXPECT_EQ(rec.command, "id write");
        EXPECT_EQ(rec.verdict, c.verdict);
        EXPECT_EQ(rec.serial, c.serial);
        EXPECT_EQ(rec.factoryRecord,
                  c.command == Command::FactoryRecord ? static_cast<int64_t>(line.core.icsp.FactoryRecord) : -1);
        ASSERT_EQ(rec.steps.size(), 2u);
        EXPECT_EQ(rec.steps[0].name, "id write");
        EXPECT_EQ(rec.steps[1].name, "check");
        EXPECT_EQ(rec.steps[1].verdict, c.verdict);
        EXPECT_EQ(line.bench.Violations(), "");
    }
}

// The configuration write of the editor shows its verdict in the result box
// only; the command line's also in the log. Both keep one record with the
// bytes the chip holds, X from a chip that takes no write.
TEST(ModuleConfigWrite, VerdictInTheResultBoxAndTheLogAsAskedAndARecord)
{
    struct Case {
        ChipType chip;
        bool worn;
        ConfigVerdict shown;
        const char* text;
    } cases[] = {
        {ChipType::PIC18F4620, false, ConfigVerdict::ResultBoxOnly, "Конфигурация OK"},
        {ChipType::PIC18F2520, false, ConfigVerdict::ResultBoxOnly, "Конфигурация OK"},
        {ChipType::PIC18F4620, true, ConfigVerdict::ResultBoxOnly, "Ошибка записи конфигурации"},
        {ChipType::PIC18F2520, true, ConfigVerdict::ResultBoxOnly, "Ошибка записи конфигурации"},
        {ChipType::PIC18F4620, true, ConfigVerdict::Logged, "Ошибка записи конфигурации"},
        {ChipType::PIC18F2520, false, ConfigVerdict::Logged, "Конфигурация OK"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(sim::ChipName(c.chip)) + (c.worn ? " worn" : "") +
                     (c.shown == ConfigVerdict::Logged ? " logged" : ""));
        testutil::TempDir dir;
        StationConfig config = Bench::Config(c.chip, Adapters::Vantrel, Contents::Module);
        config.wornOut = c.worn;
        Line line(config);
        line.core.runs.SetJournalPath(dir / "j.sqlite");
        line.bench.Connect();
        // What the chip holds with the watchdog bit of CONFIG2H inverted.
        std::memcpy(line.core.images.ConfigImage, line.Chip().Config().data(), 14);
        line.core.images.ConfigImage[3] ^= 0x01;
        line.host.log.clear();
        ProductionContext ctx = line.Ctx();
        const bool ok = ConfigWriteCommand(ctx, 0, c.shown);
        EXPECT_EQ(ok, !c.worn);
        EXPECT_EQ(line.host.Text(ctl::FormConfig::StaticText1), c.text);
        EXPECT_EQ(line.host.log,
                  c.shown == ConfigVerdict::Logged ? std::vector<std::string>{c.text} : std::vector<std::string>{});
        const JournalRecord rec = OnlyRecord(line);
        EXPECT_EQ(rec.command, "config write");
        EXPECT_EQ(rec.verdict, ok ? "OK" : "X");
        char byte3[3];
        std::snprintf(byte3, sizeof byte3, "%02X", line.Chip().Config()[3]);
        EXPECT_EQ(rec.configBytes.substr(9, 2), byte3) << rec.configBytes;
        EXPECT_EQ(rec.log, line.host.log);
        EXPECT_EQ(line.bench.Violations(), "");
    }
}

} // namespace
} // namespace korv::test
