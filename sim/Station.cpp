/*
 * Builds a simulated programming station in which one clock is shared by the tick source, the pin
 * bus, the PIC18 model, its boot-loader model and the three adapter models that callers reach
 * through Port, D2xx and Ftdi. The constructor creates the chip, optionally fills it with module
 * contents, sets its worn-out flag, attaches it and the loader to the bus only when a module is
 * fitted, then builds each adapter and gives it its faults. Tracing and the text log read the same
 * bus, chip and loader state.
 */
#include "sim/Station.h"

#include <algorithm>
#include <cstdio>

namespace korv::sim {

Station::Station(const StationConfig& config) : config_(config), ticks_(clock_, config.tickStartMs), bus_(clock_)
{
    chip_ = std::make_unique<Pic18>(config.chip, clock_);
    chip_->SetRevision(config.revision);
    loader_ = std::make_unique<BootLoaderModel>(*chip_);
    loader_->Faults() = config.loaderFaults;
    // Only Contents::Module fills the memories; otherwise the chip keeps what its own constructor
    // left.
    if (config.contents == Contents::Module)
        FillModuleContents(*chip_, config.codeProtected);
    chip_->SetWornOut(config.wornOut);
    // Without a fitted module this constructor attaches nothing to the bus.
    if (config.moduleFitted)
        bus_.Attach(chip_.get(), loader_.get());

    const bool kerdis = config.adapters == Adapters::Kerdis || config.adapters == Adapters::Both;
    const bool vantrel = config.adapters == Adapters::Vantrel || config.adapters == Adapters::Both;
    // The Kerdis model is always created so Port() has an object; the last argument only says
    // whether that adapter was chosen.
    kerdis_ = std::make_unique<KerdisModel>(clock_, bus_, config.lptBase, kerdis);
    kerdis_->Faults() = config.kerdisFaults;

    // The devices on USB belong to the chosen model; the other has none.
    const bool d2xxLevel = config.usbModel == UsbModel::D2xxLevel;
    std::vector<UsbDevice> devices;
    std::vector<Ft232rDevice> ftdiDevices;
    unsigned serial = 1;
    char sn[16];
    // Serials count up from 1, so the first device is FT000001 and the second FT000002, the same
    // in both lists.
    for (const std::string& d : config.otherUsbDevices) {
        std::snprintf(sn, sizeof sn, "FT%06u", serial++);
        devices.push_back(UsbDevice{d, sn, false});
        ftdiDevices.push_back(Ft232rDevice{d, false, sn});
    }
    if (vantrel) {
        // The index is clamped: with two other devices and vantrelIndex 5, at is 2 and the Vantrel
        // goes last.
        const size_t at = std::min(config.vantrelIndex, devices.size());
        devices.insert(devices.begin() + static_cast<std::ptrdiff_t>(at), UsbDevice{"Vantrel", "VT000001", true});
        ftdiDevices.insert(ftdiDevices.begin() + static_cast<std::ptrdiff_t>(at),
                           Ft232rDevice{"Vantrel", true, "VT000001"});
    }
    // Only the chosen USB model keeps its list; the other model is built with no devices.
    if (!d2xxLevel)
        devices.clear();
    else
        ftdiDevices.clear();
    vantrel_ = std::make_unique<VantrelModel>(clock_, bus_, std::move(devices));
    vantrel_->Faults() = config.vantrelFaults;
    ft232r_ = std::make_unique<Ft232rModel>(clock_, bus_, std::move(ftdiDevices));
    ft232r_->Faults() = config.ftdiFaults;
    // The Vantrel device sits in the FT232R list too, so the unplug time from the Vantrel faults
    // also applies to that model.
    ft232r_->UnplugAt(config.vantrelFaults.unplugAtNs);
}

Station::~Station()
{
    // Detaching the trace from the bus before closing keeps the bus from writing to a closed file.
    StopTrace();
}

korv::PortIo& Station::Port()
{
    return *kerdis_;
}
korv::D2xxApi& Station::D2xx()
{
    return *vantrel_;
}
korv::FtdiLib& Station::Ftdi()
{
    return *ft232r_;
}
korv::TickSource& Station::Ticks()
{
    return ticks_;
}

bool Station::StartTrace(const std::string& vcdPath)
{
    // The file opens with an empty sample, and TargetChanged then records the bus's actual lines
    // at the same time.
    if (!trace_.Open(vcdPath, clock_.Now(), LineSample{}))
        return false;
    bus_.SetTrace(&trace_);
    bus_.TargetChanged(clock_.Now());
    return true;
}

void Station::StopTrace()
{
    bus_.SetTrace(nullptr);
    trace_.Close();
}

bool Station::WriteLog(const std::string& path) const
{
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (!f)
        return false;
    std::string text = "# ICSP transactions (" + std::string(chip_->Info().name) + ")\n" + chip_->LogText() +
                       "# boot loader\n" + loader_->EventText();
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // fclose runs even after a short write, and both must succeed for true.
    return std::fclose(f) == 0 && ok;
}

// The 0x7F mask clears bit 7, so no byte is 0xFF and no word reads as erased; for a = 0 the value
// is 0x5A.
uint8_t Station::ModuleBootByte(uint32_t a)
{
    // Stand-in for the loader code: never a blank word.
    return static_cast<uint8_t>(((a * 37u) ^ 0x5Au ^ (a >> 7)) & 0x7Fu);
}

// Offsets 0x1800..0x1FFF of every 8 KiB block are blank: a = 0x1900 gives 0xFF, a = 0x2000 does
// not.
uint8_t Station::ModuleAppByte(uint32_t a)
{
    // An application with code at the bottom, a blank gap and tables near
    // the top, so that blank groups occur inside the transfer range.
    if ((a & 0x1FFF) >= 0x1800)
        return 0xFF;
    return static_cast<uint8_t>((a * 3u + (a >> 8) + 0x11u) & 0xFFu);
}

void Station::FillModuleContents(Pic18& chip, bool codeProtected)
{
    const ChipInfo& info = chip.Info();
    auto flash = chip.Flash();
    // bootWords counts 16-bit words, so the boot area spans twice that many bytes.
    const uint32_t boot = 2u * info.bootWords;
    uint8_t even = 0, odd = 0;
    for (uint32_t a = 0; a < flash.size(); ++a) {
        flash[a] = a < boot ? ModuleBootByte(a) : ModuleAppByte(a);
        // Only bytes past the boot area are summed, even and odd addresses separately, each
        // wrapping modulo 256.
        if (a >= boot) {
            if (a % 2 == 0)
                even = static_cast<uint8_t>(even + flash[a]);
            else
                odd = static_cast<uint8_t>(odd + flash[a]);
        }
    }
    // ID words: the checksum word the loader left, then a serial-and-date
    // record.
    const uint8_t id[8] = {even, odd, 0x39, 0x30, 0x0C, 0x1A, 0xFF, 0xFF};
    std::copy(id, id + 8, chip.IdLocations().begin());
    if (info.fxx2) {
        chip.SetConfig(1, 0x22); // HS oscillator, oscillator switch disabled
        chip.SetConfig(3, 0x0E); // watchdog off
        chip.SetConfig(6, 0x81); // LVP off
    } else {
        chip.SetConfig(1, 0x02); // HS oscillator
        chip.SetConfig(3, 0x1E); // watchdog off
        chip.SetConfig(6, 0x81); // LVP off
    }
    if (codeProtected) {
        chip.SetConfig(8, 0x00); // CP0..CP3
        chip.SetConfig(9, 0x80); // CPB
    }
}

} // namespace korv::sim
