// The INI reader/writer: Windows lookup rules, integer values, edits that
// keep every other byte, line ends, and the atomic replace.
#include "app/IniFile.h"

#include "tests/support/Files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <vector>

namespace korv {
namespace {

using testutil::Exists;
using testutil::ReadFile;
using testutil::TempDir;
using testutil::WriteFile;

// One row of the lookup table: name becomes the generated test name, key is looked up in the
// section "FORM_PARAM", and want is the expected ReadString result.
struct LookupCase {
    const char* name;
    const char* key;
    const char* want; // value read with default "DEF"
};

// Each line exercises one lookup rule. The first header follows three bytes at the very start of
// the text, the ones the later test's name calls the byte order mark. Edit2 appears twice with
// different case, edit5 has blanks around both name and value, two values are quoted, one line is
// a comment, one has no '=', and the header "[form_param]" repeats the first one in other case.
// Every line ends in CRLF.
const char* kLookupFile = "\xEF\xBB\xBF[Form_Param]\r\n"
                          "Edit2=first\r\n"
                          "  edit5 =  spaced value  \r\n"
                          "EDIT2=second\r\n"
                          "Quoted=\"c:\\boot\\x.hex\"\r\n"
                          "Single='a b'\r\n"
                          "Empty=\r\n"
                          "; Hidden=comment\r\n"
                          "NoEquals\r\n"
                          "[form_param]\r\n"
                          "Later=ignored\r\n"
                          "[Other]\r\n"
                          "Other=x\r\n";

class IniLookup : public ::testing::TestWithParam<LookupCase> {};

// The section is asked for as "FORM_PARAM" while the file writes "Form_Param", so every row also
// checks that section names match without regard to case.
TEST_P(IniLookup, WindowsRules)
{
    IniFile ini;
    ini.LoadFromText(kLookupFile);
    EXPECT_EQ(ini.ReadString("FORM_PARAM", GetParam().key, "DEF"), GetParam().want);
}

// The name lambda turns each row's name into the test name. "edit2" must give "first", not
// "second": the earlier of two keys that differ only in case wins. "Later" must fall back to
// "DEF": only the first "[Form_Param]" section is searched, and its repeat in other case is
// ignored. "Hidden" is unreachable because its line starts with ';'.
INSTANTIATE_TEST_SUITE_P(Keys, IniLookup,
                         ::testing::Values(LookupCase{"CaseInsensitiveKey", "edit2", "first"}, // first occurrence wins
                                           LookupCase{"BlanksAroundNameAndValue", "Edit5", "spaced value"},
                                           LookupCase{"DoubleQuotesRemoved", "Quoted", "c:\\boot\\x.hex"},
                                           LookupCase{"SingleQuotesRemoved", "Single", "a b"},
                                           LookupCase{"EmptyValueIsEmpty", "Empty", ""},
                                           LookupCase{"CommentIsNoKey", "Hidden", "DEF"},
                                           LookupCase{"LineWithoutEqualsIsNoKey", "NoEquals", "DEF"},
                                           LookupCase{"SecondSameSectionIgnored", "Later", "DEF"},
                                           LookupCase{"OtherSectionNotSearched", "Other", "DEF"}),
                         [](const ::testing::TestParamInfo<LookupCase>& i) { return std::string(i.param.name); });

// The header is still found although bytes stand before it. Section and key names both match
// without regard to case. An unknown section gives the default, and HasKey reports false for it.
TEST(IniLookupSections, ByteOrderMarkAndMissingSection)
{
    IniFile ini;
    ini.LoadFromText(kLookupFile);
    EXPECT_TRUE(ini.HasKey("form_param", "EDIT2"));
    EXPECT_EQ(ini.ReadString("Other", "OTHER", "DEF"), "x");
    EXPECT_EQ(ini.ReadString("Missing", "Edit2", "DEF"), "DEF");
    EXPECT_FALSE(ini.HasKey("Missing", "Edit2"));
}

// One integer case: text is the raw value, ok tells whether it must parse, and value is the
// expected result when it does.
struct IntCase {
    const char* text;
    bool ok;
    int32_t value;
};

class IniInteger : public ::testing::TestWithParam<IntCase> {};

TEST_P(IniInteger, DecimalHexOrDefault)
{
    const IntCase& ic = GetParam();
    IniFile ini;
    // The value is wrapped in a one-key section with LF line ends. ReadInteger must either return
    // the parsed number or the default -777, which matches none of the expected values.
    // ParseInteger is then checked on its own, for its success flag only.
    ini.LoadFromText(std::string("[S]\nK=") + ic.text + "\n");
    EXPECT_EQ(ini.ReadInteger("S", "K", -777), ic.ok ? ic.value : -777) << "'" << ic.text << "'";
    int32_t v = 0;
    EXPECT_EQ(IniFile::ParseInteger(ic.text, v), ic.ok) << "'" << ic.text << "'";
}

// Blanks before or after the number are accepted, and a sign may come before a hex prefix written
// in either case. Leading zeros stay decimal, so "007" is 7. Hex covers the whole 32-bit pattern:
// "0xFFFFFFFF" reads as -1. Decimal must fit int32_t, so 2147483648 is refused, and a hex value
// over 32 bits is refused too. Rejected as a whole: blanks inside the number or after the sign, a
// "0x" with no digits or a bad digit, trailing letters, and a '$' prefix.
INSTANTIATE_TEST_SUITE_P(Values, IniInteger,
                         ::testing::Values(IntCase{"888", true, 888}, IntCase{"  12", true, 12},
                                           IntCase{"12  ", true, 12}, IntCase{"+7", true, 7}, IntCase{"-1", true, -1},
                                           IntCase{"0x378", true, 0x378}, IntCase{"0X1f", true, 31},
                                           IntCase{" -0x10", true, -16}, IntCase{"0xFFFFFFFF", true, -1},
                                           IntCase{"2147483647", true, 2147483647},
                                           IntCase{"-2147483648", true, INT32_MIN}, IntCase{"007", true, 7},
                                           IntCase{"", false, 0}, IntCase{"abc", false, 0}, IntCase{"12abc", false, 0},
                                           IntCase{"0x", false, 0}, IntCase{"0xG1", false, 0}, IntCase{"- 5", false, 0},
                                           IntCase{"1 2", false, 0}, IntCase{"2147483648", false, 0},
                                           IntCase{"0x100000000", false, 0}, IntCase{"$FF", false, 0}));

// A missing key in a section that exists and a key in a missing section both give the caller's
// default.
TEST(IniInteger, MissingKeyGivesDefault)
{
    IniFile ini;
    ini.LoadFromText("[S]\nK=5\n");
    EXPECT_EQ(ini.ReadInteger("S", "Missing", 888), 888);
    EXPECT_EQ(ini.ReadInteger("T", "K", 3), 3);
}

// Edits change one line; everything else stays byte for byte.
struct EditCase {
    // before is the text loaded, after is the exact text Text() must return after one WriteString.
    const char* name;
    std::string before;
    const char* section;
    const char* key;
    const char* value;
    std::string after;
};

// Google Test finds this overload through argument-dependent lookup and uses it to print a
// parameter in failure messages. Only the name is printed, so the long before and after strings
// are not dumped.
void PrintTo(const EditCase& c, std::ostream* os)
{
    *os << c.name;
}

class IniEdit : public ::testing::TestWithParam<EditCase> {};

TEST_P(IniEdit, OnlyTheKeyChanges)
{
    const EditCase& ec = GetParam();
    IniFile ini;
    ini.LoadFromText(ec.before);
    ini.WriteString(ec.section, ec.key, ec.value);
    // The comparison is byte for byte, so any change to blanks, comments or line ends outside the
    // edited line fails the case.
    EXPECT_EQ(ini.Text(), ec.after);
}

// Holds a leading comment, blank lines, an unknown key padded with blanks, a section that ends
// with a comment and two blank lines, and a last line "x=1" with no line end. These are the places
// where an edit could disturb bytes or put a new key in the wrong spot.
const std::string kMixed = "; settings of the workshop PC\r\n"
                           "\r\n"
                           "[FormConfig]\r\n"
                           "ConfigWrite[0]=0\r\n"
                           "  Unknown = keep me  \r\n"
                           "\r\n"
                           "[Form_Param]\r\n"
                           "Edit2 = c:\\old.hex\r\n"
                           "AdrLpt=0x378\r\n"
                           "; trailing comment\r\n"
                           "\r\n"
                           "\r\n"
                           "[Tail]\r\n"
                           "x=1";

// ReplaceInPlace shows that everything up to and including '=' is kept and the whole value after
// it is replaced: "Edit2 = c:\old.hex" becomes "Edit2 =/srv/new.hex". A new key goes right after
// the section's last non-blank line, the comment included, and before the blank lines. A last line
// without an end first gets CRLF. The line-end cases all fit one rule: new lines copy the end of
// the first LF in the file (CRLF if a CR precedes it), and use CRLF if there is no LF. CR and LF
// inside a written value are dropped. "\n\r" counts as two line ends.
INSTANTIATE_TEST_SUITE_P(
    Cases, IniEdit,
    ::testing::Values(
        EditCase{
            "ReplaceInPlace", kMixed, "form_param", "EDIT2", "/srv/new.hex",
            "; settings of the workshop PC\r\n\r\n[FormConfig]\r\nConfigWrite[0]=0\r\n  Unknown = keep me  \r\n\r\n"
            "[Form_Param]\r\nEdit2 =/srv/new.hex\r\nAdrLpt=0x378\r\n; trailing comment\r\n\r\n\r\n[Tail]\r\nx=1"},
        EditCase{
            "AppendAfterLastLineOfSection", kMixed, "Form_Param", "Edit5", "c:\\",
            "; settings of the workshop PC\r\n\r\n[FormConfig]\r\nConfigWrite[0]=0\r\n  Unknown = keep me  \r\n\r\n"
            "[Form_Param]\r\nEdit2 = c:\\old.hex\r\nAdrLpt=0x378\r\n; trailing comment\r\nEdit5=c:\\\r\n\r\n\r\n"
            "[Tail]\r\nx=1"},
        EditCase{
            "AppendToLastSectionWithoutFinalLineEnd", kMixed, "TAIL", "y", "2",
            "; settings of the workshop PC\r\n\r\n[FormConfig]\r\nConfigWrite[0]=0\r\n  Unknown = keep me  \r\n\r\n"
            "[Form_Param]\r\nEdit2 = c:\\old.hex\r\nAdrLpt=0x378\r\n; trailing comment\r\n\r\n\r\n[Tail]\r\nx=1\r\n"
            "y=2\r\n"},
        EditCase{"NewSectionAtTheEnd", "[A]\r\nk=v\r\n", "Form_Param", "AdrLpt", "888",
                 "[A]\r\nk=v\r\n[Form_Param]\r\nAdrLpt=888\r\n"},
        EditCase{"LfFileGetsLfLines", "[A]\nk=v\n", "A", "n", "1", "[A]\nk=v\nn=1\n"},
        EditCase{"LfFileNewSection", "[A]\nk=v", "B", "n", "1", "[A]\nk=v\n[B]\nn=1\n"},
        EditCase{"MixedEndsKeepTheirOwn", "[A]\nk=v\r\nm=w\r\n", "A", "k", "z", "[A]\nk=z\r\nm=w\r\n"},
        EditCase{"NewFileIsCrLf", "", "Form_Param", "Edit2", "x", "[Form_Param]\r\nEdit2=x\r\n"},
        EditCase{"LineEndsInValueLeftOut", "[A]\r\n", "A", "k", "a\r\n[B]\nb", "[A]\r\nk=a[B]b\r\n"},
        EditCase{"BareCrAtTheEndStays", "[A]\r\nk=v\r", "A", "k", "z", "[A]\r\nk=z\r"},
        EditCase{"AppendAfterBareCr", "[A]\r\nk=v\r", "A", "n", "1", "[A]\r\nk=v\rn=1\r\n"},
        EditCase{"CrFileGetsCrLfLines", "[A]\rk=v\r", "A", "n", "1", "[A]\rk=v\rn=1\r\n"},
        EditCase{"CrFirstTakesTheFirstLf", "[A]\rk=v\n\n[B]\n", "A", "n", "1", "[A]\rk=v\nn=1\n\n[B]\n"},
        EditCase{"LfCrIsTwoLineEnds", "[A]\n\rk=v\n", "A", "k", "z", "[A]\n\rk=z\n"}),
    [](const ::testing::TestParamInfo<EditCase>& i) { return std::string(i.param.name); });

// WriteInteger replaces the hex text "0x378" and reads back as decimal 632. "ConfigWrite[13]" is
// not yet present, so it is appended to FormConfig, and its brackets are taken as a plain part of
// the key name. The padded Unknown key still reads with its blanks trimmed after both edits.
TEST(IniEdit, WrittenValuesReadBack)
{
    IniFile ini;
    ini.LoadFromText(kMixed);
    ini.WriteInteger("Form_Param", "AdrLpt", 632);
    ini.WriteInteger("FormConfig", "ConfigWrite[13]", 255);
    EXPECT_EQ(ini.ReadInteger("Form_Param", "AdrLpt", 0), 632);
    EXPECT_EQ(ini.ReadInteger("FormConfig", "ConfigWrite[13]", 0), 255);
    EXPECT_EQ(ini.ReadString("FormConfig", "Unknown", ""), "keep me");
}

// A CR on its own ends a line like CRLF and LF do: a file cut between the
// two characters of its last line end, or written with old Mac line ends,
// reads its values without the CR, and comes out byte for byte.
TEST(IniLineEnds, BareCrEndsALine)
{
    // Each row: a text using bare CRs, and the value one key must give. The loop below also checks
    // that the text round-trips unchanged.
    const struct {
        const char* text;
        const char* section;
        const char* key;
        const char* want;
    } rows[] = {
        {"[Form_Param]\r\nEdit2=/home/op/Boot.CRP\r", "Form_Param", "Edit2", "/home/op/Boot.CRP"},
        {"[Form_Param]\r\nConfigChip=12\r", "Form_Param", "ConfigChip", "12"},
        {"[Form_Param]\rEdit2=a\rEdit5=b\r", "Form_Param", "Edit5", "b"},
        {"[A]\r\nk=v\rj=w\n", "A", "k", "v"},
        {"[A]\r\nk=v\rj=w\n", "A", "j", "w"},
        {"[A]\rk=\"quoted\"\r", "A", "k", "quoted"},
        {"[A]\r[B]\rk=b\r", "A", "k", "DEF"}, // the CR ends the header line too
    };
    for (const auto& r : rows) {
        IniFile ini;
        ini.LoadFromText(r.text);
        EXPECT_EQ(ini.ReadString(r.section, r.key, "DEF"), r.want) << r.text;
        // Loading and reading must not rewrite the text: a bare CR stays a bare CR.
        EXPECT_EQ(ini.Text(), r.text);
    }
    IniFile ini;
    // The value reaches ReadInteger without its trailing CR, so it parses as 12.
    ini.LoadFromText("[Form_Param]\r\nConfigChip=12\r");
    EXPECT_EQ(ini.ReadInteger("Form_Param", "ConfigChip", 0), 12);
}

// Names of the files in a folder (to see that no temporary file is left).
std::vector<std::string> Listing(const std::string& dir)
{
    // readdir gives entries in no set order. Callers compare against a single name, or against a
    // listing of the same folder taken earlier.
    std::vector<std::string> names;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (dirent* e = ::readdir(d))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                names.push_back(e->d_name);
        ::closedir(d);
    }
    return names;
}

// The file is given mode 0640 before loading, so the check below shows that Save gives the
// replacement file the old permissions. The listing then shows that no temporary file is left next
// to it.
TEST(IniSave, LoadEditSaveKeepsTheRestAndThePermissions)
{
    TempDir dir;
    const std::string path = dir / "modupd4620.ini";
    WriteFile(path, kMixed);
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);

