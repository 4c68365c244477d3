// Benchmark of the ICSP operations against the simulated bench: for each
// adapter and each of the four chips it runs detection, the boot-area write
// with its verify, a read of the whole program memory, on the modupd4620
// chips the update command through the boot loader just written, and a bulk
// erase; then, on a blank chip of its own, the whole automatic production
// sequence of the chip's program (modupd4620 with the sample "BOOT" file
// beside this program and serial number 1234). It prints the host CPU time
// and the simulated hardware time of each step.
//
//   korv_bench            all adapters and chips
//   korv_bench --quick    the boot-area steps only (no whole-memory read)
//   korv_bench --trace-dir=DIR
//                         also records each adapter and chip's run as
//                         DIR/<adapter>-<chip>.vcd with the chip's decoded
//                         transactions in DIR/<adapter>-<chip>.log
#include "app/AppCore.h"
#include "app/Production.h"
#include "app/UpdateCommand.h"
#include "base/RecordingHost.h"
#include "base/VariantProfile.h"
#include "hw/Detect.h"
#include "icsp/EraseConfig.h"
#include "icsp/ProgMem.h"
#include "image/Container.h"
#include "sim/Station.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>

#include <unistd.h>

namespace {

using korv::sim::Adapters;
using korv::sim::ChipType;

// Processor time of this process in milliseconds.
double CpuMs()
{
    return static_cast<double>(std::clock()) * 1000.0 / CLOCKS_PER_SEC;
}

struct Step {
    const char* name;
    uint32_t words;
    double cpuMs;
    double simMs;
    bool ok;
};

class Run {
public:
    Run(ChipType chip, Adapters adapters)
        : profile_(chip == ChipType::PIC18F452 || chip == ChipType::PIC18F4620 ? korv::kProfile4620
                                                                               : korv::kProfile2520),
          station_(Config(chip, adapters)), core_(profile_, host_, station_.ticks())
    {
        core_.hw.Attach(station_.port(), station_.d2xx());
        core_.hw.portProg.Lpt().PresetDataShadow();
        core_.hw.portProg.Lpt().LptBase = station_.config().lptBase;
    }

    Step Measure(const char* name, uint32_t words, const std::function<bool()>& body)
    {
        const double c0 = CpuMs();
        const uint64_t s0 = station_.clock().now();
        const bool ok = body();
        return Step{name, words, CpuMs() - c0, (station_.clock().now() - s0) / 1e6, ok};
    }

    korv::AppCore& core() { return core_; }
    korv::RecordingHost& host() { return host_; }
    korv::VariantProfile& profile() { return profile_; }
    korv::sim::Station& station() { return station_; }
    size_t violations() { return station_.chip().violations().size(); }

private:
    static korv::sim::StationConfig Config(ChipType chip, Adapters adapters)
    {
        korv::sim::StationConfig c;
        c.chip = chip;
        c.adapters = adapters;
        c.contents = korv::sim::Contents::Blank;
        return c;
    }

    // A private copy: the whole-memory read widens the range to the
    // program memory on the variant that otherwise covers the boot area.
    korv::VariantProfile profile_;
    korv::sim::Station station_;
    korv::RecordingHost host_;
    korv::AppCore core_;
};

// The window's side of the production sequence without a window; step 10
// runs the update command in production mode.
class SequenceWindow final : public korv::ProductionWindow {
public:
    explicit SequenceWindow(korv::AppCore& core) : core_(core) {}
    void Lock(korv::ControlName, bool) override {}
    void FocusSerial() override {}
    void BusyCursor(bool) override {}
    uint32_t RunUpdateCommand() override
    {
        korv::WindowlessUpdate window(core_.ticks, false);
        korv::UpdateCommand(core_.Update(), window);
        return core_.update.Tag;
    }

private:
    korv::AppCore& core_;
};

// The folder of this program, where the build leaves the sample "BOOT" files.
std::string ProgramDir()
{
    char path[4096];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return ".";
    path[n] = '\0';
    std::string dir(path);
    return dir.substr(0, dir.rfind('/'));
}

void Print(const char* adapter, const char* chip, const Step& s)
{
    std::printf("%-8s %-11s %-22s %6u %10.1f %10.1f %s\n", adapter, chip, s.name, s.words, s.cpuMs, s.simMs,
                s.ok ? "ok" : "FAILED");
}

} // namespace

