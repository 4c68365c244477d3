// Configuration-byte cleaning after a load, by variant and chip, and the
// chip model's sizes and indicators.
#include "base/ChipModel.h"
#include "image/HexReader.h"

#include "tests/support/Files.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace korv {
namespace {

using Bytes = std::array<uint8_t, 14>;

// Implemented bits of CONFIG1L..CONFIG7H per chip family (0x00: always zero).
constexpr Bytes kFxx2Bits = {0x00, 0x27, 0x0F, 0x0F, 0x00, 0x01, 0x85, 0x00, 0x0F, 0xC0, 0x0F, 0xE0, 0x0F, 0x40};
// Expected result for the PIC18F2520 under modupd2520. It differs from kFxx2Bits only in bytes 1,
// 2, 3, 5 and 6, so these bytes alone tell which mask set was applied.
constexpr Bytes k2520Bits = {0x00, 0xCF, 0x1F, 0x1F, 0x00, 0x87, 0xC5, 0x00, 0x0F, 0xC0, 0x0F, 0xE0, 0x0F, 0x40};

// Builds an array with every byte set to v. An all-ones input run through the masks must give back
// the mask table itself, and an all-zero input gives either zeros or, where zeros read as erased,
// the same table.
constexpr Bytes Fill(uint8_t v)
{
    Bytes b{};
    for (auto& x : b)
        x = v;
    return b;
}

// A configuration as a PIC18 tool chain writes it, with some bytes left 0.
constexpr Bytes kMixed = {0x00, 0x06, 0x1E, 0x00, 0x00, 0x81, 0x81, 0x00, 0x0F, 0x00, 0x0F, 0xE0, 0x0F, 0x40};

// One row: in is handed to MaskConfigWrite, and out is the whole expected array, compared byte by
// byte. name becomes the test name through the lambda given to INSTANTIATE_TEST_SUITE_P.
struct MaskCase {
    const char* name;
    const VariantProfile* profile;
    bool newChip;
    Bytes in;
    Bytes out;
};

class MaskConfig : public ::testing::TestWithParam<MaskCase> {};

TEST_P(MaskConfig, CleansEveryByte)
{
    const MaskCase& mc = GetParam();
    // MaskConfigWrite takes a raw pointer and cleans the bytes in place, so the array is copied
    // into a plain 14-byte buffer first.
    uint8_t image[14];
    std::copy(mc.in.begin(), mc.in.end(), image);
    MaskConfigWrite(*mc.profile, mc.newChip, image);
    for (size_t i = 0; i < 14; ++i)
        EXPECT_EQ(image[i], mc.out[i]) << "byte " << i;
}

// Worked bytes from the mixed rows. Under modupd4620, byte 2 gives 0x1E & 0x0F = 0x0E, and byte 3
// stays 0x00. Under modupd2520 on the 2520, byte 3 goes 0x00 → 0xFF → & 0x1F = 0x1F, and byte 9
// goes 0x00 → 0xFF → & 0xC0 = 0xC0.
INSTANTIATE_TEST_SUITE_P(
    Variants, MaskConfig,
    ::testing::Values(
        // modupd4620: one mask set whatever the chip (CONFIG1H 0x27 even on a PIC18F4620).
        MaskCase{"M4620_452_AllOnes", &kProfile4620, false, Fill(0xFF), kFxx2Bits},
        MaskCase{"M4620_4620_AllOnes", &kProfile4620, true, Fill(0xFF), kFxx2Bits},
        MaskCase{"M4620_4620_ZerosStayZero", &kProfile4620, true, Fill(0x00), Fill(0x00)},
        MaskCase{"M4620_452_Mixed",
                 &kProfile4620,
                 false,
                 kMixed,
                 {0x00, 0x06, 0x0E, 0x00, 0x00, 0x01, 0x81, 0x00, 0x0F, 0x00, 0x0F, 0xE0, 0x0F, 0x40}},
        // modupd2520: 0x00 reads as erased (0xFF) first, then the chip's masks.
        MaskCase{"M2520_252_AllOnes", &kProfile2520, false, Fill(0xFF), kFxx2Bits},
        MaskCase{"M2520_2520_AllOnes", &kProfile2520, true, Fill(0xFF), k2520Bits},
        MaskCase{"M2520_252_ZerosBecomeErased", &kProfile2520, false, Fill(0x00), kFxx2Bits},
        MaskCase{"M2520_2520_ZerosBecomeErased", &kProfile2520, true, Fill(0x00), k2520Bits},
        MaskCase{"M2520_2520_Mixed",
                 &kProfile2520,
                 true,
                 kMixed,
                 {0x00, 0x06, 0x1E, 0x1F, 0x00, 0x81, 0x81, 0x00, 0x0F, 0xC0, 0x0F, 0xE0, 0x0F, 0x40}},
        MaskCase{"M2520_252_Mixed",
                 &kProfile2520,
                 false,
                 kMixed,
                 {0x00, 0x06, 0x0E, 0x0F, 0x00, 0x01, 0x81, 0x00, 0x0F, 0xC0, 0x0F, 0xE0, 0x0F, 0x40}}),
    [](const ::testing::TestParamInfo<MaskCase>& i) { return std::string(i.param.name); });

// Sizes in program words, checked at start, after identifying the old chip and after identifying
// the new one. ActiveBytes is twice the word count, so 0x4000 words means 32768 bytes.
struct ChipCase {
    const char* name;
    const VariantProfile* profile;
    uint16_t startWords, startBoot;
    uint16_t newWords, newBoot;
    uint16_t oldWords, oldBoot;
};

class ChipSizes : public ::testing::TestWithParam<ChipCase> {};

TEST_P(ChipSizes, StartIdentifyAndUnknown)
{
    const ChipCase& cc = GetParam();
    RecordingHost host;
    ChipModel chip(*cc.profile);
    // Before identification: NewChip sizes, but no chip identified, so not
    // NewChip, and both indicators clear.
    EXPECT_EQ(chip.ProgramWords, cc.startWords);
    EXPECT_EQ(chip.BootWords, cc.startBoot);
    EXPECT_EQ(chip.Fitted(), FittedChip::None);
    EXPECT_FALSE(chip.IsNewChip());
    EXPECT_FALSE(host.Checked(ctl::Prog12::Prog4520));

    // The old chip is identified first, so the later SetIdentified(true) has to clear CheckBox2
    // rather than find it already clear.
    chip.SetIdentified(host, false);
    EXPECT_EQ(chip.ProgramWords, cc.oldWords);
    EXPECT_EQ(chip.BootWords, cc.oldBoot);
    EXPECT_EQ(chip.ActiveBytes(), 2u * cc.oldWords);
    EXPECT_FALSE(chip.IsNewChip());
    EXPECT_TRUE(host.Checked(ctl::Prog12::CheckBox2));
    EXPECT_FALSE(host.Checked(ctl::Prog12::Prog4520));
    EXPECT_EQ(&chip.Chip(), &cc.profile->oldChip);
    EXPECT_EQ(chip.FileBox(), ctl::Form_Param::Edit5);

    chip.SetIdentified(host, true);
    EXPECT_EQ(chip.ProgramWords, cc.newWords);
    EXPECT_EQ(chip.BootWords, cc.newBoot);
    EXPECT_TRUE(chip.IsNewChip());
    EXPECT_TRUE(host.Checked(ctl::Prog12::Prog4520));
    EXPECT_FALSE(host.Checked(ctl::Prog12::CheckBox2));
    EXPECT_EQ(&chip.Chip(), &cc.profile->newChip);
    EXPECT_EQ(chip.FileBox(), ctl::Form_Param::Edit2);

    // An unknown ID clears both indicators and keeps the last sizes.
    chip.SetUnidentified(host);
    // SetUnidentified follows the new-chip identification, so the sizes it keeps are the new
    // chip's.
    EXPECT_FALSE(chip.IsNewChip());
    EXPECT_FALSE(host.Checked(ctl::Prog12::Prog4520));
    EXPECT_FALSE(host.Checked(ctl::Prog12::CheckBox2));
    EXPECT_EQ(chip.ProgramWords, cc.newWords);
    EXPECT_EQ(chip.BootWords, cc.newBoot);
}

// For M4620, program words halve from 0x8000 to 0x4000 on the old chip. For M2520, they stay at
// 0x4000 and only the boot size changes, from 1024 to 384 words.
INSTANTIATE_TEST_SUITE_P(Variants, ChipSizes,
                         ::testing::Values(ChipCase{"M4620", &kProfile4620, 0x8000, 1024, 0x8000, 1024, 0x4000, 384},
                                           ChipCase{"M2520", &kProfile2520, 0x4000, 1024, 0x4000, 1024, 0x4000, 384}),
                         [](const ::testing::TestParamInfo<ChipCase>& i) { return std::string(i.param.name); });

TEST(ImageBuffersState, CreatedErasedAndEraseIsBounded)
{
    auto images = std::make_unique<ImageBuffers>();
    // ASSERT inside the loop stops at the first byte that is not erased, so one index is reported
    // instead of one failure per byte.
    for (size_t i = 0; i < ImageBuffers::kMasterSize; ++i)
        ASSERT_EQ(images->MasterImage[i], 0xFF) << i;
    for (size_t i = 0; i < ImageBuffers::kChipSize; ++i)
        ASSERT_EQ(images->ChipImage[i], 0xFF) << i;
    EXPECT_EQ(images->DumpSource, kDumpMaster);

    // The buffer is zeroed first so the erased span can be told apart from the rest.
    // EraseMaster(32768) must set bytes 0..32767 and leave byte 32768 alone.
    std::fill(std::begin(images->MasterImage), std::end(images->MasterImage), 0x00);
    images->EraseMaster(32768);
    EXPECT_EQ(images->MasterImage[32767], 0xFF);
    EXPECT_EQ(images->MasterImage[32768], 0x00);
    // An arbitrary marker value that must survive EraseMaster, showing the erase leaves DumpSource
    // alone.
    images->DumpSource = 0x42;
    images->EraseMaster(1u << 20); // more than the buffer: stops at its end
    EXPECT_EQ(images->MasterImage[ImageBuffers::kMasterSize - 1], 0xFF);
    EXPECT_EQ(images->DumpSource, 0x42);
}

} // namespace
} // namespace korv
