// korvcrypt: makes and opens the enciphered firmware containers (".CRP"
// files and the images embedded in the programs). Runs on the build machine
// and on the staff's desks; the operator programs only decipher.
//
// Files are handled as a careful Unix tool handles them: "-" is standard
// input or output, a regular output file is replaced through a temporary
// file and a rename (its mode and owner kept, the link to it kept), anything
// else (a pipe, a terminal, /dev/null) is written straight, and the
// temporary file does not outlive the run, also when the run is interrupted.
#include "image/ContainerCipher.h"
#include "image/ImageKey.h"
#include "image/Rc6w8r8b10.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

enum ExitCode {
    kOk = 0,
    kUsage = 1,
    kIoError = 2,
    kTooLarge = 3,
};

// With --force the input may exceed what the programs load, but not without
// bound: an endless input (a device, a runaway pipe) ends here.
constexpr size_t kForcedLimit = 16 * 1024 * 1024;

const char kUsageText[] = "Usage: korvcrypt encipher|decipher [--key HEX] [--force] [--] INPUT OUTPUT\n"
                          "       korvcrypt --help\n"
                          "\n"
                          "Enciphers an Intel HEX file into a firmware container (\".CRP\"), or\n"
                          "deciphers a container back into HEX text. Every full 4-byte group is\n"
                          "enciphered on its own; a final group of 1 to 3 bytes stays plain.\n"
                          "\n"
                          "  --key HEX  use this 10-byte key, given as 20 hexadecimal digits,\n"
                          "             instead of the key the operator programs use\n"
                          "  --force    accept an input larger than the programs can load\n"
                          "             (512 KiB), up to 16 MiB\n"
                          "  --         end of the options (for a file name that starts with '-')\n"
                          "\n"
                          "Files:\n"
                          "  INPUT \"-\" is standard input. The input is read whole before anything\n"
                          "  is written; reading stops as soon as it exceeds the size limit.\n"
                          "  OUTPUT \"-\" is standard output. Otherwise:\n"
                          "  - a regular file is replaced whole, through a temporary file\n"
                          "    OUTPUT.XXXXXX in the same folder that is renamed over it at the end:\n"
                          "    a failed or interrupted run leaves the old file as it was, and INPUT\n"
                          "    and OUTPUT may be the same file. An existing file keeps its mode (and\n"
                          "    its owner, where allowed). A new deciphered file gets mode 0600, since\n"
                          "    it holds the plain firmware; a new container gets 0666 less the umask;\n"
                          "  - a symbolic link stays: the file it points to is replaced as above.\n"
                          "    A link to a file that does not exist is refused;\n"
                          "  - anything that is not a regular file or a folder (a pipe, a FIFO, a\n"
                          "    terminal, /dev/null, /dev/stdout when it is a pipe) is written\n"
                          "    straight, without a temporary file.\n"
                          "  The temporary file is removed on every error and when the run is ended\n"
                          "  by SIGINT, SIGTERM, SIGHUP, SIGQUIT or SIGXFSZ (a signal ignored at\n"
                          "  start stays ignored); only SIGKILL or a crash can leave it behind.\n"
                          "\n"
                          "Exit codes: 0 done, 1 wrong command line, 2 file could not be read or\n"
                          "written, 3 input larger than the programs' container buffer (or, with\n"
                          "--force, larger than 16 MiB). A run ended by a signal ends with it.\n";

int Usage(const char* why)
{
    std::fprintf(stderr, "korvcrypt: %s\n\n%s", why, kUsageText);
    return kUsage;
}

