// Intel HEX writer: a memory image as the PIC18 tool chains and the
// program's own reader take it (an extended linear address record, data
// records of 16 bytes, the end record; CRLF line ends).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace korv {

// Bytes per data record.
inline constexpr uint32_t kHexRecordBytes = 16;

// Formats the records of data[0 .. size-1], placed at byte address
// `address` onwards, and hands each line (with its CRLF) to sink. The
// address space is 32-bit: an extended linear address record opens the
// image and each further 64 KiB segment; records never straddle one.
template <typename Sink>
void FormatHexRecords(const uint8_t* data, uint32_t address, uint32_t size, Sink&& sink);

// Writes that text to path through a temporary file in the same folder,
// flushed to the disk and renamed over path at the end: a failed write
// leaves whatever was at path before. False with the system's message in
// *error.
bool WriteHexFile(const std::string& path, const uint8_t* data, uint32_t address, uint32_t size, std::string* error);

// One record line: ":LLAAAATT<data>CC\r\n" into out (at least
// 11 + 2 * count + 2 + 1 bytes); returns its length.
size_t HexRecordLine(char* out, uint8_t count, uint16_t address, uint8_t type, const uint8_t* data);

template <typename Sink>
void FormatHexRecords(const uint8_t* data, uint32_t address, uint32_t size, Sink&& sink)
{
    char line[11 + 2 * 255 + 3];
    uint32_t done = 0;
    bool segmentOpen = false;
    while (done < size) {
        const uint32_t at = address + done;
        if (!segmentOpen || (at & 0xFFFF) == 0) {
            const uint8_t upper[2] = {static_cast<uint8_t>(at >> 24), static_cast<uint8_t>(at >> 16)};
            sink(line, HexRecordLine(line, 2, 0, 0x04, upper));
            segmentOpen = true;
        }
        uint32_t n = size - done < kHexRecordBytes ? size - done : kHexRecordBytes;
        const uint32_t toSegmentEnd = 0x10000 - (at & 0xFFFF);
        if (n > toSegmentEnd)
            n = toSegmentEnd;
        sink(line, HexRecordLine(line, static_cast<uint8_t>(n), static_cast<uint16_t>(at), 0x00, data + done));
        done += n;
    }
    sink(line, HexRecordLine(line, 0, 0, 0x01, nullptr));
}

} // namespace korv
