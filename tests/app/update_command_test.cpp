// The update command of modupd4620 end to end against the simulated
// station, through the code the update button and the command-line front
// end run: a module from the line with its boot loader, on either adapter,
// with either chip of the pair.
#include "app/UpdateCommand.h"
#include "image/Container.h"
#include "image/Loaders.h"
#include "tests/support/Bench.h"
#include "tests/support/LoaderCases.h"

#include <memory>
#include <string>
#include <vector>

namespace korv::test {
namespace {

using korv::UpdateResult;
using korv::sim::LoaderEvent;
using korv::sim::LoaderFaults;

// The window's side of the command, recorded; the seconds run on the
// station's tick unless a test sets them try by try.
class RecordingWindow final : public korv::UpdateWindow {
public:
    RecordingWindow(korv::TickSource& ticks, bool updateMode) : windowless_(ticks, updateMode) {}
    bool UpdateMode() const override { return windowless_.UpdateMode(); }
    void LockControls(bool lock) override
    {
        calls.push_back(lock ? "lock" : "unlock");
        locked = lock;
    }
    void BusyCursor(bool on) override
    {
        calls.push_back(on ? "busy" : "normal");
        busy = on;
    }
    void EnableUpdateButton(bool enabled) override
    {
        calls.push_back(enabled ? "enable" : "disable");
        buttonEnabled = enabled;
    }
    void StartSeconds() override
    {
        ++tries;
        windowless_.StartSeconds();
    }
    void StopSeconds() override {}
    int Seconds() const override
    {
        const size_t t = static_cast<size_t>(tries - 1);
        if (t < secondsPerTry.size())
            return secondsPerTry[t];
        return windowless_.Seconds();
    }

    std::vector<std::string> calls;
    bool locked = false;
    bool busy = false;
    bool buttonEnabled = true;
    int tries = 0;
    // Seconds the count shows during try i (from 0), instead of the tick.
    std::vector<int> secondsPerTry;

private:
    korv::WindowlessUpdate windowless_;
};

// The update image of the chip as the loader must program it: the embedded
// image loaded without the transfer scrambling.
std::vector<uint8_t> PlainImage(bool newChip, uint32_t end)
{
    korv::VariantProfile plain = korv::kProfile4620;
    plain.scramblesImage = false;
    auto buffers = std::make_unique<korv::ImageBuffers>();
    korv::RecordingHost host;
    korv::ChipModel chip(plain);
    chip.SetIdentified(host, newChip);
    korv::ImageLoaderHooks hooks;
    korv::InstallContainerLoaders(hooks);
    korv::ImageContext ctx{plain, host, *buffers, chip, hooks};
    EXPECT_EQ(korv::SpeedButton7Click(ctx), 0);
    return std::vector<uint8_t>(buffers->MasterImage, buffers->MasterImage + end);
}

class UpdateCommandTest : public BenchTest {
protected:
    // A module from the line on the station, the program connected to it
    // once (as at start-up) and the image loaders installed.
    Bench& Module(ChipType chip, Adapters adapters, const LoaderFaults& faults = {})
    {
        StationConfig config = Bench::Config(chip, adapters, Contents::Module);
        config.loaderFaults = faults;
        Bench& b = Make(config, &korv::kProfile4620);
        korv::InstallContainerLoaders(b.core.loaderHooks);
        window_ = std::make_unique<RecordingWindow>(b.station.Ticks(), true);
        return b;
    }
    Bench& Module(const LoaderCase& c, const LoaderFaults& faults = {}) { return Module(c.chip, c.adapters, faults); }

    UpdateResult Run(Bench& b) { return korv::UpdateCommand(b.core.Update(), *window_); }

    // Transfer attempts the module's loader saw: resets into the loader
    // followed by the preamble. (Every release of the module with the lines
    // low starts its loader, also after each ICSP read; only the transfer
    // sends the preamble.)
    static uint32_t Attempts(Bench& b)
    {
        uint32_t n = 0;
        for (const auto& e : b.station.Loader().Events())
            n += e.kind == LoaderEvent::PreambleOk;
        return n;
    }

