/*
 * Converts text for the parameters panel: the engineering code check, port-address parsing and
 * display, factory-record texts, and file-dialog filter conversion. Each function stands alone and
 * keeps no state.
 */
#include "app/ParamPanel.h"

#include "base/Format.h"
#include "image/HexReader.h"

namespace korv {

bool EngineeringCodeMatches(std::string_view entry)
{
    return entry == kEngineeringCode;
}

bool PortAddressKeyAccepted(char32_t ch)
{
    return (ch >= U'0' && ch <= U'9') || (ch >= U'a' && ch <= U'f') || (ch >= U'A' && ch <= U'F');
}

bool ParsePortAddress(std::string_view text, uint16_t& address)
{
    if (text.empty())
        return false;
    uint16_t value = 0;
    for (char c : text) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        const int digit = HexDigitValue(c);
        if (digit < 0)
            return false;
        // The value wraps at 16 bits, so only the last four digits count. "10378" gives
        // 0x1037*16+8, truncated to 0x0378.
        value = static_cast<uint16_t>(value * 16 + digit);
    }
    address = value;
    return true;
}

std::string PortAddressText(uint16_t address)
{
    return Format("%x", {static_cast<unsigned>(address)});
}

std::string FactoryRecordText(uint32_t record)
{
    // Record 0x80120005 gives " DEC=1179653  HEX=80120005". Bit 31 appears only in the hexadecimal
    // part.
    return Format(" DEC=%d  HEX=%x", {static_cast<unsigned>(record & 0x00FFFFFFu), static_cast<unsigned>(record)});
}

const char* KFlagText(uint32_t record)
{
    return (record & 0x80000000u) ? "K" : "N";
}

std::string DialogNameFilter(std::string_view filter)
{
    const size_t bar = filter.find('|');
    // Text with no '|' is returned unchanged. Otherwise "Hex|*.hex;*.HEX" becomes "Hex (*.hex
    // *.HEX)".
    if (bar == std::string_view::npos)
        return std::string(filter);
    std::string out(filter.substr(0, bar));
    out += " (";
    std::string_view patterns = filter.substr(bar + 1);
    for (char c : patterns)
        out += c == ';' ? ' ' : c;
    out += ')';
    return out;
}

} // namespace korv
