// The whole bench in software: a module with its chip (and, when it runs, the
// module's boot loader), the Kerdis adapter on the parallel port, the Vantrel
// adapter and other FTDI devices on USB, the virtual clock and the program's
// tick. The program under test talks to it only through korv::PortIo,
// korv::D2xxApi and korv::TickSource, exactly as it talks to real hardware.
//
// Typical use in a test:
//   StationConfig cfg;
//   cfg.chip = ChipType::PIC18F2520;
//   cfg.adapters = Adapters::Kerdis;           // or Vantrel / Both / None
//   cfg.usbModel = UsbModel::D2xxLevel;        // the lighter USB model (below)
//   cfg.contents = Contents::Module;           // a module from the line
//   cfg.moduleFitted = false;                  // an adapter with no module on it
//   cfg.kerdisFaults.noEcho = true;            // faults of each part
//   Station st(cfg);
//   ... run the program's code on st.Port(), st.Ftdi(), st.Ticks() ...
//   st.Chip().Flash(), IdLocations(), Config()  what the chip now holds
//   st.Chip().Counts().WritesOrErases() == 0     "only reads happened"
//   st.Chip().Violations()                       timing and protocol faults
//   st.Chip().ReadingsSeen()                     which reading of a point the
//                                                chip documents disagree on
//                                                the run used
//   st.Loader().BlocksTaken(), Events()          the boot-loader side
// Virtual time only moves when a part is used (a port access ~1 us, a USB
// call, a wait); tests can move it with st.SimClock().Advance().
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/TickSource.h"
#include "hw/D2xxApi.h"
#include "hw/FtdiLib.h"
#include "hw/PortIo.h"
#include "sim/BootLoaderModel.h"
#include "sim/Clock.h"
#include "sim/Ft232rModel.h"
#include "sim/KerdisModel.h"
#include "sim/Pic18.h"
#include "sim/TargetBus.h"
#include "sim/VantrelModel.h"
#include "sim/VcdTrace.h"

namespace korv::sim {

enum class Adapters : uint8_t { None, Kerdis, Vantrel, Both };

// Module: boot loader (PIC18F4620/452) or firmware (PIC18F2520/252) in the
// boot area, an application above it, ID words and a programmed
// configuration, as a module from the line would be.
enum class Contents : uint8_t { Blank, Module };

// How the Vantrel adapter is reached. Ft232r: the realistic model, libftdi
// calls answered by an FT232R on full-speed USB, under the program's own
// D2XX layer. D2xxLevel: the lighter model that answers D2XX calls directly
// with fixed latencies; kept for the tests that script failing D2XX calls,
// short writes and short reads, and for the test-side wire of the chip
// tests. Only the chosen model has the adapter (and the other devices).
enum class UsbModel : uint8_t { Ft232r, D2xxLevel };

struct StationConfig {
    ChipType chip = ChipType::PIC18F4620;
    Adapters adapters = Adapters::Vantrel;
    UsbModel usbModel = UsbModel::Ft232r;
    Contents contents = Contents::Blank;
    uint16_t lptBase = 0x378;
    uint8_t revision = 0x07;    // low DEVID1 bits
    bool codeProtected = false; // Module contents with CP bits programmed
    bool wornOut = false;       // the chip's cells no longer change (Pic18::setWornOut)
    // false: the adapter's cable ends in the air, no module on it. Nothing
    // answers on PGD (it stays at the adapters' pull-up, so every bit an
    // ICSP read clocks in is 1), MCLR and PGC drive nothing, and the chip
    // object only sits in the drawer: its memories never change.
    bool moduleFitted = true;
    // FTDI devices on USB besides the Vantrel adapter; the Vantrel, when
    // attached, is listed at position vantrelIndex (clamped to the end).
    std::vector<std::string> otherUsbDevices{"USB <-> Serial", "vantrel"};
    size_t vantrelIndex = 2;
    uint32_t tickStartMs = 1000;
    KerdisFaults kerdisFaults{};
    VantrelFaults vantrelFaults{}; // unplugAtNs applies to either model, the rest to D2xxLevel
    std::vector<FtdiCallFault> ftdiFaults{};
    LoaderFaults loaderFaults{};
};

class Station {
public:
    explicit Station(const StationConfig& config);
    ~Station();
    Station(const Station&) = delete;
    Station& operator=(const Station&) = delete;

    const StationConfig& Config() const { return config_; }

    korv::PortIo& Port();      // the parallel port (Kerdis model, bare when not attached)
    korv::FtdiLib& Ftdi();     // libftdi with the FTDI devices (realistic Vantrel and decoys)
    korv::D2xxApi& D2xx();     // the lighter D2XX-level model
    korv::TickSource& Ticks(); // virtual milliseconds
    Clock& SimClock() { return clock_; }
    Pic18& Chip() { return *chip_; }
    KerdisModel& Kerdis() { return *kerdis_; }
    VantrelModel& Vantrel() { return *vantrel_; }
    Ft232rModel& Ft232r() { return *ft232r_; }
    BootLoaderModel& Loader() { return *loader_; }
    TargetBus& Bus() { return bus_; }

    // VCD of MCLR/VPP, PGC, PGD (host drive, chip drive, loader drive, line
    // level), the USB read marker, pre-VPP and supply select.
    bool StartTrace(const std::string& vcdPath);
    void StopTrace();
    bool Tracing() const { return trace_.IsOpen(); }
    // The chip's decoded transaction log and the loader's events, as text.
    bool WriteLog(const std::string& path) const;

    // The contents a module from the line carries (used for Contents::Module;
    // exposed so tests can compare against it).
    static void FillModuleContents(Pic18& chip, bool codeProtected);
    static uint8_t ModuleBootByte(uint32_t address);
    static uint8_t ModuleAppByte(uint32_t address);

private:
    StationConfig config_;
    Clock clock_;
    VirtualTicks ticks_;
    TargetBus bus_;
    std::unique_ptr<Pic18> chip_;
    std::unique_ptr<BootLoaderModel> loader_;
    std::unique_ptr<KerdisModel> kerdis_;
    std::unique_ptr<VantrelModel> vantrel_;
    std::unique_ptr<Ft232rModel> ft232r_;
    VcdTrace trace_;
};

} // namespace korv::sim