    // ID-word reads over ICSP (each reads 200000h first).
    static size_t IdReads(Bench& b)
    {
        size_t n = 0;
        for (const auto& r : b.Records(TxKind::TableRead))
            n += r.address == 0x200000;
        return n;
    }

    // The log line is there; it is taken out, so that the bench's check for
    // unexpected error lines passes.
    static void Take(Bench& b, const std::string& line)
    {
        auto it = std::find(b.host.log.begin(), b.host.log.end(), line);
        ASSERT_NE(it, b.host.log.end()) << line;
        b.host.log.erase(it);
    }

    std::unique_ptr<RecordingWindow> window_;
};

// The operator's update from start to "КС Программы OK.": the module's
// flash then holds the plain application, the first block was 0x0800..
// 0x083F (0x0300.. on the PIC18F452), the end address is logged, and the
// window was locked, busy and released in the order of the command.
TEST_F(UpdateCommandTest, FullUpdate)
{
    for (const LoaderCase& c : kLoaderCases) {
        SCOPED_TRACE(Name(c));
        Bench& b = Module(c);
        b.core.update.Tag = korv::kUpdateTagFailed; // left by an earlier failure
        EXPECT_EQ(Run(b), UpdateResult::Ok);

        const std::vector<std::string> tail = {"Запись закончена.", c.endLine, "Проверка контрольной суммы.",
                                               "КС Программы OK.", "Можно подключить следующий модуль."};
        ASSERT_GE(b.host.log.size(), tail.size());
        EXPECT_EQ(std::vector<std::string>(b.host.log.end() - tail.size(), b.host.log.end()), tail);
        EXPECT_EQ(b.host.logClears, 1) << "update mode clears the log";
        EXPECT_EQ(b.core.update.Tag, korv::kUpdateTagUpdateMode);

        const std::vector<uint8_t> plain = PlainImage(c.chip == ChipType::PIC18F4620, c.end);
        auto flash = b.Chip().Flash();
        for (uint32_t a = c.first; a < c.end; ++a)
            ASSERT_EQ(flash[a], plain[a]) << std::hex << "0x" << a;
        for (uint32_t a = 0; a < c.first; ++a)
            ASSERT_EQ(flash[a], korv::sim::Station::ModuleBootByte(a)) << "the loader stays";

        std::vector<uint32_t> blocks;
        for (const auto& e : b.station.Loader().Events())
            if (e.kind == LoaderEvent::Block)
                blocks.push_back(e.value);
        ASSERT_FALSE(blocks.empty());
        EXPECT_EQ(blocks.front(), c.first);
        EXPECT_EQ(blocks.size(), (c.end - c.first) / c.block);
        EXPECT_EQ(Attempts(b), 1u);
        // One presence read, then the checksum matched at the first read.
        EXPECT_EQ(IdReads(b), 2u);
        EXPECT_EQ(window_->calls, (std::vector<std::string>{"lock", "busy", "disable", "normal", "enable", "unlock"}));
        EXPECT_EQ(window_->tries, 1);
    }
}

// In production mode the log is kept and Tag bit 1 cleared: the production
// sequence writes the factory record afterwards.
TEST_F(UpdateCommandTest, ProductionModeKeepsTheLogAndClearsTagBit1)
{
    Bench& b = Module(kLoaderCases[1]);
    window_ = std::make_unique<RecordingWindow>(b.station.Ticks(), false);
    b.core.update.Tag = korv::kUpdateTagUpdateMode;
    b.host.Okno("earlier line");
    EXPECT_EQ(Run(b), UpdateResult::Ok);
    EXPECT_EQ(b.host.logClears, 0);
    EXPECT_EQ(b.host.log.front(), "earlier line");
    EXPECT_EQ(b.core.update.Tag, 0u);
}

// A loader that never answers: five resets on the parallel port, three on
// USB, the six lines, Tag bit 0, and the command ends without the checksum
// reads, the controls unlocked.
TEST_F(UpdateCommandTest, LoaderThatNeverAnswers)
{
    for (const LoaderCase& c : kLoaderCases) {
        SCOPED_TRACE(Name(c));
        LoaderFaults never;
        never.neverReady = true;
        Bench& b = Module(c, never);
        EXPECT_EQ(Run(b), UpdateResult::Failed);
        EXPECT_EQ(Attempts(b), static_cast<uint32_t>(c.attempts));
        EXPECT_EQ(b.host.log, NeverReadyLines(c.adapters));
        EXPECT_EQ(b.core.update.Tag & korv::kUpdateTagFailed, korv::kUpdateTagFailed);
        EXPECT_EQ(IdReads(b), 1u) << "only the presence read";
        EXPECT_EQ(window_->calls, (std::vector<std::string>{"lock", "busy", "disable", "normal", "enable", "unlock"}));
        EXPECT_FALSE(window_->locked);
    }
}

// A loader that stops after the first block: the pass logs "Нет готовности
// модуля 4620." with the offset past that block, and the next pass starts
// over; here the module recovers during that pass and the update completes.
TEST_F(UpdateCommandTest, LoaderThatStopsAfterABlockGetsTheNextPass)
{
    for (const LoaderCase& c : kLoaderCases) {
        SCOPED_TRACE(Name(c));
        LoaderFaults stop;
        stop.stopAfterBlock = 0;
        Bench& b = Module(c, stop);
        b.host.onOkno = [&b](const std::string& line) {
            if (line.rfind("a=", 0) == 0)
                b.station.Loader().Faults().stopAfterBlock = -1;
        };
        EXPECT_EQ(Run(b), UpdateResult::Ok);
        b.host.onOkno = nullptr;
        const auto& log = b.host.log;
        auto notReady = std::find(log.begin(), log.end(), "Нет готовности модуля 4620.");
        ASSERT_NE(notReady, log.end());
        ASSERT_NE(notReady + 1, log.end());
        EXPECT_EQ(*(notReady + 1), c.stopLine);
        EXPECT_EQ(std::count(log.begin(), log.end(), "Нет готовности модуля 4620."), 1);
        EXPECT_EQ(log.back(), "Можно подключить следующий модуль.");
        // The first pass's attempts, then the second pass's one.
        EXPECT_EQ(Attempts(b), static_cast<uint32_t>(c.attempts) + 1);
        EXPECT_EQ(b.core.update.Tag & korv::kUpdateTagFailed, 0u);
    }
}

// A loader that never acknowledges a block: ten passes, then the checksum
// check all the same, which fails.
TEST_F(UpdateCommandTest, TenPassesThenTheChecksumDecides)
{
    LoaderFaults stop;
    stop.stopAfterBlock = 0;
    Bench& b = Module(ChipType::PIC18F452, Adapters::Kerdis, stop);
    EXPECT_EQ(Run(b), UpdateResult::Failed);
    const auto& log = b.host.log;
    EXPECT_EQ(std::count(log.begin(), log.end(), "Нет готовности модуля 4620."), korv::kTransferPasses);
    EXPECT_EQ(std::count(log.begin(), log.end(), "a=308"), korv::kTransferPasses);
    EXPECT_EQ(Attempts(b), 5u * korv::kTransferPasses);
    EXPECT_EQ(IdReads(b), 1u + korv::kChecksumReads);
    EXPECT_EQ(log.back(), "Ошибка записи Программы.");
    Take(b, "Ошибка записи Программы.");
}

// A checksum word that never matches: 101 reads, "Ошибка записи
// Программы.", Tag bit 0, and the controls unlocked as after any complete
// run.
TEST_F(UpdateCommandTest, ChecksumThatNeverMatches)
{
    for (const LoaderCase& c : {kLoaderCases[0], kLoaderCases[3]}) {
        SCOPED_TRACE(Name(c));
        LoaderFaults wrong;
        wrong.wrongChecksum = true;
        Bench& b = Module(c, wrong);
        EXPECT_EQ(Run(b), UpdateResult::Failed);
        EXPECT_EQ(b.host.log.back(), "Ошибка записи Программы.");
        EXPECT_FALSE(b.host.Logged("КС Программы OK."));
        EXPECT_TRUE(b.host.Logged("Проверка контрольной суммы."));
        EXPECT_EQ(IdReads(b), 1u + korv::kChecksumReads);
        EXPECT_EQ(b.core.update.Tag, korv::kUpdateTagFailed | korv::kUpdateTagUpdateMode);
        EXPECT_FALSE(window_->locked);
        EXPECT_TRUE(window_->buttonEnabled);
        Take(b, "Ошибка записи Программы.");
    }
}

// A checksum that matches only at the 60th read passes, and the reads stop
// there.
TEST_F(UpdateCommandTest, ChecksumThatMatchesLate)
{
    Bench& b = Module(kLoaderCases[1]);
    int readsAfterTransfer = -1;
    uint8_t stored[2] = {};
    b.host.onOkno = [&](const std::string& line) {
        if (line == "Проверка контрольной суммы.") {
            // The loader has stored its sums; hide them for 59 reads.
            auto id = b.Chip().IdLocations();
            stored[0] = id[0];
            stored[1] = id[1];
            id[0] = static_cast<uint8_t>(~stored[0]);
            readsAfterTransfer = 0;
        }
    };
    b.host.onPump = [&] {
        // Each ID-word read pumps messages once, after its reads.
        if (readsAfterTransfer >= 0 && ++readsAfterTransfer == 59)
            b.Chip().IdLocations()[0] = stored[0];
    };
    EXPECT_EQ(Run(b), UpdateResult::Ok);
    b.host.onOkno = nullptr;
    b.host.onPump = nullptr;
    EXPECT_EQ(IdReads(b), 1u + 60u);
    EXPECT_EQ(b.host.log.back(), "Можно подключить следующий модуль.");
}

// The presence test: ID words that read 0 in all ten tries end the command
// before the module is touched; a single word that is not 0 lets it go on.
TEST_F(UpdateCommandTest, PresenceTestOnTheIdWords)
{
    for (Adapters adapters : {Adapters::Kerdis, Adapters::Vantrel}) {
        SCOPED_TRACE(AdapterName(adapters));
        Bench& b = Module(ChipType::PIC18F4620, adapters);
        std::fill_n(b.Chip().IdLocations().begin(), 8, 0x00);
        EXPECT_EQ(Run(b), UpdateResult::Failed);
        EXPECT_EQ(b.host.log, (std::vector<std::string>{"Неисправность или не включен адаптер программатора."}));
        EXPECT_EQ(window_->tries, korv::kPresenceTries);
        EXPECT_EQ(IdReads(b), static_cast<size_t>(korv::kPresenceTries));
        EXPECT_EQ(Attempts(b), 0u);
        EXPECT_EQ(b.Count(TxKind::ResetPulse), 0u);
        EXPECT_EQ(b.core.update.Tag & korv::kUpdateTagFailed, korv::kUpdateTagFailed);
        EXPECT_EQ(window_->calls, (std::vector<std::string>{"lock", "busy", "disable", "normal", "enable", "unlock"}));

        Bench& d3 = Module(ChipType::PIC18F4620, adapters);
        auto id = d3.Chip().IdLocations();
        std::fill_n(id.begin(), 6, 0x00);
        id[6] = 0x01; // d[3] = 0x0001
        id[7] = 0x00;
        EXPECT_EQ(Run(d3), UpdateResult::Ok);
        EXPECT_EQ(window_->tries, 1);
    }
}

// Presence tries that run out of time: the third one ends the command with
// "Ошибка.Программатор не подключен к компьютеру."; two leave it going.
TEST_F(UpdateCommandTest, PresenceTriesThatTimeOut)
{
    Bench& b = Module(kLoaderCases[0]);
    window_->secondsPerTry = {4, 4, 4};
    EXPECT_EQ(Run(b), UpdateResult::NoProgrammer);
    EXPECT_EQ(window_->tries, 3);
    EXPECT_EQ(IdReads(b), 0u);
    EXPECT_EQ(b.host.log, (std::vector<std::string>{"Ошибка.Программатор не подключен к компьютеру."}));
    EXPECT_EQ(b.core.update.Tag & korv::kUpdateTagFailed, korv::kUpdateTagFailed);
    EXPECT_FALSE(window_->locked);
    Take(b, "Ошибка.Программатор не подключен к компьютеру.");

    Bench& two = Module(kLoaderCases[0]);
    window_->secondsPerTry = {4, 4, 3};
    EXPECT_EQ(Run(two), UpdateResult::Ok);
    EXPECT_EQ(window_->tries, 3);
    EXPECT_EQ(IdReads(two), 2u);
}

// In production mode a failed detection does not end the command: without
// any adapter the parallel port's timing steps wait out their handshakes,
// the seconds run out on the station's clock, and the third timed-out try
// ends the command.
TEST_F(UpdateCommandTest, ProductionModeWithoutAdapter)
{
    Bench& b = Module(ChipType::PIC18F4620, Adapters::None);
    window_ = std::make_unique<RecordingWindow>(b.station.Ticks(), false);
    EXPECT_EQ(Run(b), UpdateResult::NoProgrammer);
    EXPECT_EQ(window_->tries, 3);
    EXPECT_EQ(b.host.log.back(), "Ошибка.Программатор не подключен к компьютеру.");
    Take(b, "Ошибка.Программатор не подключен к компьютеру.");
    EXPECT_EQ(window_->calls, (std::vector<std::string>{"lock", "busy", "disable", "normal", "enable", "unlock"}));
}

// In update mode a failed detection ends the command at once, before the
// lock: no programmer, or a chip that is not one of the pair.
TEST_F(UpdateCommandTest, UpdateModeEndsAtOnceWhenDetectionFails)
{
    struct Case {
        ChipType chip;
        Adapters adapters;
        UpdateResult result;
    };
    const Case cases[] = {
        {ChipType::PIC18F4620, Adapters::None, UpdateResult::NoProgrammer},
        {ChipType::PIC18F2520, Adapters::Kerdis, UpdateResult::ChipNotRecognised},
        {ChipType::PIC18F2520, Adapters::Vantrel, UpdateResult::ChipNotRecognised},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(korv::sim::ChipName(c.chip)) + " on " + AdapterName(c.adapters));
        Bench& b = Module(c.chip, c.adapters);
        EXPECT_EQ(Run(b), c.result);
        EXPECT_TRUE(window_->calls.empty());
        EXPECT_EQ(b.core.update.Tag & korv::kUpdateTagFailed, korv::kUpdateTagFailed);
        EXPECT_EQ(b.host.logClears, 0);
        EXPECT_EQ(b.station.Chip().Counts().programs + b.station.Chip().Counts().erases, 0u);
        EXPECT_EQ(Attempts(b), 0u);
    }
}

// An update image that does not load is never sent: sending the blank
// buffer would leave the module with an erased application.
TEST_F(UpdateCommandTest, ImageThatDoesNotLoadIsNotSent)
{
    Bench& b = Module(kLoaderCases[0]);
    b.core.loaderHooks.ExecuteResurse = nullptr;
    const std::vector<uint8_t> before(b.Chip().Flash().begin(), b.Chip().Flash().end());
    EXPECT_EQ(Run(b), UpdateResult::ImageNotLoaded);
    EXPECT_EQ(b.host.log,
              (std::vector<std::string>{"Образ обновления не загружен. Запись отменена, модуль не изменен."}));
    EXPECT_EQ(std::vector<uint8_t>(b.Chip().Flash().begin(), b.Chip().Flash().end()), before);
    EXPECT_EQ(Attempts(b), 0u);
    EXPECT_EQ(b.core.update.Tag & korv::kUpdateTagFailed, korv::kUpdateTagFailed);
    EXPECT_FALSE(window_->locked);
}

} // namespace
} // namespace korv::test