int main(int argc, char** argv)
{
    bool quick = false;
    std::string traceDir;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quick") == 0)
            quick = true;
        else if (std::strncmp(argv[i], "--trace-dir=", 12) == 0)
            traceDir = argv[i] + 12;
    }
    std::printf("%-8s %-11s %-22s %6s %10s %10s\n", "adapter", "chip", "step", "words", "cpu ms", "sim ms");
    int failures = 0;
    for (Adapters adapters : {Adapters::Kerdis, Adapters::Vantrel}) {
        const char* an = adapters == Adapters::Kerdis ? "Kerdis" : "Vantrel";
        for (ChipType chip : {ChipType::PIC18F452, ChipType::PIC18F4620, ChipType::PIC18F252, ChipType::PIC18F2520}) {
            Run run(chip, adapters);
            korv::AppCore& core = run.core();
            const char* cn = korv::sim::chipName(chip);
            const std::string traceBase = traceDir.empty() ? "" : traceDir + "/" + an + "-" + cn;
            if (!traceBase.empty())
                run.station().startTrace(traceBase + ".vcd");

            Step s = run.Measure("detect", 0, [&] { return korv::ConnectProgrammer(core.Detection()); });
            Print(an, cn, s);
            failures += !s.ok;

            // Boot area: BootWords words of a pattern without blank words.
            const uint16_t fullWords = core.chip.ProgramWords;
            const uint16_t boot = core.chip.BootWords;
            for (uint32_t w = 0; w < boot; ++w) {
                const uint16_t v = static_cast<uint16_t>((w * 0x2F1u + 0x1357u) & 0x7FFF);
                core.images.MasterImage[2 * w] = static_cast<uint8_t>(v);
                core.images.MasterImage[2 * w + 1] = static_cast<uint8_t>(v >> 8);
            }
            core.chip.ProgramWords = boot; // the whole-memory variant writes only the boot area here
            s = run.Measure("boot write", boot, [&] { return korv::WriteProgramMemory(core.Icsp()); });
            Print(an, cn, s);
            failures += !s.ok;
            s = run.Measure("boot verify", boot, [&] {
                korv::ReadProgramMemory(core.Icsp());
                return korv::CompareImages(core.Icsp());
            });
            Print(an, cn, s);
            failures += !s.ok;
            core.chip.ProgramWords = fullWords;

            if (!quick) {
                const bool rangeIsBootWords = run.profile().rangeIsBootWords;
                run.profile().rangeIsBootWords = false;
                s = run.Measure("full read", fullWords, [&] {
                    korv::ReadProgramMemory(core.Icsp());
                    for (uint32_t b = 0; b < 2u * boot; ++b)
                        if (core.images.ChipImage[b] != core.images.MasterImage[b])
                            return false;
                    for (uint32_t b = 2u * boot; b < 2u * fullWords; ++b)
                        if (core.images.ChipImage[b] != 0xFF)
                            return false;
                    return true;
                });
                Print(an, cn, s);
                failures += !s.ok;
                run.profile().rangeIsBootWords = rangeIsBootWords;
            }

            if (run.profile().bootloaderUpdate) {
                // The update through the boot area's pattern, which the
                // module model runs as its loader: the embedded image sent
                // block by block, then the checksum word read back.
                korv::InstallContainerLoaders(core.loaderHooks);
                korv::WindowlessUpdate window(run.station().ticks(), true);
                s = run.Measure("update", fullWords - boot,
                                [&] { return korv::UpdateCommand(core.Update(), window) == korv::UpdateResult::Ok; });
                Print(an, cn, s);
                failures += !s.ok;
            }

            s = run.Measure("bulk erase", 0, [&] {
                korv::EraseCommand(core.Icsp());
                for (uint32_t b = 0; b < 2u * boot; ++b)
                    if (run.station().chip().flash()[b] != 0xFF)
                        return false;
                return true;
            });
            Print(an, cn, s);
            failures += !s.ok;
            if (!traceBase.empty()) {
                run.station().stopTrace();
                run.station().writeLog(traceBase + ".log");
            }
            if (run.violations() != 0) {
                std::printf("%-8s %-11s %zu timing violations\n", an, cn, run.violations());
                ++failures;
            }

            // The automatic production sequence from a blank chip to "OK".
            Run line(chip, adapters);
            korv::AppCore& lc = line.core();
            korv::InstallContainerLoaders(lc.loaderHooks);
            const std::string bootDir = ProgramDir();
            line.host().SetText(korv::ctl::Form_Param::Edit2, bootDir + "/Boot4620.HEX");
            line.host().SetText(korv::ctl::Form_Param::Edit5, bootDir + "/Boot452.HEX");
            line.host().SetText(korv::ctl::Prog12::Edit1, "1234");
            lc.settings.ConfigChip = 5;
            SequenceWindow window(lc);
            korv::ProductionContext ctx = lc.Production(window);
            if (!traceBase.empty())
                line.station().startTrace(traceBase + "-production.vcd");
            s = line.Measure("production", line.station().chip().info().flashBytes / 2,
                             [&] { return korv::Avtom_Prog_PClick(ctx) == korv::ProductionOutcome::Passed; });
            Print(an, cn, s);
            failures += !s.ok;
            if (!traceBase.empty()) {
                line.station().stopTrace();
                line.station().writeLog(traceBase + "-production.log");
            }
            if (line.violations() != 0) {
                std::printf("%-8s %-11s %zu timing violations in the production sequence\n", an, cn, line.violations());
                ++failures;
            }
        }
    }
    return failures == 0 ? 0 : 1;
}
