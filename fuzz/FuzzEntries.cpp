/*
 * Fuzz entry points: each takes one input buffer, reads its first byte as flags and the rest as
 * the input, runs a part of the program on it, and returns a text naming the first rule it found
 * broken, or an empty string. HexReader loads hex records and checks the log, the bounds of the
 * writes and that upper-cased and CRLF-as-LF text load the same. Container runs the program's
 * container path, either embedded or through a temporary ".CRP" file, and compares it with the
 * same steps done by hand. Settings round-trips an INI text through the settings writer and
 * reader. BatchCommandLine splits its input into arguments and checks how commands are taken and
 * how JsonString quotes them. The two buffer sets from Buffers are prefilled before every load, so
 * any byte a load writes can be told from one it left alone.
 */
#include "fuzz/FuzzEntries.h"

#include "app/Batch.h"
#include "app/IniFile.h"
#include "app/Settings.h"
#include "base/ChipModel.h"
#include "base/RecordingHost.h"
#include "base/VariantProfile.h"
#include "image/Container.h"
#include "image/ContainerCipher.h"
#include "image/HexReader.h"
#include "image/ImageContext.h"
#include "image/ImageKey.h"
#include "image/Images.h"
#include "image/Scramble.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace korv::fuzz {

namespace {

// Known fills: after a load, any byte that differs from its fill was written by that load.
constexpr uint8_t kMasterFill = 0x5A;
constexpr uint8_t kConfigFill = 0xA5;
constexpr uint8_t kDumpSentinel = 0x77;
// The one log line a failed ReadHexRecords must leave, compared exactly in HexReader.
constexpr const char* kFormatError = "Ошибка формата или КС";

// The buffers of every entry, allocated once: each is as large as the
// program's own (about 640 KB).
ImageBuffers& Buffers(int which)
{
    // A function-local static, so both sets are made on the first call. Index 0 holds the load
    // under test and index 1 the load it is compared with; which must be 0 or 1.
    static std::unique_ptr<ImageBuffers> buffers[2] = {std::make_unique<ImageBuffers>(),
                                                       std::make_unique<ImageBuffers>()};
    return *buffers[which];
}

void Prefill(ImageBuffers& b)
{
    std::memset(b.MasterImage, kMasterFill, sizeof b.MasterImage);
    std::memset(b.ConfigImage, kConfigFill, sizeof b.ConfigImage);
    b.DumpSource = kDumpSentinel;
}

// What differs between two loads, or empty.
std::string CompareLoads(const char* what, int ra, const RecordingHost& ha, const ImageBuffers& a, int rb,
                         const RecordingHost& hb, const ImageBuffers& b)
{
    // Checks in a fixed order and reports only the first difference: result, log, error dialogs,
    // MasterImage, ConfigImage, then DumpSource.
    if (ra != rb)
        return std::string(what) + ": result " + std::to_string(ra) + " against " + std::to_string(rb);
    if (ha.log != hb.log)
        return std::string(what) + ": different log";
    if (ha.errors != hb.errors)
        return std::string(what) + ": different error dialogs";
    if (std::memcmp(a.MasterImage, b.MasterImage, ImageBuffers::kMasterSize) != 0) {
        // memcmp has found a difference within kMasterSize, so this scan stops at or before it.
        size_t i = 0;
        while (a.MasterImage[i] == b.MasterImage[i])
            ++i;
        return std::string(what) + ": MasterImage differs at " + std::to_string(i);
    }
    if (std::memcmp(a.ConfigImage, b.ConfigImage, ImageBuffers::kConfigSize) != 0)
        return std::string(what) + ": ConfigImage differs";
    if (a.DumpSource != b.DumpSource)
        return std::string(what) + ": dump source differs";
    return std::string();
}

// ASCII letters only; bytes of 0x80 and above pass unchanged, so non-ASCII text keeps its bytes.
std::string Upper(std::string_view text)
{
    std::string s(text);
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// A CR is dropped only when an LF follows it; a lone CR stays. Example: "A\r\nB\r" becomes
// "A\nB\r".
std::string CrLfToLf(std::string_view text)
{
    std::string s;
    s.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            continue;
        s += text[i];
    }
    return s;
}

// A file for the ".CRP" path, made once per process and removed at its end.
const std::string& ContainerFile()
{
    // The lambda runs once, on the first call, and every later call returns the same path.
    static const std::string path = [] {
        // In memory where possible: a file rewritten for every input is
        // fifteen times slower on a disk.
        const char* env = std::getenv("TMPDIR");
        std::string tmpl;
        int fd = -1;
        // Tries TMPDIR when it is set and not empty, then /dev/shm, then /tmp; with TMPDIR unset,
        // /dev/shm is simply tried twice.
        for (const char* dir : {env && *env ? env : "/dev/shm", "/dev/shm", "/tmp"}) {
            tmpl = std::string(dir) + "/korv_fuzz_XXXXXX.CRP";
            // A suffix length of 4 keeps ".CRP" at the end while the six X's are replaced.
            fd = ::mkstemps(tmpl.data(), 4);
            if (fd >= 0)
                break;
        }
        // Without a file the ".CRP" entry cannot run at all, so the whole process stops.
        if (fd < 0) {
            std::perror("korv fuzz: temporary file");
            std::abort();
        }
        ::close(fd);
        // atexit takes a function without captures, so the path goes through a static that the
        // lambda can reach.
        static std::string remove;
        remove = tmpl;
        std::atexit([] { ::unlink(remove.c_str()); });
        return tmpl;
    }();
    return path;
}

bool WriteContainerFile(const std::vector<uint8_t>& bytes)
{
    // No O_CREAT: the file made by ContainerFile must still exist. O_TRUNC stops a shorter input
    // from leaving the tail of a longer one behind.
    const int fd = ::open(ContainerFile().c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0)
        return false;
    size_t done = 0;
    // write may store only part of the data; the loop goes on from where it stopped, and zero or
    // an error ends it with false.
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) {
            ::close(fd);
            return false;
        }
        done += static_cast<size_t>(n);
    }
    // The result of close counts, so an error reported only at close still fails the write.
    return ::close(fd) == 0;
}

} // namespace

