// The VCD trace of the lines and the cost of simulating a whole
// program-and-verify cycle.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "BenchWire.h"

using namespace benchtest;

namespace {

std::string TempPath(const std::string& name)
{
    // Files go under the build directory named by KORV_BINARY_DIR.
    return std::string(KORV_BINARY_DIR) + "/" + name;
}

std::string RunCommand(const std::string& cmd, int* status)
{
    std::string out;
    // stderr is merged into the captured output; status is -1 when popen fails, otherwise pclose's
    // status, and the output is read in 512-byte chunks until end of file.
    FILE* p = popen((cmd + " 2>&1").c_str(), "r");
    if (!p) {
        *status = -1;
        return out;
    }
    char buf[512];
    while (size_t n = fread(buf, 1, sizeof buf, p))
        out.append(buf, n);
    *status = pclose(p);
    return out;
}

void DeviceIdRead(Wire& w)
{
    Icsp icsp(w);
    icsp.Enter();
    // 0x3FFFFE is the PIC18 device-ID address; the two reads fetch both ID bytes, and the log test
    // expects the second one at 0x3FFFFF.
    icsp.SetPtr(0x3FFFFE);
    icsp.Read();
    icsp.Read();
    icsp.Leave();
}

TEST(Trace, VcdOfBothAdaptersOpensInSigrok)
{
    for (Adapters a : {Adapters::Kerdis, Adapters::Vantrel}) {
        StationConfig cfg = WireConfig();
        cfg.chip = ChipType::PIC18F4620;
        cfg.adapters = a;
        Station st(cfg);
        const std::string path = TempPath(a == Adapters::Kerdis ? "sim_trace_kerdis.vcd" : "sim_trace_vantrel.vcd");
        ASSERT_TRUE(st.StartTrace(path));
        std::unique_ptr<Wire> w;
        if (a == Adapters::Kerdis)
            w = std::make_unique<LptWire>(st);
        else
            w = std::make_unique<UsbWire>(st);
        DeviceIdRead(*w);
        st.StopTrace();

        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        const std::string vcd = text.str();
        EXPECT_NE(vcd.find("$timescale 1 ns $end"), std::string::npos);
        EXPECT_NE(vcd.find(" pgc $end"), std::string::npos);
        EXPECT_NE(vcd.find(" pgd_chip_drive $end"), std::string::npos);
        // 20-clock transactions: dozens of PGC changes at least
        size_t pgcChanges = 0;
        // Counts lines that set the identifier '#' to 1, which the check takes to be rising edges
        // of pgc; each ICSP transaction clocks PGC many times, so one ID read passes 100 easily.
        for (size_t pos = 0; (pos = vcd.find("\n1#", pos)) != std::string::npos; ++pos)
            ++pgcChanges;
        EXPECT_GT(pgcChanges, 100u);
        // the chip drove PGD during the reads
        EXPECT_NE(vcd.find("\n1&"), std::string::npos);

        int status = 0;
        // When sigrok-cli is missing, GTEST_SKIP returns from the whole test, so the loop ends
        // with this adapter.
        RunCommand("command -v sigrok-cli", &status);
        if (status != 0)
            GTEST_SKIP() << "sigrok-cli not installed";
        const std::string out =
            RunCommand("sigrok-cli -I vcd:downsample=20 -i '" + path + "' -O bits:width=64 --samples 2000", &status);
        EXPECT_EQ(status, 0) << out;
        EXPECT_NE(out.find("pgc"), std::string::npos) << out;
    }
}

TEST(Trace, TextLogNamesTheTransactionsAndTheLoader)
{
    StationConfig cfg = WireConfig();
    cfg.chip = ChipType::PIC18F2520;
    cfg.adapters = Adapters::Kerdis;
    Station st(cfg);
    LptWire w(st);
    DeviceIdRead(w);
    const std::string path = TempPath("sim_log.txt");
    ASSERT_TRUE(st.WriteLog(path));
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("read 0x3FFFFF = 0x11"), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("# boot loader"), std::string::npos);
}

