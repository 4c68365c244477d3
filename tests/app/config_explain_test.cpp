// The explanation texts of the configuration bytes, walked row by row for
// both chip sets against the lines the editor must show, in their order.
#include "app/ConfigExplain.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korv::test {
namespace {

using Lines = std::vector<std::string>;

// Copies the first e.count entries of e.lines into a vector, so a row's whole text can be compared
// in one EXPECT_EQ. A row whose count is 0 gives an empty vector, which the out-of-range test
// relies on.
Lines Explain(bool newChipSet, int row)
{
    const ConfigExplanation e = ExplainConfigByte(newChipSet, row);
    Lines out;
    for (size_t k = 0; k < e.count; ++k)
        out.push_back(e.lines[k]);
    return out;
}

// Takes the left operand by value and appends the right one to that copy, so the shared field
// constants below are never changed. The result keeps the left field's lines first, which is how a
// row is built up from its fields in display order.
Lines operator+(Lines a, const Lines& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// ---- the fields, each as heading, name and value lines ---------------------

const Lines kReserved = {"Резерв."};
// Each field is a heading, a name line and then one line per value. This gives 2 + 8 = 10 lines,
// and with kOscen's 4 the older set's row 1 has the 14 lines the count test expects.
const Lines kFosc20 = {"Биты 2:0",
                       "FOSC2:FOSC0 Oscillator Selection bits",
                       "111 = RC osc w/ OSC2 configured as RA6",
                       "110 = HS osc w/ PLL enabled",
                       "101 = EC osc w/ OSC2 configured as RA6",
                       "100 = RC osc w/ OSC2 configured as “divide by 4 clock output”",
                       "011 = RC osc",
                       "010 = HS osc",
                       "001 = XT osc",
                       "000 = LP osc"};
// Every two-valued bit field has four lines. This count adds up in the per-row totals below.
const Lines kOscen = {"Бит 5", "OSCEN Low Power System Clock Option (Timer1) Enable bit", "1 = Disabled",
                      "0 = Timer1 oscillator system clock option enabled"};
// Fourteen lines: heading, name and twelve value lines. The four-valued patterns such as 11xx
// cover several codes in one line. With kFcmen and kIeso (4 each), the newer set's row 1 reaches 2
// + 12 + 4 + 4 = 22.
const Lines kFosc30 = {"Биты 3:0",
                       "FOSC3:FOSC0 Oscillator Selection bits",
                       "11xx = External RC oscillator, CLKO function on RA6",
                       "101x = External RC oscillator, CLKO function on RA6",
                       "1001 = Internal oscillator block, CLKO function on RA6, port function on RA7",
                       "1000 = Internal oscillator block, port function on RA6 and RA7",
                       "0111 = External RC oscillator, port function on RA6",
                       "0110 = HS oscillator, PLL enabled (Clock Frequency = 4 x FOSC1)",
                       "0101 = EC oscillator, port function on RA6",
                       "0100 = EC oscillator, CLKO function on RA6",
                       "0011 = External RC oscillator, CLKO function on RA6",
                       "0010 = HS oscillator",
                       "0001 = XT oscillator",
                       "0000 = LP oscillator"};
const Lines kFcmen = {"Бит 6", "FCMEN: Fail-Safe Clock Monitor Enable bit", "1 = Fail-Safe Clock Monitor enabled",
                      "0 = Fail-Safe Clock Monitor disabled"};
const Lines kIeso = {"Бит 7", "IESO: Internal/External Oscillator Switchover bit",
                     "1 = Oscillator Switchover mode enabled", "0 = Oscillator Switchover mode disabled"};
const Lines kPwrten = {"Бит 0", "PWRTEN Power-up Timer Enable bit", "1 = PWRT disabled", "0 = PWRT enabled"};
const Lines kBoren = {"Бит 1", "BOREN Brown-out Reset Enable bit", "1 = Brown-out Reset enabled",
                      "0 = Brown-out Reset disabled"};
// The voltage value lines are shared by both BORV fields. Only the heading differs ("Бит 2:3"
// against "Бит 4:3"), so each variant has 2 + 4 = 6 lines.
const Lines kBorvValues = {"11 = VBOR set to 2.0V", "10 = VBOR set to 2.7V", "01 = VBOR set to 4.2V",
                           "00 = VBOR set to 4.5V"};
const Lines kBorv452 = Lines{"Бит 2:3", "BORV1:BORV0 Brown-out Reset Voltage bits"} + kBorvValues;
const Lines kBorv4620 = Lines{"Бит 4:3", "BORV1:BORV0 Brown-out Reset Voltage bits"} + kBorvValues;
// The "<SBOREN is disabled>" continuation is its own line, making seven. The newer row 2 is
// therefore 6 + 7 + 4 = 17, and the older one is 4 + 4 + 6 = 14.
const Lines kBoren10 = {"Бит 2:1",
                        "BOREN1:BOREN0: Brown-out Reset Enable bits",
                        "11 = Brown-out Reset enabled in hardware only (SBOREN is disabled)",
                        "10 = Brown-out Reset enabled in hardware only and disabled in Sleep mode",
                        "<SBOREN is disabled>",
                        "01 = Brown-out Reset enabled and controlled by software (SBOREN is enabled)",
                        "00 = Brown-out Reset disabled in hardware and software"};
const Lines kWdten = {"Бит 0", "WDTEN Watchdog Timer Enable bit", "1 = WDT enabled",
                      "0 = WDT disabled (control is placed on SWDTEN bit)"};
// The eight three-bit postscaler values, from 1:128 down to 1:1. They are used alone by the older
// chips and as the tail of the sixteen-line list.
const Lines kPostscaler3 = {"111 = 1:128", "110 = 1:64", "101 = 1:32", "100 = 1:16",
                            "011 = 1:8",   "010 = 1:4",  "001 = 1:2",  "000 = 1:1"};
const Lines kWdtps20 = Lines{"Бит 3:1", "WDTPS2:WDTPS0 Watchdog Timer Postscaler Select bits"} + kPostscaler3;
// Eight four-bit values come first, followed by the three-bit list, so the sixteen lines run from
// 1:32,768 down to 1:1. kWdtps30 is then 2 + 16 = 18 lines, and with kWdten the newer row 3 has
// 22.
const Lines kPostscaler4 = Lines{"1111 = 1:32,768", "1110 = 1:16,384", "1101 = 1:8,192", "1100 = 1:4,096",
                                 "1011 = 1:2,048",  "1010 = 1:1,024",  "1001 = 1:512",   "1000 = 1:256"} +
                           kPostscaler3;
const Lines kWdtps30 = Lines{"Бит 4:1", "WDTPS3:WDTPS0 Watchdog Timer Postscaler Select bits"} + kPostscaler4;
// The newer row 5 is kMclre 4 + kLpt1osc 4 + kPbaden 5 + kCcp2mx 4 = 17 lines. The older row 5 is
// kCcp2mx alone, with 4.
const Lines kMclre = {"Бит 7", "MCLRE: MCLR Pin Enable bit", "1 = MCLR pin enabled; RE3 input pin disabled",
                      "0 = RE3 input pin enabled; MCLR disabled"};
const Lines kLpt1osc = {"Бит 2", "LPT1OSC: Low-Power Timer1 Oscillator Enable bit",
                        "1 = Timer1 configured for low-power operation",
                        "0 = Timer1 configured for higher power operation"};
// The bracketed ADCON1 note is an extra line between name and values, so this field has five lines
// instead of four.
const Lines kPbaden = {"Бит 1", "PBADEN: PORTB A/D Enable bit",
                       "<Affects ADCON1 Reset state. ADCON1 controls PORTB<4:0> pin configuration.>",
                       "1 = PORTB<4:0> pins are configured as analog input channels on Reset",
                       "0 = PORTB<4:0> pins are configured as digital I/O on Reset"};
const Lines kCcp2mx = {"Бит 0", "CCP2MX* CCP2 MUX bit", "1 = CCP2 input/output is multiplexed with RC1",
                       "0 = CCP2 input/output is multiplexed with RB3"};
// kStvren and kLvp appear in both sets' row 6, but in opposite positions. The older set lists bits
// 0, 2, 7 upward; the newer one lists 7, 6, 2, 0 downward.
const Lines kStvren = {"Бит 0", "STVREN Stack Overflow/Underflow Reset Enable bit",
                       "1 = Stack Overflow/Underflow will cause RESET",
                       "0 = Stack Overflow/Underflow will not cause RESET"};
const Lines kLvp = {"Бит 2", "LVP Low Voltage Programming Enable bit", "1 = Low voltage programming enabled",
                    "0 = Low voltage programming disabled"};
const Lines kBkbug = {"Бит 7", "BKBUG Background Debugger Enable bit", "1 = Background debugger disabled",
                      "0 = Background debugger enabled"};
const Lines kDebug = {"Бит 7", "DEBUG Background Debugger Enable bit",
                      "1 = Background debugger disabled, RB6 and RB7 configured as general purpose I/O pins",
                      "0 = Background debugger enabled, RB6 and RB7 are dedicated to In-Circuit Debug"};
const Lines kXinst = {"Бит 6", "XINST: Extended Instruction Set Enable bit",
                      "1 = Instruction set extension and Indexed Addressing mode enabled",
                      "0 = Instruction set extension and Indexed Addressing mode disabled (Legacy mode)"};

// Builds a four-line field from C strings: heading, name, the "1 =" line, then the "0 =" line.
Lines Protection(const char* heading, const char* name, const char* one, const char* zero)
{
    return {heading, name, one, zero};
}
// The value lines are shared by the four code areas of each protection byte. Only the heading and
// name change from area to area.
const char* const kCodeNot = "1 = Code memory not code protected";
const char* const kCode = "0 = Code memory code protected";
const char* const kWrtNot = "1 = Code memory not write protected";
const char* const kWrt = "0 = Code memory write protected";
const char* const kEbtrNot = "1 = Code memory not protected from table reads executed in other blocks";
const char* const kEbtr = "0 = Code memory protected from table reads executed in other blocks";

// Four areas of four lines each give 16 lines, the same in both sets. Row 9 below has 8 lines, row
// 10 has 16, row 11 has 12, row 12 has 16 and row 13 has 4.
const Lines kConfig5L =
    Protection("Бит 0", "CP0 Code Protection bits (code memory area 0200h - 1FFFh)", kCodeNot, kCode) +
    Protection("Бит 1", "CP1 Code Protection bits (code memory area 2000h - 3FFFh)", kCodeNot, kCode) +
    Protection("Бит 2", "CP2 Code Protection bits (code memory area 4000h - 5FFFh)", kCodeNot, kCode) +
    Protection("Бит 3", "CP3 Code Protection bits (code memory area 6000h - 7FFFh)", kCodeNot, kCode);
const Lines kConfig5H = Protection("Бит 6", "CPB Code Protection bits (boot block, memory area 0000h - 01FFh)",
                                   "1 = Boot block not code protected", "0 = Boot block code protected") +
                        Protection("Бит 7", "CPD Code Protection bits (data EEPROM)",
                                   "1 = Data EEPROM not code protected", "0 = Data EEPROM code protected");
const Lines kConfig6L =
    Protection("Бит 0", "WRT0 Table Write Protection bit (code memory area 0200h - 1FFFh)", kWrtNot, kWrt) +
    Protection("Бит 1", "WRT1 Table Write Protection bit (code memory area 2000h - 3FFFh)", kWrtNot, kWrt) +
    Protection("Бит 2", "WRT2 Table Write Protection bit (code memory area 4000h - 5FFFh)", kWrtNot, kWrt) +
    Protection("Бит 3", "WRT3 Table Write Protection bit (code memory area 6000h - 7FFFh)", kWrtNot, kWrt);
const Lines kConfig6H =
    Protection("Бит 5", "WRTC Table Write Protection bit (Configuration Registers)",
               "1 = Configuration Registers not write protected", "0 = Configuration Registers write protected") +
    Protection("Бит 6", "WRTB Table Write Protection bit (boot block, memory area 0000h - 01FFh)",
               "1 = Boot block not write protected", "0 = Boot block write protected") +
    Protection("Бит 7", "WRTD Table Write Protection bit (data EEPROM)", "1 = Data EEPROM not write protected",
               "0 = Data EEPROM write protected");
const Lines kConfig7L =
    Protection("Бит 0", "EBTR0 Table Read Protection bit (code memory area 0200h - 01FFFh)", kEbtrNot, kEbtr) +
    Protection("Бит 1", "EBTR1 Table Read Protection bit (code memory area 2000h - 3FFFh)", kEbtrNot, kEbtr) +
    Protection("Бит 2", "EBTR2 Table Read Protection bit (code memory area 4000h - 5FFFh)", kEbtrNot, kEbtr) +
    Protection("Бит 3", "EBTR3 Table Read Protection bit (code memory area 6000h - 7FFFh)", kEbtrNot, kEbtr);
const Lines kConfig7H = Protection("Бит 6", "EBTRB Table Read Protection bit (boot block, memory area 0000h - 01FFh)",
                                   "1 = Boot block not protected from table reads executed in other blocks",
                                   "0 = Boot block protected from table reads executed in other blocks");

// Each of the fourteen rows is compared as a whole vector, so a wrong word, a missing line or a
// change in field order all fail the check.
TEST(ConfigExplain, EveryByteOfBothChipSetsInItsOrder)
{
    // Indexed by row 0 to 13. Rows 0, 4 and 7 give the single "Резерв." line, and rows 8 to 13 are
    // identical in both arrays.
    const Lines set452[14] = {kReserved,
                              kFosc20 + kOscen,
                              kPwrten + kBoren + kBorv452,
                              kWdten + kWdtps20,
                              kReserved,
                              kCcp2mx,
                              kStvren + kLvp + kBkbug,
                              kReserved,
                              kConfig5L,
                              kConfig5H,
                              kConfig6L,
                              kConfig6H,
                              kConfig7L,
                              kConfig7H};
    // Row 1 of the newer set lists its fields from bit 0 upward. Rows 2, 3, 5 and 6 list them from
    // the highest bit down, so each row's order must be kept exactly as written here.
    const Lines set4620[14] = {kReserved,
                               kFosc30 + kFcmen + kIeso,
                               kBorv4620 + kBoren10 + kPwrten,
                               kWdtps30 + kWdten,
                               kReserved,
                               kMclre + kLpt1osc + kPbaden + kCcp2mx,
                               kDebug + kXinst + kLvp + kStvren,
                               kReserved,
                               kConfig5L,
                               kConfig5H,
                               kConfig6L,
                               kConfig6H,
                               kConfig7L,
                               kConfig7H};
    // false selects the older set and true the newer one. SCOPED_TRACE tags any failure with the
    // row being checked.
    for (int row = 0; row < 14; ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(Explain(false, row), set452[row]);
        EXPECT_EQ(Explain(true, row), set4620[row]);
    }
}

// Checks the counts that the field constants add up to, for the rows whose texts differ between
// the sets. The counts are checked directly on ExplainConfigByte, without the copying helper.
TEST(ConfigExplain, LineCountsOfTheBytesThatDifferBetweenTheSets)
{
    struct Case {
        int row;
        size_t lines452;
        size_t lines4620;
    };
    // Each number is the sum of its row's fields. For example, row 3 of the newer set is 2
    // (heading and name) + 16 postscaler lines + 4 (WDTEN) = 22.
    const Case cases[] = {
        {1, 14, 22}, // CONFIG1H
        {2, 14, 17}, // CONFIG2L
        {3, 14, 22}, // CONFIG2H: sixteen postscaler lines on the newer chips
        {5, 4, 17},  // CONFIG3H
        {6, 12, 16}, // CONFIG4L
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        EXPECT_EQ(ExplainConfigByte(false, c.row).count, c.lines452);
        EXPECT_EQ(ExplainConfigByte(true, c.row).count, c.lines4620);
    }
    // The sixteen postscaler lines run from the longest division down.
    const Lines config2H = Explain(true, 3);
    // Indexes 0 and 1 hold the heading and name, so the sixteen value lines occupy indexes 2
    // through 17.
    EXPECT_EQ(Lines(config2H.begin() + 2, config2H.begin() + 18), kPostscaler4);
    EXPECT_EQ(config2H[2], "1111 = 1:32,768");
    EXPECT_EQ(config2H[17], "000 = 1:1");
}

// The values -1 and 14 lie just outside the valid rows 0 to 13. On both sides, and for both sets,
// the result must carry a count of zero.
TEST(ConfigExplain, RowsOutsideTheFourteenBytesGiveNoLine)
{
    for (bool set : {false, true}) {
        EXPECT_EQ(ExplainConfigByte(set, -1).count, 0u);
        EXPECT_EQ(ExplainConfigByte(set, 14).count, 0u);
    }
}

} // namespace
} // namespace korv::test