std::string HexReader(const uint8_t* data, size_t size)
{
    if (size == 0)
        return std::string();
    // Bit 0 of the flag byte chooses whether the load may store config bytes.
    const bool storeConfig = (data[0] & 1) != 0;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

    ImageBuffers& a = Buffers(0);
    Prefill(a);
    RecordingHost ha;
    const int ra = ReadHexRecords(text, storeConfig, a, ha);
    // Only 0 (success) and -1 (failure) are results the reader may return.
    if (ra != 0 && ra != -1)
        return "result " + std::to_string(ra);
    if (ra == 0 && !ha.log.empty())
        return "success with a log line: " + ha.log.front();
    if (ra == -1 && ha.log != std::vector<std::string>{kFormatError})
        return "failure without exactly one format error line";
    // The load must leave every MasterImage byte from 0x10000 on at its fill.
    for (size_t i = 0x10000; i < ImageBuffers::kMasterSize; ++i)
        if (a.MasterImage[i] != kMasterFill)
            return "MasterImage written beyond 64 KiB at " + std::to_string(i);
    if (!storeConfig)
        for (uint8_t b : a.ConfigImage)
            if (b != kConfigFill)
                return "ConfigImage written without store-config";
    if (a.DumpSource != kDumpSentinel)
        return "the byte behind ConfigImage was written";

    ImageBuffers& b = Buffers(1);
    // Both rewritten texts must load exactly like the original, with the same result, log, dialogs
    // and images. So hex digits must not depend on case, and CRLF must mean the same as LF.
    const std::string variants[2] = {Upper(text), CrLfToLf(text)};
    const char* names[2] = {"upper-cased text", "CRLF as LF"};
    for (int v = 0; v < 2; ++v) {
        Prefill(b);
        RecordingHost hb;
        const int rb = ReadHexRecords(variants[v], storeConfig, b, hb);
        std::string diff = CompareLoads(names[v], ra, ha, a, rb, hb, b);
        if (!diff.empty())
            return diff;
    }
    return std::string();
}

