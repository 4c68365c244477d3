// The fuzz targets' seed corpora, replayed in every test run through the
// entry functions the fuzzers call: every seed keeps every property. And the
// settings property checker itself sees each kind of damage.
#include "fuzz/FuzzEntries.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace korv::fuzz {
namespace {

// Names starting with a dot are skipped, which drops the directory entries "." and ".." as well as
// hidden files; a directory that cannot be opened gives an empty list, which the caller's size
// check reports as a missing corpus.
std::vector<std::string> SeedFiles(const std::string& dir)
{
    std::vector<std::string> files;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (dirent* e = ::readdir(d))
            if (e->d_name[0] != '.')
                files.push_back(dir + "/" + e->d_name);
        ::closedir(d);
    }
    // readdir returns entries in no set order, so sorting keeps the replay order and failure
    // messages the same from run to run.
    std::sort(files.begin(), files.end());
    return files;
}

// Each parameter is one fuzz target, whose run function returns an empty string when every
// property holds and otherwise text naming the broken one.
class CorpusReplay : public ::testing::TestWithParam<Target> {};

TEST_P(CorpusReplay, EverySeedKeepsTheProperties)
{
    const Target& t = GetParam();
    const std::vector<std::string> files = SeedFiles(std::string(KORV_SOURCE_DIR) + "/fuzz/corpus/" + t.name);
    // Fewer than five seeds, including none when the directory is absent, fails the target before
    // any replay.
    ASSERT_GE(files.size(), 5u) << "the seed corpus of " << t.name << " is missing";
    for (const std::string& file : files) {
        std::ifstream in(file, std::ios::binary);
        ASSERT_TRUE(in.good()) << file;
        // The extra parentheses around the first iterator keep this a variable definition rather
        // than a function declaration; the whole file is read as raw bytes.
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(t.run(bytes.data(), bytes.size()), "") << file;
    }
    // A null pointer with size zero is what a fuzzer may pass for empty input, so every entry must
    // accept it.
    EXPECT_EQ(t.run(nullptr, 0), "") << "empty input";
}

// The target name becomes the test name, so it has to be unique and made only of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Targets, CorpusReplay, ::testing::ValuesIn(kTargets),
                         [](const ::testing::TestParamInfo<Target>& i) { return std::string(i.param.name); });

// The checker of the settings writer's property: before and after texts,
// and whether it must object.
TEST(SettingsProperty, CheckerSeesEveryKindOfDamage)
{
    // Edit2 appears in two sections, the text starts with a comment, uses CRLF ends, and its last
    // line has no end, so each row below can damage exactly one of these features.
    const std::string file = "; workshop\r\n[Form_Param]\r\nEdit2=a\r\nCustom=1\r\n[Other]\r\nEdit2=z\r\nlast=1";
    const struct {
        const char* what;
        std::string after;
        const char* objection; // part of the checker's text; null: none
    } rows[] = {
        {"nothing changed", file, nullptr},
        {"its own key changed", "; workshop\r\n[Form_Param]\r\nEdit2=b\r\nCustom=1\r\n[Other]\r\nEdit2=z\r\nlast=1",
         nullptr},
        {"its own key added and the last line ended",
         "; workshop\r\n[Form_Param]\r\nEdit2=a\r\nCustom=1\r\nEdit5=c\r\n[Other]\r\nEdit2=z\r\nlast=1\r\n"
         "[FormConfig]\r\nConfigWrite[0]=1\r\n",
         nullptr},
        {"the same key in another section changed",
         "; workshop\r\n[Form_Param]\r\nEdit2=a\r\nCustom=1\r\n[Other]\r\nEdit2=b\r\nlast=1", "line 6"},
        {"a comment lost", "[Form_Param]\r\nEdit2=a\r\nCustom=1\r\n[Other]\r\nEdit2=z\r\nlast=1", "line 1"},
        {"a line end changed", "; workshop\n[Form_Param]\r\nEdit2=a\r\nCustom=1\r\n[Other]\r\nEdit2=z\r\nlast=1",
         "new line end"},
        {"another key's value changed",
         "; workshop\r\n[Form_Param]\r\nEdit2=a\r\nCustom=2\r\n[Other]\r\nEdit2=z\r\nlast=1", "became"},
        {"a foreign line added", file + "\r\nx=1\r\n", "none of the writer's"},
        {"the last line cut", "; workshop\r\n[Form_Param]\r\nEdit2=a\r\nCustom=1\r\n[Other]\r\nEdit2=z\r\n", "is gone"},
    };
    for (const auto& r : rows) {
        const std::string said = CheckUnownedLinesKept(file, r.after);
        if (r.objection) {
            EXPECT_NE(said.find(r.objection), std::string::npos) << r.what << ": \"" << said << "\"";
        } else {
            EXPECT_EQ(said, "") << r.what;
        }
    }
}

TEST(SettingsProperty, LinesSplitAtEveryLineEnd)
{
    // "\n\r" is not one pair: the "\n" ends "d" and the "\r" ends an empty fifth line, and the
    // final "e" has an empty end, giving six lines.
    const auto lines = SplitLines("a\r\nb\nc\rd\n\re");
    ASSERT_EQ(lines.size(), 6u);
    const char* texts[] = {"a", "b", "c", "d", "", "e"};
    const char* ends[] = {"\r\n", "\n", "\r", "\n", "\r", ""};
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].text, texts[i]) << i;
        EXPECT_EQ(lines[i].end, ends[i]) << i;
    }
}

} // namespace
} // namespace korv::fuzz
