// The settings file: its path, the start-up read and the shutdown write
// under both profiles.
#include "app/Settings.h"
#include "base/Format.h"
#include "image/FileText.h"
#include "tests/support/Profiles.h"

#include "tests/support/Files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace korv {
namespace {

using testutil::Exists;
using testutil::ReadFile;
using testutil::TempDir;
using testutil::WriteFile;

// One row of the path table: the working directory, the executable path as the process knows it,
// and the settings path expected from BuildSettingsPath.
struct PathCase {
    const char* cwd;
    const char* exe;
    const char* want;
};

class SettingsPath : public ::testing::TestWithParam<PathCase> {};

TEST_P(SettingsPath, WorkingDirectoryAndExecutableName)
{
    EXPECT_EQ(BuildSettingsPath(GetParam().cwd, GetParam().exe), GetParam().want);
}

// Traced rows: "/opt/korv/modupd2520.exe" in "/w" gives "/w/modupd2520.ini", so the last extension
// of the executable's name gives way to ".ini". "./x.tar.gz" gives "x.tar.ini", so only the last
// extension is dropped. "korv-1.2" shows that a dot in a folder is not an extension. "/w/" and "/"
// show that one slash joins the parts whether or not the directory already ends in one.
INSTANTIATE_TEST_SUITE_P(
    Names, SettingsPath,
    ::testing::Values(PathCase{"/home/op/run", "/opt/korv/bin/modupd4620", "/home/op/run/modupd4620.ini"},
                      PathCase{"/w", "/opt/korv/modupd2520.exe", "/w/modupd2520.ini"},
                      PathCase{"/w", "/opt/x.exe", "/w/x.ini"},                        // renamed executable
                      PathCase{"/w", "/opt/korv-1.2/modupd4620", "/w/modupd4620.ini"}, // dotted folder
                      PathCase{"/w/", "./x.tar.gz", "/w/x.tar.ini"},
                      PathCase{"/", "/usr/bin/modupd4620", "/modupd4620.ini"},
                      PathCase{"/w", "modupd4620", "/w/modupd4620.ini"}));

// The running process: the working directory, not the executable's folder.
TEST(SettingsPathProcess, UsesTheWorkingDirectory)
{
    // The current directory is saved first so that the process returns to it before the
    // expectation is checked and later tests run where they began.
    char saved[PATH_MAX];
    ASSERT_NE(::getcwd(saved, sizeof saved), nullptr);
    TempDir dir;
    ASSERT_EQ(::chdir(dir.Path().c_str()), 0);
    // getcwd reports the directory with symbolic links resolved, which can differ from dir.Path().
    // The expected value is built from this form.
    char real[PATH_MAX];
    ASSERT_NE(::getcwd(real, sizeof real), nullptr);
    // The expected name comes from the running test binary, "korv_app_tests", not from this
    // argument. The process's own executable name is what counts.
    std::string path = SettingsPathForProcess("ignored");
    ASSERT_EQ(::chdir(saved), 0);
    EXPECT_EQ(path, std::string(real) + "/korv_app_tests.ini");
}

// A settings file written by hand on a workshop PC.
const std::string kFile = "[FormConfig]\r\n"
                          "ConfigWrite[0]=0\r\n"
                          "ConfigWrite[1]=0x26\r\n"
                          "ConfigWrite[2]=256\r\n"
                          "ConfigWrite[3]=511\r\n"
                          "ConfigWrite[4]=-1\r\n"
                          "ConfigWrite[5]=abc\r\n"
                          "configwrite[6]= 133 \r\n"
                          "ConfigWrite[8]=0X0F\r\n"
                          "ConfigWrite[13]=64\r\n"
                          "\r\n"
                          "[Form_Param]\r\n"
                          "Edit1=/srv/fw/update.bin\r\n"
                          "Edit2=/srv/fw/boot4620.hex\r\n"
                          "Edit5=/srv/fw/boot452.crp\r\n"
                          "ConfigChip=0x1234\r\n"
                          "AdrLpt=0x278\r\n";

// kFile read with the 4620 profile. Numbers are taken in decimal or with a 0x/0X prefix and keep
// only their low byte. Key names match in any case, values are trimmed, and keys that are absent
// or do not parse leave 0.
TEST(SettingsRead, ValuesHexTruncationAndDefaults)
{
    TempDir dir;
    WriteFile(dir / "modupd4620.ini", kFile);
    SettingsValues v;
    ReadSettings(kProfile4620, dir / "modupd4620.ini", v);
    // Worked values: 256 is 0x100, so its low byte is 0. 511 is 0x1FF, giving 0xFF. -1 gives 0xFF.
    // "abc" gives 0. " 133 " under "configwrite[6]" gives 133. Missing indexes 7 and 9 to 12 stay
    // 0.
    const uint8_t want[14] = {0, 0x26, 0, 0xFF, 0xFF, 0, 133, 0, 0x0F, 0, 0, 0, 0, 64};
    for (int i = 0; i < 14; ++i)
        EXPECT_EQ(v.ConfigImage[i], want[i]) << "ConfigWrite[" << i << "]";
    EXPECT_EQ(v.Edit1, "/srv/fw/update.bin");
    EXPECT_EQ(v.Edit2, "/srv/fw/boot4620.hex");
    EXPECT_EQ(v.Edit5, "/srv/fw/boot452.crp");
    EXPECT_EQ(v.ConfigChip, 0x1234);
    EXPECT_EQ(v.LptBase, 0x278);
}

// kProfile2520 has no Edit1 key, so ReadSettings leaves the caller's Edit1 alone. It still reads
// the FormConfig bytes and the other Form_Param keys.
TEST(SettingsRead, Modupd2520HasNoEdit1)
{
    TempDir dir;
    WriteFile(dir / "modupd2520.ini", kFile);
    SettingsValues v;
    v.Edit1 = "untouched";
    ReadSettings(kProfile2520, dir / "modupd2520.ini", v);
    EXPECT_EQ(v.Edit1, "untouched");
    EXPECT_EQ(v.Edit2, "/srv/fw/boot4620.hex");
    EXPECT_EQ(v.ConfigImage[1], 0x26);
    EXPECT_EQ(v.LptBase, 0x278);
}

// Two inputs must both give the defaults: a missing file, and a file holding only Edit5. The
// defaults are zero bytes, "c:\\" paths, ConfigChip 0 and AdrLpt 888.
TEST(SettingsRead, MissingFileOrKeysGiveDefaults)
{
    for (const VariantProfile* p : {&kProfile4620, &kProfile2520}) {
        SCOPED_TRACE(p->programName);
        TempDir dir;
        WriteFile(dir / "partial.ini", "[Form_Param]\r\nEdit5=/x.hex\r\n");
        for (const std::string& path : {dir / "absent.ini", dir / "partial.ini"}) {
            SettingsValues v;
            // Every field is filled with a non-default value first. This proves ReadSettings
            // assigns each default itself instead of relying on a fresh SettingsValues. Under 2520
            // only Edit1 keeps "stale".
            for (auto& b : v.ConfigImage)
                b = 0x99;
            v.Edit1 = v.Edit2 = v.Edit5 = "stale";
            v.ConfigChip = 7;
            v.LptBase = 1;
            ReadSettings(*p, path, v);
            for (int i = 0; i < 14; ++i)
                EXPECT_EQ(v.ConfigImage[i], 0) << i;
            EXPECT_EQ(v.Edit1, p->hasEdit1Key ? "c:\\" : "stale");
            EXPECT_EQ(v.Edit2, "c:\\");
            EXPECT_EQ(v.Edit5, path == dir / "partial.ini" ? "/x.hex" : "c:\\");
            EXPECT_EQ(v.ConfigChip, 0);
            EXPECT_EQ(v.LptBase, 888);
        }
    }
}

// Builds distinct values for the write tests. ConfigImage[i] = i*17 runs from 0 to 221 (13*17), so
// all 14 bytes differ and fit in a byte. LptBase 0x3BC shows up in the file as "AdrLpt=956".
SettingsValues Sample(const std::string& edit1)
{
    SettingsValues v;
    for (int i = 0; i < 14; ++i)
        v.ConfigImage[i] = static_cast<uint8_t>(i * 17);
    v.Edit1 = edit1;
    v.Edit2 = "/srv/new/boot4620.hex";
    v.Edit5 = "/srv/new/boot452.hex";
    v.ConfigChip = 0x55; // never written
    v.LptBase = 0x3BC;
    return v;
}

// Update mode is the third argument, true. WriteSettings reports success but leaves the existing
// file byte for byte and creates no file where none was.
TEST(SettingsWrite, UpdateModeWritesNothing)
{
    for (const VariantProfile* p : {&kProfile4620, &kProfile2520}) {
        TempDir dir;
        WriteFile(dir / "m.ini", kFile);
        std::string err;
        EXPECT_TRUE(WriteSettings(*p, dir / "m.ini", true, Sample("/a/u.BIN"), &err));
        EXPECT_EQ(ReadFile(dir / "m.ini"), kFile);
        EXPECT_TRUE(WriteSettings(*p, dir / "new.ini", true, Sample("/a/u.BIN"), &err));
        EXPECT_FALSE(Exists(dir / "new.ini"));
    }
}

// Into a new file, the keys appear in their order of writing.
TEST(SettingsWrite, NewFileInOrder)
{
    TempDir dir;
    // For a new file the 4620 profile writes [FormConfig] with all 14 keys in index order as
    // decimal numbers. Then comes [Form_Param] with Edit1, Edit2, Edit5 and AdrLpt, all with CRLF
    // endings. ConfigChip is not among them.
    ASSERT_TRUE(WriteSettings(kProfile4620, dir / "m.ini", false, Sample("/a/u.bin")));
    std::string want = "[FormConfig]\r\n";
    for (int i = 0; i < 14; ++i)
        want += "ConfigWrite[" + std::to_string(i) + "]=" + std::to_string(i * 17) + "\r\n";
    want += "[Form_Param]\r\nEdit1=/a/u.bin\r\nEdit2=/srv/new/boot4620.hex\r\nEdit5=/srv/new/boot452.hex\r\n"
            "AdrLpt=956\r\n";
    EXPECT_EQ(ReadFile(dir / "m.ini"), want);

    // Under 2520 a new file gets no [FormConfig] section and no Edit1, even though the update path
    // ends in ".bin".
    ASSERT_TRUE(WriteSettings(kProfile2520, dir / "n.ini", false, Sample("/a/u.bin")));
    EXPECT_EQ(ReadFile(dir / "n.ini"),
              "[Form_Param]\r\nEdit2=/srv/new/boot4620.hex\r\nEdit5=/srv/new/boot452.hex\r\nAdrLpt=956\r\n");
}

// One update-file path, and whether the 4620 profile should rewrite the ConfigWrite keys for it.
struct BinCase {
    const char* edit1;
    bool configWritten;
};

class SettingsBinRule : public ::testing::TestWithParam<BinCase> {};

// ConfigWrite keys are written only by modupd4620 and only when the update
// file's extension is ".BIN" in any case; otherwise the old values stay.
TEST_P(SettingsBinRule, ConfigWriteKeys)
{
    // Traced: when the keys are written, ConfigImage[1] reads back as 1*17 = 17 and
    // ConfigImage[13] as 13*17 = 221. Otherwise kFile's 0x26 and 64 remain.
    const BinCase& bc = GetParam();
    for (const VariantProfile* p : {&kProfile4620, &kProfile2520}) {
        SCOPED_TRACE(p->programName);
        TempDir dir;
        WriteFile(dir / "m.ini", kFile);
        std::string err;
        ASSERT_TRUE(WriteSettings(*p, dir / "m.ini", false, Sample(bc.edit1), &err)) << err;
        SettingsValues back;
        ReadSettings(*p, dir / "m.ini", back);
        bool written = korv::test::Is4620(*p) && bc.configWritten;
        EXPECT_EQ(back.ConfigImage[1], written ? 17 : 0x26);
        EXPECT_EQ(back.ConfigImage[13], written ? 221 : 64);
        const std::string text = ReadFile(dir / "m.ini");
        // The unparsable "ConfigWrite[5]=abc" line survives exactly when the keys are not written.
        // This shows the write replaces existing lines rather than appending duplicates.
        EXPECT_EQ(text.find("ConfigWrite[5]=abc") != std::string::npos, !written);
        if (korv::test::Is4620(*p)) {
            EXPECT_EQ(back.Edit1, bc.edit1);
        }
        EXPECT_EQ(back.Edit2, "/srv/new/boot4620.hex");
        EXPECT_EQ(back.Edit5, "/srv/new/boot452.hex");
        EXPECT_EQ(back.LptBase, 0x3BC);
        // AdrLpt is rewritten in decimal over "0x278". The ConfigChip line keeps its original hex
        // text because the write never touches it.
        EXPECT_NE(text.find("AdrLpt=956\r\n"), std::string::npos);
        EXPECT_NE(text.find("ConfigChip=0x1234\r\n"), std::string::npos);
        // modupd2520 leaves the Edit1 line as it was.
        if (!korv::test::Is4620(*p)) {
            EXPECT_NE(text.find("Edit1=/srv/fw/update.bin\r\n"), std::string::npos);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Extensions, SettingsBinRule,
                         ::testing::Values(BinCase{"/srv/u.bin", true}, BinCase{"/srv/u.BIN", true},
                                           BinCase{"/srv/u.Bin", true}, BinCase{"c:\\fw\\u.bIn", true},
                                           BinCase{"/srv/u.hex", false}, BinCase{"/srv/u.crp", false},
                                           BinCase{"/srv/u.bin.hex", false}, BinCase{"/srv/ubin", false},
                                           BinCase{"/srv/fw.bin/u", false}, BinCase{"c:\\", false}));

// Everything the write does not name stays byte for byte.
TEST(SettingsWrite, UnrelatedContentKept)
{
    // The file holds a comment line, foreign sections, a key with spaces around '=', and a
    // ConfigChip the write must not name.
    TempDir dir;
    const std::string before = "; workshop PC 3\r\n"
                               "[Other]\r\n"
                               "Key=Value ; not a comment\r\n"
                               "\r\n"
                               "[Form_Param]\r\n"
                               "Edit2=/old/boot.hex\r\n"
                               "Custom = 1\r\n"
                               "ConfigChip=17\r\n"
                               "\r\n"
                               "[Last]\r\n"
                               "z=0\r\n";
    WriteFile(dir / "m.ini", before);
    // With 2520 and an empty Edit1, Edit2 is replaced in place. Edit5 and AdrLpt are missing from
    // [Form_Param], so they are appended at the end of that section, before the blank line that
    // precedes [Last]. Everything else keeps its bytes.
    ASSERT_TRUE(WriteSettings(kProfile2520, dir / "m.ini", false, Sample("")));
    EXPECT_EQ(ReadFile(dir / "m.ini"), "; workshop PC 3\r\n"
                                       "[Other]\r\n"
                                       "Key=Value ; not a comment\r\n"
                                       "\r\n"
                                       "[Form_Param]\r\n"
                                       "Edit2=/srv/new/boot4620.hex\r\n"
                                       "Custom = 1\r\n"
                                       "ConfigChip=17\r\n"
                                       "Edit5=/srv/new/boot452.hex\r\n"
                                       "AdrLpt=956\r\n"
                                       "\r\n"
                                       "[Last]\r\n"
                                       "z=0\r\n");
}

// The line ending is taken from the file. AdrLpt is replaced in place, and the appended Edit2 and
// Edit5 also end in LF, not CRLF.
TEST(SettingsWrite, LfFileStaysLf)
{
    TempDir dir;
    WriteFile(dir / "m.ini", "[Form_Param]\nAdrLpt=888\n");
    ASSERT_TRUE(WriteSettings(kProfile2520, dir / "m.ini", false, Sample("")));
    EXPECT_EQ(ReadFile(dir / "m.ini"),
              "[Form_Param]\nAdrLpt=956\nEdit2=/srv/new/boot4620.hex\nEdit5=/srv/new/boot452.hex\n");
}

TEST(SettingsWrite, FailureReported)
{
    TempDir dir;
    std::string err;
    // The parent folder does not exist. The call fails and err holds exactly the system message
    // for ENOENT.
    EXPECT_FALSE(WriteSettings(kProfile4620, dir / "gone/m.ini", false, Sample("/u.bin"), &err));
    EXPECT_EQ(err, std::strerror(ENOENT));
    // A folder where the file should be: it cannot be read, so it is not replaced.
    ASSERT_EQ(::mkdir((dir / "m.ini").c_str(), 0755), 0);
    err.clear();
    EXPECT_FALSE(WriteSettings(kProfile4620, dir / "m.ini", false, Sample("/u.bin"), &err));
    EXPECT_FALSE(err.empty());
}

// A file whose last line ends in a CR alone (cut between CR and LF, or
// edited on an old Mac): the values are read without the CR.
TEST(SettingsRead, BareCrAtTheEndOfTheLastLine)
{
    // Each file ends in a value followed by a bare CR. The string value and the number must both
    // come back without it. For b.ini, "12\r" must still parse as 12.
    for (const VariantProfile* p : {&kProfile4620, &kProfile2520}) {
        SCOPED_TRACE(p->programName);
        TempDir dir;
        WriteFile(dir / "a.ini", "[Form_Param]\r\nConfigChip=5\r\nEdit2=/home/op/Boot.CRP\r");
        WriteFile(dir / "b.ini", "[Form_Param]\r\nEdit2=/x.hex\r\nConfigChip=12\r");
        SettingsValues a, b;
        ReadSettings(*p, dir / "a.ini", a);
        ReadSettings(*p, dir / "b.ini", b);
        EXPECT_EQ(a.Edit2, "/home/op/Boot.CRP");
        EXPECT_EQ(a.ConfigChip, 5);
        EXPECT_EQ(b.Edit2, "/x.hex");
        EXPECT_EQ(b.ConfigChip, 12);

        // Written back, the CR stays where it was.
        ASSERT_TRUE(WriteSettings(*p, dir / "b.ini", false, Sample("/u.hex")));
        const std::string text = ReadFile(dir / "b.ini");
        // The first find would also match "\r\n". The second check is what proves no LF was added
        // after the existing CR.
        EXPECT_NE(text.find("ConfigChip=12\r"), std::string::npos) << text;
        EXPECT_EQ(text.find("ConfigChip=12\r\n"), std::string::npos) << text;
    }
}

// What stands at the settings path, and what start-up and shutdown make of
// it: the line the log shows once, whether the values come from the file,
// and whether the shutdown write replaces it. A refused file is left exactly
// as it was: its kind, mode, link target and content.
struct PlaceCase {
    // The case label shown by SCOPED_TRACE.
    const char* what;
    void (*make)(const TempDir& dir); // puts something at dir/m.ini
    const char* problem;              // the log line (%s: the path, then the system's message); null: none
    int errnoArg;                     // system message in the line, 0: none
    bool readsFile;                   // the values come from kFile (else the defaults)
};

// Captures what stands at dir/m.ini before and after a call. It records the entry's own mode and
// inode, its link target, its content when it resolves to a regular file, and the folder's sorted
// names. An lmode of 0 means nothing stood there.
struct PlaceSnapshot {
    mode_t lmode = 0;
    ino_t inode = 0;
    std::string link;
    std::string content;
    std::vector<std::string> names;

    static PlaceSnapshot Of(const TempDir& dir)
    {
        PlaceSnapshot s;
        const std::string path = dir / "m.ini";
        struct stat st;
        // lstat describes a link itself, so a link replaced by a regular file would change lmode
        // and inode.
        if (::lstat(path.c_str(), &st) == 0) {
            s.lmode = st.st_mode;
            s.inode = st.st_ino;
        }
        char buf[PATH_MAX];
        // readlink succeeds only for links and does not add a terminating NUL, so the returned
        // length bounds the copy.
        const ssize_t n = ::readlink(path.c_str(), buf, sizeof buf);
        if (n > 0)
            s.link.assign(buf, static_cast<size_t>(n));
        // stat follows links, and only regular files are read. Opening a FIFO for reading would
        // block until a writer appears.
        if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            s.content = ReadFile(path);
        // "." and ".." are skipped. The listing is sorted because readdir order is unspecified,
        // which keeps before/after comparisons stable.
        if (DIR* d = ::opendir(dir.Path().c_str())) {
            while (dirent* e = ::readdir(d))
                if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                    s.names.push_back(e->d_name);
            ::closedir(d);
        }
        std::sort(s.names.begin(), s.names.end());
        return s;
    }
};

// A named function so that kPlaces can point at it. It writes kFile and then sets mode 0444,
// read-only for everyone.
void MakeReadOnly(const TempDir& d)
{
    WriteFile(d / "m.ini", kFile);
    ASSERT_EQ(::chmod((d / "m.ini").c_str(), 0444), 0);
}

// Log-line templates. The first %s takes the settings path. In kUnreadable a second %s takes the
// system's error message.
constexpr const char* kReadOnly = "Файл настроек %s только для чтения: настройки не сохраняются.";
constexpr const char* kDangling =
    "Файл настроек %s - ссылка на несуществующий файл: взяты настройки по умолчанию, они не сохраняются.";
constexpr const char* kNotRegular =
    "Файл настроек %s - не обычный файл: взяты настройки по умолчанию, они не сохраняются.";
constexpr const char* kUnreadable =
    "Файл настроек %s не читается (%s): взяты настройки по умолчанию, они не сохраняются.";

// readsFile is true only where the content is still reachable and readable: a plain file,
// read-only files and links to them. A refused file still supplies its values when it can be read.
const PlaceCase kPlaces[] = {
    {"regular file", [](const TempDir& d) { WriteFile(d / "m.ini", kFile); }, nullptr, 0, true},
    {"no file yet", [](const TempDir&) {}, nullptr, 0, false},
    {"link to a regular file",
     [](const TempDir& d) {
         WriteFile(d / "real.ini", kFile);
         // The relative target resolves against the link's own folder, so the case does not depend
         // on the working directory.
         ASSERT_EQ(::symlink("real.ini", (d / "m.ini").c_str()), 0);
     },
     nullptr, 0, true},
    {"read-only file", MakeReadOnly, kReadOnly, 0, true},
    {"link to a read-only file",
     [](const TempDir& d) {
         WriteFile(d / "real.ini", kFile);
         // Mode 0400 makes the target read-only while the link itself stays an ordinary link.
         ASSERT_EQ(::chmod((d / "real.ini").c_str(), 0400), 0);
         ASSERT_EQ(::symlink("real.ini", (d / "m.ini").c_str()), 0);
     },
     kReadOnly, 0, true},
    {"link to nothing", [](const TempDir& d) { ASSERT_EQ(::symlink("gone.ini", (d / "m.ini").c_str()), 0); }, kDangling,
     0, false},
    {"FIFO", [](const TempDir& d) { ASSERT_EQ(::mkfifo((d / "m.ini").c_str(), 0644), 0); }, kNotRegular, 0, false},
    {"link to a FIFO",
     [](const TempDir& d) {
         ASSERT_EQ(::mkfifo((d / "fifo").c_str(), 0644), 0);
         ASSERT_EQ(::symlink("fifo", (d / "m.ini").c_str()), 0);
     },
     kNotRegular, 0, false},
    {"folder", [](const TempDir& d) { ASSERT_EQ(::mkdir((d / "m.ini").c_str(), 0755), 0); }, kNotRegular, 0, false},
    {"link to itself", [](const TempDir& d) { ASSERT_EQ(::symlink("m.ini", (d / "m.ini").c_str()), 0); }, kUnreadable,
     ELOOP, false},
};

// For each profile and each kind of entry at the settings path, this checks three things. Start-up
// must report the right line and read without blocking. Shutdown must write or refuse to match. A
// refused entry must be left unchanged.
TEST(SettingsFile, WhatStandsInItsPlace)
{
    for (const VariantProfile* p : {&kProfile4620, &kProfile2520}) {
        for (const PlaceCase& c : kPlaces) {
            SCOPED_TRACE(testing::Message() << p->programName << ", " << c.what);
            TempDir dir;
            c.make(dir);
            const std::string path = dir / "m.ini";
            // Example: the self-link row expects Format(kUnreadable, {path, strerror(ELOOP)}).
            // Rows without a problem expect an empty string.
            const std::string want = !c.problem ? std::string()
                                                : (c.errnoArg ? Format(c.problem, {path, std::strerror(c.errnoArg)})
                                                              : Format(c.problem, {path}));
            const PlaceSnapshot before = PlaceSnapshot::Of(dir);

            // Start-up: reported, read without waiting on anything.
            EXPECT_EQ(SettingsFileProblem(path), want);
            testutil::FifoWatchdog guard(path, 5);
            SettingsValues v;
            ReadSettings(*p, path, v);
            // A true result from Stop is treated as the read having blocked on a FIFO.
            EXPECT_FALSE(guard.Stop()) << "the start-up read waited for a writer";
            EXPECT_EQ(v.Edit2, c.readsFile ? "/srv/fw/boot4620.hex" : "c:\\");
            EXPECT_EQ(v.LptBase, c.readsFile ? 0x278 : 888);
            EXPECT_EQ(v.ConfigImage[1], c.readsFile ? 0x26 : 0);
            EXPECT_EQ(PlaceSnapshot::Of(dir).content, before.content);

            // Shutdown in production mode.
            std::string err;
            testutil::FifoWatchdog guard2(path, 5);
            const bool written = WriteSettings(*p, path, false, Sample("/a/u.hex"), &err);
            EXPECT_FALSE(guard2.Stop()) << "the shutdown write waited for a reader";
            // Success means no problem was found. Read-only files are read at start-up but refused
            // at shutdown.
            EXPECT_EQ(written, !c.problem);
            EXPECT_EQ(err, want);
            const PlaceSnapshot after = PlaceSnapshot::Of(dir);
            // When something stood there, its kind, mode and link target survive. A link stays a
            // link and the write goes through it to the real file. With no file yet, a regular
            // file is created.
            if (before.lmode != 0) {
                EXPECT_EQ(after.lmode, before.lmode);
                EXPECT_EQ(after.link, before.link);
            } else {
                EXPECT_TRUE(S_ISREG(after.lmode)) << "a new settings file";
            }
            // A refused write must keep the inode and content. The folder listing must also be
            // unchanged, so no temporary or backup file is left beside it.
            if (c.problem) {
                EXPECT_EQ(after.inode, before.inode);
                EXPECT_EQ(after.content, before.content);
                EXPECT_EQ(after.names, before.names) << "nothing created, nothing left behind";
            } else {
                EXPECT_NE(after.content.find("Edit2=/srv/new/boot4620.hex"), std::string::npos) << after.content;
            }
        }
    }
}

TEST(SettingsUi, ShowsAndCollectsByProfile)
{
    for (const VariantProfile* p : {&kProfile4620, &kProfile2520}) {
        SCOPED_TRACE(p->programName);
        RecordingHost host;
        SettingsValues v = Sample("/u.bin");
        v.ConfigImage[0] = 0x00;
        v.ConfigImage[1] = 0x80;
        v.ConfigImage[13] = 0xA5;
        ApplySettingsToUi(host, *p, v);
        EXPECT_EQ(host.Text(ctl::FormConfig::Edit1), "00000000");
        EXPECT_EQ(host.Text(ctl::FormConfig::Edit2), "10000000");
        EXPECT_EQ(host.Text(ctl::FormConfig::Edit14), "10100101");
        EXPECT_EQ(host.texts.count("FormConfig.Edit15"), 0u);
        EXPECT_EQ(host.texts.count("Form_Param.Edit1"), p->hasEdit1Key ? 1u : 0u);
        EXPECT_EQ(host.Text(ctl::Form_Param::Edit2), "/srv/new/boot4620.hex");
        EXPECT_EQ(host.Text(ctl::Form_Param::Edit5), "/srv/new/boot452.hex");

        // Edit1 is typed even under 2520 to show that CollectPathsFromUi ignores it there, while
        // "kept" remains. Edit5 is not typed, so it comes back as the text ApplySettingsToUi put
        // in the field.
        host.SetText(ctl::Form_Param::Edit1, "/typed/u.BIN");
        host.SetText(ctl::Form_Param::Edit2, "/typed/b.hex");
        SettingsValues back;
        back.Edit1 = "kept";
        CollectPathsFromUi(host, *p, back);
        EXPECT_EQ(back.Edit1, p->hasEdit1Key ? "/typed/u.BIN" : "kept");
        EXPECT_EQ(back.Edit2, "/typed/b.hex");
        EXPECT_EQ(back.Edit5, "/srv/new/boot452.hex");
    }
}

// Always eight digits with leading zeros. 0x3C is 0011 1100, giving "00111100".
TEST(ByteStrToBinText, MostSignificantBitFirst)
{
    const struct {
        uint8_t v;
        const char* s;
    } rows[] = {{0x00, "00000000"}, {0x01, "00000001"}, {0x80, "10000000"},
                {0xA5, "10100101"}, {0x3C, "00111100"}, {0xFF, "11111111"}};
    for (const auto& r : rows)
        EXPECT_EQ(ByteStrToBin(r.v), r.s) << int(r.v);
}

// The result is the last extension of the final name component, upper-cased and with its dot.
// Either '/' or '\\' ends the name. "/a/x." gives ".", and an empty path gives "". This is the
// value compared with ".BIN" in the ConfigWrite rule.
TEST(FileExtension, UpperCasedLastExtensionOfTheName)
{
    const struct {
        const char* path;
        const char* ext;
    } rows[] = {{"/a/b.hex", ".HEX"},      {"boot.Crp", ".CRP"},   {"/a.b/c", ""}, {"c:\\a.b\\c", ""},
                {"c:\\fw\\x.bin", ".BIN"}, {"/a/x.tar.gz", ".GZ"}, {"/a/x.", "."}, {"", ""}};
    for (const auto& r : rows)
        EXPECT_EQ(UpperFileExt(r.path), r.ext) << r.path;
}

} // namespace
} // namespace korv