std::string Container(const uint8_t* data, size_t size)
{
    if (size == 0)
        return std::string();
    const uint8_t flags = data[0];
    // Flag bits: 1 picks the profile, 2 marks a new chip, 4 chooses the embedded path, 8 marks the
    // input as plain text.
    const VariantProfile& profile = (flags & 1) ? kProfile2520 : kProfile4620;
    const bool newChip = (flags & 2) != 0;
    const bool embedded = (flags & 4) != 0;
    const bool plainInput = (flags & 8) != 0;

    std::vector<uint8_t> container(data + 1, data + size);
    Rc6w8r8b10 cipher;
    {
        ImageKey key;
        cipher.KeySchedule(key.Bytes());
    }
    // With bit 8 the input is enciphered first, so deciphering gives back the input itself;
    // otherwise the input is taken as ciphertext.
    if (plainInput)
        EncipherContainer(cipher, container.data(), container.size());
    // The program's path gets the enciphered bytes; the hand path below reads this deciphered
    // copy.
    std::vector<uint8_t> plain = container;
    DecipherContainer(cipher, plain.data(), plain.size());

    // The program's path.
    ImageBuffers& actual = Buffers(0);
    Prefill(actual);
    RecordingHost host;
    ChipModel chip(profile);
    chip.SetIdentified(host, newChip);
    ImageLoaderHooks hooks;
    ImageContext ctx{profile, host, actual, chip, hooks};
    int r;
    if (embedded) {
        r = ReadEmbeddedImage(ctx, container.data(), container.size());
    } else {
        if (!WriteContainerFile(container))
            return std::string("cannot write the container file: ") + std::strerror(errno);
        // The ".CRP" path reads the file named in the chip's file box.
        host.SetText(chip.FileBox(), ContainerFile());
        r = ExecuteCRPtoHex(ctx, 1);
    }

    // The same steps by hand: decipher, read, then what follows a success.
    ImageBuffers& expected = Buffers(1);
    Prefill(expected);
    RecordingHost eh;
    int re;
    // Past kContainerCapacity the expected outcome is a single EFBIG error dialog, no log line and
    // -1.
    if (container.size() > kContainerCapacity) {
        eh.errors.push_back(std::strerror(EFBIG));
        re = -1;
    } else {
        const std::string_view text(reinterpret_cast<const char*>(plain.data()), plain.size());
        // On the embedded path, config bytes may be stored.
        re = ReadHexRecords(text, embedded, expected, eh);
        if (re == 0) {
            // After a success, the same steps the program takes: scramble an embedded image when
            // the profile scrambles, then mask the config writes.
            if (embedded && profile.scramblesImage)
                BuffEtToCry(expected, chip.ProgramWords, chip.BootWords);
            MaskConfigWrite(profile, newChip, expected.ConfigImage);
        }
    }
    std::string diff = CompareLoads(embedded ? "embedded image" : "\".CRP\" file", r, host, actual, re, eh, expected);
    if (!diff.empty())
        return diff;
    // A container too large for the buffer is refused before any of it is
    // deciphered; of any other, no plain byte stays behind.
    const size_t used = container.size() <= kContainerCapacity ? container.size() : 0;
    // Each byte of FileText that the container could have filled must be zero once the load is
    // over.
    for (size_t i = 0; i < used; ++i)
        if (actual.FileText[i] != 0)
            return "the text buffer still holds a byte at " + std::to_string(i);
    return std::string();
}

// Each line comes with its own end: CRLF, a lone CR or a lone LF. Example: "a\r\nb\rc" gives
// ("a","\r\n"), ("b","\r"), ("c",""). An empty text gives no lines, and a final break adds no
// empty line.
std::vector<TextLine> SplitLines(std::string_view text)
{
    std::vector<TextLine> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t brk = text.find_first_of("\r\n", pos);
        if (brk == std::string_view::npos) {
            lines.push_back({text.substr(pos), std::string_view()});
            break;
        }
        // A CR followed by an LF makes one two-byte end; a CR or LF alone is a one-byte end.
        const size_t endLen = (text[brk] == '\r' && brk + 1 < text.size() && text[brk + 1] == '\n') ? 2 : 1;
        lines.push_back({text.substr(pos, brk - pos), text.substr(brk, endLen)});
        pos = brk + endLen;
    }
    return lines;
}

