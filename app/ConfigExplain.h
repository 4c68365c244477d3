// Explanation texts of the configuration bytes CONFIG1L..CONFIG7H, bit
// field by bit field, as the configuration editor shows them. There are two
// sets: one for the older chips of each pair (PIC18F452, PIC18F252) and one
// for the newer ones (PIC18F4620, PIC18F2520), whose oscillator, brown-out,
// watchdog and debug fields differ. The tables are plain data; the editor
// only shows the lines.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace korv {

// One bit field: its heading line ("Бит 5"), its name line and its value
// lines, one memo line each.
struct ConfigField {
    const char* heading;
    const char* name;
    std::span<const char* const> values;
};

// The fields of one configuration byte, in display order. A byte without
// fields is reserved and shows the single line kConfigReservedLine.
struct ConfigByteText {
    std::span<const ConfigField* const> fields;
};

inline constexpr const char* kConfigReservedLine = "Резерв.";

// Index 0 = CONFIG1L (300000h) .. 13 = CONFIG7H (30000Dh).
extern const ConfigByteText kConfigText452[14];  // PIC18F452 set
extern const ConfigByteText kConfigText4620[14]; // PIC18F4620 set

// The memo lines of one byte: for every field its heading, its name and its
// value lines; a reserved byte gives "Резерв.". The longest byte has 22
// lines.
struct ConfigExplanation {
    static constexpr size_t kMaxLines = 32;
    std::array<const char*, kMaxLines> lines{};
    size_t count = 0;
};

// row 0..13; newChipSet selects the PIC18F4620 set. A row outside 0..13
// gives no line.
ConfigExplanation ExplainConfigByte(bool newChipSet, int row);

} // namespace korv
