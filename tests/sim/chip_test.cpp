// The chip model driven by hand-made pin sequences over both adapters.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <numeric>

#include "BenchWire.h"

using namespace benchtest;

namespace {

// One parameter of the ChipBench suite: the chip type the station simulates and the adapter whose
// pins drive it.
struct BenchCase {
    ChipType chip;
    Adapters adapter;
};

// Gives each parameter a test-name suffix: the chip name plus "_Kerdis", or "_Vantrel" for any
// adapter other than Kerdis.
std::string CaseName(const testing::TestParamInfo<BenchCase>& p)
{
    return std::string(ChipName(p.param.chip)) + (p.param.adapter == Adapters::Kerdis ? "_Kerdis" : "_Vantrel");
}

// Pairs every chip in kAllChips with both adapters, with chips as the outer loop. The suite below
// runs each ChipBench test once per pair, so each chip is exercised twice.
std::vector<BenchCase> AllBenches()
{
    std::vector<BenchCase> v;
    for (ChipType c : kAllChips)
        for (Adapters a : {Adapters::Kerdis, Adapters::Vantrel})
            v.push_back({c, a});
    return v;
}

// One chip on one adapter, with an ICSP sequencer on that adapter's pins.
class ChipBench : public testing::TestWithParam<BenchCase> {
protected:
    // Builds a fresh Station for every test, so chip memory, counts, violations and the log never
    // carry over from one test to the next. Revision 0x07 is set here because
    // DeviceIdReadsFamilyBitsAndRevision expects it in DEVID1. Kerdis gets an LptWire. Vantrel
    // gets a UsbWire that must report Ok, and the ASSERT_TRUE ends the test before icsp is built
    // if it does not. The Icsp is built last because it holds a reference to *wire.
    void SetUp() override
    {
        StationConfig cfg = WireConfig();
        cfg.chip = GetParam().chip;
        cfg.adapters = GetParam().adapter;
        cfg.revision = 0x07;
        st = std::make_unique<Station>(cfg);
        if (GetParam().adapter == Adapters::Kerdis) {
            wire = std::make_unique<LptWire>(*st);
        } else {
            auto usb = std::make_unique<UsbWire>(*st);
            ASSERT_TRUE(usb->Ok());
            wire = std::move(usb);
        }
        icsp = std::make_unique<Icsp>(*wire);
    }
    const ChipInfo& Info() const { return st->Chip().Info(); }
    // Copies out the kinds of the recorded violations in recorded order, so a test can check which
    // kinds occurred without looking at their details.
    std::vector<ViolationKind> ViolationKinds() const
    {
        std::vector<ViolationKind> k;
        for (const auto& v : st->Chip().Violations())
            k.push_back(v.kind);
        return k;
    }