    IniFile ini;
    std::string err;
    ASSERT_TRUE(ini.Load(path, &err)) << err;
    ini.WriteInteger("Form_Param", "AdrLpt", 888);
    ASSERT_TRUE(ini.Save(path, &err)) << err;

    std::string want = kMixed;
    // 12 is the length of "AdrLpt=0x378": 7 characters for "AdrLpt=" and 5 for "0x378". The
    // expected file therefore differs from kMixed in that value only.
    want.replace(want.find("AdrLpt=0x378"), 12, "AdrLpt=888");
    EXPECT_EQ(ReadFile(path), want);
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(Listing(dir.Path()), std::vector<std::string>{"modupd4620.ini"});
}

// Loading a missing file counts as success and leaves an empty text. Saving then creates the file,
// in CRLF because there was no text to copy line ends from.
TEST(IniSave, NewFileAndMissingFile)
{
    TempDir dir;
    IniFile ini;
    std::string err;
    EXPECT_TRUE(ini.Load(dir / "none.ini", &err)); // missing: empty, no error
    EXPECT_EQ(ini.Text(), "");
    ini.WriteString("Form_Param", "Edit2", "c:\\");
    ASSERT_TRUE(ini.Save(dir / "none.ini", &err)) << err;
    EXPECT_EQ(ReadFile(dir / "none.ini"), "[Form_Param]\r\nEdit2=c:\\\r\n");
}

