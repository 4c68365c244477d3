// The one bench of the host tests: the simulated station with the program's
// own AppCore on top, wired as the application wires it (backends attached,
// the data-register image preset by the main window, the port base of the
// settings). The USB adapter is reached as on a PC: the program's D2XX layer
// (D2XXUnit) over the station's libftdi, an FT232R on full-speed USB; a
// station configured with UsbModel::D2xxLevel puts the lighter D2XX-level
// model there instead (for scripted D2XX failures). The parallel port and
// the D2XX calls go through recording wrappers, so a test can also check
// every register write and every pin image the program sent.
//
//   Bench b(kProfile4620, StationFor(Adapters::Kerdis));  // line-layer tests: every access recorded
//   b.pp.SetClockLine(true); b.port.Writes(0x37A) ...
//
//   class MyTest : public BenchTest {};                    // operation tests: violations checked at the end
//   Bench& b = Make(ChipType::PIC18F2520, Adapters::Vantrel);
//   b.Connect(); korv::WriteProgramMemory(b.core.Icsp()); ...
#pragma once

#include "app/AppCore.h"
#include "base/Format.h"
#include "base/RecordingHost.h"
#include "base/VariantProfile.h"
#include "hw/D2XXUnit.h"
#include "hw/Detect.h"
#include "icsp/EraseConfig.h"
#include "icsp/ProgMem.h"
#include "sim/Station.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace korv::test {

using korv::sim::Adapters;
using korv::sim::ChipType;
using korv::sim::Contents;
using korv::sim::StationConfig;
using korv::sim::TxKind;

// Counts and records port accesses on their way to the station's port.
class RecordingPort final : public PortIo {
public:
    explicit RecordingPort(PortIo& inner) : inner_(inner) {}
    struct Access {
        bool write;
        uint16_t port;
        uint8_t value;
    };
    void PortWrite(uint16_t port, uint8_t value) override
    {
        if (recording)
            accesses.push_back({true, port, value});
        inner_.PortWrite(port, value);
    }
    uint8_t PortRead(uint16_t port) override
    {
        uint8_t v = inner_.PortRead(port);
        if (recording)
            accesses.push_back({false, port, v});
        return v;
    }
    std::vector<uint8_t> Writes(uint16_t port) const
    {
        std::vector<uint8_t> out;
        for (const auto& a : accesses)
            if (a.write && a.port == port)
                out.push_back(a.value);
        return out;
    }
    size_t Reads(uint16_t port) const
    {
        size_t n = 0;
        for (const auto& a : accesses)
            if (!a.write && a.port == port)
                ++n;
        return n;
    }
    size_t WriteCount() const
    {
        size_t n = 0;
        for (const auto& a : accesses)
            n += a.write;
        return n;
    }
    void Clear() { accesses.clear(); }
    bool recording = true;
    std::vector<Access> accesses;

private:
    PortIo& inner_;
};

// Records every pin image the program hands to FT_Write and counts calls.
class RecordingD2xx final : public D2xxApi {
public:
    explicit RecordingD2xx(D2xxApi& inner) : inner_(inner) {}
    FT_STATUS FT_ListDevices(void* a, void* b, uint32_t f) override
    {
        ++calls;
        return inner_.FT_ListDevices(a, b, f);
    }
    FT_STATUS FT_OpenEx(void* a, uint32_t f, FT_HANDLE* h) override
    {
        ++calls;
        ++opens;
        return inner_.FT_OpenEx(a, f, h);
    }
    FT_STATUS FT_SetBitMode(FT_HANDLE h, uint8_t m, uint8_t mode) override
    {
        ++calls;
        return inner_.FT_SetBitMode(h, m, mode);
    }
    FT_STATUS FT_SetLatencyTimer(FT_HANDLE h, uint8_t ms) override
    {
        ++calls;
        return inner_.FT_SetLatencyTimer(h, ms);
    }
    FT_STATUS FT_SetTimeouts(FT_HANDLE h, uint32_t r, uint32_t w) override
    {
        ++calls;
        return inner_.FT_SetTimeouts(h, r, w);
    }
    FT_STATUS FT_SetBaudRate(FT_HANDLE h, uint32_t b) override
    {
        ++calls;
        return inner_.FT_SetBaudRate(h, b);
    }
    FT_STATUS FT_GetQueueStatus(FT_HANDLE h, uint32_t* rx) override
    {
        ++calls;
        ++queueStatus;
        ++queueStatusAfterRead;
        return inner_.FT_GetQueueStatus(h, rx);
    }
    FT_STATUS FT_Purge(FT_HANDLE h, uint32_t m) override
    {
        ++calls;
        ++purges;
        return inner_.FT_Purge(h, m);
    }
    FT_STATUS FT_Write(FT_HANDLE h, const void* buf, uint32_t n, uint32_t* w) override
    {
        ++calls;
        ++writes;
        const uint8_t* p = static_cast<const uint8_t*>(buf);
        FT_STATUS st = inner_.FT_Write(h, buf, n, w);
        if (st == FT_OK && w && recording)
            written.insert(written.end(), p, p + *w);
        return st;
    }
    FT_STATUS FT_Read(FT_HANDLE h, void* buf, uint32_t n, uint32_t* r) override
    {
        ++calls;
        ++reads;
        queueStatusAfterRead = 0;
        return inner_.FT_Read(h, buf, n, r);
    }
    void Clear()
    {
        calls = opens = queueStatus = purges = writes = reads = queueStatusAfterRead = 0;
        written.clear();
    }
    uint64_t calls = 0, opens = 0, queueStatus = 0, purges = 0, writes = 0, reads = 0;
    uint64_t queueStatusAfterRead = 0; // polls since the last FT_Read
    bool recording = true;
    std::vector<uint8_t> written;

private:
    D2xxApi& inner_;
};

