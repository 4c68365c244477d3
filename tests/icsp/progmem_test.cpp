// Program-memory write, read and comparison end to end against the chip
// model, through the operations the main window's buttons run.
#include "tests/support/Bench.h"
#include "tests/support/Profiles.h"

namespace korv::test {
namespace {

using korv::kProfile2520;
using korv::kProfile4620;

struct ChipOnAdapter {
    ChipType chip;
    Adapters adapters;
};

std::string Name(const ChipOnAdapter& c)
{
    return std::string(korv::sim::ChipName(c.chip)) + " on " + AdapterName(c.adapters);
}

// The modupd2520 range is the whole 16K-word memory; these tests shorten it
// to a few rows where the full pass is not what they check.
constexpr uint16_t kShortRange = 128;

const ChipOnAdapter kAll[] = {
    {ChipType::PIC18F4620, Adapters::Kerdis}, {ChipType::PIC18F4620, Adapters::Vantrel},
    {ChipType::PIC18F452, Adapters::Kerdis},  {ChipType::PIC18F452, Adapters::Vantrel},
    {ChipType::PIC18F2520, Adapters::Kerdis}, {ChipType::PIC18F2520, Adapters::Vantrel},
    {ChipType::PIC18F252, Adapters::Kerdis},  {ChipType::PIC18F252, Adapters::Vantrel},
};

// The range of each variant and chip: modupd4620 the boot area only
// (0x000..0x7FF on the 4620, 0x000..0x2FF on the 452), modupd2520 the whole
// program memory.
TEST_F(BenchTest, RangeByVariantAndChip)
{
    struct Case {
        ChipType chip;
        uint32_t words;
    };
    const Case cases[] = {{ChipType::PIC18F4620, 1024},
                          {ChipType::PIC18F452, 384},
                          {ChipType::PIC18F2520, 0x4000},
                          {ChipType::PIC18F252, 0x4000}};
    for (const Case& c : cases) {
        for (Adapters adapters : {Adapters::Kerdis, Adapters::Vantrel}) {
            SCOPED_TRACE(std::string(korv::sim::ChipName(c.chip)) + " on " + AdapterName(adapters));
            Bench& b = Make(c.chip, adapters, Contents::Module);
            b.Connect();
            EXPECT_EQ(korv::OperationWords(b.core.Icsp()), c.words);
            std::memset(b.core.images.ChipImage, 0xEE, sizeof b.core.images.ChipImage);
            b.host.pumps = 0;
            korv::ReadProgramMemory(b.core.Icsp());
            // The message pump runs after every word.
            EXPECT_EQ(b.host.pumps, static_cast<int>(c.words));
            // Everything inside the range came from the chip, nothing beyond.
            for (uint32_t a = 0; a < 2 * c.words; ++a)
                ASSERT_EQ(b.core.images.ChipImage[a], b.Chip().Flash()[a]) << "address " << a;
            if (2 * c.words < sizeof b.core.images.ChipImage) {
                EXPECT_EQ(b.core.images.ChipImage[2 * c.words], 0xEE);
            }
            EXPECT_FALSE(b.Chip().InProgrammingMode());
            EXPECT_FALSE(b.station.Bus().Vpp());
        }
    }
}

// A written image reads back equal, in the chip model's flash and through
// the program's read, on both adapters and every chip.
TEST_F(BenchTest, WrittenImageReadsBackEqual)
{
    for (const ChipOnAdapter& c : kAll) {
        SCOPED_TRACE(Name(c));
        Bench& b = Make(c.chip, c.adapters, Contents::Module);
        b.Connect();
        if (korv::test::Is2520(b.core.profile)) {
            b.core.chip.ProgramWords = kShortRange;
            // The production order: erase first (the USB write relies on it).
            korv::EraseCommand(b.core.Icsp());
        }
        const uint32_t n = korv::OperationWords(b.core.Icsp());
        b.FillMaster(n, static_cast<uint16_t>(c.chip));
        b.host.log.clear();
        EXPECT_TRUE(korv::WriteProgramMemory(b.core.Icsp()));
        EXPECT_EQ(b.host.log, (std::vector<std::string>{"Прогр. OK"}));
        for (uint32_t w = 0; w < n; ++w)
            ASSERT_EQ(b.FlashWord(w), b.core.images.MasterImage[2 * w] | (b.core.images.MasterImage[2 * w + 1] << 8))
                << "word " << w;
        // Nothing beyond the range was touched.
        for (const auto& r : b.Records(TxKind::ProgramRow))
            EXPECT_LT(r.address, 2 * n);
        korv::ReadProgramMemory(b.core.Icsp());
        b.host.log.clear();
        EXPECT_TRUE(korv::CompareImages(b.core.Icsp()));
        EXPECT_EQ(b.host.log, (std::vector<std::string>{"Сравнение ОК"}));
        EXPECT_FALSE(b.Chip().InProgrammingMode());
        EXPECT_EQ(b.Violations(), "");
    }
}

// Writing a chip that already holds the image only reads it.
TEST_F(BenchTest, ChipHoldingTheImageIsOnlyRead)
{
    for (const ChipOnAdapter& c : kAll) {
        if (c.adapters == Adapters::Vantrel && ProfileFor(c.chip).usbFastWrite)
            continue; // modupd2520 on USB writes without reading first
        SCOPED_TRACE(Name(c));
        Bench& b = Make(c.chip, c.adapters);
        b.Connect();
        if (korv::test::Is2520(b.core.profile))
            b.core.chip.ProgramWords = kShortRange;
        const uint32_t n = korv::OperationWords(b.core.Icsp());
        b.FillMaster(n);
        b.PreloadChipFromMaster(n);
        b.host.pumps = 0;
        const uint64_t exchangesBefore = b.d2xx.writes;
        EXPECT_TRUE(korv::WriteProgramMemory(b.core.Icsp()));
        EXPECT_EQ(b.host.log.back(), "Прогр. OK");
        // The message pump runs only after a rewritten row.
        EXPECT_EQ(b.host.pumps, 0);
        // On USB one exchange reads a whole row (not two per byte read),
        // besides the few of entry and exit.
        if (c.adapters == Adapters::Vantrel) {
            EXPECT_LE(b.d2xx.writes - exchangesBefore, n / 32 + 8);
        }
        EXPECT_EQ(b.Count(TxKind::RowErase), 0u);
        EXPECT_EQ(b.Count(TxKind::ProgramRow), 0u);
        EXPECT_EQ(b.Count(TxKind::TableWrite), 0u);
        EXPECT_EQ(b.Count(TxKind::BulkErase), 0u);
        EXPECT_EQ(b.Count(TxKind::TableRead), 2 * n);
        EXPECT_EQ(b.Chip().Counts().programs + b.Chip().Counts().erases, 0u);
    }
}

// A first difference at word 45 erases and writes only the row of words
// 32..63, then reads on from word 32.
TEST_F(BenchTest, OneDifferenceRewritesOnlyItsRow)
{
    for (const ChipOnAdapter& c : kAll) {
        if (c.adapters == Adapters::Vantrel && ProfileFor(c.chip).usbFastWrite)
            continue;
        SCOPED_TRACE(Name(c));
        Bench& b = Make(c.chip, c.adapters);
        b.Connect();
        if (korv::test::Is2520(b.core.profile))
            b.core.chip.ProgramWords = kShortRange;
        const uint32_t n = korv::OperationWords(b.core.Icsp());
        b.FillMaster(n);
        b.PreloadChipFromMaster(n);
        b.SetMasterWord(45, 0x1234);
        b.host.pumps = 0;
        EXPECT_TRUE(korv::WriteProgramMemory(b.core.Icsp()));
        EXPECT_EQ(b.host.pumps, 1);
        const auto erases = b.Records(TxKind::RowErase);
        ASSERT_EQ(erases.size(), 1u);
        EXPECT_EQ(erases[0].address, 64u);
        const auto programs = b.Records(TxKind::ProgramRow);
        // Two 16-word blocks on the new chips, eight 4-word blocks on the old.
        const bool newChip = c.chip == ChipType::PIC18F4620 || c.chip == ChipType::PIC18F2520;
        ASSERT_EQ(programs.size(), newChip ? 2u : 8u);
        for (const auto& r : programs) {
            EXPECT_GE(r.address, 64u);
            EXPECT_LT(r.address, 128u);
        }
        EXPECT_EQ(b.FlashWord(45), 0x1234);
        EXPECT_EQ(b.FlashWord(44), Bench::Pattern(44));
        // The FXX2 chips erase a row after the EECON2 unlock and are written
        // one panel at a time; the 2XXX/4XXX chips need neither.
        if (newChip) {
            EXPECT_TRUE(b.Saw("2XXX row erase without unlock"));
        } else {
            EXPECT_TRUE(b.Saw("FXX2 row erase with 55h/AAh unlock"));
            EXPECT_TRUE(b.Saw("FXX2 single-panel writes selected"));
        }
        // Every word read once, plus words 32..45 read again from the row's
        // start after the rewrite; on USB rows are read whole, so the
        // rewritten row is read again whole.
        const bool batched = c.adapters == Adapters::Vantrel;
        EXPECT_EQ(b.Count(TxKind::TableRead), 2 * (n + (batched ? 32 : 14)));
    }
}

// The program's row erase on a row that is not blank, each chip on both
// adapters: the 2XXX/4XXX chips erase while the NOP's fourth clock is held
// (the model refuses a NOP clocked through), the FXX2 chips by themselves.
// A chip that needs a longer hold than the program gives refuses the erase.
TEST_F(BenchTest, RowEraseClearsANonBlankRow)
{
    for (const ChipOnAdapter& c : kAll) {
        for (bool holdTooShort : {false, true}) {
            const bool newChip = c.chip == ChipType::PIC18F4620 || c.chip == ChipType::PIC18F2520;
            if (holdTooShort && !newChip)
                continue; // the FXX2 erase is not timed by the hold
            SCOPED_TRACE(Name(c) + (holdTooShort ? ", chip needs 20 ms" : ""));
            Bench& b = Make(c.chip, c.adapters);
            b.Connect();
            auto flash = b.Chip().Flash();
            std::fill(flash.begin(), flash.begin() + 0x100, 0x00);
            if (holdTooShort)
                b.Chip().Timing().programHold = 20 * 1000 * 1000;
            korv::EnterProgramMode(b.core.Icsp(), korv::EntryVariant::A);
            if (!newChip)
                korv::SinglePanelSelect(b.core.Icsp());
            korv::CodeMemorySelect(b.core.Icsp());
            b.pp.SetTablePointer(0x0080);
            korv::RowErase(b.core.Icsp());
            korv::LeaveProgramMode(b.core.Icsp());
            for (uint32_t a = 0; a < 0x100; ++a) {
                const bool inRow = a >= 0x80 && a < 0xC0 && !holdTooShort;
                ASSERT_EQ(flash[a], inRow ? 0xFF : 0x00) << std::hex << a;
            }
            EXPECT_EQ(b.Chip().ViolationCount(korv::sim::ViolationKind::RowEraseTime), holdTooShort ? 1u : 0u);
            EXPECT_EQ(b.Count(TxKind::RowErase), holdTooShort ? 0u : 1u);
            b.Chip().ClearViolations();
        }
    }
}

// The fast write of modupd2520 on USB checks its work by reading the whole
// range back, unless its caller does so right after it (the production
// sequence): then it reads nothing and leaves the verdict to the comparison.
TEST_F(BenchTest, FastWriteLeavesItsReadBackToACallerThatChecks)
{
    for (ChipType chip : {ChipType::PIC18F2520, ChipType::PIC18F252}) {
        for (korv::WriteCheck check : {korv::WriteCheck::Own, korv::WriteCheck::ByCaller}) {
            const bool own = check == korv::WriteCheck::Own;
            SCOPED_TRACE(std::string(korv::sim::ChipName(chip)) + (own ? ", own check" : ", caller checks"));
            Bench& b = Make(chip, Adapters::Vantrel);
            b.Connect();
            b.core.chip.ProgramWords = kShortRange;
            korv::EraseCommand(b.core.Icsp());
            b.FillMaster(kShortRange);
            b.Chip().ClearLog();
            b.host.log.clear();
            EXPECT_TRUE(korv::WriteProgramMemory(b.core.Icsp(), check));
            EXPECT_EQ(b.host.log, (std::vector<std::string>{"Прогр. OK"}));
            EXPECT_EQ(b.Count(TxKind::TableRead), own ? 2u * kShortRange : 0u);
            for (uint32_t w = 0; w < kShortRange; ++w)
                ASSERT_EQ(b.FlashWord(w), Bench::Pattern(w)) << w;
        }
    }
    // The verify-first write reads every word whoever checks after it.
    Bench& b = Make(ChipType::PIC18F4620, Adapters::Vantrel);
    b.Connect();
    const uint32_t n = korv::OperationWords(b.core.Icsp());
    b.FillMaster(n);
    b.Chip().ClearLog();
    EXPECT_TRUE(korv::WriteProgramMemory(b.core.Icsp(), korv::WriteCheck::ByCaller));
    EXPECT_GE(b.Count(TxKind::TableRead), 2u * n);
}

// A row the chip refuses to change (boot block write-protected): the write
// ends with the three failure lines. When the row's first word differs the
// write gives up right after one rewrite; when only a later word differs the
// first word matches again, so that word starts further rewrites of the same
// row, up to kMaxRowRewrites.
TEST_F(BenchTest, RowTheChipCannotHoldEndsWithTheFailureLines)
{
    struct Case {
        ChipOnAdapter where;
        uint32_t differingWord;
        int rewrites;
        const char* addressLine;
    };
    const Case cases[] = {
        {{ChipType::PIC18F4620, Adapters::Kerdis}, 32, 1, "Адр.: 40  Эт=1234  Чип= 520"},
        {{ChipType::PIC18F4620, Adapters::Vantrel}, 32, 1, "Адр.: 40  Эт=1234  Чип= 520"},
        {{ChipType::PIC18F4620, Adapters::Kerdis}, 45, korv::kMaxRowRewrites, "Адр.: 5A  Эт=1234  Чип= 52D"},
        {{ChipType::PIC18F452, Adapters::Vantrel}, 45, korv::kMaxRowRewrites, "Адр.: 5A  Эт=1234  Чип= 52D"},
        {{ChipType::PIC18F2520, Adapters::Kerdis}, 45, korv::kMaxRowRewrites, "Адр.: 5A  Эт=1234  Чип= 52D"},
        {{ChipType::PIC18F252, Adapters::Kerdis}, 3, korv::kMaxRowRewrites, "Адр.:  6  Эт=1234  Чип= 503"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Name(c.where) + " word " + std::to_string(c.differingWord));
        Bench& b = Make(c.where.chip, c.where.adapters);
        b.Connect();
        if (korv::test::Is2520(b.core.profile))
            b.core.chip.ProgramWords = kShortRange;
        const uint32_t n = korv::OperationWords(b.core.Icsp());
        for (uint32_t w = 0; w < n; ++w)
            b.SetMasterWord(w, static_cast<uint16_t>(0x500 + w));
        b.PreloadChipFromMaster(n);
        b.SetMasterWord(c.differingWord, 0x1234);
        // CONFIG6H WRTB = 0: the boot block refuses erase and programming.
        b.Chip().SetConfig(11, b.Chip().Config()[11] & ~0x40);
        b.host.log.clear();
        EXPECT_FALSE(korv::WriteProgramMemory(b.core.Icsp()));
        EXPECT_EQ(b.host.log, (std::vector<std::string>{"Запись не возможна.", c.addressLine, "Прогр. прервано."}));
        // Each rewrite tried to erase the row once; the chip refused it.
        size_t refusedErases = 0;
        for (const auto& v : b.Chip().Violations())
            refusedErases += v.kind == korv::sim::ViolationKind::WriteProtected && v.detail.rfind("erase row", 0) == 0;
        EXPECT_EQ(refusedErases, static_cast<size_t>(c.rewrites));
        // Words 0..d read once, then the row from its first word up to d again
        // after every rewrite. On USB whole rows: rows 0..r once, then the row
        // again after every rewrite.
        const uint32_t d = c.differingWord, r = d & ~31u;
        const uint32_t wordsRead =
            c.where.adapters == Adapters::Vantrel ? (r + 32) + c.rewrites * 32 : (d + 1) + c.rewrites * (d - r + 1);
        EXPECT_EQ(b.Count(TxKind::TableRead), 2 * wordsRead);
        // Lines released, MCLR off after the failure too.
        EXPECT_FALSE(b.Chip().InProgrammingMode());
        EXPECT_TRUE(b.station.Bus().Pgc());
        EXPECT_FALSE(b.station.Bus().HostPullsPgdLow());
        EXPECT_FALSE(b.station.Bus().Vpp());
        // The refused steps are the only complaints of the chip.
        for (const auto& v : b.Chip().Violations())
            EXPECT_EQ(v.kind, korv::sim::ViolationKind::WriteProtected) << v.detail;
        b.Chip().ClearViolations();
    }
}

// CompareImages: equal images give only the summary; differing words are
// listed in ascending order with the count. The range differs by variant.
TEST(CompareImages, EqualAndThreeDifferences)
{
    struct Case {
        const korv::VariantProfile* profile;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {&kProfile4620,
         {"  0: Эт.   0 Рез.  12", "258: Эт. 12C Рез.AB2C", "7FE: Эт. 3FF Рез. 300", "Кол. ошибок. = 3 "}},
        {&kProfile2520,
         {"  0: Эт.   0 Рез.  12", "258: Эт. 12C Рез.AB2C", "7FFE: Эт.3FFF Рез.3F00", "Кол. ошибок. = 3 "}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.profile->programName);
        korv::sim::Station unused(Bench::Config(ChipType::PIC18F2520, Adapters::None));
        korv::RecordingHost host;
        korv::AppCore core(*c.profile, host, unused.Ticks());
        const uint32_t n = korv::OperationWords(core.Icsp());
        for (uint32_t w = 0; w < n; ++w) {
            core.images.MasterImage[2 * w] = core.images.ChipImage[2 * w] = static_cast<uint8_t>(w);
            core.images.MasterImage[2 * w + 1] = core.images.ChipImage[2 * w + 1] = static_cast<uint8_t>(w >> 8);
        }
        // A difference beyond the range is not a difference.
        if (2 * n < sizeof core.images.ChipImage)
            core.images.ChipImage[2 * n] ^= 0xFF;
        EXPECT_TRUE(korv::CompareImages(core.Icsp()));
        EXPECT_EQ(host.log, (std::vector<std::string>{"Сравнение ОК"}));

        host.log.clear();
        core.images.ChipImage[2 * 300 + 1] = 0xAB; // word 300, high byte
        core.images.ChipImage[0] = 0x12;           // word 0
        core.images.ChipImage[2 * (n - 1)] = 0x00; // last word of the range, low byte
        EXPECT_FALSE(korv::CompareImages(core.Icsp()));
        EXPECT_EQ(host.log, c.lines);
        EXPECT_EQ(host.gaugeMax, static_cast<int>(n) - 1);
    }
}

// modupd2520 on USB writes every row without reading first (after the
// bulk erase of production) and checks the result with one batched read.
TEST_F(BenchTest, FastWriteOnUsbWritesEveryRowAndChecks)
{
    for (ChipType chip : {ChipType::PIC18F2520, ChipType::PIC18F252}) {
        SCOPED_TRACE(korv::sim::ChipName(chip));
        Bench& b = Make(chip, Adapters::Vantrel, Contents::Module);
        b.Connect();
        b.core.chip.ProgramWords = kShortRange;
        korv::EraseCommand(b.core.Icsp());
        b.Chip().ClearLog();
        b.FillMaster(kShortRange);
        b.host.log.clear();
        b.host.gaugeHistory.clear();
        b.host.pumps = 0;
        // Rows programmed when the pump runs: one more each time.
        std::vector<size_t> programsAtPump;
        b.host.onPump = [&] { programsAtPump.push_back(b.Count(TxKind::ProgramRow)); };
        EXPECT_TRUE(korv::WriteProgramMemory(b.core.Icsp()));
        b.host.onPump = nullptr;
        EXPECT_EQ(b.host.log, (std::vector<std::string>{"Прогр. OK"}));
        // Only the first row is erased; every block of the range programmed.
        const auto erases = b.Records(TxKind::RowErase);
        ASSERT_EQ(erases.size(), 1u);
        EXPECT_EQ(erases[0].address, 0u);
        const bool newChip = chip == ChipType::PIC18F2520;
        const uint32_t blockWords = newChip ? 16u : 4u;
        // Gauge: 0, then the next word index after each block; the batched
        // read-back check then counts its words from 0 again.
        std::vector<int> writeGauge{0};
        for (uint32_t w = blockWords; w <= kShortRange; w += blockWords)
            writeGauge.push_back(static_cast<int>(w));
        ASSERT_GE(b.host.gaugeHistory.size(), writeGauge.size());
        EXPECT_EQ(std::vector<int>(b.host.gaugeHistory.begin(), b.host.gaugeHistory.begin() + writeGauge.size()),
                  writeGauge);
        // The pump after each row while writing (the read-back pumps after
        // every word, with all rows already programmed). On USB the hold of
        // a row's last block ends with the next exchange (its low time is
        // queued idle samples), so at the pump that block may still be
        // held: every earlier block has programmed.
        ASSERT_GE(programsAtPump.size(), kShortRange / 32);
        for (size_t row = 0; row < kShortRange / 32; ++row) {
            EXPECT_GE(programsAtPump[row], (row + 1) * 32 / blockWords - 1) << "row " << row;
            EXPECT_LE(programsAtPump[row], (row + 1) * 32 / blockWords) << "row " << row;
        }
        EXPECT_EQ(b.Count(TxKind::ProgramRow), kShortRange / (newChip ? 16u : 4u));
        // All programming comes before the first read: nothing is read back
        // word by word while writing.
        size_t lastProgram = 0, firstRead = SIZE_MAX;
        for (size_t i = 0; i < b.Chip().LogSize(); ++i) {
            const auto kind = b.Chip().LogAt(i).kind;
            if (kind == TxKind::ProgramRow)
                lastProgram = i;
            if (kind == TxKind::TableRead && firstRead == SIZE_MAX)
                firstRead = i;
        }
        EXPECT_LT(lastProgram, firstRead);
        for (uint32_t w = 0; w < kShortRange; ++w)
            ASSERT_EQ(b.FlashWord(w), Bench::Pattern(w)) << w;
    }
}

// A chip that was not blank cannot take the fast write (programming only
// clears bits): the check after it reports the first word that did not
// take, instead of a success.
TEST_F(BenchTest, FastWriteOnUsbReportsWordsThatDidNotTake)
{
    Bench& b = Make(ChipType::PIC18F2520, Adapters::Vantrel);
    b.Connect();
    b.core.chip.ProgramWords = kShortRange;
    b.FillMaster(kShortRange);
    b.Chip().Flash()[80] = 0x00; // word 40
    b.Chip().Flash()[81] = 0x00;
    b.host.log.clear();
    EXPECT_FALSE(korv::WriteProgramMemory(b.core.Icsp()));
    EXPECT_EQ(b.host.log,
              (std::vector<std::string>{"Запись не возможна.", "Адр.: 50  Эт= 8FF  Чип=   0", "Прогр. прервано."}));
}

// The batched read: one exchange per 32 words, and a batch's words land in
// ChipImage only once its 32nd word has been queued.
TEST_F(BenchTest, FastReadStoresWholeBatchesWithOneExchangeEach)
{
    for (ChipType chip : {ChipType::PIC18F4620, ChipType::PIC18F2520}) {
        SCOPED_TRACE(korv::sim::ChipName(chip));
        Bench& b = Make(chip, Adapters::Vantrel, Contents::Module);
        b.Connect();
        if (korv::test::Is2520(b.core.profile))
            b.core.chip.ProgramWords = 256;
        const uint32_t n = korv::OperationWords(b.core.Icsp());
        std::memset(b.core.images.ChipImage, 0xEE, sizeof b.core.images.ChipImage);
        uint32_t k = 0;
        int early = 0, late = 0;
        b.host.onPump = [&] {
            ++k; // words queued so far
            const uint32_t stored = k - k % 32;
            if (k % 32 != 0 && b.ChipImageWord(k - 1) != 0xEEEE)
                ++early;
            if (stored > 0 && b.ChipImageWord(stored - 1) != b.FlashWord(stored - 1))
                ++late;
        };
        const uint64_t writesBefore = b.d2xx.writes;
        korv::ReadProgramMemory(b.core.Icsp());
        b.host.onPump = nullptr;
        EXPECT_EQ(k, n);
        EXPECT_EQ(early, 0);
        EXPECT_EQ(late, 0);
        for (uint32_t w = 0; w < n; ++w)
            ASSERT_EQ(b.ChipImageWord(w), b.FlashWord(w)) << w;
        // n/32 batches plus the few exchanges of entry and exit.
        const uint64_t exchanges = b.d2xx.writes - writesBefore;
        EXPECT_GE(exchanges, n / 32);
        EXPECT_LE(exchanges, n / 32 + 8);
        // Gauge maximum: N-1 in modupd4620, N in modupd2520.
        EXPECT_EQ(b.host.gaugeMax, static_cast<int>(korv::test::Is2520(b.core.profile) ? n : n - 1));
        EXPECT_FALSE(b.Chip().InProgrammingMode());
        EXPECT_FALSE(b.station.Bus().Vpp());
    }
}

// modupd2520's whole-memory path in production order over the full range:
// erase, configuration without protection, write, read, compare, then
// protection. A module from the line (code-protected) on both adapters.
TEST_F(BenchTest, WholeMemoryInProductionOrder)
{
    for (ChipType chip : {ChipType::PIC18F2520, ChipType::PIC18F252}) {
        for (Adapters adapters : {Adapters::Kerdis, Adapters::Vantrel}) {
            SCOPED_TRACE(std::string(korv::sim::ChipName(chip)) + " on " + AdapterName(adapters));
            StationConfig cfg = Bench::Config(chip, adapters, Contents::Module);
            cfg.codeProtected = true;
            Bench& b = Make(cfg);
            b.Connect();
            const uint32_t n = korv::OperationWords(b.core.Icsp());
            ASSERT_EQ(n, 0x4000u);
            b.FillMaster(n, 7);
            const auto erased = korv::sim::ConfigEraseDefault(chip == ChipType::PIC18F252);
            for (unsigned k = 0; k < 14; ++k)
                b.core.images.ConfigImage[k] = erased[k];
            b.core.images.ConfigImage[3] = 0x0E;

            korv::EraseCommand(b.core.Icsp());
            EXPECT_TRUE(korv::WriteWordConfig(b.core.Icsp(), 1));
            b.host.log.clear();
            EXPECT_TRUE(korv::WriteProgramMemory(b.core.Icsp()));
            korv::ReadProgramMemory(b.core.Icsp());
            EXPECT_TRUE(korv::CompareImages(b.core.Icsp()));
            EXPECT_EQ(b.host.log, (std::vector<std::string>{"Прогр. OK", "Сравнение ОК"}));
            for (uint32_t w = 0; w < n; ++w)
                ASSERT_EQ(b.FlashWord(w), Bench::Pattern(w, 7)) << w;
            EXPECT_TRUE(korv::WriteWordConfig(b.core.Icsp(), 2));
            EXPECT_EQ(b.host.texts["FormConfig.StaticText1"], "Защита OK");
            EXPECT_TRUE(b.Chip().CodeProtected(2 * (n - 1)));
        }
    }
}

} // namespace
} // namespace korv::test