// A folder that does not exist and an empty path both fail with ENOENT. The message is strerror's
// text.
TEST(IniSave, FolderMissingIsReported)
{
    TempDir dir;
    IniFile ini;
    ini.WriteString("A", "k", "v");
    std::string err;
    EXPECT_FALSE(ini.Save(dir / "no/such/dir/x.ini", &err));
    EXPECT_EQ(err, std::strerror(ENOENT));
    err.clear();
    EXPECT_FALSE(ini.Save("", &err));
    EXPECT_EQ(err, std::strerror(ENOENT));
}

// Through a symbolic link the file it points to is replaced; the link stays.
TEST(IniSave, SymbolicLinkKept)
{
    // The test loads and saves through the link's name. lstat then looks at the link itself, not
    // its target.
    TempDir dir;
    WriteFile(dir / "real.ini", "[A]\r\nk=1\r\n");
    ASSERT_EQ(::symlink("real.ini", (dir / "link.ini").c_str()), 0);
    IniFile ini;
    ASSERT_TRUE(ini.Load(dir / "link.ini"));
    ini.WriteInteger("A", "k", 2);
    ASSERT_TRUE(ini.Save(dir / "link.ini"));
    struct stat st;
    ASSERT_EQ(::lstat((dir / "link.ini").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(ReadFile(dir / "real.ini"), "[A]\r\nk=2\r\n");
}

// The disk refuses the new text part way (file size limit, as on a full
// disk): the old file is left exactly as it was, with no temporary file.
TEST(IniSave, WriteFailureLeavesTheOldFile)
{
    // The new value of 4096 bytes makes the text far larger than the 100-byte file size limit set
    // below, so the write cannot finish.
    TempDir dir;
    const std::string path = dir / "modupd4620.ini";
    const std::string old = "[Form_Param]\r\nAdrLpt=888\r\n";
    WriteFile(path, old);

    IniFile ini;
    ASSERT_TRUE(ini.Load(path));
    ini.WriteString("Form_Param", "Edit2", std::string(4096, 'p'));

    struct rlimit saved;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // SIGXFSZ is ignored so that going over the limit makes the write fail with EFBIG instead of
    // ending the process.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = 100;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string err;
    // The limit and the signal handler are put back right after Save, before any check that could
    // stop the test early. Otherwise ReadFile and later tests would run under the small limit.
    bool ok = ini.Save(path, &err);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(ok);
    EXPECT_EQ(err, std::strerror(EFBIG));
    EXPECT_EQ(ReadFile(path), old);
    EXPECT_EQ(Listing(dir.Path()), std::vector<std::string>{"modupd4620.ini"});
}

// What is in the file's place decides whether it may be replaced: only a
// regular file that somebody may write to, reached directly or through a
// link to an existing file. Anything else is left exactly as it was.
TEST(IniSave, RefusesWhatIsNoWritableRegularFile)
{
    // make builds whatever is to stand at m.ini, and error is the errno whose strerror text Save
    // must report.
    struct Case {
        const char* what;
        void (*make)(const TempDir& dir);
        int error;
    };
    const Case cases[] = {
        {"link to nothing", [](const TempDir& d) { ASSERT_EQ(::symlink("absent.ini", (d / "m.ini").c_str()), 0); },
         ENOENT},
        {"FIFO", [](const TempDir& d) { ASSERT_EQ(::mkfifo((d / "m.ini").c_str(), 0644), 0); }, EINVAL},
        {"link to a FIFO",
         [](const TempDir& d) {
             ASSERT_EQ(::mkfifo((d / "fifo").c_str(), 0644), 0);
             ASSERT_EQ(::symlink("fifo", (d / "m.ini").c_str()), 0);
         },
         EINVAL},
        {"folder", [](const TempDir& d) { ASSERT_EQ(::mkdir((d / "m.ini").c_str(), 0755), 0); }, EISDIR},
        {"read-only file",
         [](const TempDir& d) {
             WriteFile(d / "m.ini", "[A]\r\nk=1\r\n");
             ASSERT_EQ(::chmod((d / "m.ini").c_str(), 0444), 0);
         },
         EACCES},
        {"link to a read-only file",
         [](const TempDir& d) {
             WriteFile(d / "real.ini", "[A]\r\nk=1\r\n");
             ASSERT_EQ(::chmod((d / "real.ini").c_str(), 0400), 0);
             ASSERT_EQ(::symlink("real.ini", (d / "m.ini").c_str()), 0);
         },
         EACCES},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        c.make(dir);
        // lstat describes the name itself, so a link that was replaced by a regular file would
        // show up as a changed mode or inode.
        struct stat before;
        ASSERT_EQ(::lstat((dir / "m.ini").c_str(), &before), 0);
        const std::vector<std::string> names = Listing(dir.Path());
        struct stat target;
        // The content is kept only when the name resolves to a regular file. A FIFO is never
        // opened, since reading it would block.
        const bool regular = ::stat((dir / "m.ini").c_str(), &target) == 0 && S_ISREG(target.st_mode);
        const std::string content = regular ? ReadFile(dir / "m.ini") : std::string();

        IniFile ini;
        // The text comes from memory, so Save alone decides what happens to the path.
        ini.LoadFromText("[A]\r\nk=2\r\n");
        std::string err;
        EXPECT_FALSE(ini.Save(dir / "m.ini", &err));
        EXPECT_EQ(err, std::strerror(c.error));

        struct stat after;
        ASSERT_EQ(::lstat((dir / "m.ini").c_str(), &after), 0);
        // Same mode and the same inode mean the entry was neither rewritten nor swapped for a new
        // file by rename.
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(Listing(dir.Path()), names) << "nothing created, nothing left behind";
        if (regular) {
            EXPECT_EQ(ReadFile(dir / "m.ini"), content);
        }
    }
}

// Reading never waits on what stands in the file's place, and never reads
// more than a settings file can be.
TEST(IniLoad, OnlyARegularFileOfSettingsSizeIsRead)
{
    // big.ini is 5 bytes over kMaxFileSize: the header "[A]\r\n" plus kMaxFileSize filler bytes.
    // fits.ini is 10 bytes under it: its 10-byte head plus kMaxFileSize - 20 bytes.
    TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "fifo.ini").c_str(), 0644), 0);
    ASSERT_EQ(::mkdir((dir / "folder.ini").c_str(), 0755), 0);
    WriteFile(dir / "big.ini", "[A]\r\n" + std::string(IniFile::kMaxFileSize, ';'));
    WriteFile(dir / "fits.ini", "[A]\r\nk=7\r\n" + std::string(IniFile::kMaxFileSize - 20, ';'));
    const struct {
        const char* name;
        bool ok;
        int error;
    } rows[] = {{"fifo.ini", false, EINVAL},
                {"folder.ini", false, EISDIR},
                {"big.ini", false, EFBIG},
                {"fits.ini", true, 0},
                {"absent.ini", true, 0}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // The watchdog watches the FIFO for 5 (the unit is the helper's). Stop() reporting true is
        // read as Load() having blocked on the FIFO.
        testutil::FifoWatchdog guard(dir / "fifo.ini", 5);
        IniFile ini;
        // A stale text is loaded first, so every row also checks that Load drops the earlier text,
        // even when the file is absent or refused.
        ini.LoadFromText("[Stale]\r\nk=1\r\n");
        std::string err;
        EXPECT_EQ(ini.Load(dir / r.name, &err), r.ok);
        EXPECT_FALSE(guard.Stop()) << "Load() waited for a writer";
        EXPECT_EQ(err, r.ok ? std::string() : std::string(std::strerror(r.error)));
        EXPECT_EQ(ini.ReadInteger("Stale", "k", 0), 0) << "nothing of an earlier text survives";
        // Only fits.ini holds k=7. Every other row leaves the text without that key.
        EXPECT_EQ(ini.ReadInteger("A", "k", 0), std::string(r.name) == "fits.ini" ? 7 : 0);
    }
}

} // namespace
} // namespace korv
