// The line debugging panel's buttons and loops on the simulated bench, on
// both adapters and under both profiles: what each button does to the
// programming lines, how the loops stop, and what they leave behind.
#include "app/LineDebug.h"

#include "tests/support/Bench.h"
#include "tests/support/Profiles.h"

namespace korv::test {
namespace {

struct Rig {
    const VariantProfile* profile;
    Adapters adapters;
};

const Rig kRigs[] = {
    {&kProfile4620, Adapters::Kerdis},
    {&kProfile4620, Adapters::Vantrel},
    {&kProfile2520, Adapters::Kerdis},
    {&kProfile2520, Adapters::Vantrel},
};

std::string RigName(const Rig& r)
{
    return std::string(r.profile->programName) + " on " + AdapterName(r.adapters);
}

// A module of the profile's larger chip on one adapter, detected as the
// program detects it, with the panel's logic on top.
struct DebugBench {
    explicit DebugBench(const Rig& r)
        : bench(*r.profile,
                StationFor(r.adapters, r.profile == &kProfile4620 ? ChipType::PIC18F4620 : ChipType::PIC18F2520)),
          debug(*r.profile, bench.host, bench.pp)
    {
        bench.Connect();
        bench.host.log.clear();
        bench.port.Clear();
        bench.d2xx.Clear();
    }
    sim::TargetBus& Bus() { return bench.station.Bus(); }
    // Raises DebugStop at the given pump (1-based) of the message pump.
    void StopAtPump(int pump)
    {
        bench.host.pumps = 0;
        bench.host.onPump = [this, pump] {
            if (bench.host.pumps == pump)
                debug.DebugStop = true;
        };
    }

