// Benchmark of the programs' jobs on the simulated bench, the USB adapter
// being the realistic FT232R on full-speed USB under the program's own D2XX
// layer (exactly as on a PC). For each adapter and each of the four chips it
// runs detection, the boot-area write (with the write's own check), a read
// of the whole program memory, a bulk erase, the update command of
// modupd4620 (its two chips) and the production sequence of the chip's
// program, and prints per step the host CPU time, the simulated time and
// the simulated time divided by the pattern minimum:
//
//   minimum_ms = samples / 500 + units / 100 + calibration_ms
//
// samples:        the pin images the job's ICSP patterns queue on the USB
//                 adapter (every line change, timing step, marked sample and
//                 idle sample of the line operations), sent at 0.5 M
//                 samples/s, what full-speed USB carries each way in
//                 synchronous bit-bang with transfers kept in flight;
// units:          the waits the patterns mandate, the sum of the DelayUnits
//                 counts at 10 us a unit;
// calibration_ms: the 100 ms of delay calibration when the job opens the
//                 USB adapter (detection; not on the parallel port).
// Both are counted on the USB run of the same job; the parallel-port row of
// the job shows the same minimum (without the calibration), so its ratio
// compares the two adapters. --csv puts the minimum in its column
// min_ms.
//
//   korv_bench                 all adapters, chips and steps
//   korv_bench --csv           the same rows as comma-separated values:
//                              adapter,chip,step,words,cpu_ms,sim_ms,min_ms,ratio
//   korv_bench --quick         without the whole-memory read and production
//   korv_bench --only=STEP,... only these steps (e.g. --only=detect,"full read")
//   korv_bench --trace-dir=DIR also records each adapter and chip's run of
//                              detect, boot write, full read and bulk erase as
//                              DIR/<adapter>-<chip>.vcd with the chip's decoded
//                              transactions in DIR/<adapter>-<chip>.log, and
//                              the production sequence as
//                              DIR/<adapter>-<chip>-production.vcd/.log
//                              (scripts/vcd-values.py compares two such traces
//                              by their sequences of line values)
//
// The exit status is 1 when a step failed or the chip model saw a timing or
// protocol violation.
#include "app/AppCore.h"
#include "app/Production.h"
#include "app/UpdateCommand.h"
#include "base/RecordingHost.h"
#include "base/VariantProfile.h"
#include "hw/D2XXUnit.h"
#include "hw/Detect.h"
#include "icsp/EraseConfig.h"
#include "icsp/ProgMem.h"
#include "image/Container.h"
#include "sim/Station.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using korv::sim::Adapters;
using korv::sim::ChipType;

constexpr double kSamplesPerMs = 500.0; // 0.5 M samples/s
constexpr double kUnitMs = 0.01;        // one DelayUnits unit

// Processor time of this process in milliseconds.
double CpuMs()
{
    return static_cast<double>(std::clock()) * 1000.0 / CLOCKS_PER_SEC;
}

struct Step {
    const char* name;
    uint32_t words = 0;
    double cpuMs = 0;
    double simMs = 0;
    double patternMinMs = 0;  // the patterns' samples and waits
    double calibrationMs = 0; // USB only
    bool ok = false;
};

const char* AdapterName(Adapters a)
{
    return a == Adapters::Kerdis ? "Kerdis" : "Vantrel";
}

bool Is4620Chip(ChipType chip)
{
    return chip == ChipType::PIC18F452 || chip == ChipType::PIC18F4620;
}

// One adapter and chip: the station, the program's core on it, wired as the
// application wires it.
class Run {
public:
    Run(ChipType chip, Adapters adapters, korv::sim::Contents contents)
        : profile_(Is4620Chip(chip) ? korv::kProfile4620 : korv::kProfile2520),
          station_(Config(chip, adapters, contents)), unit_(station_.Ftdi(), station_.Ticks()),
          core_(profile_, host_, station_.Ticks())
    {
        core_.hw.Attach(station_.Port(), unit_);
        core_.hw.portProg.Lpt().PresetDataShadow();
        core_.hw.portProg.Lpt().LptBase = station_.Config().lptBase;
    }

