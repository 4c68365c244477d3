// The Intel HEX writer: record lines checked against the test support's own
// record composer, segments of 64 KiB, the whole program memory read back
// by the program's reader, and a file that cannot be written.
#include "image/HexReader.h"
#include "image/HexWriter.h"

#include "base/RecordingHost.h"
#include "tests/support/Files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace korv {
namespace {

using testutil::Data;
using testutil::Rec;
using testutil::TempDir;

std::string Text(const uint8_t* data, uint32_t address, uint32_t size)
{
    std::string out;
    FormatHexRecords(data, address, size, [&out](const char* line, size_t n) { out.append(line, n); });
    return out;
}

TEST(HexWriter, RecordLinesMatchTheFormat)
{
    struct Case {
        uint8_t count;
        uint16_t address;
        uint8_t type;
        std::vector<uint8_t> data;
    };
    const Case cases[] = {
        {0, 0x0000, 0x01, {}},
        {2, 0x0000, 0x04, {0x00, 0x30}},
        {4, 0x0800, 0x00, {0x12, 0x34, 0xAB, 0xFF}},
        {16, 0xFFF0, 0x00, testutil::Seq(0xF0, 16)},
    };
    for (const Case& c : cases) {
        char line[600];
        const size_t n = HexRecordLine(line, c.count, c.address, c.type, c.data.data());
        EXPECT_EQ(std::string(line, n), Rec(c.count, c.address, c.type, c.data) + "\r\n");
    }
}

TEST(HexWriter, ImageAsRecordsOfSixteenBytes)
{
    const std::vector<uint8_t> bytes = testutil::Seq(0, 20);
    EXPECT_EQ(Text(bytes.data(), 0x0800, 20), ":020000040000FA\r\n" + Data(0x0800, testutil::Seq(0, 16)) + "\r\n" +
                                                  Data(0x0810, testutil::Seq(16, 4)) + "\r\n" + ":00000001FF\r\n");
    // Nothing to write: the end record alone.
    EXPECT_EQ(Text(bytes.data(), 0, 0), ":00000001FF\r\n");
}

TEST(HexWriter, RecordsStopAtTheSegmentEndAndANewSegmentIsAnnounced)
{
    const std::vector<uint8_t> bytes = testutil::Seq(0x40, 24);
    EXPECT_EQ(Text(bytes.data(), 0x2FFF8, 24), Rec(2, 0, 0x04, {0x00, 0x02}) + "\r\n" +
                                                   Data(0xFFF8, testutil::Seq(0x40, 8)) + "\r\n" +
                                                   Rec(2, 0, 0x04, {0x00, 0x03}) + "\r\n" +
                                                   Data(0x0000, testutil::Seq(0x48, 16)) + "\r\n" + ":00000001FF\r\n");
}

// The whole program memory, written to a file and read back by the
// program's own reader into an image that held something else.
TEST(HexWriter, FileReadsBackByteForByte)
{
    TempDir dir;
    auto source = std::make_unique<ImageBuffers>();
    for (size_t i = 0; i < ImageBuffers::kChipSize; ++i)
        source->ChipImage[i] = static_cast<uint8_t>((i * 131 + 7) ^ (i >> 8));
    const std::string path = dir / "chip.hex";
    std::string error;
    ASSERT_TRUE(WriteHexFile(path, source->ChipImage, 0, ImageBuffers::kChipSize, &error)) << error;

    auto back = std::make_unique<ImageBuffers>();
    std::memset(back->MasterImage, 0x5A, sizeof back->MasterImage);
    RecordingHost host;
    const std::string text = testutil::ReadFile(path);
    ASSERT_EQ(ReadHexRecords(text, true, *back, host), 0) << (host.log.empty() ? "" : host.log[0]);
    EXPECT_EQ(std::memcmp(back->MasterImage, source->ChipImage, ImageBuffers::kChipSize), 0);
    EXPECT_TRUE(host.log.empty());
    // 4096 data records, the address record and the end record.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4096 + 2);

    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_NE(st.st_mode & S_IRGRP, 0u) << "readable like any file the user writes";
}

std::vector<std::string> Names(const std::string& folder)
{
    std::vector<std::string> out;
    if (DIR* d = ::opendir(folder.c_str())) {
        while (dirent* e = ::readdir(d))
            if (e->d_name[0] != '.')
                out.push_back(e->d_name);
        ::closedir(d);
    }
    return out;
}

TEST(HexWriter, AFileThatCannotBeWrittenLeavesNothingBehind)
{
    TempDir dir;
    const uint8_t bytes[4] = {1, 2, 3, 4};
    std::string error;
    EXPECT_FALSE(WriteHexFile(dir / "missing/chip.hex", bytes, 0, 4, &error));
    EXPECT_NE(error.find("missing/chip.hex"), std::string::npos) << error;

    // A folder where the file should go: the rename fails, no temporary
    // file is left, the folder stays.
    ASSERT_EQ(::mkdir((dir / "chip.hex").c_str(), 0755), 0);
    error.clear();
    EXPECT_FALSE(WriteHexFile(dir / "chip.hex", bytes, 0, 4, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"chip.hex"});
}

} // namespace
} // namespace korv
