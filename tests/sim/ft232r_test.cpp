// The FT232R on full-speed USB as libftdi sees it: the read-back FIFO that
// stops the pins when full, 62 data bytes per IN packet, the latency timer,
// the bus budget of 19 packets a frame, the pin clock from the divisor,
// unplugging, decoys.
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "BenchWire.h"

using namespace benchtest;

namespace {

struct Ft232rBench {
    explicit Ft232rBench(std::vector<std::string> others = {"USB <-> Serial"})
    {
        StationConfig cfg;
        cfg.adapters = Adapters::Vantrel;
        cfg.otherUsbDevices = std::move(others);
        cfg.vantrelIndex = 1;
        st = std::make_unique<Station>(cfg);
    }
    // Opens the adapter as the program's D2XX layer configures it.
    bool Open()
    {
        auto& f = st->Ftdi();
        const int n = f.Enumerate();
        for (int i = 0; i < n; ++i) {
            char d[64];
            if (f.Description(i, d, 64) == 0 && std::string(d) == "Vantrel")
                return f.Open(i) == 0 && f.SetBitmode(0xF7, 0x04) == 0 && f.SetLatencyTimer(1) == 0 &&
                       f.SetBaudrate(38400) == 0;
        }
        return false;
    }
    Ft232rModel& M() { return st->Ft232r(); }
    korv::FtdiLib& F() { return st->Ftdi(); }
    uint64_t Now() { return st->SimClock().Now(); }
    std::unique_ptr<Station> st;
};

std::vector<uint8_t> Idle(size_t n)
{
    return std::vector<uint8_t>(n, 0x14); // PGC low, 5 V
}

TEST(Ft232r, PinClockFromTheDivisorThatLibftdiProgramsInBitBang)
{
    Ft232rBench b;
    ASSERT_TRUE(b.Open());
    EXPECT_EQ(b.M().BaudRate(), 153600u); // 38400 x 4 in bit-bang mode
    EXPECT_EQ(b.M().ByteClockNs(), 407u);
    EXPECT_EQ(b.M().LatencyMs(), 1);
    // 100 bytes with a read pending: never faster than the pin clock.
    auto out = Idle(100);
    std::vector<uint8_t> in(100);
    const uint64_t t0 = b.Now();
    const int w = b.F().SubmitWrite(out.data(), 100);
    const int r = b.F().SubmitRead(in.data(), 62);
    ASSERT_TRUE(b.F().Await(r, 100));
    EXPECT_EQ(b.F().TransferDone(r), 62);
    EXPECT_GE(b.Now() - t0, 62 * 407u);
    EXPECT_GE(b.F().TransferDone(w), 100);
}

// Synchronous bit-bang: with no read pending the chip clocks out only as
// many bytes as its 128-byte read-back FIFO can capture; the rest waits in
// its 256-byte receive FIFO until the host reads.
TEST(Ft232r, PinsStopWhenTheReadBackFifoIsFull)
{
    Ft232rBench b;
    ASSERT_TRUE(b.Open());
    auto out = Idle(300);
    const int w = b.F().SubmitWrite(out.data(), 300);
    EXPECT_TRUE(b.F().Await(w, 50)) << "the receive FIFO took all 300";
    b.st->SimClock().Advance(10 * ms);
    b.F().Poll();
    EXPECT_EQ(b.M().BytesOut(), 128u);
    EXPECT_GE(b.M().Stalls(), 1u);
    std::vector<uint8_t> in(300);
    uint32_t got = 0;
    while (got < 300) {
        const int r = b.F().SubmitRead(in.data() + got, static_cast<int>(std::min<uint32_t>(62, 300 - got)));
        ASSERT_TRUE(b.F().Await(r, 50));
        got += static_cast<uint32_t>(b.F().TransferDone(r));
    }
    EXPECT_EQ(b.M().BytesOut(), 300u);
    EXPECT_EQ(b.M().MaxUnread(), 300u) << "this host broke the 128-byte rule on purpose";
}

// An IN packet carries at most 62 data bytes: a full one leaves at once, a
// remainder waits for the latency timer (1 ms since the last packet).
TEST(Ft232r, FullPacketsLeaveAtOnceTheRestOnTheLatencyTimer)
{
    Ft232rBench b;
    ASSERT_TRUE(b.Open());
    b.st->SimClock().Advance(5 * ms);
    auto out = Idle(100);
    std::vector<uint8_t> in(100);
    b.F().SubmitWrite(out.data(), 100);
    const uint64_t t0 = b.Now();
    const uint64_t in0 = b.M().PacketsIn();
    int r = b.F().SubmitRead(in.data(), 62);
    ASSERT_TRUE(b.F().Await(r, 10));
    EXPECT_EQ(b.F().TransferDone(r), 62);
    const uint64_t first = b.Now() - t0;
    r = b.F().SubmitRead(in.data() + 62, 38);
    ASSERT_TRUE(b.F().Await(r, 10));
    EXPECT_EQ(b.F().TransferDone(r), 38);
    const uint64_t second = b.Now() - t0;
    EXPECT_LT(first, 300 * us);
    EXPECT_GE(second, 1 * ms);
    EXPECT_LE(second, 1400 * us);
    // The first IN token found the timer run out: a packet with what was
    // there, then full packets of 62 and the remainder.
    EXPECT_LE(b.M().PacketsIn() - in0, 4u);
}

// Both directions share the bus: a host that keeps the 128-byte window full
// with packet-sized writes and reads moves about 0.6 M samples/s, 19
// packets of 64 bytes a frame and no more.
TEST(Ft232r, AFullPipeCarriesNineteenPacketsAFrame)
{
    Ft232rBench b;
    ASSERT_TRUE(b.Open());
    const uint32_t total = 62 * 2000;
    auto out = Idle(total);
    std::vector<uint8_t> in(total);
    const uint64_t t0 = b.Now();
    const uint64_t p0 = b.M().PacketsIn() + b.M().PacketsOut();
    uint32_t sent = 0, got = 0;
    int read = -1;
    std::vector<int> writes;
    while (got < total) {
        // The next read first, so that the bus fetches captures while the
        // host stages the next write.
        if (read < 0 && sent > got)
            read = b.F().SubmitRead(in.data() + got, 62);
        while (sent < total && sent - got + 62 <= 128) {
            writes.push_back(b.F().SubmitWrite(out.data() + sent, 62));
            sent += 62;
        }
        if (read < 0)
            read = b.F().SubmitRead(in.data() + got, 62);
        ASSERT_TRUE(b.F().Await(read, 100));
        got += static_cast<uint32_t>(b.F().TransferDone(read));
        read = -1;
        std::vector<int> busy;
        for (int w : writes) {
            if (b.F().Completed(w))
                EXPECT_EQ(b.F().TransferDone(w), 62);
            else
                busy.push_back(w);
        }
        writes.swap(busy);
    }
    for (int w : writes)
        b.F().TransferDone(w);
    const double ms = double(b.Now() - t0) / 1e6;
    const double packets = double(b.M().PacketsIn() + b.M().PacketsOut() - p0);
    EXPECT_LE(packets / ms, 19.6);
    EXPECT_GE(total / ms, 450.0) << "samples per ms";
    EXPECT_LE(total / ms, 620.0) << "samples per ms";
    EXPECT_LE(b.M().MaxUnread(), 128u);
    EXPECT_EQ(b.M().Stalls(), 0u);
}

// libftdi's blocking read with its 4096-byte chunk ends only with a short
// packet: every read of a piece waits for the latency timer.
TEST(Ft232r, BlockingReadEndsWithTheLatencyTimer)
{
    Ft232rBench b;
    ASSERT_TRUE(b.Open());
    auto out = Idle(124);
    std::vector<uint8_t> in(124);
    ASSERT_EQ(b.M().WriteBlocking(out.data(), 124), 124);
    const uint64_t t0 = b.Now();
    EXPECT_EQ(b.M().ReadBlocking(in.data(), 124), 124);
    EXPECT_GE(b.Now() - t0, 900 * us);
}

TEST(Ft232r, UnplugFailsWhatIsInFlightAndPlugInListsAFreshDevice)
{
    Ft232rBench b;
    ASSERT_TRUE(b.Open());
    auto out = Idle(200);
    std::vector<uint8_t> in(62);
    const int w = b.F().SubmitWrite(out.data(), 200);
    const int r = b.F().SubmitRead(in.data(), 62);
    b.M().UnplugNow();
    EXPECT_TRUE(b.F().Await(r, 0));
    EXPECT_LT(b.F().TransferDone(r), 0);
    EXPECT_LT(b.F().TransferDone(w), 0);
    EXPECT_LT(b.F().SubmitWrite(out.data(), 10), 0);
    EXPECT_FALSE(b.M().Open());
    EXPECT_FALSE(b.st->Bus().Drive(TargetBus::VantrelSlot).active) << "its pins are gone";
    EXPECT_EQ(b.F().Enumerate(), 1) << "only the decoy";

    b.M().PlugIn();
    EXPECT_EQ(b.F().Enumerate(), 2);
    EXPECT_EQ(b.M().LatencyMs(), 16) << "a fresh device";
    ASSERT_TRUE(b.Open());
    EXPECT_EQ(b.M().Opens(), 2u);
    const int w2 = b.F().SubmitWrite(out.data(), 10);
    const int r2 = b.F().SubmitRead(in.data(), 10);
    EXPECT_TRUE(b.F().Await(r2, 10));
    EXPECT_EQ(b.F().TransferDone(r2), 10);
    EXPECT_EQ(b.F().TransferDone(w2), 10);
}

TEST(Ft232r, DecoyIsListedAndOpenedButDrivesNothing)
{
    Ft232rBench b({"vantrel"});
    auto& f = b.F();
    ASSERT_EQ(f.Enumerate(), 2);
    char d[64];
    ASSERT_EQ(f.Description(0, d, 64), 0);
    EXPECT_STREQ(d, "vantrel");
    ASSERT_EQ(f.Open(0), 0);
    EXPECT_EQ(f.SetBitmode(0xF7, 0x04), 0);
    const uint8_t vpp = 0x20;
    f.TransferDone(f.SubmitWrite(&vpp, 1));
    EXPECT_FALSE(b.st->Bus().Vpp());
    EXPECT_FALSE(b.M().Open());
    EXPECT_EQ(b.M().BytesOut(), 0u);
}

} // namespace