    // Declared in dependency order. Members are destroyed in reverse, so icsp goes before the wire
    // it drives, and the wire before the station it refers to.
    std::unique_ptr<Station> st;
    std::unique_ptr<Wire> wire;
    std::unique_ptr<Icsp> icsp;
};

// Reads DEVID1 and DEVID2 with two consecutive command 0x9 reads. ReadCommandsMoveTheTablePointer
// shows that 0x9 post-increments, so the pointer moves from 3FFFFEh to 3FFFFFh between them. Only
// the table row for the current chip is compared. The count and violation checks apply to every
// chip.
TEST_P(ChipBench, DeviceIdReadsFamilyBitsAndRevision)
{
    struct Expect {
        ChipType chip;
        uint8_t devid1, devid2;
    };
    // revision 0x07 in the low DEVID1 bits
    const Expect table[] = {{ChipType::PIC18F452, 0x27, 0x04},
                            {ChipType::PIC18F252, 0x07, 0x04},
                            {ChipType::PIC18F2520, 0x07, 0x11},
                            {ChipType::PIC18F4620, 0x07, 0x0C}};
    icsp->Enter();
    icsp->SelectFlash();
    icsp->SetPtr(0x3FFFFE);
    const uint8_t d1 = icsp->Read(0x9);
    const uint8_t d2 = icsp->Read(0x9);
    icsp->Leave();
    for (const auto& e : table) {
        if (e.chip != GetParam().chip)
            continue;
        EXPECT_EQ(d1, e.devid1);
        EXPECT_EQ(d2, e.devid2);
    }
    // Only reads and core instructions happened.
    EXPECT_EQ(st->Chip().Counts().reads, 2u);
    // Reading the device ID must neither program nor erase anything.
    EXPECT_EQ(st->Chip().Counts().WritesOrErases(), 0u);
    EXPECT_TRUE(st->Chip().Violations().empty()) << st->Chip().LogText();
}

TEST_P(ChipBench, HeldNopProgramsTheBufferIntoTheBlockOfTblptr)
{
    const uint32_t buf = Info().bufferBytes;
    // Worked example with a 32-byte buffer: start = 96 + 16 = 112, halfway into the block 96..127.
    // The mask arithmetic below needs bufferBytes to be a power of two.
    const uint32_t start = 3 * buf + buf / 2; // starts mid-block, so the last word lies in the next block
    std::vector<uint8_t> d(buf);
    std::iota(d.begin(), d.end(), uint8_t{1});
    icsp->Enter();
    icsp->SelectFlash();
    // Stores 0x0000 at 3C0006h with command 0xC. SelectFlash is issued again before the buffer is
    // loaded.
    icsp->SetPtr(0x3C0006);
    icsp->Write(0xC, 0x0000); // single-panel writes on FXX2
    icsp->SelectFlash();
    icsp->WriteBuffer(start, d.data(), d.size());
    auto back = icsp->ReadBlock(0, 6 * buf);
    icsp->Leave();

    // Byte i went to holding[(start + i) mod buf]; the programmed block is the
    // one holding TBLPTR at the start-programming write.
    const uint32_t block = (start + buf - 2) & ~(buf - 1);
    // Checks six blocks both in the model's array and in what ReadBlock brought back over the
    // pins. Every byte outside the programmed block must still be erased 0xFF.
    for (uint32_t a = 0; a < 6 * buf; ++a) {
        uint8_t want = 0xFF;
        if (a >= block && a < block + buf) {
            // Inverts the mapping from byte to holding register. With buf 32 and start 112, byte 0
            // lands at offset 16 and byte 16 wraps around to offset 0.
            for (uint32_t i = 0; i < buf; ++i)
                if (((start + i) & (buf - 1)) == a - block)
                    want = d[i];
        }
        ASSERT_EQ(st->Chip().Flash()[a], want) << "flash 0x" << std::hex << a;
        ASSERT_EQ(back[a], want) << "read back 0x" << std::hex << a;
    }
    EXPECT_EQ(st->Chip().Counts().programs, 1u);
    // A test with no violations passes this loop. Any kind other than ProgramLowTime fails it.
    for (ViolationKind k : ViolationKinds())
        EXPECT_EQ(k, ViolationKind::ProgramLowTime) << ViolationName(k); // only P10 may be short on USB
}

TEST_P(ChipBench, ProgrammingWithoutEraseOnlyClearsBits)
{
    const uint32_t buf = Info().bufferBytes;
    const uint32_t base = 0x1000;
    for (uint32_t i = 0; i < buf; ++i)
        st->Chip().Flash()[base + i] = static_cast<uint8_t>(i & 1 ? 0x0F : 0x3C);
    std::vector<uint8_t> d(buf, 0xF0);
    d[0] = 0xFF; // unchanged byte
    icsp->Enter();
    icsp->SelectFlash();
    icsp->WriteBuffer(base, d.data(), d.size());
    icsp->Leave();
    for (uint32_t i = 0; i < buf; ++i) {
        const uint8_t old = static_cast<uint8_t>(i & 1 ? 0x0F : 0x3C);
        // Programming can only clear bits, so each result is old AND new. For example 0x3C & 0xF0
        // = 0x30 and 0x0F & 0xF0 = 0x00. Byte 0 is written as 0xFF, so it keeps 0x3C.
        EXPECT_EQ(st->Chip().Flash()[base + i], old & d[i]) << i;
    }
}

TEST_P(ChipBench, ShortProgrammingHoldIsRecordedAndProgramsNothing)
{
    const uint32_t buf = Info().bufferBytes;
    std::vector<uint8_t> d(buf, 0x00);
    icsp->Enter();
    icsp->SelectFlash();
    // The fourth argument shortens the hold of the programming NOP to 400 us. The whole buffer
    // must stay 0xFF, with exactly one ProgramHold violation and no program counted.
    icsp->WriteBuffer(0x0400, d.data(), d.size(), 400 * us); // P9 is 1 ms
    icsp->Leave();
    for (uint32_t i = 0; i < buf; ++i)
        ASSERT_EQ(st->Chip().Flash()[0x0400 + i], 0xFF);
    EXPECT_EQ(st->Chip().ViolationCount(ViolationKind::ProgramHold), 1u);
    EXPECT_EQ(st->Chip().Counts().programs, 0u);
}

TEST_P(ChipBench, BulkEraseWithEachDocumentedCode)
{
    // FXX2 parts are tested with the 0x0080 code, written both ways. The 2XXX parts get each of
    // their two codes, written register by register.
    const bool fxx2 = Info().fxx2;
    struct Form {
        uint16_t code;
        bool oneWord; // the whole code as one word at 3C0004h
    };
    // The 2XXX codes are written register by register; a whole word at
    // 3C0004h stores only its low byte there (next test).
    const std::vector<Form> forms =
        fxx2 ? std::vector<Form>{{0x0080, false}, {0x0080, true}} : std::vector<Form>{{0x0F87, false}, {0x3F8F, false}};
    for (const Form& f : forms) {
        const uint16_t code = f.code;
        // The chip is refilled on every pass, so the second code is tested against full memory and
        // not against what the first erase left. EEPROM byte 3 is set to 0x12 so that a skipped
        // EEPROM erase would show.
        Station::FillModuleContents(st->Chip(), true);
        st->Chip().Eeprom()[3] = 0x12;
        icsp->Enter();
        // The 6 ms argument is how long the sequencer lets the erase run before going on.
        // f.oneWord chooses between one whole-word write at 3C0004h and writing register by
        // register.
        icsp->BulkErase(fxx2, code, 6 * ms, f.oneWord);
        icsp->Leave();
        auto flash = st->Chip().Flash();
        EXPECT_TRUE(std::all_of(flash.begin(), flash.end(), [](uint8_t b) { return b == 0xFF; })) << code;
        auto id = st->Chip().IdLocations();
        EXPECT_TRUE(std::all_of(id.begin(), id.end(), [](uint8_t b) { return b == 0xFF; }));
        EXPECT_EQ(st->Chip().Eeprom()[3], 0xFF);
        const auto& def = ConfigEraseDefault(fxx2);
        // The configuration must come back exactly as the per-family erased defaults, and address
        // 0 must no longer be code protected.
        EXPECT_TRUE(std::equal(def.begin(), def.end(), st->Chip().Config().begin())) << code;
        EXPECT_FALSE(st->Chip().CodeProtected(0));
    }
    EXPECT_TRUE(st->Chip().Violations().empty()) << st->Chip().LogText();
    // On 2XXX, the model's list of values it interpreted must contain each code as assembled from
    // 3C0005h:3C0004h. This shows that both register writes were seen.
    if (!fxx2) {
        const auto& r = st->Chip().ReadingsSeen();
        EXPECT_NE(std::find(r.begin(), r.end(), "2XXX chip-erase code 0F87h in 3C0005h:3C0004h"), r.end());
        EXPECT_NE(std::find(r.begin(), r.end(), "2XXX chip-erase code 3F8Fh in 3C0005h:3C0004h"), r.end());
    }
}

// A worn-out chip answers as a good one does, but neither programming, a
// configuration write nor a bulk erase changes a cell; each step is logged
// as blocked, and none is taken for a fault of the programmer's timing.
TEST_P(ChipBench, WornOutChipTakesNoWriteOrErase)
{
    const bool fxx2 = Info().fxx2;
    Station::FillModuleContents(st->Chip(), false);
    st->Chip().SetWornOut(true);
    // Snapshots are taken before any ICSP traffic, so the later comparisons are against the
    // contents before the test.
    const std::vector<uint8_t> flashBefore(st->Chip().Flash().begin(), st->Chip().Flash().end());
    const std::vector<uint8_t> configBefore(st->Chip().Config().begin(), st->Chip().Config().end());
    const std::vector<uint8_t> idBefore(st->Chip().IdLocations().begin(), st->Chip().IdLocations().end());
    // All-zero data would clear bits on a working chip, so any cell it reached would show a
    // change.
    std::vector<uint8_t> zeros(Info().bufferBytes, 0x00);
    icsp->Enter();
    icsp->SelectFlash();
    icsp->WriteBuffer(0x1000, zeros.data(), zeros.size());
    icsp->Leave();
    icsp->Enter();
    icsp->SelectConfig();
    icsp->ProgramConfig(1, 0x00);
    icsp->Leave();
    icsp->Enter();
    // The bulk erase uses the sequencer's default erase time and the 0x0080 or 0x3F8F code that
    // BulkEraseWithEachDocumentedCode accepts for each family.
    icsp->BulkErase(fxx2, fxx2 ? 0x0080 : 0x3F8F);
    icsp->Leave();
    EXPECT_TRUE(std::equal(flashBefore.begin(), flashBefore.end(), st->Chip().Flash().begin()));
    EXPECT_TRUE(std::equal(configBefore.begin(), configBefore.end(), st->Chip().Config().begin()));
    EXPECT_TRUE(std::equal(idBefore.begin(), idBefore.end(), st->Chip().IdLocations().begin()));
    EXPECT_EQ(st->Chip().Counts().programs, 0u);
    EXPECT_EQ(st->Chip().Counts().erases, 0u);
    EXPECT_TRUE(st->Chip().Violations().empty()) << st->Chip().LogText();
    // Counts log records of kind Blocked whose index is BlockWornOut. Buffer programming, the
    // configuration write and the bulk erase each add one, for 3 in total.
    size_t worn = 0;
    for (size_t i = 0; i < st->Chip().LogSize(); ++i) {
        const TxRecord& r = st->Chip().LogAt(i);
        worn += r.kind == TxKind::Blocked && r.index == BlockWornOut;
    }
    EXPECT_EQ(worn, 3u) << st->Chip().LogText();
}

// A table write to 3C0004h stores one byte on the 2XXX family: the chip
// erase written as one word there leaves 3C0005h at 00h, the code reads
// 0087h or 008Fh, and the code blocks are not erased.
TEST_P(ChipBench, TwoXxxChipEraseAsOneWordDoesNotEraseTheCodeBlocks)
{
    if (Info().fxx2)
        GTEST_SKIP() << "FXX2 takes its code from 3C0004h alone";
    // Violations are cleared on every pass, so the single EraseCode violation expected is counted
    // for that code alone.
    for (uint16_t code : {0x0F87, 0x3F8F}) {
        Station::FillModuleContents(st->Chip(), true);
        st->Chip().ClearViolations();
        icsp->Enter();
        icsp->BulkErase(false, code, 6 * ms, true);
        icsp->Leave();
        // Address 0x0900 keeps both its module byte and its code protection. This shows that the
        // code blocks were neither erased nor unprotected.
        EXPECT_EQ(st->Chip().Flash()[0x0900], Station::ModuleAppByte(0x0900)) << code;
        EXPECT_TRUE(st->Chip().CodeProtected(0x0900)) << code;
        EXPECT_EQ(st->Chip().ViolationCount(ViolationKind::EraseCode), 1u) << code;
    }
    st->Chip().ClearViolations();
}

TEST_P(ChipBench, BulkEraseInterruptedBeforeP11LeavesMemory)
{
    // The byte is cleared so that an erase that did happen would show up as 0xFF.
    st->Chip().Flash()[0x20] = 0x00;
    icsp->Enter();
    // The erase is given only 1 ms before the sequencer goes on. This is too short, so memory
    // stays as it was and one BulkEraseTime violation is recorded.
    icsp->BulkErase(Info().fxx2, Info().fxx2 ? 0x0080 : 0x3F8F, 1 * ms);
    icsp->Leave();
    EXPECT_EQ(st->Chip().Flash()[0x20], 0x00);
    EXPECT_EQ(st->Chip().ViolationCount(ViolationKind::BulkEraseTime), 1u);
}

TEST_P(ChipBench, UnknownEraseCodeErasesNothing)
{
    st->Chip().Flash()[0x20] = 0x00;
    icsp->Enter();
    // 0x1234 is neither of the codes the documented-code test uses for either family. One
    // EraseCode violation is expected and the cleared byte must stay 0x00.
    icsp->BulkErase(Info().fxx2, 0x1234);
    icsp->Leave();
    EXPECT_EQ(st->Chip().Flash()[0x20], 0x00);
    EXPECT_EQ(st->Chip().ViolationCount(ViolationKind::EraseCode), 1u);
}

TEST_P(ChipBench, RowEraseClearsOnlyItsRow)
{
    // flash refers into the chip's memory. Filling it presets the chip, and after the sequence it
    // shows the erase result.
    auto flash = st->Chip().Flash();
    std::fill(flash.begin(), flash.begin() + 0x200, 0x00);
    icsp->Enter();
    icsp->SelectFlash();
    icsp->Core(0x84A6);   // WREN
    icsp->SetPtr(0x0085); // inside the row 0x0080..0x00BF
    icsp->Core(0x88A6);   // FREE
    // FXX2 writes the unlock pair and waits 6 ms while the erase runs by itself. 2XXX times the
    // erase with a held NOP.
    if (Info().fxx2) {
        // FXX2: unlock sequence and a self-timed erase
        icsp->Core(0x0E55);
        icsp->Core(0x6EA7);
        icsp->Core(0x0EAA);
        icsp->Core(0x6EA7);
        icsp->Core(0x82A6);
        wire->Wait(6 * ms);
        icsp->Core(0x0000);
    } else {
        icsp->Core(0x82A6);
        icsp->ProgramNop(); // externally timed by the held NOP
    }
    icsp->Leave();
    // Only the 64 bytes 0x80..0xBF may become 0xFF, and exactly one erase may be counted.
    for (uint32_t a = 0; a < 0x200; ++a)
        ASSERT_EQ(flash[a], (a >= 0x80 && a < 0xC0) ? 0xFF : 0x00) << std::hex << a;
    EXPECT_EQ(st->Chip().Counts().erases, 1u);
}

// The 2XXX family times a row erase like programming: PGC held high on the
// 4th clock of the NOP after WR for P9. A NOP clocked through, with the wait
// after it (an FXX2-style erase), or a hold shorter than P9 erases nothing
// and is recorded.
TEST_P(ChipBench, TwoXxxRowEraseNeedsTheHeldNop)
{
    if (Info().fxx2)
        GTEST_SKIP() << "FXX2 erases a row by itself";
    // Cases around P9. 900 us is too short and 1000 us is enough, so a hold of exactly P9 counts
    // as long enough.
    struct Case {
        const char* name;
        uint64_t holdNs; // 0: a plain NOP, then 6 ms with PGC low
        bool erased;
    } cases[] = {
        {"plain NOP and 6 ms", 0, false},
        {"held 900 us", 900 * us, false},
        {"held 1 ms", 1000 * us, true},
        {"held 1.2 ms", 1200 * us, true},
    };
    for (const Case& c : cases) {
        auto flash = st->Chip().Flash();
        // Each pass clears 0x00..0xFF again, so an erase from an earlier case cannot hide a failed
        // one.
        std::fill(flash.begin(), flash.begin() + 0x100, 0x00);
        st->Chip().ClearViolations();
        icsp->Enter();
        icsp->SelectFlash();
        icsp->Core(0x84A6);
        icsp->SetPtr(0x0040);
        icsp->Core(0x88A6);
        icsp->Core(0x82A6);
        if (c.holdNs == 0) {
            // A plain NOP split into its parts: the 4-bit command, 6 ms with PGC low, then the
            // 16-bit operand.
            icsp->Command(0x0);
            wire->Wait(6 * ms);
            icsp->Operand(0x0000);
        } else {
            icsp->ProgramNop(c.holdNs);
        }
        icsp->Leave();
        // The row at 0x0040 covers 0x40..0x7F. Byte 0x80 lies in the next row and must stay 0x00
        // in every case.
        EXPECT_EQ(flash[0x40], c.erased ? 0xFF : 0x00) << c.name;
        EXPECT_EQ(flash[0x7F], c.erased ? 0xFF : 0x00) << c.name;
        EXPECT_EQ(flash[0x80], 0x00) << c.name;
        EXPECT_EQ(st->Chip().ViolationCount(ViolationKind::RowEraseTime), c.erased ? 0u : 1u) << c.name;
    }
    st->Chip().ClearViolations();
}

TEST_P(ChipBench, RowEraseInterruptedByATableWriteDoesNotTake)
{
    auto flash = st->Chip().Flash();
    std::fill(flash.begin(), flash.begin() + 0x100, 0x00);
    icsp->Enter();
    icsp->SelectFlash();
    icsp->Core(0x84A6);
    icsp->SetPtr(0x0040);
    icsp->Core(0x88A6);
    icsp->Core(0x82A6);
    // A table write clocked in straight after WR, with neither a held NOP nor a wait. The erase
    // must not take, and one RowEraseTime violation is recorded.
    icsp->Write(0xD, 0x1234); // no hold, no wait
    icsp->Leave();
    EXPECT_EQ(flash[0x40], 0x00);
    EXPECT_EQ(st->Chip().ViolationCount(ViolationKind::RowEraseTime), 1u);
}

TEST_P(ChipBench, ConfigurationMasksProtectionAndWrtcLock)
{
    const bool fxx2 = Info().fxx2;
    // Per configuration byte, the bits the chip implements. Unimplemented bits read back as 0.
    const auto& mask = ConfigImplementedMask(fxx2);
    icsp->Enter();
    icsp->SelectConfig();
    // Everything written as 00h: implemented bits follow, protection bits
    // clear, except CONFIG6H whose WRTC would lock the rest: keep it last.
    for (unsigned i = 0; i < 14; ++i)
        if (i != 11)
            icsp->ProgramConfig(i, 0x00);
    // Protection bits cannot be set again; other bits can.
    icsp->ProgramConfig(8, 0xFF);
    // Writing mask[1] after 0x00 brings byte 1's implemented bits back. A non-protection bit can
    // be set again; byte 8, written with 0xFF above, cannot.
    icsp->ProgramConfig(1, mask[1]);
    auto back = icsp->ReadBlock(0x300000, 14);
    icsp->Leave();
    // Expected readback: 0x00 everywhere, except mask[1] at byte 1 and the erased default at byte
    // 11, which was not written. Byte 8 stays 0x00 despite its 0xFF write.
    for (unsigned i = 0; i < 14; ++i) {
        uint8_t want = 0x00;
        if (i == 1)
            want = mask[1];
        if (i == 11)
            want = ConfigEraseDefault(fxx2)[11];
        EXPECT_EQ(back[i], want) << "CONFIG byte " << i;
    }

    // WRTC = 0 locks further configuration writes.
    icsp->Enter();
    icsp->SelectConfig();
    // Clearing WRTC in CONFIG6H (index 11) makes the following write to byte 1 be refused. Byte 1
    // stays mask[1], the chip reports itself locked, and one ConfigLocked violation is recorded.
    icsp->ProgramConfig(11, 0x00);
    icsp->ProgramConfig(1, 0x00);
    const uint8_t after = icsp->ReadBlock(0x300001, 1)[0];
    icsp->Leave();
    EXPECT_EQ(after, mask[1]);
    EXPECT_TRUE(st->Chip().ConfigLocked());
    EXPECT_EQ(st->Chip().ViolationCount(ViolationKind::ConfigLocked), 1u);

    // Chip erase restores the erased values and unlocks.
    icsp->Enter();
    // After the bulk erase, the 0x00 write to byte 1 is accepted, which shows the lock is gone.
    // Every other byte must read its erased default.
    icsp->BulkErase(fxx2, fxx2 ? 0x0080 : 0x3F8F);
    icsp->SelectConfig();
    icsp->ProgramConfig(1, 0x00);
    auto erased = icsp->ReadBlock(0x300000, 14);
    icsp->Leave();
    for (unsigned i = 0; i < 14; ++i)
        EXPECT_EQ(erased[i], i == 1 ? 0x00 : ConfigEraseDefault(fxx2)[i]) << i;
}

TEST_P(ChipBench, WritingAllOnesShowsTheImplementedBits)
{
    const auto& mask = ConfigImplementedMask(Info().fxx2);
    icsp->Enter();
    icsp->SelectConfig();
    // Starting from a fresh chip, each of bytes 0..7 reads back as exactly its implemented-bit
    // mask.
    for (unsigned i = 0; i < 8; ++i) // the non-protection bytes
        icsp->ProgramConfig(i, 0xFF);
    auto back = icsp->ReadBlock(0x300000, 8);
    icsp->Leave();
    for (unsigned i = 0; i < 8; ++i)
        EXPECT_EQ(back[i], mask[i]) << i;
}

TEST_P(ChipBench, CodeProtectedBlocksReadZeroButIdConfigAndDevidRead)
{
    Station::FillModuleContents(st->Chip(), false);
    // Protection blocks are 0x4000 bytes on chips with more than 32 KB of flash and 0x2000 bytes
    // otherwise.
    const uint32_t blockSize = Info().flashBytes > 0x8000 ? 0x4000 : 0x2000;
    st->Chip().SetConfig(8, 0x0E); // CP0 programmed: block 0 protected
    st->Chip().SetConfig(9, 0x80); // CPB programmed: boot block protected
    // The probes sit on both sides of the boot-block end and of the block 0 / block 1 boundary,
    // plus the top byte. With CP0 and CPB both set, everything below blockSize reads 0x00 and the
    // rest reads the real contents.
    const uint32_t probes[] = {0x0000,    Info().bootBlockEnd - 1, Info().bootBlockEnd, blockSize - 1,
                               blockSize, Info().flashBytes - 1};
    icsp->Enter();
    icsp->SelectFlash();
    for (uint32_t a : probes) {
        const uint8_t got = icsp->ReadBlock(a, 1)[0];
        const bool prot = a < blockSize;
        EXPECT_EQ(got, prot ? 0x00 : st->Chip().Flash()[a]) << std::hex << a;
    }
    // ID locations, CONFIG bytes 8 and 9 and the device ID still read normally under code
    // protection.
    const auto id = icsp->ReadBlock(0x200000, 8);
    const auto cfg = icsp->ReadBlock(0x300008, 2);
    const auto dev = icsp->ReadBlock(0x3FFFFE, 2);
    icsp->Leave();
    EXPECT_TRUE(std::equal(id.begin(), id.end(), st->Chip().IdLocations().begin()));
    EXPECT_EQ(cfg[0], 0x0E);
    EXPECT_EQ(cfg[1], 0x80);
    EXPECT_EQ(dev[0], st->Chip().Devid1());
    EXPECT_EQ(dev[1], st->Chip().Devid2());
}

TEST_P(ChipBench, IdLocationsProgramThroughTheBuffer)
{
    const uint8_t d[8] = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0};
    icsp->Enter();
    icsp->SelectFlash();
    // ID bytes go through the same holding-buffer path as program memory, addressed at 200000h.
    icsp->WriteBuffer(0x200000, d, 8);
    auto back = icsp->ReadBlock(0x200000, 8);
    icsp->Leave();
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(back[i], d[i]) << i;
    // Flash byte 0 stays erased, so the ID write did not land in program memory at the same low
    // address bits.
    EXPECT_EQ(st->Chip().Flash()[0], 0xFF);
}