    Bench bench;
    LineDebug debug;
};

TEST(LineDebug, McLrButtonTogglesTheProgrammingVoltage)
{
    for (const Rig& r : kRigs) {
        SCOPED_TRACE(RigName(r));
        DebugBench b(r);
        const bool expected[] = {true, false, true};
        for (bool vpp : expected) {
            b.debug.Mclr();
            EXPECT_EQ(b.Bus().Vpp(), vpp);
            EXPECT_EQ(b.debug.MclrToggle, vpp);
        }
    }
}

// "RB6" and "RB7" move their line on both adapters at once. In modupd4620
// they also remove the programming voltage without touching MclrToggle, so
// the next "MCLR" press removes it again and only the one after applies it.
TEST(LineDebug, ClockAndDataButtonsMoveTheirLines)
{
    for (const Rig& r : kRigs) {
        SCOPED_TRACE(RigName(r));
        DebugBench b(r);
        b.debug.Clock();
        EXPECT_TRUE(b.Bus().Pgc());
        b.debug.Clock();
        EXPECT_FALSE(b.Bus().Pgc());
        b.debug.Data();
        EXPECT_TRUE(b.Bus().HostPullsPgdLow()) << "the first press pulls PGD low";
        b.debug.Data();
        EXPECT_FALSE(b.Bus().HostPullsPgdLow());

        b.debug.Mclr();
        ASSERT_TRUE(b.Bus().Vpp());
        b.debug.Clock();
        const bool drops = r.profile->debugLineButtonsDropMclr;
        EXPECT_EQ(b.Bus().Vpp(), !drops);
        EXPECT_TRUE(b.debug.MclrToggle);
        b.debug.Mclr();
        EXPECT_FALSE(b.Bus().Vpp());
        if (drops) {
            b.debug.Mclr();
            EXPECT_TRUE(b.Bus().Vpp());
        }
    }
}

TEST(LineDebug, LineButtonsSendFourImagesOrOneOnTheUsbAdapter)
{
    for (const VariantProfile* p : {&kProfile4620, &kProfile2520}) {
        SCOPED_TRACE(p->programName);
        DebugBench b({p, Adapters::Vantrel});
        b.debug.Clock();
        // modupd4620: four clock images and the MCLR image; modupd2520: the
        // one clock image, sent at once.
        const std::vector<uint8_t>& w = b.bench.d2xx.written;
        ASSERT_EQ(w.size(), p->debugLineButtonsDropMclr ? 5u : 1u);
        for (size_t k = 0; k < w.size(); ++k)
            EXPECT_EQ(w[k] & kUsbClockBit, 0) << "PGC high in image " << k;
        EXPECT_EQ(b.bench.usb.SampleCount, 0u) << "nothing left waiting";
    }
}

// Supply select: "5v" and "3.3v" of modupd4620 carry the bit with MCLR off;
// the single "3v/5v" of modupd2520 alternates and sends four images of the
// new pin state, which move nothing but the supply bit.
TEST(LineDebug, SupplyButtons)
{
    {
        DebugBench b({&kProfile4620, Adapters::Vantrel});
        b.debug.Mclr();
        b.debug.Supply3V3();
        EXPECT_FALSE(b.bench.station.Ft232r().Supply5V());
        EXPECT_FALSE(b.Bus().Vpp());
        b.debug.Supply5V();
        EXPECT_TRUE(b.bench.station.Ft232r().Supply5V());
    }
    {
        DebugBench b({&kProfile2520, Adapters::Vantrel});
        b.debug.Mclr();
        b.debug.Clock();
        ASSERT_TRUE(b.bench.station.Ft232r().Supply5V()) << "detection selects 5 V";
        // Earlier exchanges left other pin states further up the buffer.
        for (uint32_t k = 0; k < 4; ++k)
            b.bench.usb.SampleBuffer[k] = 0x00;
        const uint8_t before = b.bench.station.Ft232r().Pins();
        b.bench.d2xx.Clear();
        const bool expected[] = {true, false, true, false};
        for (bool fiveVolts : expected) {
            b.debug.SupplyToggleClick();
            EXPECT_EQ(b.bench.station.Ft232r().Supply5V(), fiveVolts);
            EXPECT_EQ(b.bench.station.Ft232r().Pins() & ~kUsbSupplyBit, before & ~kUsbSupplyBit);
            EXPECT_TRUE(b.Bus().Vpp()) << "MCLR untouched";
            EXPECT_TRUE(b.Bus().Pgc());
        }
        ASSERT_EQ(b.bench.d2xx.written.size(), 16u);
        for (uint8_t image : b.bench.d2xx.written)
            EXPECT_EQ(image & ~kUsbSupplyBit, before & ~kUsbSupplyBit);
    }
    {
        // The parallel-port adapter has no supply select: nothing is queued
        // for a later USB exchange.
        DebugBench b({&kProfile2520, Adapters::Kerdis});
        b.debug.SupplyToggleClick();
        b.debug.SupplyToggleClick();
        EXPECT_EQ(b.bench.usb.SampleCount, 0u);
        EXPECT_EQ(b.bench.port.WriteCount(), 0u);
    }
}

TEST(LineDebug, HandshakeButtonsWriteAndReadTheParallelPort)
{
    for (const VariantProfile* p : {&kProfile4620, &kProfile2520}) {
        SCOPED_TRACE(p->programName);
        DebugBench b({p, Adapters::Kerdis});
        auto& kerdis = b.bench.station.Kerdis();
        EXPECT_EQ(b.debug.WriteSync(), "W=1 ");
        EXPECT_EQ(kerdis.DataRegister() & kLptSyncOut, 0) << "level 1 clears the output bit";
        b.bench.station.SimClock().Advance(10'000);
        EXPECT_EQ(b.debug.ReadSync(), "R=1 ");
        EXPECT_EQ(b.debug.WriteSync(), "W=0 ");
        EXPECT_EQ(kerdis.DataRegister() & kLptSyncOut, kLptSyncOut);
        b.bench.station.SimClock().Advance(10'000);
        EXPECT_EQ(b.debug.ReadSync(), "R=0 ");
    }
}

// A loop looks at the messages before every pass and stops at the first
// look after DebugStop; "Задержка" runs its pass first.
TEST(LineDebug, LoopsStopAtTheFirstPumpAfterTheStop)
{
    for (const Rig& r : kRigs) {
        SCOPED_TRACE(RigName(r));
        DebugBench b(r);
        b.StopAtPump(4);
        b.debug.RunLoop(DebugLoop::Ready);
        EXPECT_EQ(b.debug.Passes(), 3u);
        EXPECT_EQ(b.bench.host.pumps, 4);
        b.StopAtPump(4);
        b.debug.RunLoop(DebugLoop::Delay);
        EXPECT_EQ(b.debug.Passes(), 4u);
        // Stopped before the loop started: the flag is lowered at the start.
        b.debug.DebugStop = true;
        b.StopAtPump(1);
        b.debug.RunLoop(DebugLoop::Ready);
        EXPECT_EQ(b.debug.Passes(), 0u);
        b.StopAtPump(1);
        b.debug.RunLoop(DebugLoop::Delay);
        EXPECT_EQ(b.debug.Passes(), 1u) << "at least one pass";
    }
}

TEST(LineDebug, ReadyLoopReadsAndLeavesPgcLowAndPgdPulledLow)
{
    for (const Rig& r : kRigs) {
        SCOPED_TRACE(RigName(r));
        DebugBench b(r);
        b.debug.Data();
        b.debug.Data();  // PGD released
        b.debug.Clock(); // PGC high
        const uint64_t marked = b.bench.station.Ft232r().MarkedBytes();
        b.StopAtPump(3);
        b.debug.RunLoop(DebugLoop::Ready);
        EXPECT_FALSE(b.Bus().Pgc());
        EXPECT_TRUE(b.Bus().HostPullsPgdLow());
        EXPECT_EQ(b.bench.usb.SampleCount, 0u);
        if (r.adapters == Adapters::Vantrel) {
            // Each pass: the four command clocks and a whole byte read with
            // its eight marked samples.
            EXPECT_EQ(b.bench.station.Ft232r().MarkedBytes() - marked, 2u * 8u);
        } else {
            EXPECT_GT(b.bench.port.Reads(0x379), 0u);
        }
    }
}

// "Задержка": modupd4620 sends the first 54 images of the buffer again on
// USB and nothing at all on the parallel port; modupd2520 runs one timing
// step a pass, which on USB is one image sent at once.
TEST(LineDebug, DelayLoopPasses)
{
    for (const Rig& r : kRigs) {
        SCOPED_TRACE(RigName(r));
        DebugBench b(r);
        b.StopAtPump(100);
        b.debug.RunLoop(DebugLoop::Delay);
        ASSERT_EQ(b.debug.Passes(), 100u);
        const bool usb = r.adapters == Adapters::Vantrel;
        if (r.profile->debugDelayResendsSamples) {
            EXPECT_EQ(b.bench.d2xx.written.size(), usb ? 100u * kDelayResendSamples : 0u);
            EXPECT_EQ(b.bench.port.WriteCount(), 0u) << "no line moves on the parallel port";
            if (usb) {
                EXPECT_TRUE(std::equal(b.bench.d2xx.written.begin(), b.bench.d2xx.written.begin() + 54,
                                       b.bench.d2xx.written.end() - 54));
            }
        } else if (usb) {
            EXPECT_EQ(b.bench.d2xx.written.size(), 100u);
        } else {
            EXPECT_GE(b.bench.port.Writes(0x378).size(), 100u) << "handshake edges";
        }
        EXPECT_EQ(b.bench.usb.SampleCount, 0u);
        EXPECT_TRUE(b.bench.host.log.empty()) << b.bench.host.log.front();
    }
}

// The bytes a run of the lines carries to a boot loader: PGD's value at
// every rising edge of PGC, least significant bit first.
std::vector<uint8_t> LoaderBytes(DebugBench& b, Adapters a)
{
    std::vector<bool> bits;
    if (a == Adapters::Vantrel) {
        // The first image carries the level the lines had before.
        bool pgc = !b.bench.d2xx.written.empty() && (b.bench.d2xx.written.front() & kUsbClockBit) == 0;
        for (uint8_t image : b.bench.d2xx.written) {
            const bool high = (image & kUsbClockBit) == 0;
            if (high && !pgc)
                bits.push_back((image & kUsbDataBit) == 0);
            pgc = high;
        }
    } else {
        uint8_t data = 0;
        bool pgc = false;
        for (const auto& acc : b.bench.port.accesses) {
            if (!acc.write)
                continue;
            if (acc.port == 0x378)
                data = acc.value;
            if (acc.port == 0x37A) {
                const bool high = (acc.value & kLptControlPgc) != 0;
                if (high && !pgc)
                    bits.push_back((data & kLptPgdDrive) == 0);
                pgc = high;
            }
        }
    }
    std::vector<uint8_t> bytes;
    for (size_t k = 0; k + 8 <= bits.size(); k += 8) {
        uint8_t v = 0;
        for (int i = 0; i < 8; ++i)
            v |= static_cast<uint8_t>(bits[k + i] << i);
        bytes.push_back(v);
    }
    return bytes;
}

// "8 байт->Чип" sends AAh, 56h .. 5Ch every pass, "1 байт->Чип" of
// modupd2520 the byte 55h; on USB every pass goes out at once, so a long
// run neither waits in the queue nor overflows it.
TEST(LineDebug, LoaderByteLoopsSendTheirPatternEveryPass)
{
    struct Case {
        const VariantProfile* profile;
        DebugLoop loop;
        std::vector<uint8_t> pattern;
    };
    const Case cases[] = {
        {&kProfile4620, DebugLoop::EightBytes, {0xAA, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x5B, 0x5C}},
        {&kProfile2520, DebugLoop::EightBytes, {0xAA, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x5B, 0x5C}},
        {&kProfile2520, DebugLoop::OneByte, {0x55}},
    };
    for (const Case& c : cases) {
        for (Adapters a : {Adapters::Kerdis, Adapters::Vantrel}) {
            SCOPED_TRACE(RigName({c.profile, a}) + (c.loop == DebugLoop::OneByte ? " 1 byte" : " 8 bytes"));
            DebugBench b({c.profile, a});
            b.StopAtPump(4);
            b.debug.RunLoop(c.loop);
            ASSERT_EQ(b.debug.Passes(), 3u);
            std::vector<uint8_t> expected;
            for (int pass = 0; pass < 3; ++pass)
                expected.insert(expected.end(), c.pattern.begin(), c.pattern.end());
            EXPECT_EQ(LoaderBytes(b, a), expected);
            EXPECT_FALSE(b.Bus().Vpp()) << "the module runs its loader: no programming voltage";
        }
    }
    DebugBench b({&kProfile4620, Adapters::Vantrel});
    b.bench.d2xx.recording = false;
    b.StopAtPump(300);
    b.debug.RunLoop(DebugLoop::EightBytes);
    EXPECT_EQ(b.bench.usb.SampleCount, 0u);
    EXPECT_TRUE(b.bench.host.log.empty()) << b.bench.host.log.front();
}

TEST(LineDebug, OneByteBurstAlternatesPgdUnderBothClockLevels)
{
    for (Adapters a : {Adapters::Kerdis, Adapters::Vantrel}) {
        SCOPED_TRACE(AdapterName(a));
        DebugBench b({&kProfile4620, a});
        b.debug.Clock(); // PGC high before the burst
        b.bench.port.Clear();
        b.bench.d2xx.Clear();
        b.bench.host.onPump = nullptr;
        b.debug.OneByteBurst();
        EXPECT_EQ(b.debug.Passes(), 1u);
        EXPECT_TRUE(b.Bus().Pgc()) << "second half with PGC high";
        if (a == Adapters::Vantrel) {
            const std::vector<uint8_t>& w = b.bench.d2xx.written;
            ASSERT_EQ(w.size(), 4u * kBurstPairs);
            for (int k = 0; k < kBurstPairs; ++k) {
                const bool pullsLow = (k % 2) == 1;
                EXPECT_EQ((w[2 * k] & kUsbDataBit) != 0, pullsLow) << k;
                EXPECT_NE(w[2 * k + 1] & kUsbClockBit, 0) << "PGC low in the first half " << k;
            }
            // d goes on from where the first half left it.
            EXPECT_NE(w[2 * kBurstPairs] & kUsbDataBit, 0);
            EXPECT_EQ(w[2 * kBurstPairs + 1] & kUsbClockBit, 0) << "PGC high in the second half";
        } else {
            EXPECT_EQ(b.bench.port.Writes(0x378).size(), 2u * kBurstPairs);
            EXPECT_EQ(b.bench.port.Writes(0x37A).size(), 2u * kBurstPairs);
        }

        // Stopped while the pump runs once: nothing is sent.
        b.bench.port.Clear();
        b.bench.d2xx.Clear();
        b.StopAtPump(1);
        b.debug.OneByteBurst();
        EXPECT_EQ(b.debug.Passes(), 0u);
        EXPECT_EQ(b.bench.port.WriteCount() + b.bench.d2xx.written.size(), 0u);
    }
}

// A loop started from within another (through the message pump) runs
// inside it; one stop ends both, the inner first, and the outer loop's end
// still sets its lines.
TEST(LineDebug, NestedLoopsEndTogether)
{
    for (const Rig& r : kRigs) {
        SCOPED_TRACE(RigName(r));
        DebugBench b(r);
        int pumps = 0;
        int innerEndedAt = -1;
        b.bench.host.onPump = [&] {
            ++pumps;
            if (pumps == 2) {
                b.debug.RunLoop(DebugLoop::Delay);
                innerEndedAt = pumps;
            }
            if (pumps == 6)
                b.debug.DebugStop = true;
        };
        b.debug.RunLoop(DebugLoop::Ready);
        EXPECT_EQ(innerEndedAt, 6);
        EXPECT_EQ(pumps, 6) << "the outer loop ends at its first look after the inner one";
        EXPECT_FALSE(b.Bus().Pgc());
        EXPECT_TRUE(b.Bus().HostPullsPgdLow());
    }
}

} // namespace
} // namespace korv::test
