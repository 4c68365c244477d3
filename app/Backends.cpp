/*
 * Turns the --simulate and --trace options into BackendOptions and builds from them either a
 * simulated station or the real parallel port and system FTDI library. Bad options never stop
 * parsing: each one adds a sentence to problems, which the caller checks. StationConfigFor copies
 * the options into the station's configuration. The TickSource from Ticks() is needed to build the
 * AppCore, and Attach can then bind that core's hardware subsystem to whichever backend was built.
 */
#include "app/Backends.h"

#include <cstring>

#include "app/AppCore.h"

namespace korv {
namespace {

// If no simulated chip has this name, *out is left unchanged, so the caller's default stays.
bool ChipByName(const std::string& name, sim::ChipType* out)
{
    for (sim::ChipType t :
         {sim::ChipType::PIC18F452, sim::ChipType::PIC18F252, sim::ChipType::PIC18F2520, sim::ChipType::PIC18F4620}) {
        if (name == sim::ChipName(t)) {
            *out = t;
            return true;
        }
    }
    return false;
}

// Digits of a count or of milliseconds (at most nine, so no overflow).
bool ParseCount(const std::string& digits, uint32_t* value)
{
    // Nine digits at most, so 999999999 is the largest value and it fits both uint32_t and the
    // int32_t cast below. An empty string is rejected.
    if (digits.empty() || digits.size() > 9)
        return false;
    uint32_t v = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + static_cast<uint32_t>(c - '0');
    }
    *value = v;
    return true;
}

// One part of --simulate=...: an adapter, a chip or a condition.
void SimulatePart(const std::string& part, BackendOptions& o)
{
    sim::ChipType chip;
    uint32_t number = 0;
    // Adapter and chip parts only set a field. Condition parts are also kept as given, so that
    // Describe can repeat them.
    if (part == "usb") {
        o.adapters = sim::Adapters::Vantrel;
    } else if (part == "lpt") {
        o.adapters = sim::Adapters::Kerdis;
    } else if (ChipByName(part, &chip)) {
        o.chip = chip;
    } else if (part == "blank") {
        o.contents = sim::Contents::Blank;
        o.conditions.push_back(part);
    } else if (part == "no-loader") {
        o.loaderFaults.presence = sim::LoaderPresence::Absent;
        o.conditions.push_back(part);
    } else if (part == "loader-bad-sum") {
        o.loaderFaults.wrongChecksum = true;
        o.conditions.push_back(part);
    } else if (part == "no-chip") {
        o.moduleFitted = false;
        o.conditions.push_back(part);
    } else if (part == "no-adapter") {
        o.conditions.push_back(part); // applied after all parts: it outranks usb / lpt in any order
    } else if (part == "protected") {
        o.codeProtected = true;
        o.conditions.push_back(part);
    } else if (part == "worn") {
        o.wornOut = true;
        o.conditions.push_back(part);
    } else if (part.rfind("loader-stops=", 0) == 0) {
        if (ParseCount(part.substr(std::strlen("loader-stops=")), &number)) {
            o.loaderFaults.stopAfterBlock = static_cast<int32_t>(number);
            o.conditions.push_back(part);
        } else {
            o.problems.push_back("\"" + part + "\" needs a number of blocks, e.g. loader-stops=3");
        }
    } else if (part.rfind("unplug=", 0) == 0) {
        if (ParseCount(part.substr(std::strlen("unplug=")), &number)) {
            // Milliseconds become nanoseconds in 64 bits, so unplug=2000 gives 2000000000 and even
            // nine digits cannot overflow.
            o.unplugAtNs = static_cast<uint64_t>(number) * 1000000u;
            o.conditions.push_back(part);
        } else {
            o.problems.push_back("\"" + part + "\" needs milliseconds, e.g. unplug=2000");
        }
    } else if (!part.empty()) {
        o.problems.push_back("unknown --simulate part \"" + part +
                             "\" (use usb, lpt, PIC18F452, PIC18F252, PIC18F2520, PIC18F4620, blank, no-loader, "
                             "loader-stops=K, loader-bad-sum, no-chip, no-adapter, unplug=MS, protected, worn)");
    }
}

} // namespace

