// The module's boot loader on the ICSP pins: reset into the loader, the
// preamble, the ready handshake, scrambled blocks and the stored sums.
#include <gtest/gtest.h>

#include <memory>

#include "BenchWire.h"

using namespace benchtest;

namespace {

// The eight bytes Start sends after the reset, each least significant bit first; a leading stray
// byte does not stop the loader from finding them, as PreambleIsFoundAfterLeadingGarbage checks.
constexpr uint8_t kPreamble[8] = {0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x5B, 0x5C};

// The programmer's side of the link, from the loader's published behaviour.
class LoaderLink {
public:
    // Holds the wire by reference, so the wire must outlive the link; the fixture keeps both in
    // members and rebuilds them together.
    explicit LoaderLink(Wire& w) : w_(w) {}
    void LinesLow()
    {
        w_.Pgc(false);
        w_.Data(false);
    }
    void LinesReleased()
    {
        w_.Pgc(true);
        w_.Data(true);
    }
    // Vpp goes high, both lines are pulled low while it is high, and then Vpp drops, so the module
    // leaves reset with PGC and PGD low; ResetWithLinesHighRunsTheApplication shows that released
    // lines at this point leave the loader Off.
    void ResetIntoLoader()
    {
        w_.Vpp(true);
        w_.Wait(200 * us);
        LinesLow();
        w_.Wait(200 * us);
        w_.Vpp(false); // the module starts with PGC and PGD low
        w_.Wait(1 * ms);
    }
    // Bits go out least significant first, with PGD set one phase before the rising edge of PGC;
    // at the default 3 us a bit takes 9 us and a byte 72 us, and a phase of 0 gives pulses only as
    // long as the wire itself needs.
    void SendByte(uint8_t b, uint64_t phaseNs = 3 * us)
    {
        for (int k = 0; k < 8; ++k) {
            w_.Data((b >> k) & 1);
            w_.Wait(phaseNs);
            w_.Pgc(true);
            w_.Wait(phaseNs);
            w_.Pgc(false);
            w_.Wait(phaseNs);
        }
    }
    // Polls PGD with the lines released; true once the module pulls it low.
    bool WaitReady(int polls, uint64_t gapNs, uint64_t* when = nullptr)
    {
        // Each poll samples PGD with Mark and looks only at the newest sample, so the wait lasts
        // at most polls times gapNs, for example 200 × 50 us = 10 ms for Start; when is filled
        // from now_, or with 0 if now_ was never set.
        for (int i = 0; i < polls; ++i) {
            w_.Mark();
            auto m = w_.Marks();
            if (!m.empty() && !m.back()) {
                if (when)
                    *when = now_ ? now_() : 0;
                return true;
            }
            w_.Wait(gapNs);
        }
        return false;
    }
    // The order is reset into the loader, the preamble, then the same release-and-poll turnaround
    // SendBlock uses; a false result means PGD never went low inside the poll window.
    bool Start(int polls = 200)
    {
        ResetIntoLoader();
        LinesLow();
        w_.Wait(1 * ms);
        for (uint8_t b : kPreamble)
            SendByte(b);
        // Both lines are held low for 20 us and then released for 20 us before polling, giving the
        // module a defined end of data and a released PGD it can pull low to signal ready.
        LinesLow();
        w_.Wait(20 * us);
        LinesReleased();
        w_.Wait(20 * us);
        return WaitReady(polls, 50 * us);
    }
    // Sends n bytes as one block; the default of 400 polls allows 20 ms for the module to program
    // the block before the block counts as unacknowledged.
    bool SendBlock(const uint8_t* d, size_t n, int polls = 400)
    {
        LinesLow();
        for (size_t i = 0; i < n; ++i)
            SendByte(d[i]);
        LinesLow();
        w_.Wait(20 * us);
        LinesReleased();
        w_.Wait(20 * us);
        return WaitReady(polls, 50 * us);
    }
    // Set by the fixture to read the simulated clock; left empty, WaitReady reports time 0.
    std::function<uint64_t()> now_;

private:
    Wire& w_;
};

struct LoaderCase {
    ChipType chip;
    Adapters adapter;
};

class LoaderBench : public testing::TestWithParam<LoaderCase> {
protected:
    // Each call builds a new station, wire and link, so FaultsOfTheModule can call it once per
    // case; the now_ lambda reads the st member at every call, so it follows the newest station.
    void Make(const LoaderFaults& faults = {}, Contents contents = Contents::Module)
    {
        StationConfig cfg = WireConfig();
        cfg.chip = GetParam().chip;
        cfg.adapters = GetParam().adapter;
        cfg.contents = contents;
        cfg.loaderFaults = faults;
        st = std::make_unique<Station>(cfg);
        // Kerdis is driven through the parallel-port wire and every other adapter through the USB
        // wire.
        if (GetParam().adapter == Adapters::Kerdis)
            wire = std::make_unique<LptWire>(*st);
        else
            wire = std::make_unique<UsbWire>(*st);
        link = std::make_unique<LoaderLink>(*wire);
        link->now_ = [this] { return st->SimClock().Now(); };
        const ChipInfo& info = st->Chip().Info();
        // bootWords counts 16-bit words, so the application starts at twice that byte address; for
        // instance 1024 boot words put first at 0x800.
        first = 2u * info.bootWords;
        end = info.flashBytes;
        block = info.loaderBlockBytes;
        // plain application: a counting pattern with blank stretches
        plain.assign(end + 4, 0xFF);
        for (uint32_t p = first; p < end; ++p)
            plain[p] = ((p / 256) % 3 == 2) ? 0xFF : static_cast<uint8_t>(p * 7 + (p >> 9));
        plain[first + 5] = 0x00; // a group with one non-blank byte
        plain[first + 4] = plain[first + 6] = plain[first + 7] = 0xFF;
        sent = plain;
        // Scramble works in place on sent over [first, end) and yields the two sums; plain stays
        // untouched for comparing against flash.
        Scramble(sent, first, end, &even, &odd);
    }