INSTANTIATE_TEST_SUITE_P(AllChipsBothAdapters, ChipBench, testing::ValuesIn(AllBenches()), CaseName);

// ---- cases that need only one adapter

class KerdisChip : public testing::TestWithParam<ChipType> {
protected:
    // Like ChipBench but always on the parallel-port adapter with the default revision. wire is
    // typed as LptWire so tests can drive its pins directly.
    void SetUp() override
    {
        StationConfig cfg = WireConfig();
        cfg.chip = GetParam();
        cfg.adapters = Adapters::Kerdis;
        st = std::make_unique<Station>(cfg);
        wire = std::make_unique<LptWire>(*st);
        icsp = std::make_unique<Icsp>(*wire);
    }
    std::unique_ptr<Station> st;
    std::unique_ptr<LptWire> wire;
    std::unique_ptr<Icsp> icsp;
};

TEST_P(KerdisChip, RevisionBitsAreMaskedPerChip)
{
    // With every revision bit set, DEVID1 shows the chip's mask: 0x3F, 0x0F or 0x1F depending on
    // the chip. Read() without an argument is used here, and no SelectFlash comes first.
    st->Chip().SetRevision(0xFF);
    icsp->Enter();
    icsp->SetPtr(0x3FFFFE);
    const uint8_t d1 = icsp->Read();
    icsp->Leave();
    const uint8_t want = GetParam() == ChipType::PIC18F452 ? 0x3F : GetParam() == ChipType::PIC18F2520 ? 0x0F : 0x1F;
    EXPECT_EQ(d1, want);
}

