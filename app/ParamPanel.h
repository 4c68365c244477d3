// The parameters panel's texts and conversions without the window: the port
// address entry, the factory-record display and the access code of the
// engineering mode.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace korv {

// Access code of the engineering mode, compared exactly and case-sensitively
// with the whole entry.
inline constexpr const char* kEngineeringCode = "KVORT";
bool EngineeringCodeMatches(std::string_view entry);

// Message when the port address box is empty at Enter or at close.
inline constexpr const char* kNoPortAddress = "Не введен Адрес порта.";

// A typed character the port address box takes: 0-9, a-f, A-F. Everything
// else, Backspace and Enter included, is discarded.
bool PortAddressKeyAccepted(char32_t ch);

// The box's text as the parallel port's base address: upper-cased and read
// as hexadecimal, most significant digit first, in 16 bits. False (address
// unchanged) when the text is empty or holds a character that is no
// hexadecimal digit.
bool ParsePortAddress(std::string_view text, uint16_t& address);

// The address as the box shows it: upper-case hexadecimal without leading
// zeros ("378").
std::string PortAddressText(uint16_t address);

// " DEC=%d  HEX=%x": the low 24 bits (chip code and serial number) in
// decimal, the whole record in hexadecimal.
std::string FactoryRecordText(uint32_t record);
// "K" when the record's K flag (bit 31) is set, else "N".
const char* KFlagText(uint32_t record);

// A file-dialog filter "description|pattern;pattern" in the form the Qt file
// dialog takes: "description (pattern pattern)".
std::string DialogNameFilter(std::string_view filter);

} // namespace korv