    Step Measure(const char* name, uint32_t words, const std::function<bool()>& body)
    {
        korv::FtFunkc& usb = core_.hw.ftFunkc;
        const double c0 = CpuMs();
        const uint64_t s0 = station_.SimClock().Now();
        const uint64_t samples0 = usb.SamplesQueued;
        const uint64_t units0 = usb.UnitsDelayed;
        const uint64_t calibration0 = usb.CalibrationMs;
        Step s;
        s.name = name;
        s.words = words;
        s.ok = body() && !usb.Lost;
        s.cpuMs = CpuMs() - c0;
        s.simMs = (station_.SimClock().Now() - s0) / 1e6;
        s.patternMinMs = (usb.SamplesQueued - samples0) / kSamplesPerMs + (usb.UnitsDelayed - units0) * kUnitMs;
        s.calibrationMs = static_cast<double>(usb.CalibrationMs - calibration0);
        return s;
    }

    korv::AppCore& Core() { return core_; }
    korv::VariantProfile& Profile() { return profile_; }
    korv::sim::Station& Station() { return station_; }
    korv::RecordingHost& Host() { return host_; }
    size_t Violations() { return station_.Chip().Violations().size(); }

private:
    static korv::sim::StationConfig Config(ChipType chip, Adapters adapters, korv::sim::Contents contents)
    {
        korv::sim::StationConfig c;
        c.chip = chip;
        c.adapters = adapters;
        c.contents = contents;
        return c;
    }

    // A private copy: the whole-memory read widens the range to the
    // program memory on the variant that otherwise covers the boot area.
    korv::VariantProfile profile_;
    korv::sim::Station station_;
    korv::D2XXUnit unit_;
    korv::RecordingHost host_;
    korv::AppCore core_;
};

void FillPattern(korv::AppCore& core, uint32_t words)
{
    for (uint32_t w = 0; w < words; ++w) {
        const uint16_t v = static_cast<uint16_t>((w * 0x2F1u + 0x1357u) & 0x7FFF);
        core.images.MasterImage[2 * w] = static_cast<uint8_t>(v);
        core.images.MasterImage[2 * w + 1] = static_cast<uint8_t>(v >> 8);
    }
}

// --- the jobs of the applications' own entries ---------------------------