// A module from the line on the given adapters.
inline sim::StationConfig StationFor(sim::Adapters adapters, sim::ChipType chip = sim::ChipType::PIC18F4620)
{
    sim::StationConfig c;
    c.adapters = adapters;
    c.chip = chip;
    c.contents = sim::Contents::Module;
    return c;
}

// The profile whose chip pair holds the chip.
inline const korv::VariantProfile& ProfileFor(ChipType chip)
{
    return (chip == ChipType::PIC18F452 || chip == ChipType::PIC18F4620) ? korv::kProfile4620 : korv::kProfile2520;
}

inline const char* AdapterName(Adapters a)
{
    switch (a) {
    case Adapters::None: return "None";
    case Adapters::Kerdis: return "Kerdis";
    case Adapters::Vantrel: return "Vantrel";
    case Adapters::Both: return "Both";
    }
    return "?";
}

struct Bench {
    // An operation bench: nothing recorded (a whole-memory read on the
    // parallel port makes tens of millions of port accesses).
    explicit Bench(const StationConfig& config, const korv::VariantProfile* profile = nullptr)
        : station(config), port(station.Port()), unit(station.Ftdi(), station.Ticks()),
          d2xx(config.usbModel == sim::UsbModel::D2xxLevel ? station.D2xx() : static_cast<D2xxApi&>(unit)),
          core(profile ? *profile : ProfileFor(config.chip), host, station.Ticks())
    {
        port.recording = false;
        d2xx.recording = false;
        // What the application does before the first command: backends
        // attached, the data-register image preset by the main window, the
        // port base of the settings.
        core.hw.Attach(port, d2xx);
        core.hw.portProg.Lpt().PresetDataShadow();
        core.hw.portProg.Lpt().LptBase = config.lptBase;
    }
    // A line-layer bench: every port access and pin image recorded.
    Bench(const korv::VariantProfile& profile, const StationConfig& config) : Bench(config, &profile)
    {
        port.recording = true;
        d2xx.recording = true;
    }

    // What detection does once it chose the USB adapter.
    bool SelectUsb()
    {
        if (!usb.OpenUsbAdapter())
            return false;
        pp.SelectProgrammer(Programmer::Usb);
        usb.SetSupply5V();
        pp.SetClockLine(true);
        pp.SetDataLine(false);
        pp.SetMclrLine(false);
        return true;
    }

    // One device-ID read as detection makes each attempt.
    std::pair<uint8_t, uint8_t> ReadDeviceId()
    {
        uint8_t d1 = 0, d2 = 0;
        bool answered = false;
        korv::ReadDeviceId(pp, d1, d2, answered);
        return {d1, d2};
    }

    static StationConfig Config(ChipType chip, Adapters adapters, Contents contents = Contents::Blank)
    {
        StationConfig c;
        c.chip = chip;
        c.adapters = adapters;
        c.contents = contents;
        return c;
    }

    korv::sim::Pic18& Chip() { return station.Chip(); }