    std::unique_ptr<Station> st;
    std::unique_ptr<Wire> wire;
    std::unique_ptr<LoaderLink> link;
    uint32_t first = 0, end = 0, block = 0;
    std::vector<uint8_t> plain, sent;
    uint8_t even = 0, odd = 0;
};

TEST_P(LoaderBench, FullTransferProgramsThePlainImageAndStoresTheSums)
{
    Make();
    ASSERT_TRUE(link->Start()) << st->Loader().EventText();
    uint32_t a = first;
    // The blocks step from first to end; the BlocksTaken check below expects end - first to be a
    // whole number of blocks.
    for (; a < end; a += block)
        ASSERT_TRUE(link->SendBlock(&sent[a], block)) << "block at 0x" << std::hex << a;
    link->LinesReleased();
    wire->Sync();
    auto flash = st->Chip().Flash();
    for (uint32_t p = first; p < end; ++p)
        ASSERT_EQ(flash[p], plain[p]) << "0x" << std::hex << p;
    // The boot area is the loader's own and stays untouched.
    for (uint32_t p = 0; p < first; ++p)
        ASSERT_EQ(flash[p], Station::ModuleBootByte(p));
    // The loader stores the two sums in the first two ID locations, where the programmer's own
    // calculation must match them.
    EXPECT_EQ(st->Chip().IdLocations()[0], even);
    EXPECT_EQ(st->Chip().IdLocations()[1], odd);
    EXPECT_EQ(st->Loader().BlocksTaken(), (end - first) / block);
    EXPECT_EQ(st->Loader().State(), LoaderState::Ready);
}

TEST_P(LoaderBench, SumsAreInPlaceForTheProgrammersIdRead)
{
    Make();
    ASSERT_TRUE(link->Start());
    for (uint32_t a = first; a < end; a += block)
        ASSERT_TRUE(link->SendBlock(&sent[a], block));
    Icsp icsp(*wire);
    icsp.Enter();
    icsp.SelectFlash();
    // 0x200000 is the PIC18 ID-location address, so this reads the sums back over ICSP after the
    // loader finished, the way a programmer would check them.
    const auto id = icsp.ReadBlock(0x200000, 2);
    icsp.Leave();
    EXPECT_EQ(id[0], even);
    EXPECT_EQ(id[1], odd);
}

TEST_P(LoaderBench, FaultsOfTheModule)
{
    struct Case {
        const char* name;
        LoaderFaults faults;
        Contents contents;
        bool readyAfterPreamble;
        uint32_t blocksAcknowledged; // of the first four sent
    };
    // Each fault set is default-constructed and then changes one field, so every case differs from
    // a healthy module in one respect.
    LoaderFaults none{}, absent{}, present{}, never{}, stop2{}, stop0{};
    absent.presence = LoaderPresence::Absent;
    present.presence = LoaderPresence::Present;
    never.neverReady = true;
    stop2.stopAfterBlock = 2;
    stop0.stopAfterBlock = 0;
    const Case cases[] = {
        {"healthy", none, Contents::Module, true, 4},
        {"no loader in the module", absent, Contents::Module, false, 0},
        {"blank chip", none, Contents::Blank, false, 0},
        {"loader said present but the boot area blank", present, Contents::Blank, false, 0},
        {"never ready", never, Contents::Module, false, 0},
        {"stops after block 2", stop2, Contents::Module, true, 2},
        {"ready only after the preamble", stop0, Contents::Module, true, 0},
    };
    for (const Case& c : cases) {
        Make(c.faults, c.contents);
        // Forty polls of 50 us give only 2 ms for the ready signal, shorter than the default
        // window.
        const bool ready = link->Start(40);
        EXPECT_EQ(ready, c.readyAfterPreamble) << c.name;
        if (!ready)
            continue;
        uint32_t acked = 0;
        // The count stops at the first block without an answer, so it gives the blocks
        // acknowledged in a row, each allowed 200 polls or 10 ms.
        for (uint32_t k = 0; k < 4; ++k)
            if (link->SendBlock(&sent[first + k * block], block, 200))
                ++acked;
            else
                break;
        EXPECT_EQ(acked, c.blocksAcknowledged) << c.name;
    }
}

TEST_P(LoaderBench, WrongChecksumFault)
{
    LoaderFaults f;
    f.wrongChecksum = true;
    Make(f);
    ASSERT_TRUE(link->Start());
    for (uint32_t a = first; a < end; a += block)
        ASSERT_TRUE(link->SendBlock(&sent[a], block));
    // With wrongChecksum every block is still acknowledged and the last flash byte still
    // programmed; only the stored sums differ from the programmer's.
    EXPECT_NE(st->Chip().IdLocations()[0], even);
    EXPECT_NE(st->Chip().IdLocations()[1], odd);
    EXPECT_EQ(st->Chip().Flash()[end - 1], plain[end - 1]);
}

TEST_P(LoaderBench, SlowBlocksDelayTheReadySignal)
{
    LoaderFaults f;
    // Forty milliseconds is more than SendBlock's 20 ms window, so the block is sent byte by byte
    // here and polled for up to 4000 × 50 us = 200 ms.
    f.blockTimeNs = 40 * ms;
    Make(f);
    ASSERT_TRUE(link->Start());
    const uint64_t t0 = st->SimClock().Now();
    uint64_t readyAt = 0;
    link->LinesLow();
    for (uint32_t i = 0; i < block; ++i)
        link->SendByte(sent[first + i]);
    const uint64_t sentAt = st->SimClock().Now();
    link->LinesReleased();
    ASSERT_TRUE(link->WaitReady(4000, 50 * us, &readyAt));
    // The ready signal must come no sooner than the block time after the last byte, yet within 60
    // ms of the start, which leaves 20 ms for sending the bytes at 72 us each and for polling.
    EXPECT_GE(readyAt - sentAt, 40 * ms);
    EXPECT_LT(readyAt - t0, 60 * ms);
}

TEST_P(LoaderBench, OnlyCodeInTheBootAreaAnswers)
{
    // A module from the line answers; after a chip erase the boot area is
    // blank and nothing answers any more, although the application area
    // still held code; once the boot area holds code again the loader runs.
    Make();
    ASSERT_TRUE(link->Start(40));
    // The chip erase also clears the boot area; the application bytes are then written back
    // directly into flash, without going through the loader.
    st->Chip().EraseAll();
    auto flash = st->Chip().Flash();
    for (uint32_t p = first; p < end; ++p)
        flash[p] = plain[p];
    EXPECT_FALSE(st->Loader().Installed());
    EXPECT_FALSE(link->Start(40));
    EXPECT_EQ(st->Loader().State(), LoaderState::Off);
    for (uint32_t p = 0; p < first; ++p)
        flash[p] = Station::ModuleBootByte(p);
    EXPECT_TRUE(st->Loader().Installed());
    EXPECT_TRUE(link->Start(40));
}

TEST_P(LoaderBench, ResetWithLinesHighRunsTheApplication)
{
    Make();
    // The same reset as ResetIntoLoader, except the lines are released instead of pulled low while
    // Vpp is high.
    wire->Vpp(true);
    wire->Wait(200 * us);
    link->LinesReleased();
    wire->Wait(200 * us);
    wire->Vpp(false);
    wire->Wait(1 * ms);
    EXPECT_EQ(st->Loader().State(), LoaderState::Off);
    for (uint8_t b : kPreamble)
        link->SendByte(b);
    link->LinesReleased();
    // Once the application runs, the preamble gets no answer.
    EXPECT_FALSE(link->WaitReady(20, 50 * us));
}

// Two chips on each of the two adapters give four instances, named after the chip and the adapter.
INSTANTIATE_TEST_SUITE_P(BothLoaderChips, LoaderBench,
                         testing::Values(LoaderCase{ChipType::PIC18F4620, Adapters::Kerdis},
                                         LoaderCase{ChipType::PIC18F4620, Adapters::Vantrel},
                                         LoaderCase{ChipType::PIC18F452, Adapters::Kerdis},
                                         LoaderCase{ChipType::PIC18F452, Adapters::Vantrel}),
                         [](const auto& p) {
                             return std::string(ChipName(p.param.chip)) +
                                    (p.param.adapter == Adapters::Kerdis ? "_Kerdis" : "_Vantrel");
                         });

TEST(Loader, PulsesTooShortForTheFirmwareAreMissed)
{
    StationConfig cfg = WireConfig();
    cfg.chip = ChipType::PIC18F4620;
    cfg.adapters = Adapters::Vantrel;
    cfg.contents = Contents::Module;
    Station st(cfg);
    UsbWire w(st);
    LoaderLink link(w);
    link.ResetIntoLoader();
    link.LinesLow();
    w.Wait(1 * ms);
    for (uint8_t b : kPreamble)
        link.SendByte(b, 0); // one pin byte per phase: about 0.4 us
    link.LinesReleased();
    EXPECT_FALSE(link.WaitReady(20, 50 * us));
    size_t missed = 0;
    for (const auto& e : st.Loader().Events())
        missed += e.kind == LoaderEvent::MissedBit;
    // Eight preamble bytes of eight bits each make 64 bits, so every single bit was missed, and
    // the loader stays waiting for the preamble.
    EXPECT_EQ(missed, 64u);
    EXPECT_EQ(st.Loader().MissedBits(), 64u);
    EXPECT_EQ(st.Loader().State(), LoaderState::Preamble);
}

TEST(Loader, PreambleIsFoundAfterLeadingGarbage)
{
    StationConfig cfg = WireConfig();
    cfg.chip = ChipType::PIC18F452;
    cfg.adapters = Adapters::Kerdis;
    cfg.contents = Contents::Module;
    Station st(cfg);
    LptWire w(st);
    LoaderLink link(w);
    link.ResetIntoLoader();
    link.LinesLow();
    // A stray byte before the preamble; the loader must still find the preamble and start once.
    link.SendByte(0xAA);
    for (uint8_t b : kPreamble)
        link.SendByte(b);
    link.LinesReleased();
    EXPECT_TRUE(link.WaitReady(20, 50 * us));
    EXPECT_EQ(st.Loader().Starts(), 1u);
}

} // namespace