// What the window supplies to the production sequence: nothing to lock,
// focus or show; the update command of step 10 as the button runs it in
// production mode.
class BenchWindow final : public korv::ProductionWindow {
public:
    explicit BenchWindow(korv::AppCore& core) : core_(core) {}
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

// The folder of this program, where the build leaves the sample "BOOT"
// files.
std::string ProgramDir()
{
    char path[4096];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return ".";
    path[n] = '\0';
    const std::string dir(path);
    return dir.substr(0, dir.rfind('/'));
}

// The "BOOT" sample images the build leaves beside the programs (and this
// tool).
std::string BootFile(const std::string& binDir, ChipType chip)
{
    return binDir + (chip == ChipType::PIC18F452 ? "/Boot452.HEX" : "/Boot4620.HEX");
}

// The update command of modupd4620 in update mode, on a module from the
// line: the embedded update image through the module's boot loader, then the
// checksum word read back.
bool RunUpdateCommand(Run& run)
{
    korv::AppCore& core = run.Core();
    korv::InstallContainerLoaders(core.loaderHooks);
    korv::WindowlessUpdate window(run.Station().Ticks(), true);
    return korv::UpdateCommand(core.Update(), window) == korv::UpdateResult::Ok;
}

// The production sequence of the chip's program ("ПУСК") on a module from
// the line, as the operator starts it in production mode.
bool RunProductionSequence(Run& run, const std::string& binDir)
{
    korv::AppCore& core = run.Core();
    korv::InstallContainerLoaders(core.loaderHooks);
    core.settings.ConfigChip = 5;
    run.Host().SetText(korv::ctl::Form_Param::Edit2, BootFile(binDir, ChipType::PIC18F4620));
    run.Host().SetText(korv::ctl::Form_Param::Edit5, BootFile(binDir, ChipType::PIC18F452));
    run.Host().SetChecked(korv::ctl::Prog12::RadioButton1, true);
    run.Host().SetText(korv::ctl::Prog12::StaticText1, "OK");
    run.Host().SetText(korv::ctl::Prog12::Edit1, "1234");
    BenchWindow window(core);
    korv::ProductionContext ctx = core.Production(window);
    return korv::Avtom_Prog_PClick(ctx) == korv::ProductionOutcome::Passed;
}

// Which steps run.
struct Selection {
    bool quick = false;
    std::vector<std::string> only; // empty: all
    bool Wants(const char* step) const
    {
        if (quick && (std::strcmp(step, "full read") == 0 || std::strcmp(step, "production") == 0))
            return false;
        if (only.empty())
            return true;
        for (const std::string& o : only)
            if (o == step)
                return true;
        return false;
    }
};

// All steps of one adapter and chip.
std::vector<Step> RunChip(ChipType chip, Adapters adapters, const Selection& sel, const std::string& traceDir,
                          const std::string& binDir, int* failures)
{
    std::vector<Step> steps;
    const char* an = AdapterName(adapters);
    const char* cn = korv::sim::ChipName(chip);
    {
        Run run(chip, adapters, korv::sim::Contents::Blank);
        korv::AppCore& core = run.Core();
        const std::string traceBase = traceDir.empty() ? "" : traceDir + "/" + an + "-" + cn;
        if (!traceBase.empty())
            run.Station().StartTrace(traceBase + ".vcd");

        // Detection always runs: every later step needs the chip identified.
        Step detect = run.Measure("detect", 0, [&] { return korv::ConnectProgrammer(core.Detection()); });
        if (sel.Wants("detect"))
            steps.push_back(detect);

        // Boot area: BootWords words of a pattern without blank words.
        const uint16_t fullWords = core.chip.ProgramWords;
        const uint16_t boot = core.chip.BootWords;
        if (sel.Wants("boot write")) {
            FillPattern(core, boot);
            core.chip.ProgramWords = boot; // the whole-memory variant writes only the boot area here
            steps.push_back(run.Measure("boot write", boot, [&] { return korv::WriteProgramMemory(core.Icsp()); }));
            core.chip.ProgramWords = fullWords;
        }

        if (sel.Wants("full read")) {
            const bool rangeIsBootWords = run.Profile().rangeIsBootWords;
            run.Profile().rangeIsBootWords = false;
            steps.push_back(run.Measure("full read", fullWords, [&] {
                korv::ReadProgramMemory(core.Icsp());
                const auto flash = run.Station().Chip().Flash();
                return std::equal(flash.begin(), flash.begin() + 2u * fullWords, core.images.ChipImage);
            }));
            run.Profile().rangeIsBootWords = rangeIsBootWords;
        }

        if (sel.Wants("bulk erase")) {
            steps.push_back(run.Measure("bulk erase", 0, [&] {
                korv::EraseCommand(core.Icsp());
                for (uint32_t b = 0; b < 2u * fullWords; ++b)
                    if (run.Station().Chip().Flash()[b] != 0xFF)
                        return false;
                return true;
            }));
        }
        if (!traceBase.empty()) {
            run.Station().StopTrace();
            run.Station().WriteLog(traceBase + ".log");
        }
        if (run.Violations() != 0) {
            std::fprintf(stderr, "%s %s: %zu timing or protocol violations\n", an, cn, run.Violations());
            ++*failures;
        }
    }
    // The update and production jobs on a module from the line.
    if (Is4620Chip(chip) && sel.Wants("update")) {
        Run run(chip, adapters, korv::sim::Contents::Module);
        steps.push_back(run.Measure("update", run.Core().chip.ProgramWords, [&] { return RunUpdateCommand(run); }));
        if (run.Violations() != 0) {
            std::fprintf(stderr, "%s %s update: %zu violations\n", an, cn, run.Violations());
            ++*failures;
        }
    }
    if (sel.Wants("production")) {
        // From a blank chip to "OK": modupd4620 writes the boot loader and
        // sends the application through it.
        Run run(chip, adapters, korv::sim::Contents::Blank);
        const std::string traceBase = traceDir.empty() ? "" : traceDir + "/" + an + "-" + cn + "-production";
        if (!traceBase.empty())
            run.Station().StartTrace(traceBase + ".vcd");
        steps.push_back(run.Measure("production", run.Station().Chip().Info().flashBytes / 2,
                                    [&] { return RunProductionSequence(run, binDir); }));
        if (!traceBase.empty()) {
            run.Station().StopTrace();
            run.Station().WriteLog(traceBase + ".log");
        }
        if (run.Violations() != 0) {
            std::fprintf(stderr, "%s %s production: %zu violations\n", an, cn, run.Violations());
            ++*failures;
        }
    }
    return steps;
}

} // namespace

