/*
 * Holds the explanation texts of the fourteen configuration bytes for two chip sets and turns one
 * byte into a flat list of memo lines. Value arrays hold the display lines of one bit field. Each
 * ConfigField joins a heading, a name and one value array. Per-byte arrays of field pointers give
 * the display order, and the two 14-entry tables map a byte row to those arrays, with empty
 * entries for reserved bytes. ExplainConfigByte picks a table, then walks fields and values in
 * order; every line it returns points at static storage, so nothing is allocated or owned.
 */
#include "app/ConfigExplain.h"

namespace korv {

namespace {

// ---- Value lines -----------------------------------------------------------

constexpr const char* kFosc20Values[] = {
    "111 = RC osc w/ OSC2 configured as RA6",
    "110 = HS osc w/ PLL enabled",
    "101 = EC osc w/ OSC2 configured as RA6",
    "100 = RC osc w/ OSC2 configured as “divide by 4 clock output”",
    "011 = RC osc",
    "010 = HS osc",
    "001 = XT osc",
    "000 = LP osc",
};
// Used only by the older set's CONFIG1H; the newer set has no OSCEN field.
constexpr const char* kOscenValues[] = {
    "1 = Disabled",
    "0 = Timer1 oscillator system clock option enabled",
};
// Twelve lines for a four-bit field: codes written with x cover several values each.
// ExplainConfigByte shows them in this order, highest code first.
constexpr const char* kFosc30Values[] = {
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
    "0000 = LP oscillator",
};
constexpr const char* kFcmenValues[] = {
    "1 = Fail-Safe Clock Monitor enabled",
    "0 = Fail-Safe Clock Monitor disabled",
};
constexpr const char* kIesoValues[] = {
    "1 = Oscillator Switchover mode enabled",
    "0 = Oscillator Switchover mode disabled",
};
constexpr const char* kPwrtenValues[] = {
    "1 = PWRT disabled",
    "0 = PWRT enabled",
};
constexpr const char* kBorenValues[] = {
    "1 = Brown-out Reset enabled",
    "0 = Brown-out Reset disabled",
};
// Shared by kBorv452 and kBorv4620, which differ only in their heading line.
constexpr const char* kBorvValues[] = {
    "11 = VBOR set to 2.0V",
    "10 = VBOR set to 2.7V",
    "01 = VBOR set to 4.2V",
    "00 = VBOR set to 4.5V",
};
// Five lines: the bracketed third line is a note, not a code, and is emitted as a memo line of its
// own like the others.
constexpr const char* kBoren10Values[] = {
    "11 = Brown-out Reset enabled in hardware only (SBOREN is disabled)",
    "10 = Brown-out Reset enabled in hardware only and disabled in Sleep mode",
    "<SBOREN is disabled>",
    "01 = Brown-out Reset enabled and controlled by software (SBOREN is enabled)",
    "00 = Brown-out Reset disabled in hardware and software",
};
constexpr const char* kWdtenValues[] = {
    "1 = WDT enabled",
    "0 = WDT disabled (control is placed on SWDTEN bit)",
};
// Three-bit postscaler of the older chips; the same eight lines close kWdtps30Values.
constexpr const char* kWdtps20Values[] = {
    "111 = 1:128", "110 = 1:64", "101 = 1:32", "100 = 1:16", "011 = 1:8", "010 = 1:4", "001 = 1:2", "000 = 1:1",
};
// The four-bit postscaler of the newer chips: eight four-digit codes, then
// the eight three-digit codes of the older chips' postscaler.
constexpr const char* kWdtps30Values[] = {
    "1111 = 1:32,768", "1110 = 1:16,384", "1101 = 1:8,192", "1100 = 1:4,096", "1011 = 1:2,048", "1010 = 1:1,024",
    "1001 = 1:512",    "1000 = 1:256",    "111 = 1:128",    "110 = 1:64",     "101 = 1:32",     "100 = 1:16",
    "011 = 1:8",       "010 = 1:4",       "001 = 1:2",      "000 = 1:1",
};
constexpr const char* kMclreValues[] = {
    "1 = MCLR pin enabled; RE3 input pin disabled",
    "0 = RE3 input pin enabled; MCLR disabled",
};
constexpr const char* kLpt1oscValues[] = {
    "1 = Timer1 configured for low-power operation",
    "0 = Timer1 configured for higher power operation",
};
// The bracketed first line is a note that comes out before the two code lines.
constexpr const char* kPbadenValues[] = {
    "<Affects ADCON1 Reset state. ADCON1 controls PORTB<4:0> pin configuration.>",
    "1 = PORTB<4:0> pins are configured as analog input channels on Reset",
    "0 = PORTB<4:0> pins are configured as digital I/O on Reset",
};
constexpr const char* kCcp2mxValues[] = {
    "1 = CCP2 input/output is multiplexed with RC1",
    "0 = CCP2 input/output is multiplexed with RB3",
};
constexpr const char* kStvrenValues[] = {
    "1 = Stack Overflow/Underflow will cause RESET",
    "0 = Stack Overflow/Underflow will not cause RESET",
};
constexpr const char* kLvpValues[] = {
    "1 = Low voltage programming enabled",
    "0 = Low voltage programming disabled",
};
constexpr const char* kBkbugValues[] = {
    "1 = Background debugger disabled",
    "0 = Background debugger enabled",
};
constexpr const char* kDebugValues[] = {
    "1 = Background debugger disabled, RB6 and RB7 configured as general purpose I/O pins",
    "0 = Background debugger enabled, RB6 and RB7 are dedicated to In-Circuit Debug",
};
constexpr const char* kXinstValues[] = {
    "1 = Instruction set extension and Indexed Addressing mode enabled",
    "0 = Instruction set extension and Indexed Addressing mode disabled (Legacy mode)",
};
// One array serves all four CP fields; the WRT and EBTR arrays below are shared the same way.
constexpr const char* kCpValues[] = {
    "1 = Code memory not code protected",
    "0 = Code memory code protected",
};
constexpr const char* kCpbValues[] = {
    "1 = Boot block not code protected",
    "0 = Boot block code protected",
};
constexpr const char* kCpdValues[] = {
    "1 = Data EEPROM not code protected",
    "0 = Data EEPROM code protected",
};
constexpr const char* kWrtValues[] = {
    "1 = Code memory not write protected",
    "0 = Code memory write protected",
};
constexpr const char* kWrtcValues[] = {
    "1 = Configuration Registers not write protected",
    "0 = Configuration Registers write protected",
};
constexpr const char* kWrtbValues[] = {
    "1 = Boot block not write protected",
    "0 = Boot block write protected",
};
constexpr const char* kWrtdValues[] = {
    "1 = Data EEPROM not write protected",
    "0 = Data EEPROM write protected",
};
constexpr const char* kEbtrValues[] = {
    "1 = Code memory not protected from table reads executed in other blocks",
    "0 = Code memory protected from table reads executed in other blocks",
};
constexpr const char* kEbtrbValues[] = {
    "1 = Boot block not protected from table reads executed in other blocks",
    "0 = Boot block protected from table reads executed in other blocks",
};

// ---- Fields ----------------------------------------------------------------

constexpr ConfigField kFosc20{"Биты 2:0", "FOSC2:FOSC0 Oscillator Selection bits", kFosc20Values};
// Each field refers to its value array by name; the span takes the array's length, so adding a
// line to an array lengthens that field's memo with no other change.
constexpr ConfigField kOscen{"Бит 5", "OSCEN Low Power System Clock Option (Timer1) Enable bit", kOscenValues};
constexpr ConfigField kFosc30{"Биты 3:0", "FOSC3:FOSC0 Oscillator Selection bits", kFosc30Values};
constexpr ConfigField kFcmen{"Бит 6", "FCMEN: Fail-Safe Clock Monitor Enable bit", kFcmenValues};
constexpr ConfigField kIeso{"Бит 7", "IESO: Internal/External Oscillator Switchover bit", kIesoValues};
constexpr ConfigField kPwrten{"Бит 0", "PWRTEN Power-up Timer Enable bit", kPwrtenValues};
constexpr ConfigField kBoren{"Бит 1", "BOREN Brown-out Reset Enable bit", kBorenValues};
// BORV sits in bits 3:2 of the older chips' CONFIG2L and in bits 4:3 of the
// newer chips'.
constexpr ConfigField kBorv452{"Бит 2:3", "BORV1:BORV0 Brown-out Reset Voltage bits", kBorvValues};
constexpr ConfigField kBorv4620{"Бит 4:3", "BORV1:BORV0 Brown-out Reset Voltage bits", kBorvValues};
// Two-bit brown-out field of the newer set, which takes the place of the one-bit kBoren of the
// older set.
constexpr ConfigField kBoren10{"Бит 2:1", "BOREN1:BOREN0: Brown-out Reset Enable bits", kBoren10Values};
constexpr ConfigField kWdten{"Бит 0", "WDTEN Watchdog Timer Enable bit", kWdtenValues};
constexpr ConfigField kWdtps20{"Бит 3:1", "WDTPS2:WDTPS0 Watchdog Timer Postscaler Select bits", kWdtps20Values};
constexpr ConfigField kWdtps30{"Бит 4:1", "WDTPS3:WDTPS0 Watchdog Timer Postscaler Select bits", kWdtps30Values};
constexpr ConfigField kMclre{"Бит 7", "MCLRE: MCLR Pin Enable bit", kMclreValues};
constexpr ConfigField kLpt1osc{"Бит 2", "LPT1OSC: Low-Power Timer1 Oscillator Enable bit", kLpt1oscValues};
constexpr ConfigField kPbaden{"Бит 1", "PBADEN: PORTB A/D Enable bit", kPbadenValues};
constexpr ConfigField kCcp2mx{"Бит 0", "CCP2MX* CCP2 MUX bit", kCcp2mxValues};
constexpr ConfigField kStvren{"Бит 0", "STVREN Stack Overflow/Underflow Reset Enable bit", kStvrenValues};
constexpr ConfigField kLvp{"Бит 2", "LVP Low Voltage Programming Enable bit", kLvpValues};
constexpr ConfigField kBkbug{"Бит 7", "BKBUG Background Debugger Enable bit", kBkbugValues};
constexpr ConfigField kDebug{"Бит 7", "DEBUG Background Debugger Enable bit", kDebugValues};
constexpr ConfigField kXinst{"Бит 6", "XINST: Extended Instruction Set Enable bit", kXinstValues};
// CP0..CP3 differ only in heading and name; the memory range lives in the name line.
constexpr ConfigField kCp0{"Бит 0", "CP0 Code Protection bits (code memory area 0200h - 1FFFh)", kCpValues};
constexpr ConfigField kCp1{"Бит 1", "CP1 Code Protection bits (code memory area 2000h - 3FFFh)", kCpValues};
constexpr ConfigField kCp2{"Бит 2", "CP2 Code Protection bits (code memory area 4000h - 5FFFh)", kCpValues};
constexpr ConfigField kCp3{"Бит 3", "CP3 Code Protection bits (code memory area 6000h - 7FFFh)", kCpValues};
constexpr ConfigField kCpb{"Бит 6", "CPB Code Protection bits (boot block, memory area 0000h - 01FFh)", kCpbValues};
constexpr ConfigField kCpd{"Бит 7", "CPD Code Protection bits (data EEPROM)", kCpdValues};
constexpr ConfigField kWrt0{"Бит 0", "WRT0 Table Write Protection bit (code memory area 0200h - 1FFFh)", kWrtValues};
constexpr ConfigField kWrt1{"Бит 1", "WRT1 Table Write Protection bit (code memory area 2000h - 3FFFh)", kWrtValues};
constexpr ConfigField kWrt2{"Бит 2", "WRT2 Table Write Protection bit (code memory area 4000h - 5FFFh)", kWrtValues};
constexpr ConfigField kWrt3{"Бит 3", "WRT3 Table Write Protection bit (code memory area 6000h - 7FFFh)", kWrtValues};
constexpr ConfigField kWrtc{"Бит 5", "WRTC Table Write Protection bit (Configuration Registers)", kWrtcValues};
constexpr ConfigField kWrtb{"Бит 6", "WRTB Table Write Protection bit (boot block, memory area 0000h - 01FFh)",
                            kWrtbValues};
constexpr ConfigField kWrtd{"Бит 7", "WRTD Table Write Protection bit (data EEPROM)", kWrtdValues};
constexpr ConfigField kEbtr0{"Бит 0", "EBTR0 Table Read Protection bit (code memory area 0200h - 01FFFh)", kEbtrValues};
constexpr ConfigField kEbtr1{"Бит 1", "EBTR1 Table Read Protection bit (code memory area 2000h - 3FFFh)", kEbtrValues};
constexpr ConfigField kEbtr2{"Бит 2", "EBTR2 Table Read Protection bit (code memory area 4000h - 5FFFh)", kEbtrValues};
constexpr ConfigField kEbtr3{"Бит 3", "EBTR3 Table Read Protection bit (code memory area 6000h - 7FFFh)", kEbtrValues};
constexpr ConfigField kEbtrb{"Бит 6", "EBTRB Table Read Protection bit (boot block, memory area 0000h - 01FFh)",
                             kEbtrbValues};

// ---- Bytes -----------------------------------------------------------------

constexpr const ConfigField* kConfig1H452[] = {&kFosc20, &kOscen};
// Fields are listed in display order, and here that runs from bit 0 upward.
constexpr const ConfigField* kConfig2L452[] = {&kPwrten, &kBoren, &kBorv452};
constexpr const ConfigField* kConfig2H452[] = {&kWdten, &kWdtps20};
// The same kCcp2mx field is also the last entry of kConfig3H4620.
constexpr const ConfigField* kConfig3H452[] = {&kCcp2mx};
constexpr const ConfigField* kConfig4L452[] = {&kStvren, &kLvp, &kBkbug};

constexpr const ConfigField* kConfig1H4620[] = {&kFosc30, &kFcmen, &kIeso};
// Unlike kConfig2L452, this list runs from the highest bit down; ExplainConfigByte keeps whatever
// order the array has.
constexpr const ConfigField* kConfig2L4620[] = {&kBorv4620, &kBoren10, &kPwrten};
constexpr const ConfigField* kConfig2H4620[] = {&kWdtps30, &kWdten};
constexpr const ConfigField* kConfig3H4620[] = {&kMclre, &kLpt1osc, &kPbaden, &kCcp2mx};
// kLvp and kStvren are the same field objects the older set uses in kConfig4L452, only listed in
// reverse.
constexpr const ConfigField* kConfig4L4620[] = {&kDebug, &kXinst, &kLvp, &kStvren};

// Code, write and read protection are the same on all four chips.
constexpr const ConfigField* kConfig5L[] = {&kCp0, &kCp1, &kCp2, &kCp3};
// These protection arrays appear in both tables at rows 8..13.
constexpr const ConfigField* kConfig5H[] = {&kCpb, &kCpd};
constexpr const ConfigField* kConfig6L[] = {&kWrt0, &kWrt1, &kWrt2, &kWrt3};
constexpr const ConfigField* kConfig6H[] = {&kWrtc, &kWrtb, &kWrtd};
constexpr const ConfigField* kConfig7L[] = {&kEbtr0, &kEbtr1, &kEbtr2, &kEbtr3};
constexpr const ConfigField* kConfig7H[] = {&kEbtrb};

} // namespace

// Rows 0, 4 and 7 are value-initialized, giving an empty span that ExplainConfigByte shows as the
// reserved line. Both tables use the same row layout, so a row number names the same byte in
// either set.
const ConfigByteText kConfigText452[14] = {
    {},             // CONFIG1L: reserved
    {kConfig1H452}, //
    {kConfig2L452}, //
    {kConfig2H452}, //
    {},             // CONFIG3L: reserved
    {kConfig3H452}, //
    {kConfig4L452}, //
    {},             // CONFIG4H: reserved
    {kConfig5L},
    {kConfig5H},
    {kConfig6L},
    {kConfig6H},
    {kConfig7L},
    {kConfig7H},
};

// Differs from kConfigText452 only in rows 1, 2, 3, 5 and 6; rows 8..13 point at the same arrays.
const ConfigByteText kConfigText4620[14] = {
    {},              // CONFIG1L: reserved
    {kConfig1H4620}, //
    {kConfig2L4620}, //
    {kConfig2H4620}, //
    {},              // CONFIG3L: reserved
    {kConfig3H4620}, //
    {kConfig4L4620}, //
    {},              // CONFIG4H: reserved
    {kConfig5L},
    {kConfig5H},
    {kConfig6L},
    {kConfig6H},
    {kConfig7L},
    {kConfig7H},
};

// Returns the memo lines of one byte in one fixed-size value, with no allocation. Example:
// newChipSet true, row 3 (CONFIG2H) gives the WDTPS heading, its name and 16 value lines, then the
// WDTEN heading, its name and 2 values, so 22 lines in all.
ConfigExplanation ExplainConfigByte(bool newChipSet, int row)
{
    // Starts with count 0, which is also the result for a row out of range.
    ConfigExplanation out;
    // Checked before indexing the 14-entry tables, so a negative or too large row never reads
    // outside them.
    if (row < 0 || row >= 14)
        return out;
    // A reference into the static table; nothing is copied.
    const ConfigByteText& byte = (newChipSet ? kConfigText4620 : kConfigText452)[row];
    // Lines past kMaxLines are dropped without notice. The longest byte here has 22 lines, which
    // is under the limit of 32, but a longer field table would come out cut short.
    auto add = [&out](const char* line) {
        if (out.count < ConfigExplanation::kMaxLines)
            out.lines[out.count++] = line;
    };
    // An empty span comes from the {} entries of the reserved rows.
    if (byte.fields.empty()) {
        // A reserved byte gives exactly this one line and no field lines.
        add(kConfigReservedLine);
        return out;
    }
    // Per field: heading first, then the name, then each value line, in the order the arrays hold
    // them.
    for (const ConfigField* f : byte.fields) {
        add(f->heading);
        add(f->name);
        for (const char* v : f->values)
            add(v);
    }
    // The pointers refer to string literals of static storage, so they stay valid after the
    // returned value is copied or the call returns.
    return out;
}

} // namespace korv