    // Detection as the warning's "Да" runs it; the test fails when the chip
    // was not recognised.
    void Connect()
    {
        ASSERT_TRUE(korv::ConnectProgrammer(core.Detection())) << host.texts["Prog12.Label2"];
        Chip().ClearLog();
    }

    uint16_t FlashWord(uint32_t w)
    {
        return static_cast<uint16_t>(Chip().Flash()[2 * w] | (Chip().Flash()[2 * w + 1] << 8));
    }
    uint16_t ChipImageWord(uint32_t w)
    {
        return static_cast<uint16_t>(core.images.ChipImage[2 * w] | (core.images.ChipImage[2 * w + 1] << 8));
    }
    void SetMasterWord(uint32_t w, uint16_t v)
    {
        core.images.MasterImage[2 * w] = static_cast<uint8_t>(v);
        core.images.MasterImage[2 * w + 1] = static_cast<uint8_t>(v >> 8);
    }
    // A pattern with no blank word, different for every word.
    static uint16_t Pattern(uint32_t w, uint16_t seed = 0)
    {
        return static_cast<uint16_t>((w * 0x2F1u + 0x1357u + seed) & 0x7FFF);
    }
    void FillMaster(uint32_t words, uint16_t seed = 0)
    {
        for (uint32_t w = 0; w < words; ++w)
            SetMasterWord(w, Pattern(w, seed));
    }
    // Puts the master image into the chip directly (as a chip written
    // earlier would hold it).
    void PreloadChipFromMaster(uint32_t words)
    {
        for (uint32_t b = 0; b < 2 * words; ++b)
            Chip().Flash()[b] = core.images.MasterImage[b];
    }

    // Records of the chip's transaction log of one kind.
    std::vector<korv::sim::TxRecord> Records(TxKind kind)
    {
        std::vector<korv::sim::TxRecord> out;
        for (size_t i = 0; i < Chip().LogSize(); ++i)
            if (Chip().LogAt(i).kind == kind)
                out.push_back(Chip().LogAt(i));
        return out;
    }
    size_t Count(TxKind kind) { return Records(kind).size(); }

    // True when the chip model met this reading of a point the chip
    // documents leave open (which unlock, which panel mode, which code).
    bool Saw(const std::string& reading)
    {
        for (const auto& r : Chip().ReadingsSeen())
            if (r == reading)
                return true;
        return false;
    }

    // Every timing or protocol violation the chip model saw, as text.
    std::string Violations()
    {
        std::string out;
        for (const auto& v : Chip().Violations())
            out += std::string(korv::sim::ViolationName(v.kind)) + ": " + v.detail + "\n";
        return out;
    }

    korv::sim::Station station;
    korv::RecordingHost host;
    RecordingPort port;
    korv::D2XXUnit unit; // the program's D2XX layer over the station's libftdi
    RecordingD2xx d2xx;
    korv::AppCore core;
    // The line layer and USB engine under the names the line-layer tests use.
    korv::sim::Station& st = station;
    PortProg& pp = core.hw.portProg;
    FtFunkc& usb = core.hw.ftFunkc;
};

// Fixture base: every operation of this program must leave the chip model
// without a timing or protocol violation.
class BenchTest : public ::testing::Test {
protected:
    Bench& Make(ChipType chip, Adapters adapters, Contents contents = Contents::Blank,
                const korv::VariantProfile* profile = nullptr)
    {
        return Make(Bench::Config(chip, adapters, contents), profile);
    }
    Bench& Make(const StationConfig& config, const korv::VariantProfile* profile = nullptr)
    {
        CheckViolations();
        bench_ = std::make_unique<Bench>(config, profile);
        benchName_ = std::string(korv::sim::ChipName(config.chip)) + " on " + AdapterName(config.adapters);
        return *bench_;
    }
    void TearDown() override { CheckViolations(); }

private:
    void CheckViolations()
    {
        if (bench_) {
            EXPECT_EQ(bench_->Violations(), "") << benchName_;
            // No failed D2XX call and no exchange or overflow complaint of
            // the USB engine.
            EXPECT_TRUE(bench_->host.errors.empty()) << benchName_;
            for (const auto& line : bench_->host.log)
                EXPECT_NE(line.rfind("Ошибка", 0), 0u) << benchName_ << ": " << line;
        }
    }
    std::string benchName_;

protected:
    std::unique_ptr<Bench> bench_;
};

} // namespace korv::test