namespace {

std::string_view TrimBlanks(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

bool SameNameIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

enum class Section { None, Config, Param, Other };

// The section a header line opens, or false when the line is no header.
bool HeaderSection(std::string_view text, bool firstLine, Section& section)
{
    // A UTF-8 byte order mark is skipped, and only on the first line.
    if (firstLine && text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    const std::string_view t = TrimBlanks(text);
    if (t.empty() || t.front() != '[')
        return false;
    const size_t close = t.find(']');
    if (close == std::string_view::npos)
        return false;
    // The name runs up to the first ']' and anything after it is ignored; case and blanks do not
    // count. Example: "  [ formconfig ] x" opens Config.
    const std::string_view name = TrimBlanks(t.substr(1, close - 1));
    section = SameNameIgnoringCase(name, "FormConfig")   ? Section::Config
              : SameNameIgnoringCase(name, "Form_Param") ? Section::Param
                                                         : Section::Other;
    return true;
}

// A key line the shutdown write may set: one of its keys, in its section.
bool WriterMayOwn(std::string_view text, Section section)
{
    const size_t eq = text.find('=');
    if (eq == std::string_view::npos)
        return false;
    const std::string_view name = TrimBlanks(text.substr(0, eq));
    if (section == Section::Config) {
        // ConfigWrite[0] .. ConfigWrite[13]
        constexpr std::string_view kPrefix = "ConfigWrite[";
        // At least one index character plus the closing ']' must follow the prefix.
        if (name.size() < kPrefix.size() + 2 || !SameNameIgnoringCase(name.substr(0, kPrefix.size()), kPrefix) ||
            name.back() != ']')
            return false;
        const std::string_view index = name.substr(kPrefix.size(), name.size() - kPrefix.size() - 1);
        // Accepts exactly 0 through 13 with no leading zero; "01", "14" and "013" are refused.
        return index == "0" || (index.size() == 1 && index[0] >= '1' && index[0] <= '9') ||
               (index.size() == 2 && index[0] == '1' && index[1] >= '0' && index[1] <= '3');
    }
    if (section == Section::Param)
        return SameNameIgnoringCase(name, "Edit1") || SameNameIgnoringCase(name, "Edit2") ||
               SameNameIgnoringCase(name, "Edit5") || SameNameIgnoringCase(name, "AdrLpt");
    return false;
}

// The lines of text the writer does not own, with their line numbers.
std::vector<std::pair<size_t, TextLine>> UnownedLines(std::string_view text)
{
    // Lines before the first header are in no section, so the writer owns none of them.
    std::vector<std::pair<size_t, TextLine>> kept;
    Section section = Section::None;
    const std::vector<TextLine> lines = SplitLines(text);
    for (size_t i = 0; i < lines.size(); ++i) {
        Section opened;
        // A header line is always kept and sets the section; only a non-header line can be owned
        // and left out.
        if (HeaderSection(lines[i].text, i == 0, opened))
            section = opened;
        else if (WriterMayOwn(lines[i].text, section))
            continue;
        kept.push_back({i, lines[i]});
    }
    return kept;
}

std::string Escaped(std::string_view s)
{
    std::string out;
    for (char c : s) {
        // Any other control byte becomes "\x" followed by its decimal value, so a tab shows as
        // "\x9".
        if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else if (static_cast<unsigned char>(c) < 0x20)
            out += "\\x" + std::to_string(static_cast<unsigned char>(c));
        else
            out += c;
    }
    return out;
}

} // namespace

std::string CheckUnownedLinesKept(std::string_view before, std::string_view after)
{
    const auto was = UnownedLines(before);
    const auto now = UnownedLines(after);
    // The index of the last line of before; its missing line end is the only one the writer may
    // add.
    const size_t lastLine = SplitLines(before).size() - (before.empty() ? 0 : 1);
    // The unowned lines must come back in the same order and with the same text. Their ends must
    // match too, except that the last line of before, if it had no end, may gain one.
    for (size_t k = 0; k < was.size(); ++k) {
        const auto& [line, old] = was[k];
        const std::string where = "line " + std::to_string(line + 1) + " \"" + Escaped(old.text) + "\"";
        if (k >= now.size())
            return where + " is gone";
        const TextLine& fresh = now[k].second;
        if (fresh.text != old.text)
            return where + " became \"" + Escaped(fresh.text) + "\"";
        const bool gainedEnd = old.end.empty() && line == lastLine && !fresh.end.empty();
        if (fresh.end != old.end && !gainedEnd)
            return where + " has a new line end \"" + Escaped(fresh.end) + "\"";
    }
    // Lines past the kept ones may only be the two section headers the writer adds, each with a
    // line end.
    for (size_t k = was.size(); k < now.size(); ++k) {
        const TextLine& added = now[k].second;
        if ((added.text != "[FormConfig]" && added.text != "[Form_Param]") || added.end.empty())
            return "added line \"" + Escaped(added.text) + Escaped(added.end) + "\" is none of the writer's";
    }
    return std::string();
}

std::string Settings(const uint8_t* data, size_t size)
{
    if (size == 0)
        return std::string();
    const uint8_t flags = data[0];
    const VariantProfile& profile = (flags & 1) ? kProfile2520 : kProfile4620;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

    // Values an operator's panel can hold; none has blanks or quotes around
    // it, which the reader would take off.
    static const char* const kPaths[8] = {
        "c:\\", "/home/op/Boot.CRP", "D:\\fw\\boot=1.hex", "", "[Form_Param]", "; not a comment", "x\"y", "a\tb"};
    // pick runs from 0 to 63: its low three bits choose Edit2 and the next three choose Edit5.
    // Example: flags 0x2D give pick 11, so Edit2 is "" (kPaths[3]) and Edit5 is kPaths[1].
    const unsigned pick = flags >> 2;
    SettingsValues values;
    values.Edit1 = (flags & 2) ? "D:\\fw\\update.bin" : "D:\\fw\\update.hex";
    values.Edit2 = kPaths[pick % 8];
    values.Edit5 = kPaths[(pick / 8) % 8];
    for (int i = 0; i < 14; ++i)
        values.ConfigImage[i] = static_cast<uint8_t>(pick * 37 + static_cast<unsigned>(i) * 11);
    // At most 63 * 997 = 62811, which fits in 16 bits.
    values.LptBase = static_cast<uint16_t>(pick * 997u);
    // ConfigWrite keys are expected to change only when the profile writes them and flag bit 2 is
    // set.
    const bool configWritten = profile.writesConfigWriteKeys && (flags & 2);

    IniFile ini;
    ini.LoadFromText(text);
    // IniFile must give back the loaded text byte for byte, or no later check would mean anything.
    if (ini.Text() != text)
        return "the text does not come out as it went in";
    SettingsValues before;
    // The values read before any writing, which the reads after the write must keep wherever
    // nothing was written.
    ReadSettingsFrom(profile, ini, before);

    WriteSettingsTo(profile, ini, values);
    const std::string written = ini.Text();
    std::string broken = CheckUnownedLinesKept(text, written);
    if (!broken.empty())
        return broken;

    IniFile back;
    back.LoadFromText(written);
    SettingsValues read;
    ReadSettingsFrom(profile, back, read);
    // Edit1 is compared only for profiles that have the key.
    if (profile.hasEdit1Key && read.Edit1 != values.Edit1)
        return "Edit1 reads back as \"" + read.Edit1 + "\"";
    if (read.Edit2 != values.Edit2)
        return "Edit2 reads back as \"" + read.Edit2 + "\"";
    if (read.Edit5 != values.Edit5)
        return "Edit5 reads back as \"" + read.Edit5 + "\"";
    if (read.LptBase != values.LptBase)
        return "AdrLpt reads back as " + std::to_string(read.LptBase);
    if (read.ConfigChip != before.ConfigChip)
        return "ConfigChip, never written, changed";
    for (int i = 0; i < 14; ++i)
        if (read.ConfigImage[i] != (configWritten ? values.ConfigImage[i] : before.ConfigImage[i]))
            return "ConfigWrite[" + std::to_string(i) + "] reads back wrong";

    // Writing the same values into the read-back file must leave its text unchanged.
    WriteSettingsTo(profile, back, values);
    if (back.Text() != written)
        return "writing the same values again changed the file";
    return std::string();
}

namespace {

// The code point of the well-formed UTF-8 sequence at text[i] and its
// length, or length 0 when the byte there starts none.
size_t Utf8At(std::string_view text, size_t i, uint32_t* cp)
{
    // i must be inside text; the caller keeps it there.
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const unsigned char c = p[i];
    size_t len = 0;
    uint32_t v = 0;
    if (c < 0x80)
        return *cp = c, 1;
    // Leads C0, C1 and F5 and above start nothing. Overlong, surrogate and out-of-range values are
    // refused after decoding; for example, E0 80 80 decodes to 0, below 0x800, and is refused.
    if (c >= 0xC2 && c <= 0xDF)
        len = 2, v = c & 0x1F;
    else if (c >= 0xE0 && c <= 0xEF)
        len = 3, v = c & 0x0F;
    else if (c >= 0xF0 && c <= 0xF4)
        len = 4, v = c & 0x07;
    if (len == 0 || i + len > text.size())
        return 0;
    for (size_t k = 1; k < len; ++k) {
        if ((p[i + k] & 0xC0) != 0x80)
            return 0;
        v = v << 6 | (p[i + k] & 0x3F);
    }
    if ((len == 3 && (v < 0x800 || (v >= 0xD800 && v <= 0xDFFF))) || (len == 4 && (v < 0x10000 || v > 0x10FFFF)))
        return 0;
    *cp = v;
    return len;
}

// Encodes any value up to 0x10FFFF by its size alone; callers keep surrogates from reaching it.
void AppendUtf8(uint32_t cp, std::string& s)
{
    if (cp < 0x80) {
        s += static_cast<char>(cp);
    } else if (cp < 0x800) {
        s += static_cast<char>(0xC0 | cp >> 6);
        s += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        s += static_cast<char>(0xE0 | cp >> 12);
        s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        s += static_cast<char>(0xF0 | cp >> 18);
        s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// The argument as a JSON reader gets it back: every byte that starts no
// well-formed UTF-8 sequence becomes U+FFFD.
std::string Expected(std::string_view arg)
{
    std::string out;
    // Each byte that starts no sequence becomes one U+FFFD and the scan goes on at the next byte.
    // Example: "\xE2\x82" is cut short, so it gives two U+FFFD.
    for (size_t i = 0; i < arg.size();) {
        uint32_t cp = 0;
        const size_t len = Utf8At(arg, i, &cp);
        if (len == 0) {
            AppendUtf8(0xFFFD, out);
            ++i;
        } else {
            out.append(arg.substr(i, len));
            i += len;
        }
    }
    return out;
}

// Reads one JSON string literal back, as any JSON reader would; false (with
// the reason) when it is none.
bool ReadJsonString(std::string_view json, std::string& out, std::string& why)
{
    // The whole text must be one literal, so a lone quote, or text before or after the quotes,
    // fails.
    if (json.size() < 2 || json.front() != '"' || json.back() != '"')
        return why = "not enclosed in quotes", false;
    // Stops before the closing quote, which the check above has already seen.
    for (size_t i = 1; i + 1 < json.size();) {
        const unsigned char c = static_cast<unsigned char>(json[i]);
        if (c < 0x20)
            return why = "a raw control character", false;
        if (c == '"')
            return why = "a quote inside", false;
        if (c != '\\') {
            uint32_t cp = 0;
            const size_t len = Utf8At(json, i, &cp);
            if (len == 0)
                return why = "bytes that are not UTF-8", false;
            out.append(json.substr(i, len));
            i += len;
            continue;
        }
        // The escape character would be the closing quote itself.
        if (i + 2 >= json.size())
            return why = "a backslash at the end", false;
        const char e = json[i + 1];
        i += 2;
        switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
            // All four hex digits must come before the closing quote.
            if (i + 4 > json.size() - 1)
                return why = "a short \\u escape", false;
            uint32_t cp = 0;
            for (size_t k = 0; k < 4; ++k) {
                const char h = json[i + k];
                const int d = h >= '0' && h <= '9'   ? h - '0'
                              : h >= 'a' && h <= 'f' ? h - 'a' + 10
                              : h >= 'A' && h <= 'F' ? h - 'A' + 10
                                                     : -1;
                if (d < 0)
                    return why = "a bad \\u escape", false;
                cp = cp << 4 | static_cast<uint32_t>(d);
            }
            i += 4;
            // Every surrogate escape is refused, even a valid pair, so characters beyond U+FFFF
            // pass only as raw UTF-8.
            if (cp >= 0xD800 && cp <= 0xDFFF)
                return why = "a surrogate escape", false;
            AppendUtf8(cp, out);
            break;
        }
        default: return why = "an unknown escape", false;
        }
    }
    return true;
}

} // namespace

std::string BatchCommandLine(const uint8_t* data, size_t size)
{
    if (size == 0)
        return std::string();
    const VariantProfile& profile = (data[0] & 1) ? kProfile2520 : kProfile4620;
    // args[0] is the profile's program name, as argv[0] would be.
    std::vector<std::string> args{profile.programName};
    const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    if (!rest.empty()) {
        size_t start = 0;
        // Each NUL ends one argument, and a trailing NUL gives an empty last one; after 64
        // arguments the rest is dropped. Example: "update\0x" gives the name, "update" and "x".
        while (args.size() < 65) {
            const size_t nul = rest.find('\0', start);
            args.emplace_back(rest.substr(start, nul == std::string_view::npos ? std::string_view::npos : nul - start));
            if (nul == std::string_view::npos)
                break;
            start = nul + 1;
        }
    }
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const int argc = static_cast<int>(args.size());

    const bool job = IsBatchCommandLine(argc, argv.data());
    const std::string error = BatchCommandLineError(argc, argv.data(), profile);
    bool helpOrVersion = false;
    for (int i = 1; i < argc; ++i)
        helpOrVersion = helpOrVersion || args[i] == "--help" || args[i] == "-h" || args[i] == "--version";
    // A command line accepted as a job, with no error and no help or version, must name a known
    // command.
    if (job && error.empty() && !helpOrVersion) {
        // The command is its first argument, or its first two for config and
        // id (which the program also takes as one argument, "id read").
        static const char* const kCommands[] = {"update",      "produce",      "detect",  "read",
                                                "write",       "verify",       "erase",   "journal",
                                                "config read", "config write", "id read", "id write"};
        std::string command = args[1];
        // "config" and "id" join the next argument, so "config read" is matched as one command.
        if ((command == "config" || command == "id") && argc > 2)
            command += " " + args[2];
        bool known = false;
        for (const char* c : kCommands)
            known = known || command == c;
        if (!known)
            return "the command line \"" + command + "\" was taken";
        if (command == "update" && !profile.bootloaderUpdate)
            return "modupd2520 took update";
    }

    // Every argument, the program name included, must go through JsonString as valid JSON and read
    // back as Expected gives it.
    for (const std::string& a : args) {
        const std::string json = JsonString(a);
        std::string back, why;
        if (!ReadJsonString(json, back, why))
            return "JsonString gave " + why;
        if (back != Expected(a))
            return "JsonString does not read back as the argument";
    }
    // The refusal text must also quote as valid JSON.
    if (!error.empty()) {
        std::string back, why;
        if (!ReadJsonString(JsonString(error), back, why))
            return "the refusal's JSON has " + why;
    }
    return std::string();
}

} // namespace korv::fuzz