TEST_P(KerdisChip, EntryWithLinesHighIsRecordedOnceACommandFollows)
{
    // PGC, PGD or both high when MCLR rises, then a command clocked in.
    const bool highs[][2] = {{true, true}, {true, false}, {false, true}};
    // Each pass raises MCLR by hand with the given PGC and PGD levels. Raising MCLR alone records
    // nothing. The first command adds one EntryLines violation, a second one adds none, and Leave
    // drops MCLR for the next pass.
    for (const auto& h : highs) {
        st->Chip().ClearViolations();
        wire->Pgc(h[0]);
        wire->Data(h[1]);
        wire->Wait(50 * us);
        wire->Vpp(true);
        wire->Wait(1 * ms);
        EXPECT_EQ(st->Chip().ViolationCount(ViolationKind::EntryLines), 0u) << "nothing clocked yet";
        icsp->Core(0x0000);
        EXPECT_EQ(st->Chip().ViolationCount(ViolationKind::EntryLines), 1u) << h[0] << h[1];
        icsp->Core(0x0000);
        EXPECT_EQ(st->Chip().ViolationCount(ViolationKind::EntryLines), 1u) << "one per entry";
        icsp->Leave();
    }
}

TEST_P(KerdisChip, ResetPulseWithLinesReleasedIsNoViolation)
{
    // The reset into the module's boot loader: MCLR up with both lines
    // released, the lines go low, MCLR drops; no clock follows.
    wire->Pgc(true);
    wire->Data(true);
    wire->Wait(1 * ms);
    wire->Vpp(true);
    wire->Wait(12 * ms);
    wire->Pgc(false);
    wire->Data(false);
    wire->Wait(12 * ms);
    wire->Vpp(false);
    wire->Wait(12 * ms);
    EXPECT_TRUE(st->Chip().Violations().empty()) << st->Chip().LogText();
    // The sequence must log exactly one ResetPulse and one Enter record, and no violations.
    size_t pulses = 0, enters = 0;
    for (size_t i = 0; i < st->Chip().LogSize(); ++i) {
        pulses += st->Chip().LogAt(i).kind == TxKind::ResetPulse;
        enters += st->Chip().LogAt(i).kind == TxKind::Enter;
    }
    EXPECT_EQ(pulses, 1u);
    EXPECT_EQ(enters, 1u);
    // A regular entry afterwards works and is no reset pulse.
    icsp->Enter();
    // The pointer is set to 3FFFFFh, so the default read returns DEVID2. The later count stays at
    // 1 because a regular entry adds no ResetPulse.
    icsp->SetPtr(0x3FFFFF);
    EXPECT_EQ(icsp->Read(), st->Chip().Devid2());
    icsp->Leave();
    EXPECT_TRUE(st->Chip().Violations().empty());
    pulses = 0;
    for (size_t i = 0; i < st->Chip().LogSize(); ++i)
        pulses += st->Chip().LogAt(i).kind == TxKind::ResetPulse;
    EXPECT_EQ(pulses, 1u);
}

