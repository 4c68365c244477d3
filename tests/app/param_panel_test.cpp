// The parameters panel's conversions: port address entry, factory-record
// display, access code and file-dialog filters.
#include "app/ParamPanel.h"

#include <gtest/gtest.h>

namespace korv::test {
namespace {

// Accepted text is read as hexadecimal in either case; any rejected text leaves the caller's
// address unchanged.
TEST(ParamPanel, PortAddressIsReadAsHexadecimalInSixteenBits)
{
    struct Case {
        const char* text;
        bool accepted;
        uint16_t address;
    };
    const Case cases[] = {
        {"3bc", true, 0x3BC},   {"3BC", true, 0x3BC},    {"378", true, 888},  {"0", true, 0}, {"ffff", true, 0xFFFF},
        {"aBcD", true, 0xABCD}, {"0278", true, 0x278},   {"", false, 0x1234}, // empty: not entered, address kept
        {"3g8", false, 0x1234}, // a character that is no digit: address kept
        {"-1", false, 0x1234},  {" 378", false, 0x1234},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // 0x1234 acts as a sentinel, so a rejected parse can be seen leaving the address as it
        // was.
        uint16_t address = 0x1234;
        EXPECT_EQ(ParsePortAddress(c.text, address), c.accepted);
        EXPECT_EQ(address, c.address);
    }
}

TEST(ParamPanel, PortAddressBoxTakesOnlyHexadecimalDigits)
{
    // Iterating the string literal also yields its terminating null, which the check skips.
    for (char32_t ch : U"0123456789abcdefABCDEF")
        if (ch)
            EXPECT_TRUE(PortAddressKeyAccepted(ch)) << static_cast<int>(ch);
    for (char32_t ch : {U'g', U'G', U'-', U' ', U'\b', U'\r', U'x', U'.', U'Ж'})
        EXPECT_FALSE(PortAddressKeyAccepted(ch)) << static_cast<int>(ch);
    // The text is uppercase hex with no leading zeros, so 888 = 0x378 becomes "378".
    EXPECT_EQ(PortAddressText(888), "378");
    EXPECT_EQ(PortAddressText(0x3BC), "3BC");
    EXPECT_EQ(PortAddressText(0x0A), "A");
}

TEST(ParamPanel, FactoryRecordDisplay)
{
    // DEC shows only the low 24 bits, here 0x012345 = 74565, while HEX shows the whole 32-bit
    // value.
    EXPECT_EQ(FactoryRecordText(0x0C012345u), " DEC=74565  HEX=C012345");
    // Only the K flag: the low 24 bits are zero.
    EXPECT_EQ(FactoryRecordText(0x80000000u), " DEC=0  HEX=80000000");
    EXPECT_EQ(FactoryRecordText(0), " DEC=0  HEX=0");
    EXPECT_EQ(FactoryRecordText(0xFFFFFFFFu), " DEC=16777215  HEX=FFFFFFFF");
    // The flag follows bit 31 alone: 0x80000000 gives "K" and 0x7FFFFFFF gives "N".
    EXPECT_STREQ(KFlagText(0x80000000u), "K");
    EXPECT_STREQ(KFlagText(0x7FFFFFFFu), "N");
}

TEST(ParamPanel, AccessCodeIsExactAndCaseSensitive)
{
    // Only an exact, case-sensitive match passes; extra spaces or characters and shorter text are
    // all refused.
    EXPECT_TRUE(EngineeringCodeMatches("KVORT"));
    for (const char* wrong : {"kvort", "Kvort", "KVORT ", " KVORT", "KVOR", "", "KVORTX"})
        EXPECT_FALSE(EngineeringCodeMatches(wrong)) << wrong;
}

TEST(ParamPanel, DialogFiltersKeepTheirDescriptionAndPatterns)
{
    // The description before '|' is kept as written, and the ';'-separated patterns follow it
    // space-separated in parentheses; text without '|' passes through unchanged.
    EXPECT_EQ(DialogNameFilter("Intel *.hex/*.crp|*.hex;*.crp"), "Intel *.hex/*.crp (*.hex *.crp)");
    EXPECT_EQ(DialogNameFilter("Intel  *.hex/*.crp|*.hex;*.crp"), "Intel  *.hex/*.crp (*.hex *.crp)");
    EXPECT_EQ(DialogNameFilter("*.hex"), "*.hex");
}

} // namespace
} // namespace korv::test