int HexNibble(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool ParseKey(const char* text, uint8_t* key)
{
    if (std::strlen(text) != 2 * korv::kImageKeyBytes)
        return false;
    for (size_t i = 0; i < korv::kImageKeyBytes; ++i) {
        const int hi = HexNibble(text[2 * i]);
        const int lo = HexNibble(text[2 * i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        key[i] = static_cast<uint8_t>(hi << 4 | lo);
    }
    return true;
}

bool IsStdio(const char* path)
{
    return std::strcmp(path, "-") == 0;
}

// --- The temporary output file and the signals that end a run -------------

// Path of the temporary file while it exists; the signal handler removes it.
// Set and cleared only with the caught signals blocked.
char g_tempPath[PATH_MAX + 16];
volatile sig_atomic_t g_tempArmed = 0;

const int kCaughtSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGXFSZ};

extern "C" void OnFatalSignal(int sig)
{
    if (g_tempArmed)
        ::unlink(g_tempPath);
    // End with the signal itself, so the caller sees how the run ended.
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

void InstallSignalHandlers()
{
    for (int sig : kCaughtSignals) {
        struct sigaction old;
        if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN)
            continue; // ignored by whoever started us (nohup, a shell trap)
        struct sigaction sa;
        std::memset(&sa, 0, sizeof sa);
        sa.sa_handler = OnFatalSignal;
        sigemptyset(&sa.sa_mask);
        for (int other : kCaughtSignals)
            sigaddset(&sa.sa_mask, other);
        ::sigaction(sig, &sa, nullptr);
    }
}

class SignalsBlocked {
public:
    SignalsBlocked()
    {
        sigset_t set;
        sigemptyset(&set);
        for (int sig : kCaughtSignals)
            sigaddset(&set, sig);
        ::sigprocmask(SIG_BLOCK, &set, &old_);
    }
    ~SignalsBlocked() { ::sigprocmask(SIG_SETMASK, &old_, nullptr); }
    SignalsBlocked(const SignalsBlocked&) = delete;
    SignalsBlocked& operator=(const SignalsBlocked&) = delete;

private:
    sigset_t old_;
};

// Creates the temporary file beside target and arms its removal.
int CreateTemp(const std::string& target)
{
    if (target.size() + 8 > sizeof g_tempPath) {
        errno = ENAMETOOLONG;
        return -1;
    }
    SignalsBlocked blocked;
    std::snprintf(g_tempPath, sizeof g_tempPath, "%s.XXXXXX", target.c_str());
    const int fd = ::mkostemp(g_tempPath, O_CLOEXEC);
    if (fd >= 0)
        g_tempArmed = 1;
    return fd;
}

void DisarmTemp()
{
    SignalsBlocked blocked;
    g_tempArmed = 0;
}

// --- Reading and writing ------------------------------------------------------

const char* Shown(const char* path, bool output)
{
    if (IsStdio(path))
        return output ? "standard output" : "standard input";
    return path;
}

bool WriteAll(int fd, const uint8_t* data, size_t size, int& err)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            err = n < 0 ? errno : EIO;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

enum class ReadResult { Ok, Error, TooLarge };

// Reads the whole input into buf (capacity bytes). Stops as soon as the input
// proves longer than capacity, without reading the rest.
ReadResult ReadInput(const char* path, uint8_t* buf, size_t capacity, size_t& size)
{
    size = 0;
    int fd = 0;
    if (!IsStdio(path)) {
        fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) {
            std::fprintf(stderr, "korvcrypt: cannot open %s: %s\n", path, std::strerror(errno));
            return ReadResult::Error;
        }
    }
    ReadResult result = ReadResult::Ok;
    for (;;) {
        uint8_t probe;
        uint8_t* dest = size < capacity ? buf + size : &probe;
        const size_t room = size < capacity ? capacity - size : 1;
        const ssize_t n = ::read(fd, dest, room);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            std::fprintf(stderr, "korvcrypt: cannot read %s: %s\n", Shown(path, false), std::strerror(errno));
            result = ReadResult::Error;
            break;
        }
        if (n == 0)
            break;
        if (size == capacity) {
            result = ReadResult::TooLarge;
            break;
        }
        size += static_cast<size_t>(n);
    }
    if (fd != 0)
        ::close(fd);
    return result;
}

// Writes to what is not a regular file: a pipe, a terminal, a device.
bool WriteStraight(const char* path, const uint8_t* data, size_t size)
{
    int fd = 1;
    if (!IsStdio(path)) {
        fd = ::open(path, O_WRONLY | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) {
            std::fprintf(stderr, "korvcrypt: cannot write %s: %s\n", path, std::strerror(errno));
            return false;
        }
    }
    int err = 0;
    bool ok = WriteAll(fd, data, size, err);
    if (::close(fd) != 0 && ok && errno != EINTR) {
        ok = false;
        err = errno;
    }
    if (!ok)
        std::fprintf(stderr, "korvcrypt: cannot write %s: %s\n", Shown(path, true), std::strerror(err));
    return ok;
}

// Replaces the regular file target (path as given: shown) through a
// temporary file in its folder. existing: the file's stat when it exists.
bool WriteReplacing(const char* shown, const std::string& target, const struct stat* existing, mode_t newMode,
                    const uint8_t* data, size_t size)
{
    const int fd = CreateTemp(target);
    if (fd < 0) {
        std::fprintf(stderr, "korvcrypt: cannot create %s: %s\n", shown, std::strerror(errno));
        return false;
    }
    int err = 0;
    bool ok = WriteAll(fd, data, size, err);
    // mkstemp made the file 0600; it takes the old file's mode, or the mode
    // of a new output.
    const mode_t mode = existing ? (existing->st_mode & 07777) : newMode;
    if (ok && ::fchmod(fd, mode) != 0) {
        ok = false;
        err = errno;
    }
    if (ok && existing && (existing->st_uid != ::geteuid() || existing->st_gid != ::getegid())) {
        // Only root may give the file back to its owner; anyone else makes
        // it their own, as any editor would.
        const int chownResult = ::fchown(fd, existing->st_uid, existing->st_gid);
        (void)chownResult;
    }
    if (ok && ::fsync(fd) != 0) {
        ok = false;
        err = errno;
    }
    if (::close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (ok && ::rename(g_tempPath, target.c_str()) != 0) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        std::fprintf(stderr, "korvcrypt: cannot write %s: %s\n", shown, std::strerror(err));
        ::unlink(g_tempPath);
    }
    DisarmTemp();
    return ok;
}

