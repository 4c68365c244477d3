// The boot-loader link end to end against the simulated module: the loader
// byte on both adapters, and the transfer of the update through the
// module's loader with its attempts, handshakes and verdicts.
#include "bootloader/BootLoader.h"
#include "image/Scramble.h"
#include "tests/support/Bench.h"
#include "tests/support/LoaderCases.h"

#include <string>
#include <vector>

namespace korv::test {
namespace {

using korv::sim::LoaderEvent;
using korv::sim::LoaderFaults;

class LoaderLink : public BenchTest {
protected:
    // A module from the line with its loader, the chip identified, and in
    // MasterImage an application pattern scrambled as the image load leaves
    // it (plain_ keeps it unscrambled).
    Bench& Module(const LoaderCase& c, const LoaderFaults& faults = {})
    {
        StationConfig config = Bench::Config(c.chip, c.adapters, Contents::Module);
        config.loaderFaults = faults;
        Bench& b = Make(config, &korv::kProfile4620);
        b.Connect();
        uint8_t* m = b.core.images.MasterImage;
        for (uint32_t a = 0; a < c.end; ++a)
            m[a] = (a / 512) % 5 == 4 ? 0xFF : static_cast<uint8_t>(a * 13 + (a >> 8));
        plain_.assign(m, m + c.end);
        sums_ = korv::BuffEtToCry(b.core.images, b.core.chip.ProgramWords, b.core.chip.BootWords);
        b.host.log.clear();
        // Detection released the module with the lines low, which already
        // started its loader once.
        startsBefore_ = b.station.Loader().Starts();
        return b;
    }

    // A module whose loader answers the preamble and takes the first block,
    // then never answers again; the update has run against it to its end.
    Bench& StoppedAfterTheFirstBlock(const LoaderCase& c)
    {
        LoaderFaults stop;
        stop.stopAfterBlock = 0;
        Bench& b = Module(c, stop);
        EXPECT_EQ(korv::RunBootloaderUpdate(b.core.Bootloader()), LoaderResult::BlockNotReady);
        return b;
    }

    static size_t Events(Bench& b, LoaderEvent::Kind kind)
    {
        size_t n = 0;
        for (const auto& e : b.station.Loader().Events())
            n += e.kind == kind;
        return n;
    }

    uint32_t Starts(Bench& b) const { return b.station.Loader().Starts() - startsBefore_; }

