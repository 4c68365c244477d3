// korvcrypt, the built tool, run as staff run it: round trips, keys, exit
// codes, and containers the program then loads.
#include "tests/support/CryptoFiles.h"

#include "image/Container.h"
#include "image/ContainerCipher.h"

#include <gtest/gtest.h>

#include "image/ImageKey.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace korv {
namespace {

using test::ScratchDir;

const std::string kTool = std::string(KORV_BINARY_DIR) + "/bin/korvcrypt";

struct ToolRun {
    int code = -1;
    std::string out;
};

std::string Quote(const std::string& s)
{
    return "'" + s + "'";
}

ToolRun Tool(const std::string& args)
{
    ToolRun r;
    std::FILE* p = ::popen((Quote(kTool) + " " + args + " 2>&1").c_str(), "r");
    if (!p)
        return r;
    char buf[512];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        r.out.append(buf, n);
    const int status = ::pclose(p);
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// The firmware the build assembled for the PIC18F4620, as staff would have it.
std::string SampleHex()
{
    return std::string(KORV_BINARY_DIR) + "/bin/Boot4620.HEX";
}

TEST(Korvcrypt, RoundTripsAHexFileByteForByte)
{
    ScratchDir dir;
    const auto hex = test::ReadBytes(SampleHex());
    ASSERT_GT(hex.size(), 100u);
    struct Case {
        const char* what;
        std::string keyArg;
    };
    const Case cases[] = {{"image key", ""}, {"key given", "--key 0011223344556677aAbB "}};
    for (const auto& c : cases) {
        // Sizes 4k .. 4k+3 all reach the tail rule.
        for (size_t cut = 0; cut < 4; ++cut) {
            std::vector<uint8_t> in(hex.begin(), hex.end() - cut);
            ASSERT_TRUE(test::WriteBytes(dir.File("in.hex"), in));
            ToolRun e = Tool("encipher " + c.keyArg + Quote(dir.File("in.hex")) + " " + Quote(dir.File("out.CRP")));
            ASSERT_EQ(e.code, 0) << c.what << ": " << e.out;
            const auto crp = test::ReadBytes(dir.File("out.CRP"));
            ASSERT_EQ(crp.size(), in.size());
            EXPECT_NE(crp, in) << c.what;
            ToolRun d = Tool("decipher " + c.keyArg + Quote(dir.File("out.CRP")) + " " + Quote(dir.File("back.hex")));
            ASSERT_EQ(d.code, 0) << c.what << ": " << d.out;
            EXPECT_EQ(test::ReadBytes(dir.File("back.hex")), in) << c.what << " cut " << cut;
        }
    }
}

TEST(Korvcrypt, ItsDefaultKeyIsTheProgramsKey)
{
    ScratchDir dir;
    struct Case {
        std::string keyArg;
        int expect;
    };
    const Case cases[] = {{"", 0}, {"--key 0123456789ABCDEF0123 ", -1}};
    for (const auto& c : cases) {
        ToolRun e = Tool("encipher " + c.keyArg + Quote(SampleHex()) + " " + Quote(dir.File("Boot4620.CRP")));
        ASSERT_EQ(e.code, 0) << e.out;
        test::CoreOnHost env(kProfile4620, true);
        env.host.SetText(ctl::Form_Param::Edit2, dir.File("Boot4620.CRP"));
        EXPECT_EQ(ExecuteCRPtoHex(env.core->Images(), 1), c.expect) << "key arg '" << c.keyArg << "'";
        EXPECT_EQ(env.host.Logged("Ошибка формата или КС"), c.expect != 0);
    }
}

TEST(Korvcrypt, CommandLineAndFileErrorsHaveTheirExitCodes)
{
    ScratchDir dir;
    ASSERT_TRUE(test::WriteBytes(dir.File("in.hex"), test::Bytes(":00000001FF\n")));
    const std::string in = Quote(dir.File("in.hex"));
    const std::string out = Quote(dir.File("out.crp"));
    struct Case {
        std::string args;
        int code;
        const char* says;
    };
    const Case cases[] = {
        {"--help", 0, "Usage: korvcrypt"},
        {"", 1, "no command"},
        {"scramble " + in + " " + out, 1, "unknown command"},
        {"encipher " + in, 1, "INPUT and OUTPUT"},
        {"encipher " + in + " " + out + " extra", 1, "too many"},
        {"encipher --key 0011 " + in + " " + out, 1, "20 hexadecimal"},
        {"encipher --key 00112233445566778899XY " + in + " " + out, 1, "20 hexadecimal"},
        {"encipher --key", 1, "--key needs"},
        {"encipher --verbose " + in + " " + out, 1, "unknown option"},
        {"decipher " + Quote(dir.File("absent.crp")) + " " + out, 2, "cannot open"},
        {"encipher " + in + " " + Quote(dir.File("no/such/dir/out.crp")), 2, "cannot create"},
        {"encipher " + Quote(dir.Path()) + " " + out, 2, "cannot read"},
    };
    for (const auto& c : cases) {
        ToolRun r = Tool(c.args);
        EXPECT_EQ(r.code, c.code) << c.args << "\n" << r.out;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << c.args << "\n" << r.out;
    }
    EXPECT_EQ(dir.List(), std::set<std::string>{"in.hex"}) << "a failed run leaves no output";
}

// A write that the disk refuses part way (here a file size limit, as on a
// full disk) leaves the file that was there, even when the output is the
// input itself, and no half-written or temporary file.
TEST(Korvcrypt, FailedWriteLeavesTheOldFile)
{
    ScratchDir dir;
    std::vector<uint8_t> hex;
    const auto one = test::ReadBytes(SampleHex());
    ASSERT_FALSE(one.empty());
    while (hex.size() < 4096) // well above the limit of one 512-byte block
        hex.insert(hex.end(), one.begin(), one.end());
    ASSERT_TRUE(test::WriteBytes(dir.File("in.hex"), hex));
    const std::string in = Quote(dir.File("in.hex"));
    ToolRun r;
    {
        // The limit and the ignored signal apply to the tool only.
        const std::string cmd =
            "sh -c \"trap '' XFSZ; ulimit -f 1; exec " + Quote(kTool) + " encipher " + in + " " + in + "\" 2>&1";
        std::FILE* p = ::popen(cmd.c_str(), "r");
        ASSERT_NE(p, nullptr);
        char buf[512];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
            r.out.append(buf, n);
        const int status = ::pclose(p);
        r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    EXPECT_EQ(r.code, 2) << r.out;
    EXPECT_NE(r.out.find("cannot write"), std::string::npos) << r.out;
    EXPECT_EQ(test::ReadBytes(dir.File("in.hex")), hex);
    EXPECT_EQ(dir.List(), std::set<std::string>{"in.hex"});

    // Without the limit the same in-place run works and deciphers back.
    ASSERT_EQ(Tool("encipher " + in + " " + in).code, 0);
    EXPECT_NE(test::ReadBytes(dir.File("in.hex")), hex);
    ASSERT_EQ(Tool("decipher " + in + " " + in).code, 0);
    EXPECT_EQ(test::ReadBytes(dir.File("in.hex")), hex);
    EXPECT_EQ(dir.List(), std::set<std::string>{"in.hex"});
}

TEST(Korvcrypt, RefusesWhatTheProgramsCouldNotLoadUnlessForced)
{
    ScratchDir dir;
    ASSERT_TRUE(test::WriteBytes(dir.File("big.hex"), std::vector<uint8_t>(kContainerCapacity + 1, '\n')));
    ToolRun r = Tool("encipher " + Quote(dir.File("big.hex")) + " " + Quote(dir.File("big.crp")));
    EXPECT_EQ(r.code, 3) << r.out;
    EXPECT_EQ(dir.List(), std::set<std::string>{"big.hex"});
    r = Tool("encipher --force " + Quote(dir.File("big.hex")) + " " + Quote(dir.File("big.crp")));
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(test::ReadBytes(dir.File("big.crp")).size(), kContainerCapacity + 1);
}

// --- Files as a careful Unix tool handles them ------------------------------

// A shell command line's outcome: its exit code (or the signal that ended
// it) and what it wrote to standard output, which is a pipe.
struct ShellRun {
    int code = -1;
    int signal = 0;
    std::string out;
};

ShellRun Shell(const std::string& cmd)
{
    ShellRun r;
    std::FILE* p = ::popen(cmd.c_str(), "r");
    if (!p)
        return r;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        r.out.append(buf, n);
    const int status = ::pclose(p);
    if (WIFEXITED(status))
        r.code = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        r.signal = WTERMSIG(status);
    return r;
}

std::vector<uint8_t> Crypt(std::vector<uint8_t> data, bool encipher)
{
    Rc6w8r8b10 cipher;
    ImageKey key;
    cipher.KeySchedule(key.Bytes());
    if (encipher)
        EncipherContainer(cipher, data.data(), data.size());
    else
        DecipherContainer(cipher, data.data(), data.size());
    return data;
}

std::vector<uint8_t> Plain()
{
    return test::ReadBytes(SampleHex());
}

std::vector<uint8_t> Enciphered()
{
    return Crypt(Plain(), true);
}

// What a path is, seen without following a link.
enum class Kind { Missing, Regular, Link, Folder, Fifo, CharDevice, Other };

Kind KindOf(const std::string& path)
{
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0)
        return Kind::Missing;
    if (S_ISREG(st.st_mode))
        return Kind::Regular;
    if (S_ISLNK(st.st_mode))
        return Kind::Link;
    if (S_ISDIR(st.st_mode))
        return Kind::Folder;
    if (S_ISFIFO(st.st_mode))
        return Kind::Fifo;
    if (S_ISCHR(st.st_mode))
        return Kind::CharDevice;
    return Kind::Other;
}

mode_t ModeOf(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

std::string LinkOf(const std::string& path)
{
    char buf[4096];
    const ssize_t n = ::readlink(path.c_str(), buf, sizeof buf);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

const std::vector<uint8_t> kOld = test::Bytes("old content of the output\n");

void OldFile(const ScratchDir& d, const char* name, mode_t mode)
{
    ASSERT_TRUE(test::WriteBytes(d.File(name), kOld));
    ASSERT_EQ(::chmod(d.File(name).c_str(), mode), 0);
}

// What stands at OUTPUT before the run, and what the run leaves there:
// exit code, the kind of OUTPUT itself, the link it still is, and the mode
// and content of the file written (through the link, if any).
struct OutputCase {
    const char* what;
    const char* command; // encipher / decipher of the sample
    const char* umask;
    void (*prepare)(const ScratchDir& dir); // puts something at dir/out
    int code;
    Kind kind;          // of dir/out afterwards
    const char* link;   // what dir/out links to afterwards, or null
    mode_t mode;        // of the file at dir/out (through the link); 0: no file
    bool holdsResult;   // that file holds the run's result (else what it held before)
    const char* saying; // on standard error, or null
};

const OutputCase kOutputCases[] = {
    {"new deciphered file", "decipher", "022", [](const ScratchDir&) {}, 0, Kind::Regular, nullptr, 0600, true,
     nullptr},
    {"new container", "encipher", "022", [](const ScratchDir&) {}, 0, Kind::Regular, nullptr, 0644, true, nullptr},
    {"new container, strict umask", "encipher", "077", [](const ScratchDir&) {}, 0, Kind::Regular, nullptr, 0600, true,
     nullptr},
    {"existing 0600 file, deciphered into", "decipher", "022", [](const ScratchDir& d) { OldFile(d, "out", 0600); }, 0,
     Kind::Regular, nullptr, 0600, true, nullptr},
    {"existing 0640 file, enciphered into", "encipher", "022", [](const ScratchDir& d) { OldFile(d, "out", 0640); }, 0,
     Kind::Regular, nullptr, 0640, true, nullptr},
    {"existing 0755 file", "decipher", "077", [](const ScratchDir& d) { OldFile(d, "out", 0755); }, 0, Kind::Regular,
     nullptr, 0755, true, nullptr},
    {"link to an existing file", "decipher", "022",
     [](const ScratchDir& d) {
         OldFile(d, "target.hex", 0600);
         ASSERT_EQ(::symlink("target.hex", d.File("out").c_str()), 0);
     },
     0, Kind::Link, "target.hex", 0600, true, nullptr},
    {"link to a link to an existing file", "encipher", "022",
     [](const ScratchDir& d) {
         OldFile(d, "target.crp", 0640);
         ASSERT_EQ(::symlink("target.crp", d.File("middle").c_str()), 0);
         ASSERT_EQ(::symlink("middle", d.File("out").c_str()), 0);
     },
     0, Kind::Link, "middle", 0640, true, nullptr},
    {"link to nothing", "decipher", "022",
     [](const ScratchDir& d) { ASSERT_EQ(::symlink("missing.hex", d.File("out").c_str()), 0); }, 2, Kind::Link,
     "missing.hex", 0, false, "is a link to missing.hex, which does not exist"},
    {"folder", "decipher", "022", [](const ScratchDir& d) { ASSERT_EQ(::mkdir(d.File("out").c_str(), 0755), 0); }, 2,
     Kind::Folder, nullptr, 0, false, "Is a directory"},
};

TEST(KorvcryptFiles, OutputByWhatStandsThere)
{
    const std::vector<uint8_t> plain = Plain();
    const std::vector<uint8_t> crp = Enciphered();
    ASSERT_GT(plain.size(), 100u);
    for (const OutputCase& c : kOutputCases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        const bool decipher = std::string(c.command) == "decipher";
        ASSERT_TRUE(test::WriteBytes(dir.File("in"), decipher ? crp : plain));
        c.prepare(dir);
        std::set<std::string> names = dir.List();
        names.insert("out");

        ShellRun r = Shell("umask " + std::string(c.umask) + "; cd " + Quote(dir.Path()) + " && " + Quote(kTool) + " " +
                           c.command + " in out 2>&1");
        EXPECT_EQ(r.code, c.code) << r.out;
        if (c.saying) {
            EXPECT_NE(r.out.find(c.saying), std::string::npos) << r.out;
        } else {
            EXPECT_EQ(r.out, "");
        }

        const std::string out = dir.File("out");
        EXPECT_EQ(KindOf(out), c.kind);
        EXPECT_EQ(LinkOf(out), c.link ? c.link : "");
        if (c.kind != Kind::Folder) {
            EXPECT_EQ(ModeOf(out), c.mode);
        }
        if (c.mode != 0 && c.kind != Kind::Folder) {
            EXPECT_EQ(test::ReadBytes(out), c.holdsResult ? (decipher ? plain : crp) : kOld);
        }
        EXPECT_EQ(dir.List(), names) << "no temporary file is left, no other file is made";
    }
}

// Anything that is not a regular file is written straight: a pipe named
// "-", or by a link to the process's own standard output (as /dev/stdout
// is), a null device, a FIFO. None of them is replaced by a file.
TEST(KorvcryptFiles, StraightToWhatIsNoRegularFile)
{
    const std::vector<uint8_t> plain = Plain();
    const std::vector<uint8_t> crp = Enciphered();
    ScratchDir dir;
    ASSERT_TRUE(test::WriteBytes(dir.File("in.crp"), crp));
    ASSERT_EQ(::symlink("/proc/self/fd/1", dir.File("stdout").c_str()), 0);
    const std::string in = Quote(dir.File("in.crp"));

    for (const std::string& output : {std::string("-"), Quote(dir.File("stdout")), std::string("/dev/fd/1")}) {
        SCOPED_TRACE(output);
        ShellRun r = Shell("cd " + Quote(dir.Path()) + " && " + Quote(kTool) + " decipher " + in + " " + output +
                           " 2>/dev/null");
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(std::vector<uint8_t>(r.out.begin(), r.out.end()), plain);
    }
    EXPECT_EQ(KindOf(dir.File("stdout")), Kind::Link);
    EXPECT_EQ(LinkOf(dir.File("stdout")), "/proc/self/fd/1");

    // A null device of our own (the system's own one must not be put at
    // risk by a test): it stays the device.
    struct stat devNull;
    ASSERT_EQ(::stat("/dev/null", &devNull), 0);
    if (::mknod(dir.File("null").c_str(), S_IFCHR | 0666, devNull.st_rdev) == 0) {
        ShellRun r = Shell(Quote(kTool) + " decipher " + in + " " + Quote(dir.File("null")) + " 2>&1");
        EXPECT_EQ(r.code, 0) << r.out;
        EXPECT_EQ(r.out, "");
        struct stat st;
        ASSERT_EQ(::lstat(dir.File("null").c_str(), &st), 0);
        EXPECT_TRUE(S_ISCHR(st.st_mode));
        EXPECT_EQ(st.st_rdev, devNull.st_rdev);
    } else {
        std::printf("(no device node of our own: %s; the null device case is left out)\n", std::strerror(errno));
    }

    // A FIFO with a reader at its other end.
    ASSERT_EQ(::mkfifo(dir.File("fifo").c_str(), 0600), 0);
    std::vector<uint8_t> received;
    std::thread reader([&] {
        const int fd = ::open(dir.File("fifo").c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return;
        uint8_t buf[4096];
        ssize_t n;
        while ((n = ::read(fd, buf, sizeof buf)) > 0)
            received.insert(received.end(), buf, buf + n);
        ::close(fd);
    });
    ShellRun r = Shell(Quote(kTool) + " decipher " + in + " " + Quote(dir.File("fifo")) + " 2>&1");
    // Should the tool never have opened the FIFO, the reader still waits for
    // a writer: one that writes nothing lets it go.
    const int release = ::open(dir.File("fifo").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (release >= 0)
        ::close(release);
    reader.join();
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(received, plain);
    EXPECT_EQ(KindOf(dir.File("fifo")), Kind::Fifo);
    std::set<std::string> names = {"fifo", "in.crp", "stdout"};
    if (KindOf(dir.File("null")) != Kind::Missing)
        names.insert("null");
    EXPECT_EQ(dir.List(), names) << "no temporary file, no file in place of a device";
}

TEST(KorvcryptFiles, StandardInputIsRead)
{
    const std::vector<uint8_t> plain = Plain();
    ScratchDir dir;
    ASSERT_TRUE(test::WriteBytes(dir.File("in.hex"), plain));
    const std::string in = Quote(dir.File("in.hex"));
    for (const std::string& feed : {"cat " + in + " | ", std::string()}) {
        SCOPED_TRACE(feed.empty() ? "redirected file" : "pipe");
        const std::string redirect = feed.empty() ? " < " + in : std::string();
        ShellRun r = Shell("cd " + Quote(dir.Path()) + " && " + feed + Quote(kTool) + " encipher - -" + redirect +
                           " 2>/dev/null");
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(std::vector<uint8_t>(r.out.begin(), r.out.end()), Enciphered());
    }
    // "--" ends the options: a file may be called "-x".
    ASSERT_TRUE(test::WriteBytes(dir.File("-x"), plain));
    ShellRun r = Shell("cd " + Quote(dir.Path()) + " && " + Quote(kTool) + " encipher -- -x out 2>&1");
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(test::ReadBytes(dir.File("out")), Enciphered());
}

// An input without end is refused once it passes the limit, with the size
// error, also with --force; nothing is written.
TEST(KorvcryptFiles, EndlessInputEndsWithTheSizeError)
{
    ScratchDir dir;
    const std::string out = Quote(dir.File("out"));
    struct Case {
        std::string args;
        const char* saying;
    };
    const Case cases[] = {
        {"decipher /dev/zero " + out, "has more than 524288 bytes, the most the programs load"},
        {"encipher --force /dev/zero " + out, "has more than 16777216 bytes, far more than any firmware"},
        {"encipher - " + out + " < /dev/zero", "standard input has more than 524288 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const auto start = std::chrono::steady_clock::now();
        ShellRun r = Shell(Quote(kTool) + " " + c.args + " 2>&1");
        const auto seconds =
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(r.code, 3) << r.out;
        EXPECT_EQ(r.signal, 0) << "ended by a signal";
        EXPECT_NE(r.out.find(c.saying), std::string::npos) << r.out;
        EXPECT_LT(seconds, 20);
        EXPECT_TRUE(dir.List().empty());
    }
}

// A run ended by a signal while its temporary file exists removes it and
// ends with that signal; the old output stays as it was.
TEST(KorvcryptFiles, SignalRemovesTheTemporaryFile)
{
    const std::vector<uint8_t> plain = Plain();
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(strsignal(sig));
        ScratchDir dir;
        ASSERT_TRUE(test::WriteBytes(dir.File("in.hex"), plain));
        OldFile(dir, "out.crp", 0640);
        const std::string marker = dir.Path() + ".marker";
        ::unlink(marker.c_str());

        // The tool, held in rename() by the preloaded library, with the
        // caught signals at their defaults whatever the test runner has.
        const std::string asan = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
        const std::string cmd = "ulimit -c 0; exec env KORV_PAUSE_MARKER=" + Quote(marker) +
                                " LD_PRELOAD=" + Quote(KORV_PAUSE_BEFORE_RENAME) +
                                " ASAN_OPTIONS=" + Quote(asan + ":verify_asan_link_order=0") + " " + Quote(kTool) +
                                " encipher " + Quote(dir.File("in.hex")) + " " + Quote(dir.File("out.crp")) +
                                " 2>/dev/null";
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        sigset_t defaults;
        sigemptyset(&defaults);
        for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGXFSZ})
            sigaddset(&defaults, s);
        posix_spawnattr_setsigdefault(&attr, &defaults);
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_setsigmask(&attr, &none);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
        const char* argv[] = {"sh", "-c", cmd.c_str(), nullptr};
        pid_t pid = 0;
        ASSERT_EQ(::posix_spawnp(&pid, "sh", nullptr, &attr, const_cast<char* const*>(argv), environ), 0);
        posix_spawnattr_destroy(&attr);

        bool held = false;
        for (int i = 0; i < 1000 && !held; ++i) {
            held = !test::ReadBytes(marker).empty();
            if (!held)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_TRUE(held) << "the tool never reached its rename";
        const std::string tempName = held ? [&] {
            const auto b = test::ReadBytes(marker);
            return std::string(b.begin(), b.end());
        }()
                                          : std::string();
        if (held) {
            EXPECT_EQ(tempName.rfind(dir.File("out.crp."), 0), 0u) << tempName;
            EXPECT_EQ(dir.List().size(), 3u) << "in.hex, out.crp and the temporary file";
        }
        ::kill(pid, held ? sig : SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ::unlink(marker.c_str());
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << "status " << status;
        EXPECT_EQ(dir.List(), (std::set<std::string>{"in.hex", "out.crp"}));
        EXPECT_EQ(test::ReadBytes(dir.File("out.crp")), kOld);
        EXPECT_EQ(ModeOf(dir.File("out.crp")), 0640u);
    }
}

// The file size limit is reached while the temporary file is written: with
// SIGXFSZ at its default the run ends by it, having removed the file; with
// the signal ignored (the other test above) the write fails with exit 2.
TEST(KorvcryptFiles, FileSizeLimitSignalRemovesTheTemporaryFile)
{
    ScratchDir dir;
    std::vector<uint8_t> hex;
    const auto one = Plain();
    while (hex.size() < 4096)
        hex.insert(hex.end(), one.begin(), one.end());
    ASSERT_TRUE(test::WriteBytes(dir.File("in.hex"), hex));
    OldFile(dir, "out.crp", 0600);
    ShellRun r = Shell("ulimit -c 0; ulimit -f 1; exec " + Quote(kTool) + " encipher " + Quote(dir.File("in.hex")) +
                       " " + Quote(dir.File("out.crp")) + " 2>&1");
    EXPECT_EQ(r.signal, SIGXFSZ) << "exit code " << r.code << ": " << r.out;
    EXPECT_EQ(dir.List(), (std::set<std::string>{"in.hex", "out.crp"}));
    EXPECT_EQ(test::ReadBytes(dir.File("out.crp")), kOld);
}

} // namespace
} // namespace korv