int main(int argc, char** argv)
{
    Selection sel;
    bool csv = false;
    std::string traceDir;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quick") == 0) {
            sel.quick = true;
        } else if (std::strcmp(argv[i], "--csv") == 0) {
            csv = true;
        } else if (std::strncmp(argv[i], "--trace-dir=", 12) == 0) {
            traceDir = argv[i] + 12;
        } else if (std::strncmp(argv[i], "--only=", 7) == 0) {
            const std::string list = argv[i] + 7;
            size_t start = 0;
            while (start <= list.size()) {
                const size_t comma = list.find(',', start);
                sel.only.push_back(list.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
                if (comma == std::string::npos)
                    break;
                start = comma + 1;
            }
        } else {
            std::fprintf(stderr, "korv_bench: unknown option %s\n", argv[i]);
            return 2;
        }
    }
    // The sample "BOOT" images lie beside this tool.
    const std::string binDir = ProgramDir();
    const ChipType chips[] = {ChipType::PIC18F452, ChipType::PIC18F4620, ChipType::PIC18F252, ChipType::PIC18F2520};
    int failures = 0;
    // The USB run first: it counts the patterns' minimum of each step.
    std::vector<std::vector<Step>> usb, lpt;
    for (ChipType chip : chips)
        usb.push_back(RunChip(chip, Adapters::Vantrel, sel, traceDir, binDir, &failures));
    for (ChipType chip : chips)
        lpt.push_back(RunChip(chip, Adapters::Kerdis, sel, traceDir, binDir, &failures));

    if (csv)
        std::printf("adapter,chip,step,words,cpu_ms,sim_ms,min_ms,ratio\n");
    else
        std::printf("%-8s %-11s %-11s %6s %9s %10s %11s %6s\n", "adapter", "chip", "step", "words", "cpu ms", "sim ms",
                    "min ms", "ratio");
    for (Adapters a : {Adapters::Kerdis, Adapters::Vantrel}) {
        for (size_t c = 0; c < std::size(chips); ++c) {
            const auto& rows = a == Adapters::Kerdis ? lpt[c] : usb[c];
            for (size_t k = 0; k < rows.size(); ++k) {
                const Step& s = rows[k];
                const double patternMin =
                    usb[c][k].patternMinMs + (a == Adapters::Vantrel ? usb[c][k].calibrationMs : 0);
                const double ratio = patternMin > 0 ? s.simMs / patternMin : 0;
                const char* cn = korv::sim::ChipName(chips[c]);
                if (csv)
                    std::printf("%s,%s,%s,%u,%.1f,%.1f,%.1f,%.2f\n", AdapterName(a), cn, s.name, s.words, s.cpuMs,
                                s.simMs, patternMin, ratio);
                else
                    std::printf("%-8s %-11s %-11s %6u %9.1f %10.1f %11.1f %6.2f %s\n", AdapterName(a), cn, s.name,
                                s.words, s.cpuMs, s.simMs, patternMin, ratio, s.ok ? "ok" : "FAILED");
                if (!s.ok)
                    ++failures;
            }
        }
    }
    return failures == 0 ? 0 : 1;
}