TEST_P(KerdisChip, ReadCommandsMoveTheTablePointer)
{
    auto flash = st->Chip().Flash();
    for (int i = 0; i < 8; ++i)
        flash[0x100 + i] = static_cast<uint8_t>(0xA0 + i);
    icsp->Enter();
    icsp->SetPtr(0x104);
    struct Step {
        uint8_t cmd;
        uint8_t value;
        uint32_t ptrAfter;
    };
    // Trace from 0x104: 0x8 reads A4 and stays; 0x9 reads A4, then moves to 105; 0xA reads A5,
    // then moves to 104; 0xB moves to 105 first and reads A5; 0x2 reads A5 and leaves 105.
    const Step steps[] = {
        {0x8, 0xA4, 0x104}, {0x9, 0xA4, 0x105}, {0xA, 0xA5, 0x104}, {0xB, 0xA5, 0x105}, {0x2, 0xA5, 0x105}};
    for (const auto& s : steps) {
        EXPECT_EQ(icsp->Read(s.cmd), s.value) << int(s.cmd);
        EXPECT_EQ(st->Chip().Tblptr(), s.ptrAfter) << int(s.cmd);
    }
    icsp->Leave();
}

TEST_P(KerdisChip, ChipDrivingAgainstThePullDownIsContention)
{
    st->Chip().Flash()[0] = 0xFF;
    icsp->Enter();
    icsp->SetPtr(0);
    icsp->Command(0x9);
    // Flash byte 0 is 0xFF, so the chip drives ones during the data phase of 0x9 while the host
    // clocks out zeros. At least one Contention is expected.
    for (int i = 0; i < 16; ++i)
        icsp->Bit(false); // host keeps pulling PGD low while the chip drives 1s
    icsp->Leave();
    EXPECT_GE(st->Chip().ViolationCount(ViolationKind::Contention), 1u);
}