// Writes data to the output path by the rules of the help text. newMode is
// the mode of a new regular file.
bool WriteOutput(const char* path, mode_t newMode, const uint8_t* data, size_t size)
{
    if (IsStdio(path))
        return WriteStraight(path, data, size);
    struct stat st;
    if (::stat(path, &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            std::fprintf(stderr, "korvcrypt: cannot write %s: %s\n", path, std::strerror(EISDIR));
            return false;
        }
        if (!S_ISREG(st.st_mode))
            return WriteStraight(path, data, size);
        // A regular file, maybe through links: the file itself is replaced.
        char target[PATH_MAX];
        if (!::realpath(path, target)) {
            std::fprintf(stderr, "korvcrypt: cannot write %s: %s\n", path, std::strerror(errno));
            return false;
        }
        return WriteReplacing(path, target, &st, newMode, data, size);
    }
    const int statErr = errno;
    struct stat lst;
    if (statErr == ENOENT && ::lstat(path, &lst) == 0 && S_ISLNK(lst.st_mode)) {
        // Creating the missing file the link names could put the firmware
        // anywhere the link happens to point; that is the caller's decision.
        char to[PATH_MAX];
        const ssize_t n = ::readlink(path, to, sizeof to - 1);
        to[n > 0 ? n : 0] = '\0';
        std::fprintf(stderr, "korvcrypt: cannot write %s: it is a link to %s, which does not exist\n", path, to);
        return false;
    }
    if (statErr != ENOENT) {
        std::fprintf(stderr, "korvcrypt: cannot write %s: %s\n", path, std::strerror(statErr));
        return false;
    }
    return WriteReplacing(path, path, nullptr, newMode, data, size);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kUsageText, stdout);
        return kOk;
    }
    if (argc < 2)
        return Usage("no command given");

    const std::string command = argv[1];
    if (command != "encipher" && command != "decipher")
        return Usage(("unknown command '" + command + "'").c_str());

    uint8_t givenKey[korv::kImageKeyBytes];
    bool haveKey = false;
    bool force = false;
    bool optionsEnded = false;
    const char* paths[2] = {nullptr, nullptr};
    int pathCount = 0;
    for (int a = 2; a < argc; ++a) {
        if (!optionsEnded && std::strcmp(argv[a], "--") == 0) {
            optionsEnded = true;
        } else if (!optionsEnded && std::strcmp(argv[a], "--key") == 0) {
            if (a + 1 >= argc)
                return Usage("--key needs 20 hexadecimal digits");
            if (!ParseKey(argv[++a], givenKey))
                return Usage("the key must be exactly 20 hexadecimal digits");
            haveKey = true;
        } else if (!optionsEnded && std::strcmp(argv[a], "--force") == 0) {
            force = true;
        } else if (!optionsEnded && argv[a][0] == '-' && argv[a][1] != '\0') {
            return Usage((std::string("unknown option '") + argv[a] + "'").c_str());
        } else {
            if (pathCount == 2)
                return Usage("too many file names");
            paths[pathCount++] = argv[a];
        }
    }
    if (pathCount != 2)
        return Usage("INPUT and OUTPUT are both needed");

    InstallSignalHandlers();

    // One buffer for the whole run, one byte per byte of input; its pages
    // are touched only as far as the input reaches.
    const size_t capacity = force ? kForcedLimit : korv::kContainerCapacity;
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[capacity]);
    if (!buffer) {
        std::fprintf(stderr, "korvcrypt: %s\n", std::strerror(ENOMEM));
        return kIoError;
    }
    size_t size = 0;
    switch (ReadInput(paths[0], buffer.get(), capacity, size)) {
    case ReadResult::Ok: break;
    case ReadResult::Error: return kIoError;
    case ReadResult::TooLarge:
        if (force)
            std::fprintf(stderr, "korvcrypt: %s has more than %zu bytes, far more than any firmware\n",
                         Shown(paths[0], false), capacity);
        else
            std::fprintf(stderr,
                         "korvcrypt: %s has more than %zu bytes, the most the programs load (use --force to write "
                         "it anyway)\n",
                         Shown(paths[0], false), capacity);
        return kTooLarge;
    }

    korv::Rc6w8r8b10 cipher;
    if (haveKey) {
        cipher.KeySchedule(givenKey);
        korv::WipeBytes(givenKey, sizeof givenKey);
    } else {
        korv::ImageKey key;
        cipher.KeySchedule(key.Bytes());
    }
    const bool decipher = command == "decipher";
    if (decipher)
        korv::DecipherContainer(cipher, buffer.get(), size);
    else
        korv::EncipherContainer(cipher, buffer.get(), size);
    cipher.Wipe();

    // A new deciphered file holds the plain firmware: for its owner only.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    const mode_t newMode = decipher ? 0600 : (0666 & ~mask);
    const bool ok = WriteOutput(paths[1], newMode, buffer.get(), size);
    korv::WipeBytes(buffer.get(), size);
    return ok ? kOk : kIoError;
}
