// What the program talks to: the real parallel port, D2XX library and tick,
// or the simulated bench of the command-line option
//   --simulate[=ADAPTER,CHIP,CONDITION...]
//       ADAPTER    usb (default) or lpt
//       CHIP       PIC18F452, PIC18F4620, PIC18F252 or PIC18F2520 (default:
//                  the deliverable's larger chip)
//       CONDITION  the module on the bench (default: a module from the line,
//                  with boot loader, application and ID words):
//         blank           a new chip: erased, no loader
//         no-loader       programmed, but no boot loader answers
//         loader-stops=K  the loader acknowledges K blocks, then gives no
//                         ready signal any more (0: only the preamble)
//         loader-bad-sum  the loader stores a wrong checksum
//         no-chip         the adapter with no module on its cable
//         no-adapter      neither adapter attached
//         unplug=MS       the USB adapter is pulled out after MS ms of
//                         simulated time
//         protected       a module whose program memory is code-protected
//         worn            a chip that no longer takes writes or erases:
//                         it answers, but no cell changes
//   --trace=FILE.vcd     (VCD of the bench's lines, with --simulate; at the
//                         end of the run the chip's decoded transactions and
//                         the boot loader's events go to FILE.vcd.log as text)
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/TickSource.h"
#include "base/VariantProfile.h"
#include "hw/D2XXUnit.h"
#include "hw/DirectPort.h"
#include "hw/FtdiLib.h"
#include "sim/Station.h"

namespace korv {

struct AppCore;

struct BackendOptions {
    bool simulate = false;
    sim::Adapters adapters = sim::Adapters::Vantrel;
    sim::ChipType chip = sim::ChipType::PIC18F4620;
    // Conditions of the simulated module and adapters.
    sim::Contents contents = sim::Contents::Module;
    bool moduleFitted = true;
    sim::LoaderFaults loaderFaults{};
    bool codeProtected = false;
    bool wornOut = false;
    uint64_t unplugAtNs = UINT64_MAX;
    std::vector<std::string> conditions; // as given, for the description
    std::string trace;
    std::vector<std::string> problems; // options that could not be used, in words
};

// Reads --simulate and --trace from the options the windows left over;
// other options are not looked at.
BackendOptions ParseBackendOptions(const VariantProfile& profile, const std::vector<std::string>& options);

// The simulated station the options describe.
sim::StationConfig StationConfigFor(const BackendOptions& options);

class Backends {
public:
    Backends(const VariantProfile& profile, const BackendOptions& options);
    ~Backends();
    Backends(const Backends&) = delete;
    Backends& operator=(const Backends&) = delete;

    TickSource& Ticks();
    // Connects the hardware subsystem of core to these backends.
    void Attach(AppCore& core);

    bool Simulated() const { return station_ != nullptr; }
    bool HasProblems() const { return !options_.problems.empty(); }
    const std::vector<std::string>& Problems() const { return options_.problems; }
    sim::Station* Station() { return station_.get(); }
    // One line saying what the program drives (for the terminal).
    std::string Describe() const;

private:
    BackendOptions options_;
    std::unique_ptr<sim::Station> station_;
    std::unique_ptr<D2XXUnit> simD2xx_; // the program's D2XX layer over the simulated libftdi
    SteadyTickSource steady_;
    DirectPort direct_;
    std::unique_ptr<FtdiLib> ftdi_;
    std::unique_ptr<D2XXUnit> d2xx_;
};

} // namespace korv