// P10 belongs to the held step as much as P9: a chip clocked again too soon
// after the hold keeps its old contents, and the model records it.
TEST_P(KerdisChip, ShortLowTimeAfterTheHoldIsRefused)
{
    // P10: 100 us on 2XXX, 5 us on FXX2; 50 us is short only for 2XXX.
    const bool fxx2 = st->Chip().Info().fxx2;
    std::vector<uint8_t> d(st->Chip().Info().bufferBytes, 0x00);
    icsp->Enter();
    icsp->SelectFlash();
    icsp->SetPtr(0x0200);
    // The loop loads every word except the last with 0xD; for a 32-byte buffer that is 15 writes.
    // The 0xF write loads word 16 and starts programming.
    for (size_t i = 0; i + 2 < d.size(); i += 2)
        icsp->Write(0xD, 0x0000);
    icsp->Write(0xF, 0x0000);
    // The command is held for 1200 us, longer than P9, then PGC stays low for only 50 us before
    // the operand follows.
    icsp->CommandHeld(0x0, 1200 * us, 50 * us);
    icsp->Operand(0x0000);
    icsp->Leave();
    // FXX2 accepts the 50 us low time and programs 0x00. 2XXX keeps 0xFF, counts no program and
    // records one ProgramLowTime.
    EXPECT_EQ(st->Chip().Flash()[0x0200], fxx2 ? 0x00 : 0xFF);
    EXPECT_EQ(st->Chip().Counts().programs, fxx2 ? 1u : 0u);
    EXPECT_EQ(st->Chip().ViolationCount(ViolationKind::ProgramLowTime), fxx2 ? 0u : 1u);
}