    std::vector<uint8_t> plain_;
    korv::TransferSums sums_{};
    uint32_t startsBefore_ = 0;
};

// The loader takes every byte the adapter clocks: the preamble after a
// reset into the loader opens the link, on either adapter, without a bit
// lost to a clock pulse too short for its firmware.
TEST_F(LoaderLink, LoaderByteReachesTheLoader)
{
    for (const LoaderCase& c : kLoaderCases) {
        SCOPED_TRACE(Name(c));
        Bench& b = Module(c);
        auto& L = b.core.hw.portProg;
        L.SetMclrLine(true);
        L.DelayUnits(kLoaderResetUnits);
        L.SetClockLine(false);
        L.SetDataLine(true);
        L.DelayUnits(kLoaderResetUnits);
        L.SetMclrLine(false);
        L.DelayUnits(kLoaderStartUnits);
        for (uint8_t byte : {uint8_t{0xA5}, uint8_t{0x00}, uint8_t{0xFF}})
            korv::SendLoaderByte(L, byte);
        for (uint8_t byte : LoaderPreamble)
            korv::SendLoaderByte(L, byte);
        L.Flush();
        const auto& last = b.station.Loader().LastBytes();
        EXPECT_EQ(std::vector<uint8_t>(last.begin(), last.end()),
                  std::vector<uint8_t>(std::begin(LoaderPreamble), std::end(LoaderPreamble)));
        EXPECT_EQ(b.station.Loader().BytesReceived(), 11u);
        EXPECT_EQ(b.station.Loader().MissedBits(), 0u);
        EXPECT_EQ(Events(b, LoaderEvent::PreambleOk), 1u);
    }
}

// The USB byte is queued only, in its stretched form: PGC stays high for
// five pin images and low for at least five.
TEST_F(LoaderLink, UsbLoaderByteIsStretched)
{
    Bench b(korv::kProfile4620, StationFor(Adapters::Vantrel));
    ASSERT_TRUE(b.SelectUsb());
    b.usb.Flush();
    const uint32_t before = b.usb.SampleCount;
    bool pgc = (b.usb.UsbPinImage & korv::kUsbClockBit) == 0;
    b.pp.SendLoaderByte(0x96);
    EXPECT_EQ(b.usb.SampleCount - before, korv::kLoaderByteSamples);
    // Decode the queued images as the loader sees them: the PGD level at
    // each rising edge of PGC, and how long PGC stays high and low.
    std::vector<int> bits;
    std::vector<int> highs, lows; // images per PGC pulse, and per low phase between pulses
    int run = 0;
    for (uint32_t i = before; i < b.usb.SampleCount; ++i) {
        const uint8_t image = b.usb.SampleBuffer[i];
        const bool clock = (image & korv::kUsbClockBit) == 0;
        if (clock != pgc) {
            if (clock) {
                bits.push_back((image & korv::kUsbDataBit) ? 0 : 1);
                if (bits.size() > 1)
                    lows.push_back(run);
            } else if (!bits.empty()) {
                highs.push_back(run);
            }
            run = 0;
        }
        ++run;
        pgc = clock;
        EXPECT_EQ(image & korv::kUsbMclrBit, 0) << "the module runs while it takes the byte";
    }
    lows.push_back(run);                                         // after the last pulse
    EXPECT_EQ(bits, (std::vector<int>{0, 1, 1, 0, 1, 0, 0, 1})); // 0x96, least significant bit first
    EXPECT_EQ(highs, std::vector<int>(8, 5));
    for (int low : lows)
        EXPECT_GE(low, 5);
    EXPECT_FALSE(pgc);
    EXPECT_TRUE(b.usb.SampleBuffer[b.usb.SampleCount - 1] & korv::kUsbDataBit) << "lines left low";
    b.usb.Flush();
}

// The parallel-port byte: programming voltage off, then per bit PGD (data
// register bit 0 = NOT the bit) before a PGC pulse of one handshake cycle.
TEST_F(LoaderLink, ParallelPortLoaderByte)
{
    Bench b(korv::kProfile4620, StationFor(Adapters::Kerdis));
    b.port.Clear();
    b.pp.SendLoaderByte(0x3C);
    const uint16_t base = b.core.hw.portProg.Lpt().LptBase;
    std::vector<int> bits;
    uint8_t data = 0;
    bool vppSeen = false;
    for (const auto& a : b.port.accesses) {
        if (!a.write)
            continue;
        if (a.port == base) {
            data = a.value;
            vppSeen |= (a.value & korv::kLptVpp) != 0;
        }
        if (a.port == base + 2 && (a.value & korv::kLptControlPgc))
            bits.push_back((data & korv::kLptPgdDrive) ? 0 : 1);
    }
    EXPECT_EQ(bits, (std::vector<int>{0, 0, 1, 1, 1, 1, 0, 0}));
    EXPECT_FALSE(vppSeen);
    EXPECT_EQ(b.port.Writes(base + 2).back(), 0) << "PGC left low";
    EXPECT_TRUE(data & korv::kLptPgdDrive) << "PGD left low";
}

// A healthy module takes the whole application: the first block is
// 0x0800..0x083F on the PIC18F4620 (0x0300..0x0307 on the PIC18F452), the
// flash then holds the plain application, the loader stored the image's
// sums, and the end address is logged.
TEST_F(LoaderLink, FullTransfer)
{
    for (const LoaderCase& c : kLoaderCases) {
        SCOPED_TRACE(Name(c));
        Bench& b = Module(c);
        b.host.gaugeHistory.clear();
        EXPECT_EQ(korv::RunBootloaderUpdate(b.core.Bootloader()), LoaderResult::AllSent);
        EXPECT_EQ(b.host.log,
                  (std::vector<std::string>{"Запись закончена.", c.endLine, "Проверка контрольной суммы."}));
        std::vector<uint32_t> blocks;
        for (const auto& e : b.station.Loader().Events())
            if (e.kind == LoaderEvent::Block)
                blocks.push_back(e.value);
        ASSERT_EQ(blocks.size(), (c.end - c.first) / c.block);
        EXPECT_EQ(blocks.front(), c.first);
        EXPECT_EQ(blocks.back(), c.end - c.block);
        EXPECT_EQ(Starts(b), 1u);
        auto flash = b.Chip().Flash();
        for (uint32_t a = c.first; a < c.end; ++a)
            ASSERT_EQ(flash[a], plain_[a]) << std::hex << "0x" << a;
        for (uint32_t a = 0; a < c.first; ++a)
            ASSERT_EQ(flash[a], korv::sim::Station::ModuleBootByte(a)) << "boot area untouched";
        EXPECT_EQ(b.Chip().IdLocations()[0], sums_.even);
        EXPECT_EQ(b.Chip().IdLocations()[1], sums_.odd);
        // Gauge over the range, one step per block; one pump per block.
        EXPECT_EQ(b.host.gaugeMax, static_cast<int>(c.end - 1));
        ASSERT_EQ(b.host.gaugeHistory.size(), blocks.size() + 1);
        EXPECT_EQ(b.host.gaugeHistory[0], 0);
        EXPECT_EQ(b.host.gaugeHistory[1], static_cast<int>(c.first + c.block));
        EXPECT_EQ(b.host.gaugeHistory.back(), static_cast<int>(c.end));
        EXPECT_EQ(b.host.pumps, static_cast<int>(blocks.size()));
        // The link ends with both lines released and the module running
        // (on USB once the queued release goes out).
        b.core.hw.portProg.Flush();
        EXPECT_TRUE(b.station.Bus().Pgc());
        EXPECT_FALSE(b.station.Bus().HostPullsPgdLow());
        EXPECT_FALSE(b.station.Bus().Vpp());
        EXPECT_EQ(b.Count(TxKind::ResetPulse), 1u);
    }
}

// A loader that never answers: every attempt resets the module and sends
// the preamble; then the six lines, whose switch hint depends on the
// adapter.
TEST_F(LoaderLink, LoaderThatNeverAnswers)
{
    for (const LoaderCase& c : kLoaderCases) {
        SCOPED_TRACE(Name(c));
        LoaderFaults never;
        never.neverReady = true;
        Bench& b = Module(c, never);
        EXPECT_EQ(korv::RunBootloaderUpdate(b.core.Bootloader()), LoaderResult::NeverReady);
        EXPECT_EQ(Starts(b), static_cast<uint32_t>(c.attempts));
        EXPECT_EQ(Events(b, LoaderEvent::PreambleOk), static_cast<size_t>(c.attempts));
        EXPECT_EQ(b.station.Loader().BlocksTaken(), 0u);
        EXPECT_EQ(b.host.log, NeverReadyLines(c.adapters));
        EXPECT_EQ(b.Count(TxKind::ResetPulse), static_cast<size_t>(c.attempts));
    }
}

// A loader that answers after the preamble but not after the first block:
// each attempt starts over from the beginning of the range, and the offset
// past the unacknowledged block is logged.
TEST_F(LoaderLink, LoaderThatStopsAfterTheFirstBlock)
{
    for (const LoaderCase& c : kLoaderCases) {
        SCOPED_TRACE(Name(c));
        Bench& b = StoppedAfterTheFirstBlock(c);
        EXPECT_EQ(Starts(b), static_cast<uint32_t>(c.attempts));
        EXPECT_EQ(Events(b, LoaderEvent::Block), static_cast<size_t>(c.attempts));
        for (const auto& e : b.station.Loader().Events()) {
            if (e.kind == LoaderEvent::Block) {
                EXPECT_EQ(e.value, c.first) << "every attempt resends from the start";
            }
        }
        char offset[16];
        std::snprintf(offset, sizeof offset, "a=%X", c.first + c.block);
        EXPECT_EQ(b.host.log, (std::vector<std::string>{"Нет готовности модуля 4620.", offset}));
        // Only the first block reached the flash (the loader erased its
        // 64-byte row first); the next row still holds the old application.
        auto flash = b.Chip().Flash();
        for (uint32_t a = c.first; a < c.first + c.block; ++a)
            EXPECT_EQ(flash[a], plain_[a]);
        const uint32_t nextRow = c.first + 64;
        EXPECT_EQ(flash[nextRow], korv::sim::Station::ModuleAppByte(nextRow));
    }
}

// The wait for a block's answer: far longer than the loader needs to program
// a block, and short enough on either adapter that a loader that stopped
// does not hold the update (every attempt of its ten passes waits once) for
// long. Measured on the module's side: from the block the loader took to
// the reset that starts the next attempt.
TEST_F(LoaderLink, WaitAfterABlockIsBoundedOnEitherAdapter)
{
    for (const LoaderCase& c : kLoaderCases) {
        SCOPED_TRACE(Name(c));
        Bench& b = StoppedAfterTheFirstBlock(c);
        const auto& events = b.station.Loader().Events();
        std::vector<uint64_t> waits;
        for (size_t i = 0; i < events.size(); ++i) {
            if (events[i].kind != LoaderEvent::Block)
                continue;
            for (size_t k = i + 1; k < events.size(); ++k) {
                if (events[k].kind == LoaderEvent::Start) {
                    waits.push_back(events[k].timeNs - events[i].timeNs);
                    break;
                }
            }
        }
        ASSERT_EQ(waits.size(), static_cast<size_t>(c.attempts - 1));
        const uint64_t blockTime = b.station.Loader().BlockTimeNs();
        for (uint64_t wait : waits) {
            EXPECT_GT(wait, 50 * blockTime) << "a loader a little slower than the chip would be given up";
            EXPECT_GT(wait, 200'000'000u);
            EXPECT_LT(wait, 2'000'000'000u) << "a stopped loader holds the update";
        }
    }
}

// A loader that stops later: the offset names the block it did not
// acknowledge.
TEST_F(LoaderLink, OffsetOfALaterBlock)
{
    LoaderFaults stop;
    stop.stopAfterBlock = 3;
    Bench& b = Module(kLoaderCases[1], stop);
    EXPECT_EQ(korv::RunBootloaderUpdate(b.core.Bootloader()), LoaderResult::BlockNotReady);
    EXPECT_EQ(b.host.log, (std::vector<std::string>{"Нет готовности модуля 4620.", "a=900"}));
}

} // namespace
} // namespace korv::test
