// The USB adapter pulled out in the middle of the long jobs of the
// applications: the update command, the production sequence of both
// programs, and the same jobs from the command line. Each ends within two
// seconds of simulated time, with the engine's one line saying what happened
// and what to do, a failed result and no verdict on the module; the command
// line exits with status 1.
#include "app/Batch.h"
#include "app/Journal.h"
#include "app/Production.h"
#include "app/UpdateCommand.h"
#include "image/Container.h"
#include "tests/support/Bench.h"
#include "tests/support/Files.h"
#include "tests/support/Profiles.h"

#include <algorithm>
#include <string>
#include <vector>

namespace korv::test {
namespace {

constexpr uint64_t kMs = 1000 * 1000;
const std::string kLossLine =
    "Программатор Vantrel отключён от USB: операция прервана. Подключите программатор и повторите.";

// Lines that would give a verdict on the module, which a job without its
// adapter must not log.
bool IsVerdict(const std::string& line)
{
    static const char* const kVerdicts[] = {"Прогр. OK",
                                            "Сравнение ОК",
                                            "Конфигурация OK",
                                            "Защита OK",
                                            "КС Программы OK.",
                                            "Ошибка записи Программы.",
                                            "Нет готовности модуля.",
                                            "Нет готовности модуля 4620.",
                                            "Запись не возможна.",
                                            "Ошибка записи конфигурации",
                                            "Ошибка записи битов защиты",
                                            "Номер модуля OK.",
                                            "Ошибка записи Номера модуля.",
                                            "Программирование - OK. Можно подключать следующий модуль."};
    return std::any_of(std::begin(kVerdicts), std::end(kVerdicts), [&](const char* v) { return line == v; }) ||
           line.rfind("Кол. ошибок.", 0) == 0;
}

class ProductionWindowStub final : public ProductionWindow {
public:
    explicit ProductionWindowStub(AppCore& core) : core_(core) {}
    void Lock(ControlName, bool) override {}
    void FocusSerial() override {}
    void BusyCursor(bool) override {}
    uint32_t RunUpdateCommand() override
    {
        WindowlessUpdate window(core_.ticks, false);
        UpdateCommand(core_.Update(), window);
        return core_.update.Tag;
    }

private:
    AppCore& core_;
};

std::string BootFile(ChipType chip)
{
    return std::string(KORV_BINARY_DIR) + (chip == ChipType::PIC18F452 ? "/bin/Boot452.HEX" : "/bin/Boot4620.HEX");
}

// The log of a job that lost its adapter: the loss line once, and no
// verdict after it (steps done before the unplug have theirs before it).
void ExpectLossOnly(const std::vector<std::string>& log)
{
    EXPECT_EQ(std::count(log.begin(), log.end(), kLossLine), 1) << ::testing::PrintToString(log);
    auto loss = std::find(log.begin(), log.end(), kLossLine);
    for (auto it = loss; it != log.end(); ++it)
        EXPECT_FALSE(IsVerdict(*it)) << *it;
}

// The update command of modupd4620, unplugged in the presence test's ID
// reads, in the transfer, and in the checksum reads.
TEST(Unplug, UpdateCommandEndsWithinTwoSeconds)
{
    struct Case {
        ChipType chip;
        uint64_t unplugAfterMs;
    } cases[] = {{ChipType::PIC18F4620, 300},
                 {ChipType::PIC18F4620, 6000},
                 {ChipType::PIC18F452, 9000},
                 {ChipType::PIC18F4620, 19500}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(sim::ChipName(c.chip)) + " after " + std::to_string(c.unplugAfterMs) + " ms");
        Bench b(Bench::Config(c.chip, Adapters::Vantrel, Contents::Module), &kProfile4620);
        InstallContainerLoaders(b.core.loaderHooks);
        ASSERT_TRUE(ConnectProgrammer(b.core.Detection()));
        const uint64_t unplugAt = b.station.SimClock().Now() + c.unplugAfterMs * kMs;
        b.station.Ft232r().UnplugAt(unplugAt);
        WindowlessUpdate window(b.station.Ticks(), true);
        EXPECT_EQ(UpdateCommand(b.core.Update(), window), UpdateResult::Failed);
        ASSERT_GT(b.station.SimClock().Now(), unplugAt) << "the update was over before the unplug";
        EXPECT_LE(b.station.SimClock().Now() - unplugAt, 2000 * kMs);
        EXPECT_TRUE(b.core.update.Tag & kUpdateTagFailed);
        ExpectLossOnly(b.host.log);

        // Back in: the next update finds it and runs to the end.
        b.station.Ft232r().PlugIn();
        b.host.log.clear();
        EXPECT_EQ(UpdateCommand(b.core.Update(), window), UpdateResult::Ok);
        EXPECT_EQ(b.host.log.back(), "Можно подключить следующий модуль.");
    }
}

// The production sequence of each program: "X", the loss line, nothing
// protected after the loss.
TEST(Unplug, ProductionSequenceEndsWithinTwoSecondsWithX)
{
    struct Case {
        ChipType chip;
        uint64_t unplugAfterMs;
    } cases[] = {{ChipType::PIC18F4620, 1500},
                 {ChipType::PIC18F4620, 12000},
                 {ChipType::PIC18F2520, 8000},
                 {ChipType::PIC18F2520, 20000},
                 {ChipType::PIC18F252, 30000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(sim::ChipName(c.chip)) + " after " + std::to_string(c.unplugAfterMs) + " ms");
        Bench b(Bench::Config(c.chip, Adapters::Vantrel, Contents::Module));
        InstallContainerLoaders(b.core.loaderHooks);
        b.host.SetText(ctl::Form_Param::Edit2, BootFile(ChipType::PIC18F4620));
        b.host.SetText(ctl::Form_Param::Edit5, BootFile(ChipType::PIC18F452));
        b.host.SetChecked(ctl::Prog12::RadioButton1, true);
        b.host.SetText(ctl::Prog12::Edit1, "1234");
        ProductionWindowStub window(b.core);
        ProductionContext ctx = b.core.Production(window);
        const uint64_t unplugAt = b.station.SimClock().Now() + c.unplugAfterMs * kMs;
        b.station.Ft232r().UnplugAt(unplugAt);
        EXPECT_EQ(Avtom_Prog_PClick(ctx), ProductionOutcome::Failed);
        ASSERT_GT(b.station.SimClock().Now(), unplugAt) << "the sequence was over before the unplug";
        EXPECT_LE(b.station.SimClock().Now() - unplugAt, 2000 * kMs);
        EXPECT_EQ(b.host.Text(ctl::Prog12::StaticText1), "X");
        std::vector<std::string> log = b.host.log;
        if (Is2520(b.core.profile)) {
            // modupd2520 ends every run with its verdict line.
            ASSERT_FALSE(log.empty());
            EXPECT_EQ(log.back(), "Ошибка при программирвании.");
            log.pop_back();
        }
        ExpectLossOnly(log);
    }
}

// The erase button of both programs, unplugged during the erase: its
// journal record says X, as for any job that lost its adapter; erased with
// the adapter in place it says OK.
TEST(Unplug, EraseButtonRecordIsXWhenTheAdapterWasLost)
{
    struct Case {
        ChipType chip;
        uint64_t unplugAfterMs; // 0: not unplugged
        const char* verdict;
    } cases[] = {{ChipType::PIC18F4620, 20, "X"},
                 {ChipType::PIC18F2520, 20, "X"},
                 {ChipType::PIC18F4620, 0, "OK"},
                 {ChipType::PIC18F2520, 0, "OK"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(sim::ChipName(c.chip)) + " after " + std::to_string(c.unplugAfterMs) + " ms");
        testutil::TempDir dir;
        Bench b(Bench::Config(c.chip, Adapters::Vantrel, Contents::Module));
        b.core.runs.SetJournalPath(dir / "j.sqlite");
        ASSERT_TRUE(ConnectProgrammer(b.core.Detection()));
        if (c.unplugAfterMs)
            b.station.Ft232r().UnplugAt(b.station.SimClock().Now() + c.unplugAfterMs * kMs);
        ProductionWindowStub window(b.core);
        ProductionContext ctx = b.core.Production(window);
        SpeedButton12Click(ctx);
        EXPECT_EQ(b.core.hw.portProg.AdapterLost(), c.unplugAfterMs != 0) << "unplugged during the erase";
        std::vector<JournalRecord> records;
        std::string error;
        ASSERT_TRUE(b.core.runs.JournalFile().List({}, records, &error)) << error;
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].command, "erase");
        EXPECT_EQ(records[0].verdict, c.verdict);
    }
}