BackendOptions ParseBackendOptions(const VariantProfile& profile, const std::vector<std::string>& options)
{
    BackendOptions o;
    // The default chip is the profile's new chip when the simulator knows that name, and
    // PIC18F4620 otherwise.
    ChipByName(profile.newChip.name, &o.chip);
    for (const std::string& a : options) {
        if (a == "--simulate") {
            o.simulate = true;
        } else if (a.rfind("--simulate=", 0) == 0) {
            o.simulate = true;
            const std::string rest = a.substr(std::strlen("--simulate="));
            size_t start = 0;
            // Splits the text at commas. Because the loop runs while start <= size, "usb," yields
            // "usb" and then an empty part, which is ignored. With "lpt,blank", the loop breaks
            // after "blank", where no comma is found.
            while (start <= rest.size()) {
                const size_t comma = rest.find(',', start);
                SimulatePart(rest.substr(start, comma == std::string::npos ? std::string::npos : comma - start), o);
                if (comma == std::string::npos)
                    break;
                start = comma + 1;
            }
        } else if (a.rfind("--trace=", 0) == 0) {
            o.trace = a.substr(std::strlen("--trace="));
            if (o.trace.empty())
                o.problems.push_back("--trace needs a file name");
        }
    }
    // This runs after every part is read, so no-adapter wins over usb or lpt in any order.
    for (const std::string& c : o.conditions)
        if (c == "no-adapter")
            o.adapters = sim::Adapters::None;
    if (!o.trace.empty() && !o.simulate)
        o.problems.push_back("--trace only records a --simulate run");
    // UINT64_MAX means no unplug was asked for.
    if (o.unplugAtNs != UINT64_MAX && o.adapters != sim::Adapters::Vantrel)
        o.problems.push_back("unplug= pulls out the USB adapter; this station has none");
    if (o.codeProtected && o.contents == sim::Contents::Blank)
        o.problems.push_back("protected is a programmed module; a blank chip has nothing to protect");
    return o;
}

sim::StationConfig StationConfigFor(const BackendOptions& o)
{
    sim::StationConfig cfg;
    cfg.chip = o.chip;
    cfg.adapters = o.adapters;
    cfg.contents = o.contents;
    cfg.moduleFitted = o.moduleFitted;
    cfg.loaderFaults = o.loaderFaults;
    cfg.codeProtected = o.codeProtected;
    cfg.wornOut = o.wornOut;
    // The unplug time belongs to the USB adapter's faults.
    cfg.vantrelFaults.unplugAtNs = o.unplugAtNs;
    return cfg;
}

// The options are copied so that a failed trace file can still be added as a problem. Only one of
// the two D2XX units is ever created.
Backends::Backends(const VariantProfile& profile, const BackendOptions& options) : options_(options)
{
    if (options_.simulate) {
        station_ = std::make_unique<sim::Station>(StationConfigFor(options_));
        // The USB adapter is reached exactly as on a bench: the program's
        // D2XX layer over libftdi, here the simulated FT232R.
        simD2xx_ = std::make_unique<D2XXUnit>(station_->Ftdi(), station_->Ticks());
        if (!options_.trace.empty() && !station_->StartTrace(options_.trace))
            options_.problems.push_back("cannot write the trace file " + options_.trace);
    } else {
        ftdi_ = MakeSystemFtdiLib();
        d2xx_ = std::make_unique<D2XXUnit>(*ftdi_, steady_);
    }
}

Backends::~Backends()
{
    if (!station_)
        return;
    // Tracing is checked before StopTrace, so a log file is written only for a run that was
    // traced.
    const bool traced = station_->Tracing();
    station_->StopTrace();
    if (traced)
        station_->WriteLog(options_.trace + ".log");
}

TickSource& Backends::Ticks()
{
    // With the simulator, time follows the simulated station's clock, not the host's.
    return station_ ? station_->Ticks() : static_cast<TickSource&>(steady_);
}

void Backends::Attach(AppCore& core)
{
    if (station_) {
        core.hw.Attach(station_->Port(), *simD2xx_);
        return;
    }
    // The direct port is given the core's host and the address of its line layer's LptBase, so it
    // depends on that core.
    direct_.BindHost(&core.host);
    direct_.BindBase(&core.hw.portProg.Lpt().LptBase);
    core.hw.Attach(direct_, *d2xx_);
}

std::string Backends::Describe() const
{
    std::string s;
    if (station_) {
        s = std::string("simulated bench: ") + sim::ChipName(options_.chip) + " module";
        // With no-adapter, no adapter phrase is added.
        if (options_.adapters == sim::Adapters::Kerdis)
            s += " on the Kerdis (LPT) adapter";
        else if (options_.adapters == sim::Adapters::Vantrel)
            s += " on the Vantrel (USB) adapter";
        for (const std::string& c : options_.conditions)
            s += ", " + c;
        if (!options_.trace.empty())
            s += ", trace " + options_.trace;
    } else {
        s = "hardware: parallel port and FTDI USB devices";
    }
    // Each problem goes on its own indented line after the description.
    for (const auto& p : options_.problems)
        s += "\n  " + p;
    return s;
}

} // namespace korv
