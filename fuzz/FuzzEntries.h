// The entry functions of the fuzz targets. Each runs one input through the
// program's own code and checks properties that must hold for every input;
// it returns an empty text when they all hold, else a description of the
// first one broken. The libFuzzer programs (fuzz/FuzzMain.cpp, built by
// scripts/fuzz.sh) abort on a broken property; the test run replays every
// file of fuzz/corpus/<target>/ through the same functions.
//
// The first byte of an input selects the variant and the path taken (bits
// described per entry); the rest is the text or container.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korv::fuzz {

// Intel HEX record reader. Byte 0: bit 0 store-config. Properties: the
// result is 0 or -1; success logs nothing, failure logs exactly "Ошибка
// формата или КС"; nothing beyond the 64 KiB of program memory is written,
// the configuration bytes only with store-config; the same text upper-cased,
// or with its CRLF line ends as LF, reads to the same result and images.
std::string HexReader(const uint8_t* data, size_t size);

// Container decipher and read, through the loaders of the program. Byte 0:
// bit 0 modupd2520 (else modupd4620), bit 1 the larger chip fitted, bit 2 the
// embedded-image path (else the ".CRP" "BOOT" file path, read from a file),
// bit 3 the rest is plain text to be enciphered with the image key first.
// Properties: the result is that of the record reader on the deciphered text
// (with MaskConfigWrite, and BuffEtToCry for an embedded image in
// modupd4620) byte for byte in every image buffer and in the log; the text
// buffer holds no plain byte afterwards.
std::string Container(const uint8_t* data, size_t size);

// Settings reader and writer. Byte 0: bit 0 modupd2520, bit 1 an update-file
// path ending in ".bin" (modupd4620 then writes the ConfigWrite keys), bits
// 2-7 pick the values written. The rest is the settings file. Properties:
// the text reads and comes out unchanged; after the shutdown write every
// line the writer does not own is byte-identical and in its place (only the
// last line may gain a line end), and the lines it adds are its own keys or
// the headers of its two sections; what was written reads back, and what was
// not keeps its value; writing the same values again changes nothing.
std::string Settings(const uint8_t* data, size_t size);

// The command line of the programs' jobs. Byte 0: bit 0 modupd2520 (else
// modupd4620); the rest is the arguments after the program name, separated
// by NUL bytes (at most 64). Nothing runs: the command line is parsed as the
// program parses it. Properties: a command line the program takes names one
// of its commands (never "update" in modupd2520) or asks for --help or
// --version; each argument, and each refusal, as the JSON report
// writes it, is a JSON string without raw control characters that reads
// back as the argument (well-formed UTF-8) or with U+FFFD in place of each
// byte that is not.
std::string BatchCommandLine(const uint8_t* data, size_t size);

struct Target {
    const char* name; // fuzz/corpus/<name>, korv_fuzz_<name>
    std::string (*run)(const uint8_t* data, size_t size);
};
inline constexpr Target kTargets[] = {
    {"hex_reader", &HexReader},
    {"container", &Container},
    {"settings", &Settings},
    {"batch_command_line", &BatchCommandLine},
};

// The property checker of Settings on its own: what is wrong with `after`
// as the writer's output for `before` (empty when nothing is).
std::string CheckUnownedLinesKept(std::string_view before, std::string_view after);

// A settings text split into lines, each with its own line end (CRLF, LF, a
// CR on its own, or none for a last line without one).
struct TextLine {
    std::string_view text;
    std::string_view end;
};
std::vector<TextLine> SplitLines(std::string_view text);

} // namespace korv::fuzz
