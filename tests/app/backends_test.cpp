// The program's choice of backends: the --simulate and --trace options, and
// a simulated station wired into the application's hardware subsystem.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "app/AppCore.h"
#include "app/Backends.h"
#include "base/RecordingHost.h"
#include "tests/support/Bench.h"

namespace korv::test {
namespace {

// One device-ID read with the program's own routine.
std::pair<uint8_t, uint8_t> ReadDeviceIdOn(PortProg& pp)
{
    // answered is filled by ReadDeviceId but dropped; the tests compare only the two ID bytes.
    uint8_t d1 = 0, d2 = 0;
    bool answered = false;
    ReadDeviceId(pp, d1, d2, answered);
    return {d1, d2};
}

// The conditions of the module reach the station: a code-protected module
// (a programmed one only), a worn-out chip.
TEST(BackendOptions, ProtectedAndWornModules)
{
    // problems is the number of complaints expected; protected together with blank is refused with
    // one.
    struct Case {
        const char* simulate;
        bool codeProtected;
        bool wornOut;
        size_t problems;
    } cases[] = {
        {"--simulate=protected", true, false, 0},
        {"--simulate=usb,worn", false, true, 0},
        {"--simulate=lpt,PIC18F452,protected,worn", true, true, 0},
        {"--simulate=blank,worn", false, true, 0},
        {"--simulate=protected,blank", true, false, 1},
    };
    for (const Case& c : cases) {
        const BackendOptions o = ParseBackendOptions(kProfile4620, {c.simulate});
        EXPECT_EQ(o.codeProtected, c.codeProtected) << c.simulate;
        EXPECT_EQ(o.wornOut, c.wornOut) << c.simulate;
        EXPECT_EQ(o.problems.size(), c.problems) << c.simulate;
        // Only an accepted option builds a station, from StationConfigFor, to check that the
        // conditions reach its chip.
        if (!o.problems.empty())
            continue;
        sim::Station st(StationConfigFor(o));
        EXPECT_EQ(st.Chip().WornOut(), c.wornOut) << c.simulate;
        EXPECT_EQ(st.Chip().CodeProtected(0), c.codeProtected) << c.simulate;
    }
}

TEST(BackendOptions, SimulateSelectsAdapterAndChip)
{
    // The adapter and chip are expected even in cases with a problem: a refused value such as
    // serial or a lowercase chip name leaves Vantrel and the profile's chip. Both --trace cases
    // expect one problem each.
    struct Case {
        const VariantProfile* profile;
        std::vector<std::string> args;
        bool simulate;
        sim::Adapters adapters;
        sim::ChipType chip;
        size_t problems;
    } cases[] = {
        {&kProfile4620, {}, false, sim::Adapters::Vantrel, sim::ChipType::PIC18F4620, 0},
        {&kProfile4620, {"--simulate"}, true, sim::Adapters::Vantrel, sim::ChipType::PIC18F4620, 0},
        {&kProfile2520, {"--simulate"}, true, sim::Adapters::Vantrel, sim::ChipType::PIC18F2520, 0},
        {&kProfile4620, {"--simulate=lpt"}, true, sim::Adapters::Kerdis, sim::ChipType::PIC18F4620, 0},
        {&kProfile2520, {"--simulate=usb,PIC18F252"}, true, sim::Adapters::Vantrel, sim::ChipType::PIC18F252, 0},
        {&kProfile4620, {"--simulate=lpt,PIC18F452"}, true, sim::Adapters::Kerdis, sim::ChipType::PIC18F452, 0},
        {&kProfile4620, {"--simulate=PIC18F452"}, true, sim::Adapters::Vantrel, sim::ChipType::PIC18F452, 0},
        {&kProfile4620, {"--simulate=serial"}, true, sim::Adapters::Vantrel, sim::ChipType::PIC18F4620, 1},
        {&kProfile4620, {"--simulate=usb,pic18f452"}, true, sim::Adapters::Vantrel, sim::ChipType::PIC18F4620, 1},
        {&kProfile4620, {"--trace=run.vcd"}, false, sim::Adapters::Vantrel, sim::ChipType::PIC18F4620, 1},
        {&kProfile4620,
         {"--production", "--simulate", "--trace="},
         true,
         sim::Adapters::Vantrel,
         sim::ChipType::PIC18F4620,
         1},
    };
    for (const Case& c : cases) {
        // The failure message reads as the command line the case stands for.
        std::string name = c.profile->programName;
        for (const auto& a : c.args)
            name += " " + a;
        BackendOptions o = ParseBackendOptions(*c.profile, c.args);
        EXPECT_EQ(o.simulate, c.simulate) << name;
        EXPECT_EQ(o.adapters, c.adapters) << name;
        EXPECT_EQ(o.chip, c.chip) << name;
        EXPECT_EQ(o.problems.size(), c.problems) << name;
    }
}

// Members are built in declaration order, backends, host, core, so backends.Ticks() and host both
// exist when core takes them; Attach runs once both are built.
struct App {
    App(const VariantProfile& p, std::vector<std::string> args)
        : backends(p, ParseBackendOptions(p, args)), core(p, host, backends.Ticks())
    {
        backends.Attach(core);
    }
    Backends backends;
    RecordingHost host;
    AppCore core;
};

TEST(Backends, SimulatedUsbStationDrivesTheApplicationsHardware)
{
    // A fresh App per profile, so each program runs the same USB sequence on its own station.
    for (const VariantProfile* p : {&kProfile4620, &kProfile2520}) {
        App app(*p, {"--simulate"});
        ASSERT_TRUE(app.backends.Simulated());
        auto& hw = app.core.hw;
        // The same preparation as the unattached test; on a USB-only bench the LPT handshake must
        // find no Kerdis.
        hw.portProg.Lpt().PresetDataShadow();
        hw.portProg.SyncWait();
        EXPECT_FALSE(hw.portProg.AdapterPresent()) << "no Kerdis on the simulated USB bench";
        // The USB device is opened and Programmer::Usb selected before the ID read, so the read
        // goes through the simulated Vantrel.
        ASSERT_TRUE(hw.ftFunkc.OpenUsbAdapter());
        hw.portProg.SelectProgrammer(Programmer::Usb);
        auto [d1, d2] = ReadDeviceIdOn(hw.portProg);
        sim::Pic18& chip = app.backends.Station()->Chip();
        // The station's chip must be the one the profile names as its new chip, and the bytes read
        // must match its DEVID registers.
        EXPECT_EQ(std::string(sim::ChipName(chip.Type())), p->newChip.name);
        EXPECT_EQ(d1, chip.Devid1());
        EXPECT_EQ(d2, chip.Devid2());
        EXPECT_TRUE(app.host.errors.empty());
    }
}

TEST(Backends, SimulatedLptStationAnswersTheHandshake)
{
    App app(kProfile2520, {"--simulate=lpt,PIC18F252"});
    auto& pp = app.core.hw.portProg;
    pp.Lpt().PresetDataShadow();
    pp.SyncWait();
    EXPECT_TRUE(pp.AdapterPresent());
    EXPECT_FALSE(app.core.hw.ftFunkc.OpenUsbAdapter());
    auto [d1, d2] = ReadDeviceIdOn(pp);
    // Only the top three bits of d1 are compared; the low five are left free.
    EXPECT_EQ(d2, 0x04);
    EXPECT_EQ(d1 & 0xE0, 0x00);
}

TEST(Backends, TraceRecordsTheSimulatedRun)
{
    // The process id keeps concurrent test runs from sharing one trace file.
    auto path = std::filesystem::temp_directory_path() / ("korv_trace_" + std::to_string(::getpid()) + ".vcd");
    {
        // The App ends with this block before the trace is read back; VcdTrace writes its buffered
        // text only when full or on Close.
        App app(kProfile4620, {"--simulate=lpt", "--trace=" + path.string()});
        EXPECT_FALSE(app.backends.HasProblems());
        EXPECT_TRUE(app.backends.Station()->Tracing());
        app.core.hw.portProg.Lpt().PresetDataShadow();
        ReadDeviceIdOn(app.core.hw.portProg);
    }
    std::ifstream f(path);
    std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("$enddefinitions"), std::string::npos);
    // The header with its declarations and initial values comes to roughly 500 bytes, so passing
    // 1000 needs recorded changes.
    EXPECT_GT(text.size(), 1000u);
    std::filesystem::remove(path);
    // The decoded transactions of the run beside it: the table reads of the
    // device ID at 3FFFFEh and 3FFFFFh.
    const std::string logPath = path.string() + ".log";
    std::ifstream lf(logPath);
    std::string log((std::istreambuf_iterator<char>(lf)), std::istreambuf_iterator<char>());
    // The log path is the trace path with ".log" appended; the low ID byte's value is not checked,
    // the high one must be 0x0C.
    EXPECT_NE(log.find("read 0x3FFFFE = "), std::string::npos) << log.substr(0, 400);
    EXPECT_NE(log.find("read 0x3FFFFF = 0x0C"), std::string::npos);
    std::filesystem::remove(logPath);
}

TEST(Backends, UnwritableTraceIsReportedNotFatal)
{
    // The trace folder does not exist, so the trace cannot open: the problem names the path, and
    // the simulated USB adapter still opens.
    App app(kProfile4620, {"--simulate", "--trace=/nonexistent-dir/x.vcd"});
    EXPECT_TRUE(app.backends.HasProblems());
    EXPECT_NE(app.backends.Describe().find("/nonexistent-dir/x.vcd"), std::string::npos);
    EXPECT_TRUE(app.core.hw.ftFunkc.OpenUsbAdapter());
}

// The conditions of --simulate, each onto the station's contents and faults;
// a part the station does not know, or a number missing, is a problem in
// words and changes nothing.
TEST(BackendOptions, ConditionsBecomeTheStationsContentsAndFaults)
{
    // holds checks only the fields its case is about; the plain --simulate case pins the unset
    // values of all the others.
    struct Case {
        std::string option;
        size_t problems;
        std::function<bool(const sim::StationConfig&)> holds;
    } cases[] = {
        {"--simulate", 0,
         [](const sim::StationConfig& c) {
             // A negative stopAfterBlock and an unplugAtNs of UINT64_MAX are the values expected
             // when no fault is asked for.
             return c.contents == sim::Contents::Module && c.moduleFitted && c.adapters == sim::Adapters::Vantrel &&
                    c.loaderFaults.presence == sim::LoaderPresence::Auto && c.loaderFaults.stopAfterBlock < 0 &&
                    !c.loaderFaults.wrongChecksum && c.vantrelFaults.unplugAtNs == UINT64_MAX;
         }},
        {"--simulate=blank", 0, [](const sim::StationConfig& c) { return c.contents == sim::Contents::Blank; }},
        {"--simulate=lpt,PIC18F452,no-loader", 0,
         [](const sim::StationConfig& c) {
             // no-loader changes the loader's presence only; the contents stay Module.
             return c.adapters == sim::Adapters::Kerdis && c.chip == sim::ChipType::PIC18F452 &&
                    c.contents == sim::Contents::Module && c.loaderFaults.presence == sim::LoaderPresence::Absent;
         }},
        {"--simulate=loader-stops=3", 0,
         [](const sim::StationConfig& c) { return c.loaderFaults.stopAfterBlock == 3; }},
        {"--simulate=loader-stops=0", 0,
         [](const sim::StationConfig& c) { return c.loaderFaults.stopAfterBlock == 0; }},
        {"--simulate=loader-bad-sum", 0, [](const sim::StationConfig& c) { return c.loaderFaults.wrongChecksum; }},
        {"--simulate=usb,no-chip", 0, [](const sim::StationConfig& c) { return !c.moduleFitted; }},
        {"--simulate=no-adapter,usb", 0, [](const sim::StationConfig& c) { return c.adapters == sim::Adapters::None; }},
        {"--simulate=lpt,no-adapter", 0, [](const sim::StationConfig& c) { return c.adapters == sim::Adapters::None; }},
        {"--simulate=unplug=2000", 0,
         [](const sim::StationConfig& c) { return c.vantrelFaults.unplugAtNs == 2000ull * 1000 * 1000; }},
        {"--simulate=blank,loader-stops=1,usb,PIC18F4620", 0,
         [](const sim::StationConfig& c) {
             // The order of conditions is free: blank and loader-stops come before usb and the
             // chip name here.
             return c.contents == sim::Contents::Blank && c.loaderFaults.stopAfterBlock == 1;
         }},
        {"--simulate=loader-stops=", 1, [](const sim::StationConfig& c) { return c.loaderFaults.stopAfterBlock < 0; }},
        {"--simulate=loader-stops=x", 1, [](const sim::StationConfig& c) { return c.loaderFaults.stopAfterBlock < 0; }},
        {"--simulate=unplug=-5", 1,
         [](const sim::StationConfig& c) { return c.vantrelFaults.unplugAtNs == UINT64_MAX; }},
        {"--simulate=unplug=9999999999", 1,
         [](const sim::StationConfig& c) { return c.vantrelFaults.unplugAtNs == UINT64_MAX; }},
        {"--simulate=lpt,unplug=100", 1, [](const sim::StationConfig&) { return true; }},
        {"--simulate=empty", 1, [](const sim::StationConfig& c) { return c.contents == sim::Contents::Module; }},
    };
    // Each case must keep simulate on even when it reports a problem, and its config must still
    // satisfy holds. A refused number leaves the field unset, as loader-stops=x leaves
    // stopAfterBlock below zero. unplug=2000 is taken in milliseconds: 2000 × 1000 × 1000 ns.
    for (const Case& c : cases) {
        const BackendOptions o = ParseBackendOptions(kProfile4620, {c.option});
        EXPECT_TRUE(o.simulate) << c.option;
        EXPECT_EQ(o.problems.size(), c.problems) << c.option;
        EXPECT_TRUE(c.holds(StationConfigFor(o))) << c.option;
    }
}

// The described station names its conditions, so a run on the terminal says
// what it ran against.
TEST(Backends, DescriptionNamesTheConditions)
{
    // The description names the profile's chip, the adapter, and then each condition as given.
    App app(kProfile2520, {"--simulate=lpt,blank,loader-bad-sum"});
    EXPECT_EQ(app.backends.Describe(),
              "simulated bench: PIC18F2520 module on the Kerdis (LPT) adapter, blank, loader-bad-sum");
    // A station without an adapter is still described and names no-adapter.
    App none(kProfile2520, {"--simulate=no-adapter"});
    EXPECT_NE(none.backends.Describe().find("no-adapter"), std::string::npos);
}

// Without backends attached the hardware subsystem is a PC without
// adapters: no handshake answer and no USB device.
TEST(Backends, UnattachedHardwareHasNoAdapters)
{
    // No Backends and no Attach: the core gets only a SteadyTickSource for its ticks.
    RecordingHost host;
    SteadyTickSource ticks;
    AppCore core(kProfile4620, host, ticks);
    core.hw.portProg.Lpt().PresetDataShadow();
    core.hw.portProg.SyncWait();
    // Neither adapter answers, and nothing is reported to the host as an error.
    EXPECT_FALSE(core.hw.portProg.AdapterPresent());
    EXPECT_FALSE(core.hw.ftFunkc.OpenUsbAdapter());
    EXPECT_TRUE(host.errors.empty());
}

} // namespace
} // namespace korv::test
