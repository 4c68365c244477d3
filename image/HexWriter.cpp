/*
 * Renders Intel HEX record lines and writes a whole image to disk. WriteHexFile drives the
 * header's FormatHexRecords with a sink that copies each line into a local buffer, and the buffer
 * is flushed with write() whenever the next line would not fit. Path is replaced only after every
 * write, the permission change, fsync and close have succeeded. Any failure removes the temporary
 * file and reports the first errno seen.
 */
#include "image/HexWriter.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korv {

// Every byte after the colon is added to sum. The checksum is the two's complement of sum: count
// 2, address 0, type 04h and data 00 01 give sum 7 and checksum F9h, so the line is
// ":020000040001F9\r\n" and 17 is returned, with the NUL not counted.
size_t HexRecordLine(char* out, uint8_t count, uint16_t address, uint8_t type, const uint8_t* data)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    size_t n = 0;
    unsigned sum = 0;
    auto put = [&](uint8_t b) {
        out[n++] = kHex[b >> 4];
        out[n++] = kHex[b & 15];
        sum += b;
    };
    out[n++] = ':';
    put(count);
    put(static_cast<uint8_t>(address >> 8));
    put(static_cast<uint8_t>(address));
    put(type);
    for (unsigned i = 0; i < count; ++i)
        put(data[i]);
    // When the low byte of sum is 0, the value 0x100 truncates to a checksum of 00h.
    put(static_cast<uint8_t>(0x100 - (sum & 0xFF)));
    out[n++] = '\r';
    out[n++] = '\n';
    out[n] = '\0';
    return n;
}

bool WriteHexFile(const std::string& path, const uint8_t* data, uint32_t address, uint32_t size, std::string* error)
{
    std::string tmp = path + ".XXXXXX";
    const int fd = ::mkstemp(tmp.data());
    if (fd < 0) {
        if (error)
            *error = path + ": " + std::strerror(errno);
        return false;
    }
    // Lines are gathered in a fixed buffer and written in pieces.
    char buffer[8192];
    size_t used = 0;
    int err = 0;
    // Writes the buffered bytes and retries after EINTR. A write of 0 bytes becomes EIO. Once err
    // is set, later lines are still formatted but nothing more is written, and used is reset
    // either way.
    auto flush = [&]() {
        size_t off = 0;
        while (err == 0 && off < used) {
            const ssize_t w = ::write(fd, buffer + off, used - off);
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                err = w < 0 ? errno : EIO;
            else
                off += static_cast<size_t>(w);
        }
        used = 0;
    };
    FormatHexRecords(data, address, size, [&](const char* line, size_t n) {
        if (used + n > sizeof buffer)
            flush();
        std::memcpy(buffer + used, line, n);
        used += n;
    });
    flush();
    // Readable as any file the user writes (mkstemp makes it private).
    const mode_t mask = ::umask(0);
    ::umask(mask);
    if (err == 0 && ::fchmod(fd, 0666 & ~mask) != 0)
        err = errno;
    if (err == 0 && ::fsync(fd) != 0)
        err = errno;
    if (::close(fd) != 0 && err == 0)
        err = errno;
    // The rename runs only after a successful close, so path never names a partly written file.
    if (err == 0 && std::rename(tmp.c_str(), path.c_str()) != 0)
        err = errno;
    if (err != 0) {
        ::unlink(tmp.c_str());
        if (error)
            *error = path + ": " + std::strerror(err);
        return false;
    }
    return true;
}

} // namespace korv