namespace {

// The transfer format sends blank groups plain, so a group whose scrambled
// bytes happen to be FFh FFh FFh FFh cannot be told from a blank one: the
// loader takes it as blank, programs FFh and leaves the key bytes
// unrotated. The sums then disagree with the programmer's.
TEST(Loader, ScrambledGroupThatLooksBlankIsTakenAsBlank)
{
    StationConfig cfg = WireConfig();
    cfg.chip = ChipType::PIC18F4620;
    cfg.adapters = Adapters::Kerdis;
    cfg.contents = Contents::Module;
    Station st(cfg);
    LptWire w(st);
    LoaderLink link(w);
    const uint32_t first = 0x800;
    // Four bytes past 0x10000 are allocated, the same spare that Make gives its images past end.
    std::vector<uint8_t> plain(0x10004, 0xFF);
    const char* key = "trebolux";
    for (uint32_t i = 0; i < 4; ++i)
        plain[first + i] = static_cast<uint8_t>(0xFF ^ key[i]); // scrambles to FFh
    plain[first + 8] = 0x12;                                    // uses key byte 0 again
    std::vector<uint8_t> sent = plain;
    uint8_t even = 0, odd = 0;
    Scramble(sent, first, 0x10000, &even, &odd);
    ASSERT_EQ(sent[first], 0xFF);
    ASSERT_EQ(sent[first + 3], 0xFF);
    ASSERT_TRUE(link.Start());
    // One 64-byte block is enough, since both the misread group and the byte that reuses key byte
    // 0 lie in it.
    ASSERT_TRUE(link.SendBlock(&sent[first], 64));
    EXPECT_EQ(st.Chip().Flash()[first], 0xFF);
    EXPECT_NE(st.Chip().Flash()[first], plain[first]);
    EXPECT_NE(st.Chip().Flash()[first + 8], plain[first + 8]); // key byte 0 out of step
}

} // namespace
