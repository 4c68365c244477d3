// The USB backend end to end as on a bench: the USB engine over the
// program's D2XX layer over libftdi, here the FT232R on full-speed USB of
// the simulated station. Every job of both programs without a timing or
// protocol violation of the chip model; the 128-byte window; the margins of
// the programming hold with a calibration that came out low; the same pin
// stream as the engine sends straight to a D2XX library; an adapter pulled
// out in the middle of a job.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/support/Bench.h"
#include "tests/support/Profiles.h"

namespace korv::test {
namespace {

constexpr uint64_t kMs = 1000 * 1000;

const ChipType kChips[] = {ChipType::PIC18F4620, ChipType::PIC18F452, ChipType::PIC18F2520, ChipType::PIC18F252};

bool Fxx2(ChipType c)
{
    return c == ChipType::PIC18F452 || c == ChipType::PIC18F252;
}

// A configuration the chip can hold exactly: its erased values with the
// watchdog off.
void PutGoodConfig(Bench& b, ChipType chip)
{
    std::array<uint8_t, 14> c = korv::sim::ConfigEraseDefault(Fxx2(chip));
    c[1] &= 0x07 | (Fxx2(chip) ? 0x20 : 0x00);
    c[3] = 0x0E;
    for (unsigned k = 0; k < 14; ++k)
        b.core.images.ConfigImage[k] = c[k];
}

// modupd2520 covers the whole memory; these tests shorten it to a few rows.
void ShortenRange(Bench& b)
{
    if (Is2520(b.core.profile))
        b.core.chip.ProgramWords = 256;
}

// Detection, write, read and compare, erase, configuration and ID words on
// each chip with its program: no violation (checked at tear-down), never
// more than 128 bytes written and not read back, and the chip never stalled
// for want of room in its read-back FIFO.
TEST_F(BenchTest, UsbEveryJobEndToEndOnTheFt232r)
{
    for (ChipType chip : kChips) {
        SCOPED_TRACE(korv::sim::ChipName(chip));
        Bench& b = Make(chip, Adapters::Vantrel, Contents::Module);
        ASSERT_TRUE(korv::ConnectProgrammer(b.core.Detection()));
        ShortenRange(b);
        auto& icsp = b.core.Icsp();

        korv::EraseCommand(icsp);
        EXPECT_EQ(b.Count(TxKind::BulkErase), 1u);
        PutGoodConfig(b, chip);
        EXPECT_TRUE(korv::WriteWordConfig(icsp, 1));
        const uint32_t n = korv::OperationWords(icsp);
        b.FillMaster(n);
        EXPECT_TRUE(korv::WriteProgramMemory(icsp));
        korv::ReadProgramMemory(icsp);
        EXPECT_TRUE(korv::CompareImages(icsp));
        for (uint32_t w = 0; w < n; ++w)
            ASSERT_EQ(b.FlashWord(w), Bench::Pattern(w)) << w;
        korv::ReadChipConfig(icsp);
        EXPECT_EQ(b.core.icsp.ChipConfig[IcspState::kDevid2Index], b.Chip().Devid2());
        b.core.icsp.FactoryRecord = 0x28050000u | 1234u;
        korv::WriteFactoryRecord(icsp);
        korv::ReadIdWords(icsp);
        EXPECT_EQ(b.core.icsp.IdWords[1], 1234u);
        EXPECT_TRUE(korv::WriteWordConfig(icsp, 2));
        EXPECT_TRUE(b.Chip().CodeProtected(0));

        EXPECT_LE(b.station.Ft232r().MaxUnread(), 128u);
        EXPECT_EQ(b.station.Ft232r().Stalls(), 0u);
        EXPECT_GT(b.station.Ft232r().PacketsIn(), 0u);
        b.host.log.clear(); // the verdict lines of the jobs
    }
}

// A calibration that came out three times too low (a loaded machine) still
// holds PGC high for P9 and low for P10 after it: every block, configuration
// byte and row erase takes, and the chip model records no short time. The
// hold lasts its whole milliseconds by the microsecond counter.
TEST_F(BenchTest, UsbCalibrationThreeTimesLowStillMeetsP9AndP10)
{
    for (ChipType chip : kChips) {
        SCOPED_TRACE(korv::sim::ChipName(chip));
        Bench& b = Make(chip, Adapters::Vantrel, Contents::Module);
        b.Connect();
        ShortenRange(b);
        const uint32_t calibrated = b.usb.PollsPerMs;
        ASSERT_GE(calibrated, 30u);
        b.usb.PollsPerMs = calibrated / 3;

        auto& icsp = b.core.Icsp();
        // The quickest exchange before a hold: it fills one USB packet
        // exactly, so its read-back comes without the latency timer, and the
        // hold rests on the delay alone.
        b.Chip().Flash()[0x100] = b.Chip().Flash()[0x101] = 0xFF;
        korv::EnterProgramMode(icsp, korv::EntryVariant::A);
        korv::CodeMemorySelect(icsp);
        b.pp.SetTablePointer(0x0100);
        b.pp.SendCommand(korv::kCmdTableWriteStart, false);
        b.pp.WriteDataWord(0x1234);
        b.pp.Flush();
        constexpr uint32_t kHeldCommandSamples = 32; // up to PGC high and the delay's own sample
        for (uint32_t k = 0; k < 62 - kHeldCommandSamples; ++k)
            b.pp.SyncWait();
        const uint64_t t0 = b.station.SimClock().Now();
        b.pp.SendCommand(korv::kCmdCoreInstruction, true);
        EXPECT_GE(b.station.SimClock().Now() - t0, 1 * kMs) << "the programming hold";
        b.pp.WriteDataWord(korv::kNop);
        korv::LeaveProgramMode(icsp);
        EXPECT_EQ(b.FlashWord(0x80), 0x1234);

        PutGoodConfig(b, chip);
        korv::EraseCommand(icsp);
        EXPECT_TRUE(korv::WriteWordConfig(icsp, 1));
        const uint32_t n = korv::OperationWords(icsp);
        b.FillMaster(n);
        if (!b.core.profile.usbFastWrite) {
            // The verify-first write rewrites a row over a non-blank row
            // (the fast write expects the erased chip).
            b.PreloadChipFromMaster(n);
        }
        b.SetMasterWord(40, 0x0123);
        EXPECT_TRUE(korv::WriteProgramMemory(icsp));
        EXPECT_EQ(b.FlashWord(40), 0x0123);
        EXPECT_EQ(b.Chip().ViolationCount(korv::sim::ViolationKind::ProgramHold), 0u);
        EXPECT_EQ(b.Chip().ViolationCount(korv::sim::ViolationKind::ProgramLowTime), 0u);
        EXPECT_EQ(b.Chip().ViolationCount(korv::sim::ViolationKind::RowEraseTime), 0u);
        b.host.log.clear();
    }
}

// What the engine puts on the pins does not depend on the layer below it:
// the same jobs through the D2XX layer on the FT232R and straight on the
// D2XX-level model hand the layer the same sample stream (byte for byte),
// put the same pin images on the lines in the same order and decode the
// same values; only the times differ, and the layer's padding up to a
// packet boundary repeats the last image of an exchange. Jobs whose
// patterns the USB shortcuts leave alone: detection, the reads of program
// memory, configuration and ID words.
TEST(UsbBackend, PipelinedLayerSendsThePinStreamOfTheEngine)
{
    for (ChipType chip : kChips) {
        SCOPED_TRACE(korv::sim::ChipName(chip));
        StationConfig realistic = Bench::Config(chip, Adapters::Vantrel, Contents::Module);
        StationConfig d2xxLevel = realistic;
        d2xxLevel.usbModel = korv::sim::UsbModel::D2xxLevel;
        Bench a(ProfileFor(chip), realistic); // records every sample written
        Bench b(ProfileFor(chip), d2xxLevel);
        for (Bench* x : {&a, &b}) {
            ASSERT_TRUE(korv::ConnectProgrammer(x->core.Detection()));
            if (Is2520(x->core.profile))
                x->core.chip.ProgramWords = 512;
            korv::ReadProgramMemory(x->core.Icsp());
            korv::ReadChipConfig(x->core.Icsp());
            korv::ReadIdWords(x->core.Icsp());
        }
        EXPECT_GT(a.d2xx.written.size(), 100000u);
        EXPECT_EQ(a.d2xx.written, b.d2xx.written);
        EXPECT_EQ(a.station.Ft232r().PinChanges(), b.station.Vantrel().PinChanges());
        EXPECT_EQ(a.station.Ft232r().PinChangeDigest(), b.station.Vantrel().PinChangeDigest());
        EXPECT_GE(a.station.Ft232r().BytesOut(), b.station.Vantrel().BytesOut());
        const uint32_t n = korv::OperationWords(a.core.Icsp());
        EXPECT_TRUE(std::equal(a.core.images.ChipImage, a.core.images.ChipImage + 2 * n, b.core.images.ChipImage));
        EXPECT_TRUE(std::equal(a.core.icsp.ChipConfig, a.core.icsp.ChipConfig + 16, b.core.icsp.ChipConfig));
        EXPECT_TRUE(std::equal(a.core.icsp.IdWords, a.core.icsp.IdWords + 4, b.core.icsp.IdWords));
    }
}

bool IsLossLine(const std::string& line)
{
    return line == "Программатор Vantrel отключён от USB: операция прервана. Подключите программатор и повторите.";
}

// An adapter pulled out in the middle of a job: the job ends within two
// seconds of simulated time with one line saying what happened and what to
// do, a failed result and no verdict on the chip; detection finds the
// adapter again once it is plugged back in, and the job then runs.
TEST(UsbBackend, UnplugInTheMiddleOfAJobEndsItWithOneLine)
{
    struct Case {
        const char* name;
        ChipType chip;
        bool write; // else a read
        uint64_t unplugAfterMs;
    } cases[] = {
        {"verify-first write (modupd4620)", ChipType::PIC18F4620, true, 400},
        {"fast write (modupd2520)", ChipType::PIC18F2520, true, 2000},
        {"read of the whole memory", ChipType::PIC18F2520, false, 3000},
        {"read of the boot area", ChipType::PIC18F452, false, 150},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bench b(Bench::Config(c.chip, Adapters::Vantrel, Contents::Blank));
        ASSERT_TRUE(korv::ConnectProgrammer(b.core.Detection()));
        b.Chip().ClearLog();
        auto& icsp = b.core.Icsp();
        const uint32_t n = korv::OperationWords(icsp);
        b.FillMaster(n);
        b.host.log.clear();
        const uint64_t unplugAt = b.station.SimClock().Now() + c.unplugAfterMs * kMs;
        b.station.Ft232r().UnplugAt(unplugAt);
        bool ok = false; // a read has no result of its own
        if (c.write)
            ok = korv::WriteProgramMemory(icsp);
        else
            korv::ReadProgramMemory(icsp);
        const uint64_t end = b.station.SimClock().Now();
        ASSERT_GT(end, unplugAt) << "the job was over before the unplug";
        EXPECT_LE(end - unplugAt, 2000 * kMs);
        EXPECT_FALSE(ok);
        ASSERT_EQ(b.host.log.size(), 1u) << ::testing::PrintToString(b.host.log);
        EXPECT_TRUE(IsLossLine(b.host.log[0])) << b.host.log[0];
        EXPECT_TRUE(b.pp.AdapterLost());
        EXPECT_FALSE(b.host.errors.empty()) << "the failing call's dialog";

        // Plugged back in: the next detection opens it again, and the job runs.
        b.station.Ft232r().PlugIn();
        b.host.log.clear();
        b.host.errors.clear();
        ASSERT_TRUE(korv::ConnectProgrammer(b.core.Detection()));
        EXPECT_FALSE(b.pp.AdapterLost());
        EXPECT_EQ(b.station.Ft232r().Opens(), 2u);
        if (c.write) {
            EXPECT_TRUE(korv::WriteProgramMemory(icsp));
            for (uint32_t w = 0; w < n; ++w)
                ASSERT_EQ(b.FlashWord(w), Bench::Pattern(w)) << w;
        } else {
            korv::ReadProgramMemory(icsp);
            EXPECT_EQ(b.ChipImageWord(n - 1), 0xFFFF);
        }
        EXPECT_TRUE(b.host.errors.empty());
        EXPECT_TRUE(std::none_of(b.host.log.begin(), b.host.log.end(), IsLossLine));
    }
}

} // namespace
} // namespace korv::test
