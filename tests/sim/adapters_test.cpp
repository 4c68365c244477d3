// The two adapter models: Kerdis register bits and echo handshake, Vantrel
// device list, synchronous bit-bang capture, FTDI timing and faults.
#include <gtest/gtest.h>

#include <cstring>

#include "BenchWire.h"

using namespace benchtest;
using namespace korv;

namespace {

// Starts from WireConfig, so the USB side is the D2XX-level model, then picks the chip (PIC18F4620
// unless given) and which adapters the station has.
StationConfig Config(Adapters a, ChipType chip = ChipType::PIC18F4620)
{
    StationConfig c = WireConfig();
    c.chip = chip;
    c.adapters = a;
    return c;
}

// ---------------------------------------------------------------- Kerdis

// One handshake cycle as the adapter's users run it: four edges of data
// bit 1, each waited for on status bit 6. Returns how many of the four
// waits saw their level within `limit` polls.
struct CycleResult {
    // How many of the four edge waits saw their level, 0 to 4; it is the sum of seen.
    int answered;
    // seen[e] is the wait after the e-th write of data bit 1; the leading wait for the previous
    // echo is not recorded.
    std::array<bool, 4> seen;
    // Virtual time the whole cycle took, leading wait included; it grows only through port
    // accesses, since the waits poll and never sleep.
    uint64_t ns;
};
// data is the caller's shadow of the data register, kept across calls: the cycle ends with bit 1
// at 0, which is exactly what the next cycle's leading wait looks for.
CycleResult HandshakeCycle(Station& st, uint8_t& data, int limit = 1201)
{
    // Taken from the config so a station moved to another base (0x278) is driven at its own
    // addresses.
    const uint16_t base = st.Config().lptBase;
    const uint64_t t0 = st.SimClock().Now();
    // seen starts all false, so a wait that times out stays false.
    CycleResult r{0, {}, 0};
    // Returns true at the first read whose status bit 6 matches, false after limit reads without a
    // match; the level may already be there before the edge, which is why a missed fall can still
    // count as seen.
    auto waitFor = [&](bool bit6) {
        for (int i = 0; i < limit; ++i)
            if (((st.Port().PortRead(base + 1) & 0x40) != 0) == bit6)
                return true;
        return false;
    };
    // Rise, fall, rise, fall: two full echoes of bit 1, ending low.
    const bool levels[4] = {true, false, true, false};
    // the wait before the first edge: the echo of the last edge (bit 1 = 0)
    waitFor(false);
    for (int e = 0; e < 4; ++e) {
        // Only bit 1 changes; the always-set bit 3 and any other bits in the shadow are written
        // back unchanged.
        data = levels[e] ? (data | 0x02) : (data & ~0x02);
        st.Port().PortWrite(base, data);
        r.seen[e] = waitFor(levels[e]);
        // The bool adds as 0 or 1.
        r.answered += r.seen[e];
    }
    r.ns = st.SimClock().Now() - t0;
    return r;
}

// The 7 to 14 us window is the cost of four echoed edges plus the polls spent waiting, measured on
// a second cycle after one settling cycle.
TEST(Kerdis, HandshakeCycleEchoesAllFourEdgesInAboutTenMicroseconds)
{
    Station st(Config(Adapters::Kerdis));
    uint8_t data = 0x08;
    HandshakeCycle(st, data); // settle
    const CycleResult r = HandshakeCycle(st, data);
    EXPECT_EQ(r.answered, 4);
    EXPECT_GE(r.ns, 7 * us);
    EXPECT_LE(r.ns, 14 * us);
}

// In the table, each edge whose wait fails matches a clear bit of phaseMask: 0x0D has bit 1 clear
// and the fall of edge 1 is not seen, 0x0B has bit 2 clear and the rise of edge 2 is not seen,
// while the next fall still counts because the line is already low.
TEST(Kerdis, EchoFaultsAndMissingAdapter)
{
    // What each of the four waits of the first cycle sees. The two middle
    // ones are the answers a presence check counts.
    struct Case {
        const char* name;
        Adapters adapters;
        KerdisFaults faults;
        std::array<bool, 4> seen;
    };
    // With noEcho the status bit never rises, so only the waits for a low level succeed; a bare
    // port is the reverse, with only the waits for a high level succeeding.
    const Case cases[] = {
        {"healthy adapter", Adapters::Kerdis, {}, {true, true, true, true}},
        // a bare port reads status bit 6 as 1 whatever data bit 1 does
        {"no adapter on the port", Adapters::Vantrel, {}, {true, false, true, false}},
        {"adapter that never echoes", Adapters::Kerdis, {true, 0x0F}, {false, true, false, true}},
        {"first two edges only", Adapters::Kerdis, {false, 0x03}, {true, true, false, true}},
        {"misses the third edge", Adapters::Kerdis, {false, 0x0B}, {true, true, false, true}},
        {"misses the second edge", Adapters::Kerdis, {false, 0x0D}, {true, false, true, true}},
    };
    for (const Case& c : cases) {
        StationConfig cfg = Config(c.adapters);
        cfg.kerdisFaults = c.faults;
        Station st(cfg);
        uint8_t data = 0x08;
        // A limit of 50 polls keeps the failing waits short.
        const CycleResult r = HandshakeCycle(st, data, 50);
        EXPECT_EQ(r.seen, c.seen) << c.name;
        // Only a healthy Kerdis passes the presence check on the two middle answers; every fault
        // case and the bare port fail it.
        EXPECT_EQ(r.seen[1] && r.seen[2],
                  c.faults.phaseMask == 0x0F && !c.faults.noEcho && c.adapters == Adapters::Kerdis)
            << c.name;
    }
}

TEST(Kerdis, RegisterBitsDriveTheLines)
{
    Station st(Config(Adapters::Kerdis));
    auto& p = st.Port();
    struct Step {
        uint16_t reg;
        uint8_t value;
        bool vpp, pgc, pgdHigh;
    };
    // Steps apply in order on one station, so each row's expected lines are the state after all
    // writes so far, not after that write alone.
    const Step steps[] = {
        {0x378, 0x08, false, false, true},                                     // everything released: PGD pulled up
        {0x378, 0x09, false, false, false},                                    // bit 0 pulls PGD low
        {0x37A, 0x01, false, true, false},                                     // control bit 0 is the PGC level
        {0x378, 0x18, true, true, true},                                       // bit 4: programming voltage
        {0x37A, 0x00, true, false, true},   {0x378, 0x0C, false, false, true}, // bit 2 is only the pre-VPP line
    };
    for (const Step& s : steps) {
        p.PortWrite(s.reg, s.value);
        EXPECT_EQ(st.Bus().Vpp(), s.vpp) << std::hex << int(s.value);
        EXPECT_EQ(st.Bus().Pgc(), s.pgc) << std::hex << int(s.value);
        // Status is read at base + 1.
        const bool pgdHigh = (p.PortRead(0x379) & 0x10) == 0; // status bit 4 = NOT PGD
        EXPECT_EQ(pgdHigh, s.pgdHigh) << std::hex << int(s.value);
    }
    // Bit 2 was set by just one write, the last row, after VPP had been dropped.
    EXPECT_EQ(st.Kerdis().PreVppPulses(), 1u);
}

TEST(Kerdis, PortAccessCostsBusTimeAndOtherAddressesAreBare)
{
    Station st(Config(Adapters::Kerdis));
    const uint64_t t0 = st.SimClock().Now();
    // An address with no adapter reads all ones.
    EXPECT_EQ(st.Port().PortRead(0x278 + 1), 0xFF);
    st.Port().PortWrite(0x278, 0x10); // another port: no VPP on the module
    EXPECT_FALSE(st.Bus().Vpp());
    // One read and one write, each costing accessNs of virtual time even though nothing answers at
    // 0x278.
    EXPECT_EQ(st.SimClock().Now() - t0, 2 * st.Kerdis().Timing().accessNs);

    // With the base moved to 0x278, the same 0x18 write (bit 4) now raises VPP.
    StationConfig moved = Config(Adapters::Kerdis);
    moved.lptBase = 0x278;
    Station st2(moved);
    st2.Port().PortWrite(0x278, 0x18);
    EXPECT_TRUE(st2.Bus().Vpp());
}

TEST(Kerdis, UnpluggedPortReadsAsBareAndDrivesNothing)
{
    Station st(Config(Adapters::Kerdis));
    st.Port().PortWrite(0x378, 0x18);
    EXPECT_TRUE(st.Bus().Vpp());
    st.Kerdis().SetAttached(false);
    // Detaching the adapter drops VPP it had been driving.
    EXPECT_FALSE(st.Bus().Vpp());
    // A detached port reads 0x7F here, not the 0xFF of an unused address.
    EXPECT_EQ(st.Port().PortRead(0x379), 0x7F);
}

// An adapter whose cable has no module on it: the adapter itself still
// answers its handshake and drives the lines, but nothing reaches a chip and
// nothing ever pulls PGD low but the adapter.
TEST(Kerdis, NoModuleOnTheCable)
{
    // The station's contents are Module, but with no module fitted on the cable.
    StationConfig c = Config(Adapters::Kerdis);
    c.contents = Contents::Module;
    c.moduleFitted = false;
    Station st(c);
    uint8_t data = 0x08;
    EXPECT_EQ(HandshakeCycle(st, data).answered, 4);
    auto& p = st.Port();
    // PGD low and PGC low before VPP rises, the order that would put a chip into programming mode.
    p.PortWrite(0x378, 0x09); // PGD pulled low, then VPP with both lines low
    p.PortWrite(0x378, 0x19);
    p.PortWrite(0x378, 0x18); // PGD released
    // Forty clocks with PGD released: a chip in programming mode could drive PGD, but here status
    // bit 4 must stay 0, meaning PGD high.
    for (int clock = 0; clock < 40; ++clock) {
        p.PortWrite(0x37A, 0x01);
        EXPECT_EQ(p.PortRead(0x379) & 0x10, 0) << "PGD stays at the pull-up";
        p.PortWrite(0x37A, 0x00);
    }
    // VPP is on the bus, yet the chip saw no entry, no transaction, no log entry and no violation.
    EXPECT_TRUE(st.Bus().Vpp());
    EXPECT_FALSE(st.Chip().InProgrammingMode());
    EXPECT_EQ(st.Chip().Counts().transactions, 0u);
    EXPECT_EQ(st.Chip().LogSize(), 0u);
    EXPECT_TRUE(st.Chip().Violations().empty());
}

// ---------------------------------------------------------------- Vantrel

FT_HANDLE OpenBy(Station& st, const char* description, FT_STATUS* status)
{
    // The handle is returned whatever the status; callers check status before using it.
    FT_HANDLE h = nullptr;
    *status = st.D2xx().FT_OpenEx(const_cast<char*>(description), FT_OPEN_BY_DESCRIPTION, &h);
    return h;
}

TEST(Vantrel, DeviceListAndOpenByExactDescription)
{
    StationConfig cfg = Config(Adapters::Vantrel);
    // With vantrelIndex 3 the three other devices come first, so Vantrel is listed last.
    cfg.otherUsbDevices = {"USB <-> Serial", "vantrel", "Vantrel2"};
    cfg.vantrelIndex = 3;
    Station st(cfg);
    auto& d = st.D2xx();
    uint32_t n = 0;
    ASSERT_EQ(d.FT_ListDevices(&n, nullptr, FT_LIST_NUMBER_ONLY), FT_OK);
    ASSERT_EQ(n, 4u);
    const char* want[] = {"USB <-> Serial", "vantrel", "Vantrel2", "Vantrel"};
    for (uint32_t i = 0; i < n; ++i) {
        char buf[64];
        // Filling with 0x55 makes EXPECT_STREQ also check that the listing wrote a terminator.
        std::memset(buf, 0x55, sizeof buf);
        ASSERT_EQ(
            d.FT_ListDevices(reinterpret_cast<void*>(uintptr_t(i)), buf, FT_LIST_BY_INDEX | FT_OPEN_BY_DESCRIPTION),
            FT_OK);
        EXPECT_STREQ(buf, want[i]);
    }
    char buf[64];
    // Index 4 equals the count, one past the last device.
    EXPECT_EQ(d.FT_ListDevices(reinterpret_cast<void*>(uintptr_t(4)), buf, FT_LIST_BY_INDEX | FT_OPEN_BY_DESCRIPTION),
              FT_DEVICE_NOT_FOUND);

    FT_STATUS s;
    // Matching is exact: a different case does not find the device, and "vantrel" opens the decoy,
    // not the adapter.
    OpenBy(st, "VANTREL", &s);
    EXPECT_EQ(s, FT_DEVICE_NOT_FOUND);
    FT_HANDLE decoy = OpenBy(st, "vantrel", &s);
    ASSERT_EQ(s, FT_OK);
    EXPECT_FALSE(st.Vantrel().Open());
    // A decoy in bit-bang mode does not reach the module.
    uint8_t vppOn = 0x20;
    uint32_t w = 0;
    // Mask 0xF7 makes every pin an output except bit 3, which reads PGD.
    d.FT_SetBitMode(decoy, 0xF7, FT_BITMODE_SYNC_BITBANG);
    d.FT_Write(decoy, &vppOn, 1, &w);
    EXPECT_FALSE(st.Bus().Vpp());

    FT_HANDLE h = OpenBy(st, "Vantrel", &s);
    ASSERT_EQ(s, FT_OK);
    EXPECT_TRUE(st.Vantrel().Open());
    // A second open of a device already open is refused.
    OpenBy(st, "Vantrel", &s);
    EXPECT_EQ(s, FT_DEVICE_NOT_OPENED); // already open
    d.FT_SetBitMode(h, 0xF7, FT_BITMODE_SYNC_BITBANG);
    d.FT_Write(h, &vppOn, 1, &w);
    EXPECT_TRUE(st.Bus().Vpp());
}

TEST(Vantrel, CaptureRunsOneByteBehind)
{
    Station st(Config(Adapters::Vantrel));
    auto& d = st.D2xx();
    FT_STATUS s;
    FT_HANDLE h = OpenBy(st, "Vantrel", &s);
    ASSERT_EQ(s, FT_OK);
    ASSERT_EQ(d.FT_SetBitMode(h, 0xF7, FT_BITMODE_SYNC_BITBANG), FT_OK);
    // bit 6 pulls PGD low; the PGD level shows in bit 3 of the NEXT capture
    const uint8_t out[] = {0x44, 0x04, 0x84, 0x44, 0x44, 0x04};
    uint32_t w = 0, r = 0;
    ASSERT_EQ(d.FT_Write(h, out, sizeof out, &w), FT_OK);
    ASSERT_EQ(w, sizeof out);
    uint8_t in[sizeof out] = {};
    ASSERT_EQ(d.FT_Read(h, in, sizeof in, &r), FT_OK);
    ASSERT_EQ(r, sizeof out);
    // The first capture is taken before any written byte is applied.
    EXPECT_EQ(in[0] & 0xF7, 0x00); // outputs as before the first byte
    for (size_t i = 1; i < sizeof out; ++i) {
        // Bit 3 is masked out because it is the PGD input, checked separately on the next line
        // against bit 6 of the previous byte.
        EXPECT_EQ(in[i] & 0xF7, out[i - 1] & 0xF7) << i;
        EXPECT_EQ((in[i] & 0x08) != 0, (out[i - 1] & 0x40) == 0) << i;
    }
}

TEST(Vantrel, PinsOutsideTheMaskAreInputs)
{
    Station st(Config(Adapters::Vantrel));
    auto& d = st.D2xx();
    FT_STATUS s;
    FT_HANDLE h = OpenBy(st, "Vantrel", &s);
    // Only bit 2 (PGC) is an output.
    ASSERT_EQ(d.FT_SetBitMode(h, 0x04, FT_BITMODE_SYNC_BITBANG), FT_OK); // only PGC is an output
    // 0x60 sets VPP and the PGD pull-down, both pins now inputs, so neither reaches the bus.
    const uint8_t out[] = {0x60, 0x60};
    uint32_t w = 0, r = 0;
    d.FT_Write(h, out, 2, &w);
    EXPECT_FALSE(st.Bus().Vpp());
    EXPECT_FALSE(st.Bus().HostPullsPgdLow());
    uint8_t in[2];
    d.FT_Read(h, in, 2, &r);
    // 0xFB is all ones except bit 2, the PGC latch written as 0.
    EXPECT_EQ(in[1], 0xFB); // inputs float high, the PGC output reads its latch (0)
}

TEST(Vantrel, ByteClockLatencyAndReadTimeoutInVirtualTime)
{
    Station st(Config(Adapters::Vantrel));
    auto& d = st.D2xx();
    FT_STATUS s;
    FT_HANDLE h = OpenBy(st, "Vantrel", &s);
    d.FT_SetBitMode(h, 0xF7, FT_BITMODE_SYNC_BITBANG);
    d.FT_SetLatencyTimer(h, 1);
    d.FT_SetTimeouts(h, 5000, 5000);
    d.FT_SetBaudRate(h, 153600);
    // 16 x 153600 pin bytes per second
    EXPECT_EQ(st.Vantrel().ByteClockNs(), 407u);
    std::vector<uint8_t> out(10000, 0x04), in(10001);
    uint32_t w = 0, r = 0;
    const uint64_t t0 = st.SimClock().Now();
    d.FT_Write(h, out.data(), 10000, &w);
    const uint64_t t1 = st.SimClock().Now();
    // Expected write time: 10000 bytes at 406.9 ns, plus the write latency, plus 5000 ns, within
    // 20 us.
    EXPECT_NEAR(double(t1 - t0), 10000 * 406.9 + st.Vantrel().Timing().writeLatencyNs + 5000, 20000.0);
    uint32_t q = 1;
    d.FT_GetQueueStatus(h, &q);
    // The latency timer set to 1 ms has not yet passed right after the write, so no capture is
    // visible.
    EXPECT_EQ(q, 0u); // the latency timer has not run out yet
    d.FT_Read(h, in.data(), 10000, &r);
    EXPECT_EQ(r, 10000u);
    // The read waits at least the 1 ms latency before it returns the captures.
    EXPECT_GE(st.SimClock().Now() - t1, 1 * ms);
    // Asking for more than was captured waits for the read time-out.
    d.FT_Write(h, out.data(), 10, &w);
    const uint64_t t2 = st.SimClock().Now();
    // Eleven asked for, ten captured: the read returns ten only after the 5000 ms read time-out.
    d.FT_Read(h, in.data(), 11, &r);
    EXPECT_EQ(r, 10u);
    EXPECT_GE(st.SimClock().Now() - t2, 5000 * ms);
}

TEST(Vantrel, QueueCountsCapturesAndPurgeEmptiesIt)
{
    Station st(Config(Adapters::Vantrel));
    auto& d = st.D2xx();
    FT_STATUS s;
    FT_HANDLE h = OpenBy(st, "Vantrel", &s);
    d.FT_SetBitMode(h, 0xF7, FT_BITMODE_SYNC_BITBANG);
    d.FT_SetLatencyTimer(h, 1);
    const uint8_t out[5] = {0x04, 0x04, 0x04, 0x04, 0x04};
    uint32_t w = 0, q = 0;
    d.FT_Write(h, out, 5, &w);
    d.FT_Write(h, out, 3, &w);
    st.SimClock().Advance(2 * ms);
    d.FT_GetQueueStatus(h, &q);
    // Five plus three bytes written, one capture each, once 2 ms let the latency timer run out.
    EXPECT_EQ(q, 8u); // one capture per byte written
    d.FT_Purge(h, FT_PURGE_RX);
    d.FT_GetQueueStatus(h, &q);
    EXPECT_EQ(q, 0u);
    // A handle value never handed out by an open is rejected.
    EXPECT_EQ(d.FT_GetQueueStatus(reinterpret_cast<FT_HANDLE>(uintptr_t(8)), &q), FT_INVALID_HANDLE);
}

// Each FT_GetQueueStatus call costs virtual time, so about 100 ticks pass in a bounded loop; 20 to
// 100 polls per tick means each call costs between 10 and 50 us.
TEST(Vantrel, QueueStatusPollingCalibratesAgainstTheVirtualTick)
{
    Station st(Config(Adapters::Vantrel));
    auto& d = st.D2xx();
    FT_STATUS s;
    FT_HANDLE h = OpenBy(st, "Vantrel", &s);
    uint32_t q;
    const uint32_t t0 = st.Ticks().TickCount();
    uint32_t polls = 0;
    for (;;) {
        d.FT_GetQueueStatus(h, &q);
        if (st.Ticks().TickCount() - t0 >= 100)
            break;
        ++polls;
    }
    const uint32_t perMs = polls / 100;
    EXPECT_GE(perMs, 20u);
    EXPECT_LE(perMs, 100u);
}

TEST(Vantrel, InjectedStatusOnTheNthCall)
{
    StationConfig cfg = Config(Adapters::Vantrel);
    // As the expectations show, a number of 2 fails only the second FT_Write, while 0 fails every
    // FT_SetLatencyTimer call.
    cfg.vantrelFaults.failingCalls = {{"FT_Write", 2, FT_IO_ERROR}, {"FT_SetLatencyTimer", 0, FT_INVALID_PARAMETER}};
    Station st(cfg);
    auto& d = st.D2xx();
    FT_STATUS s;
    FT_HANDLE h = OpenBy(st, "Vantrel", &s);
    d.FT_SetBitMode(h, 0xF7, FT_BITMODE_SYNC_BITBANG);
    EXPECT_EQ(d.FT_SetLatencyTimer(h, 1), FT_INVALID_PARAMETER);
    EXPECT_EQ(d.FT_SetLatencyTimer(h, 1), FT_INVALID_PARAMETER);
    const uint8_t b = 0x20;
    uint32_t w = 99;
    const FT_STATUS expect[] = {FT_OK, FT_IO_ERROR, FT_OK};
    for (FT_STATUS e : expect) {
        EXPECT_EQ(d.FT_Write(h, &b, 1, &w), e);
        // A failed write reports zero bytes written.
        EXPECT_EQ(w, e == FT_OK ? 1u : 0u);
    }
    // Only the two successful writes reached the adapter.
    EXPECT_EQ(st.Vantrel().BytesOut(), 2u);
}

TEST(Vantrel, ShortWriteAndShortRead)
{
    StationConfig cfg = Config(Adapters::Vantrel);
    // The first write sends only 3 bytes; the second read comes back 4 short.
    cfg.vantrelFaults.shortWriteCall = 1;
    cfg.vantrelFaults.shortWriteBytes = 3;
    cfg.vantrelFaults.shortReadCall = 2;
    cfg.vantrelFaults.shortReadMissing = 4;
    Station st(cfg);
    auto& d = st.D2xx();
    FT_STATUS s;
    FT_HANDLE h = OpenBy(st, "Vantrel", &s);
    d.FT_SetBitMode(h, 0xF7, FT_BITMODE_SYNC_BITBANG);
    d.FT_SetTimeouts(h, 5000, 5000);
    const uint8_t out[8] = {0x04, 0x24, 0x24, 0x04, 0x04, 0x04, 0x04, 0x04};
    uint8_t in[8];
    uint32_t w = 0, r = 0;
    d.FT_Write(h, out, 8, &w);
    EXPECT_EQ(w, 3u);
    EXPECT_TRUE(st.Bus().Vpp()); // byte 2 applied, byte 3 never sent
    // Three captures, one for each byte that was sent.
    d.FT_Read(h, in, 3, &r);
    EXPECT_EQ(r, 3u);
    d.FT_Write(h, out, 8, &w);
    EXPECT_EQ(w, 8u);
    const uint64_t t0 = st.SimClock().Now();
    d.FT_Read(h, in, 8, &r);
    // Eight asked for, 8 - 4 returned, after the read time-out has run out.
    EXPECT_EQ(r, 4u);
    EXPECT_GE(st.SimClock().Now() - t0, 5000 * ms);
}

TEST(Vantrel, UnpluggedDeviceFailsEveryCall)
{
    StationConfig cfg = Config(Adapters::Vantrel);
    // The unplug time is virtual: the first write at time near zero still works.
    cfg.vantrelFaults.unplugAtNs = 200 * ms;
    Station st(cfg);
    auto& d = st.D2xx();
    FT_STATUS s;
    FT_HANDLE h = OpenBy(st, "Vantrel", &s);
    d.FT_SetBitMode(h, 0xF7, FT_BITMODE_SYNC_BITBANG);
    const uint8_t vpp = 0x20;
    uint32_t w = 0, n = 0, q = 0;
    ASSERT_EQ(d.FT_Write(h, &vpp, 1, &w), FT_OK);
    EXPECT_TRUE(st.Bus().Vpp());
    st.SimClock().Advance(300 * ms);
    EXPECT_EQ(d.FT_Write(h, &vpp, 1, &w), FT_IO_ERROR);
    EXPECT_EQ(d.FT_GetQueueStatus(h, &q), FT_IO_ERROR);
    EXPECT_FALSE(st.Bus().Vpp()); // its pins are gone
    // After the unplug the adapter is gone from the list, leaving the station's other devices.
    d.FT_ListDevices(&n, nullptr, FT_LIST_NUMBER_ONLY);
    EXPECT_EQ(n, 2u); // the two other devices
    OpenBy(st, "Vantrel", &s);
    EXPECT_EQ(s, FT_DEVICE_NOT_FOUND);
}

TEST(Station, BothAdaptersShareTheModuleLines)
{
    Station st(Config(Adapters::Both));
    LptWire lpt(st);
    lpt.Vpp(true);
    EXPECT_TRUE(st.Bus().Vpp());
    // VPP is dropped on the parallel side first, so the check below shows VPP coming from the USB
    // adapter alone.
    lpt.Vpp(false);
    UsbWire usb(st);
    ASSERT_TRUE(usb.Ok());
    usb.Vpp(true);
    // Sync flushes the queued pin byte; until then UsbWire has only queued VPP.
    usb.Sync();
    EXPECT_TRUE(st.Bus().Vpp());
}

TEST(Station, TicksFollowVirtualTime)
{
    StationConfig cfg = Config(Adapters::None);
    // The counter starts 16 ms before it wraps, so a 40 ms advance carries it past zero to about
    // 24.
    cfg.tickStartMs = 0xFFFFFFF0u; // wraps 16 ms in
    Station st(cfg);
    const uint32_t t0 = st.Ticks().TickCount();
    st.SimClock().Advance(40 * ms);
    // Unsigned subtraction still gives 40 across the wrap.
    EXPECT_EQ(static_cast<uint32_t>(st.Ticks().TickCount() - t0), 40u);
    // A value below 100 shows the counter did wrap.
    EXPECT_LT(st.Ticks().TickCount(), 100u);
}

TEST(Station, ModuleContentsPerChip)
{
    for (ChipType c : kAllChips) {
        StationConfig cfg = Config(Adapters::Kerdis, c);
        cfg.contents = Contents::Module;
        Station st(cfg);
        // bootWords counts words, so twice that is the byte offset of the first application byte.
        const uint32_t boot = 2u * st.Chip().Info().bootWords;
        EXPECT_EQ(st.Chip().Flash()[1], Station::ModuleBootByte(1));
        EXPECT_EQ(st.Chip().Flash()[boot], Station::ModuleAppByte(boot));
        EXPECT_NE(st.Chip().IdLocations()[2], 0xFF);
        // Only these two chips get a loader installed with the module contents.
        const bool withLoader = c == ChipType::PIC18F4620 || c == ChipType::PIC18F452;
        EXPECT_EQ(st.Loader().Installed(), withLoader) << ChipName(c);
        EXPECT_FALSE(st.Chip().CodeProtected(0));
    }
    // Without Module contents the default station has no loader.
    StationConfig blank = Config(Adapters::Kerdis);
    Station st(blank);
    EXPECT_FALSE(st.Loader().Installed());
}

} // namespace