// A batched ICSP reader: one exchange for a whole run of table reads, the
// way a fast host would use the synchronous bit-bang adapter.
std::vector<uint8_t> ReadRun(Icsp& icsp, Wire& w, uint32_t a, size_t n)
{
    // Command 0x9 is the PIC18 table read with post-increment, so each pass reads one byte and
    // moves to the next address; the n bytes go out without waiting on each result and are decoded
    // from the marks afterwards.
    icsp.SetPtr(a);
    for (size_t i = 0; i < n; ++i) {
        icsp.Command(0x9);
        for (int k = 0; k < 8; ++k)
            icsp.Bit(false);
        // PGD is set high for the eight read clocks and low again afterwards; Mark samples PGD
        // after each falling edge of PGC.
        w.Data(true);
        for (int k = 0; k < 8; ++k) {
            w.Pgc(true);
            w.Pgc(false);
            w.Mark();
        }
        w.Data(false);
    }
    auto m = w.Marks();
    std::vector<uint8_t> out(n, 0);
    // Bit k of byte i comes from mark i*8+k, least significant bit first; if fewer marks came
    // back, the remaining bytes stay 0 and the comparison fails.
    for (size_t i = 0; i < n && (i + 1) * 8 <= m.size(); ++i)
        for (int k = 0; k < 8; ++k)
            out[i] |= static_cast<uint8_t>(m[i * 8 + k] << k);
    return out;
}

TEST(Speed, WholeFlashProgramAndVerifyCostsWellUnderAMicrosecondPerPinChange)
{
    for (Adapters a : {Adapters::Kerdis, Adapters::Vantrel}) {
        StationConfig cfg = WireConfig();
        cfg.chip = ChipType::PIC18F4620;
        cfg.adapters = a;
        Station st(cfg);
        std::unique_ptr<Wire> w;
        if (a == Adapters::Kerdis)
            w = std::make_unique<LptWire>(st);
        else
            w = std::make_unique<UsbWire>(st);
        Icsp icsp(*w);
        std::vector<uint8_t> image(0x10000);
        for (uint32_t i = 0; i < image.size(); ++i)
            image[i] = static_cast<uint8_t>(i * 13 + (i >> 8));

        const auto t0 = std::chrono::steady_clock::now();
        icsp.Enter();
        icsp.SelectFlash();
        // A 64 KiB image written in 64-byte rows gives 1024 program operations, and 256 runs of
        // 256 bytes give 65536 reads, the counts checked below.
        for (uint32_t row = 0; row < image.size(); row += 64)
            icsp.WriteBuffer(row, &image[row], 64);
        bool same = true;
        for (uint32_t at = 0; at < image.size(); at += 256) {
            auto back = ReadRun(icsp, *w, at, 256);
            same = same && std::equal(back.begin(), back.end(), image.begin() + at);
        }
        icsp.Leave();
        const auto t1 = std::chrono::steady_clock::now();

        EXPECT_TRUE(same) << w->Name();
        EXPECT_EQ(st.Chip().Counts().programs, 1024u);
        EXPECT_EQ(st.Chip().Counts().reads, 65536u);
        const double cpuNs = std::chrono::duration<double, std::nano>(t1 - t0).count();
        // Pin events are port writes plus reads on Kerdis and bytes sent on Vantrel, so perEvent
        // is the host CPU time for one change on the lines.
        const uint64_t pinEvents =
            a == Adapters::Kerdis ? st.Kerdis().Writes() + st.Kerdis().Reads() : st.Vantrel().BytesOut();
        const double perEvent = cpuNs / double(pinEvents);
        std::printf("[ speed    ] %s: %llu pin events in %.0f ms CPU, %.0f ns each, %.1f s virtual\n", w->Name(),
                    static_cast<unsigned long long>(pinEvents), cpuNs / 1e6, perEvent, st.SimClock().Now() / 1e9);
        // The limits are under 1000 ns of CPU time per pin event and under 20 s for the whole
        // cycle.
        EXPECT_LT(perEvent, 1000.0) << w->Name();
        EXPECT_LT(cpuNs, 20e9) << w->Name();
    }
}

} // namespace