TEST_P(KerdisChip, WriteProtectedBlockIsNotProgrammed)
{
    // bootBlockEnd is the first byte of block 0, so the buffer written there is refused: the byte
    // stays 0xFF and one WriteProtected violation is recorded.
    st->Chip().SetConfig(10, 0x0E);                    // WRT0 programmed
    const uint32_t a = st->Chip().Info().bootBlockEnd; // first byte of block 0
    std::vector<uint8_t> d(st->Chip().Info().bufferBytes, 0x00);
    icsp->Enter();
    icsp->SelectFlash();
    icsp->WriteBuffer(a, d.data(), d.size());
    icsp->Leave();
    EXPECT_EQ(st->Chip().Flash()[a], 0xFF);
    EXPECT_EQ(st->Chip().ViolationCount(ViolationKind::WriteProtected), 1u);
}

TEST_P(KerdisChip, MclrDropEndsTheModeAndResetsThePointer)
{
    icsp->Enter();
    icsp->SetPtr(0x1234);
    EXPECT_EQ(st->Chip().Tblptr(), 0x1234u);
    // Dropping MCLR ends programming mode at once. Raising it again 20 us later re-enters with
    // TBLPTR back at 0. No Leave follows.
    wire->Vpp(false);
    EXPECT_FALSE(st->Chip().InProgrammingMode());
    wire->Wait(20 * us);
    wire->Vpp(true);
    EXPECT_TRUE(st->Chip().InProgrammingMode());
    EXPECT_EQ(st->Chip().Tblptr(), 0u);
}

// Names each test case by the chip alone, since this suite has one adapter.
INSTANTIATE_TEST_SUITE_P(AllChips, KerdisChip, testing::ValuesIn(kAllChips),
                         [](const auto& p) { return std::string(ChipName(p.param)); });

TEST(ChipModel, EdgesTooSoonAfterEntryAreIgnoredAndRecorded)
{
    StationConfig cfg = WireConfig();
    cfg.chip = ChipType::PIC18F2520;
    cfg.adapters = Adapters::Vantrel;
    Station st(cfg);
    UsbWire w(st);
    ASSERT_TRUE(w.Ok());
    Icsp icsp(w);
    w.Pgc(false);
    w.Data(false);
    w.Wait(10 * us);
    // No Enter is used, so there is no wait between MCLR rising and the first SetPtr clocks. At
    // least one EntryHold violation is expected.
    w.Vpp(true); // the clocks follow within a few pin bytes, under 2 us
    icsp.SetPtr(0x3FFFFE);
    w.Wait(2 * ms);
    EXPECT_GE(st.Chip().ViolationCount(ViolationKind::EntryHold), 1u);
    // The ignored edges slipped the framing: the pointer is not what was sent.
    EXPECT_NE(st.Chip().Tblptr(), 0x3FFFFEu);
}

TEST(ChipModel, Pic18F4620PointerWrapsAtTheTopOfFlash)
{
    StationConfig cfg = WireConfig();
    cfg.chip = ChipType::PIC18F4620;
    cfg.adapters = Adapters::Kerdis;
    Station st(cfg);
    // Marks the top byte and byte 0. A two-byte read starting at 0xFFFF must return 0x5A and then
    // 0xA5, so the pointer wraps to 0x0000.
    st.Chip().Flash()[0xFFFF] = 0x5A;
    st.Chip().Flash()[0x0000] = 0xA5;
    LptWire w(st);
    Icsp icsp(w);
    icsp.Enter();
    auto two = icsp.ReadBlock(0xFFFF, 2);
    icsp.Leave();
    EXPECT_EQ(two[0], 0x5A);
    EXPECT_EQ(two[1], 0xA5);
}

TEST(ChipModel, Fxx2MultiPanelProgramsEveryPanelAtOnce)
{
    StationConfig cfg = WireConfig();
    cfg.chip = ChipType::PIC18F452;
    cfg.adapters = Adapters::Kerdis;
    Station st(cfg);
    LptWire w(st);
    Icsp icsp(w);
    icsp.Enter();
    icsp.SelectFlash();
    icsp.SetPtr(0x3C0006);
    // Writing 0x0040 to 3C0006h selects multi-panel mode.
    icsp.Write(0xC, 0x0040); // multi-panel
    icsp.SelectFlash();
    const uint32_t offset = 0x0120;
    // For each of the four panels, 0x2000 apart, the pointer is set to offset 0x0120 and four
    // words are loaded. The last panel's final word uses 0xF, so a single programming NOP writes
    // all four panels and the model counts 4 programs.
    for (uint32_t p = 0; p < 4; ++p) {
        icsp.SetPtr(p * 0x2000 + offset);
        for (int i = 0; i < 3; ++i)
            icsp.Write(0xD, static_cast<uint16_t>(0x0101 * (p * 4 + i + 1)));
        icsp.Write(p == 3 ? 0xF : 0xD, static_cast<uint16_t>(0x0101 * (p * 4 + 4)));
    }
    icsp.ProgramNop();
    icsp.Leave();
    for (uint32_t p = 0; p < 4; ++p)
        for (uint32_t i = 0; i < 8; ++i)
            EXPECT_EQ(st.Chip().Flash()[p * 0x2000 + offset + i], uint8_t(p * 4 + i / 2 + 1)) << p << ":" << i;
    EXPECT_EQ(st.Chip().Counts().programs, 4u);
}