// A configuration write that lost its adapter read nothing back: the
// verdict an earlier write left in the result box is not logged as this
// one's, and the record says X.
TEST(Unplug, ConfigWriteLogsNoEarlierVerdict)
{
    for (ChipType chip : {ChipType::PIC18F4620, ChipType::PIC18F2520}) {
        SCOPED_TRACE(sim::ChipName(chip));
        testutil::TempDir dir;
        Bench b(Bench::Config(chip, Adapters::Vantrel, Contents::Module));
        b.core.runs.SetJournalPath(dir / "j.sqlite");
        ASSERT_TRUE(ConnectProgrammer(b.core.Detection()));
        b.host.SetText(ctl::FormConfig::StaticText1, "Конфигурация OK");
        b.host.log.clear();
        b.station.Ft232r().UnplugAt(b.station.SimClock().Now() + 20 * kMs);
        ProductionWindowStub window(b.core);
        ProductionContext ctx = b.core.Production(window);
        EXPECT_FALSE(ConfigWriteCommand(ctx, 0));
        ASSERT_TRUE(b.core.hw.portProg.AdapterLost()) << "unplugged during the write";
        ExpectLossOnly(b.host.log);
        std::vector<JournalRecord> records;
        std::string error;
        ASSERT_TRUE(b.core.runs.JournalFile().List({}, records, &error)) << error;
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].command, "config write");
        EXPECT_EQ(records[0].verdict, "X");
    }
}

// The command line: the job ends with exit status 1 ("the job ran and
// failed") and the loss line on standard output.
TEST(Unplug, CommandLineJobExitsWithStatusOne)
{
    struct Case {
        const VariantProfile* profile;
        std::vector<std::string> args;
    } cases[] = {
        {&kProfile4620, {"modupd4620", "update", "--simulate=usb,PIC18F4620,unplug=6000"}},
        {&kProfile4620,
         {"modupd4620", "produce", "--serial=1234", "--boot=" + BootFile(ChipType::PIC18F4620),
          "--simulate=usb,PIC18F4620,unplug=12000"}},
        {&kProfile2520, {"modupd2520", "produce", "--simulate=usb,PIC18F2520,unplug=9000"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[1] + " " + c.args.back());
        std::vector<char*> argv;
        for (const std::string& a : c.args)
            argv.push_back(const_cast<char*>(a.c_str()));
        ::testing::internal::CaptureStdout();
        const int exit = RunBatch(static_cast<int>(argv.size()), argv.data(), *c.profile);
        const std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(exit, kExitFailed);
        EXPECT_NE(out.find(kLossLine), std::string::npos) << out;
    }
}

} // namespace
} // namespace korv::test