TEST(ChipModel, TransactionLogDescribesWhatHappened)
{
    StationConfig cfg = WireConfig();
    cfg.chip = ChipType::PIC18F2520;
    cfg.adapters = Adapters::Kerdis;
    Station st(cfg);
    LptWire w(st);
    Icsp icsp(w);
    icsp.Enter();
    icsp.SelectFlash();
    icsp.SetPtr(0x0040);
    icsp.Write(0xD, 0x1234);
    icsp.SetPtr(0x3FFFFE);
    icsp.Read();
    icsp.Leave();
    // The log text must name the table write with its holding index, and the read with its address
    // and value. The MOVWF TBLPTRU line comes from the core instructions SetPtr clocks in.
    const std::string text = st.Chip().LogText();
    EXPECT_NE(text.find("table write 0x1234 -> holding[0]"), std::string::npos) << text;
    EXPECT_NE(text.find("read 0x3FFFFE = 0x07"), std::string::npos) << text;
    EXPECT_NE(text.find("MOVWF TBLPTRU"), std::string::npos);
    EXPECT_EQ(st.Chip().Counts().tableWrites, 1u);
    EXPECT_EQ(st.Chip().Counts().reads, 1u);
    // ClearLog also resets the counts, so WritesOrErases reads 0 afterwards.
    st.Chip().ClearLog();
    EXPECT_EQ(st.Chip().LogSize(), 0u);
    EXPECT_EQ(st.Chip().Counts().WritesOrErases(), 0u);
}

} // namespace

namespace {

// Host mistakes the chip model has to notice.
TEST(ChipModel, MisusedSequencesAreRecorded)
{
    // One host mistake: a label, a sequence run after Enter, and the single violation kind it must
    // record.
    struct Case {
        const char* name;
        std::function<void(Icsp&, Wire&)> run;
        ViolationKind kind;
    };
    const Case cases[] = {
        {"undefined command", [](Icsp& i, Wire&) { i.Write(0x7, 0x1234); }, ViolationKind::UnknownCommand},
        {"core instruction the model does not execute", [](Icsp& i, Wire&) { i.Core(0x0012); },
         ViolationKind::UnknownInstruction},
        {"start programming followed by a read",
         [](Icsp& i, Wire&) {
             i.SelectFlash();
             // The start-programming write is followed by a read where the programming NOP
             // belongs.
             i.Write(0xF, 0x0000);
             i.Read();
         },
         ViolationKind::ProgramNotStarted},
        {"MCLR dropped before the programming NOP",
         [](Icsp& i, Wire& w) {
             i.SelectFlash();
             i.Write(0xF, 0x0000);
             w.Vpp(false);
         },
         ViolationKind::AbortedByMclr},
        {"bulk erase cut short by MCLR",
         [](Icsp& i, Wire& w) {
             // A bulk erase written as two whole words, 0x3F3F at 3C0005h and 0x8F8F at 3C0004h,
             // then cut off by MCLR before the erase time has passed.
             i.SetPtr(0x3C0005);
             i.Write(0xC, 0x3F3F);
             i.SetPtr(0x3C0004);
             i.Write(0xC, 0x8F8F);
             w.Vpp(false);
         },
         ViolationKind::BulkEraseTime},
    };
    // Each case runs on a fresh PIC18F4620 with flash byte 0 cleared, so a program or erase would
    // show. Leave still runs after cases that already dropped MCLR.
    for (const Case& c : cases) {
        StationConfig cfg = WireConfig();
        cfg.chip = ChipType::PIC18F4620;
        cfg.adapters = Adapters::Kerdis;
        Station st(cfg);
        st.Chip().Flash()[0] = 0x00;
        LptWire w(st);
        Icsp icsp(w);
        icsp.Enter();
        c.run(icsp, w);
        icsp.Leave();
        EXPECT_EQ(st.Chip().ViolationCount(c.kind), 1u) << c.name << "\n" << st.Chip().LogText();
        EXPECT_EQ(st.Chip().Flash()[0], 0x00) << c.name; // nothing programmed or erased
        EXPECT_EQ(st.Chip().Counts().programs + st.Chip().Counts().erases, 0u) << c.name;
    }
}

TEST(ChipModel, UsbSupplySelectAndKerdisPreVppAreRecorded)
{
    StationConfig cfg = WireConfig();
    cfg.adapters = Adapters::Both;
    Station st(cfg);
    // The same station carries both adapters. Sync lets the USB adapter's 5 V supply bit take
    // effect before it is checked.
    UsbWire usb(st); // sets the 5 V supply bit
    usb.Sync();
    EXPECT_TRUE(st.Vantrel().Supply5V());
    LptWire lpt(st);
    // Two raw values written to port 0x378 40 ms apart. The Kerdis model must count one pre-Vpp
    // pulse lasting at least 40 ms and no write that changes its fixed bits.
    st.Port().PortWrite(0x378, 0x0C);
    st.SimClock().Advance(40 * ms);
    st.Port().PortWrite(0x378, 0x18);
    EXPECT_EQ(st.Kerdis().PreVppPulses(), 1u);
    EXPECT_GE(st.Kerdis().PreVppTotalNs(), 40 * ms);
    EXPECT_EQ(st.Kerdis().WritesChangingFixedBits(), 0u);
}

} // namespace
