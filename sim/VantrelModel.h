// The lighter model of the USB side: the FTDI D2XX library with the devices
// plugged into the PC answered directly, with fixed latencies instead of the
// USB transfers and FIFOs of the realistic model (Ft232rModel, which the
// program reaches through its own D2XX layer). It stays for what that model
// cannot show: D2XX calls failing with a chosen status, short writes and
// short reads, which the USB engine's error paths are tested against, and
// the test-side wire (tests/sim/BenchWire.h) that drives the chip models
// without the program's layers. One of the devices may be the Vantrel
// adapter: an FTDI chip in synchronous bit-bang mode whose pins drive the
// ICSP lines (pin byte in sim/VantrelPins.h).
//
// Synchronous bit-bang: every byte written is put on the pins at the byte
// clock, and for every byte one byte is captured into the receive FIFO: the
// pin state sampled just before that byte is applied, so the answer to a
// byte shows in the capture of the next one.
//
// Byte clock: FTDI's bit-bang clock runs at 16 times the baud-rate setting
// (kBitbangFactor), so 153600 baud gives 2.4576 M pin bytes per second.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "hw/D2xxApi.h"
#include "sim/TargetBus.h"
#include "sim/VantrelPins.h"

namespace korv::sim {

class Clock;

// A call is named by its D2XX function name: "FT_ListDevices", "FT_OpenEx",
// "FT_SetBitMode", "FT_SetLatencyTimer", "FT_SetTimeouts", "FT_SetBaudRate",
// "FT_GetQueueStatus", "FT_Purge", "FT_Write", "FT_Read". A failing call
// has no effect and returns the status (counts written/read are 0).
struct FtCallFault {
    std::string call;
    uint32_t nth = 0; // 1-based call number; 0 = every call
    korv::FT_STATUS status = korv::FT_IO_ERROR;
};

struct VantrelFaults {
    std::vector<FtCallFault> failingCalls;
    // FT_Write number shortWriteCall (1-based; 0 = none) puts only
    // shortWriteBytes on the pins and reports that count.
    uint32_t shortWriteCall = 0;
    uint32_t shortWriteBytes = 0;
    // FT_Read number shortReadCall (1-based; 0 = none) loses shortReadMissing
    // bytes: the call waits for its time-out and returns fewer bytes.
    uint32_t shortReadCall = 0;
    uint32_t shortReadMissing = 0;
    // From this virtual time on the Vantrel device is unplugged.
    uint64_t unplugAtNs = UINT64_MAX;
};

struct VantrelTiming {
    uint32_t bitbangFactor = 16;          // byte clock = baud * factor
    uint64_t callNs = 5 * 1000;           // any library call
    uint64_t queueStatusNs = 20 * 1000;   // FT_GetQueueStatus round trip
    uint64_t writeLatencyNs = 500 * 1000; // FT_Write until the first byte hits the pins
    uint64_t readLatencyNs = 250 * 1000;  // FT_Read transfer
    uint64_t openNs = 50 * 1000 * 1000;   // FT_OpenEx
};

struct UsbDevice {
    std::string description;
    std::string serial;
    bool isAdapter = false; // the Vantrel wired to the module
};

class VantrelModel final : public korv::D2xxApi {
public:
    VantrelModel(Clock& clock, TargetBus& bus, std::vector<UsbDevice> devices);

    FT_STATUS FT_ListDevices(void* arg1, void* arg2, uint32_t flags) override;
    FT_STATUS FT_OpenEx(void* arg, uint32_t flags, FT_HANDLE* handle) override;
    FT_STATUS FT_SetBitMode(FT_HANDLE handle, uint8_t mask, uint8_t mode) override;
    FT_STATUS FT_SetLatencyTimer(FT_HANDLE handle, uint8_t ms) override;
    FT_STATUS FT_SetTimeouts(FT_HANDLE handle, uint32_t readMs, uint32_t writeMs) override;
    FT_STATUS FT_SetBaudRate(FT_HANDLE handle, uint32_t baud) override;
    FT_STATUS FT_GetQueueStatus(FT_HANDLE handle, uint32_t* rxBytes) override;
    FT_STATUS FT_Purge(FT_HANDLE handle, uint32_t mask) override;
    FT_STATUS FT_Write(FT_HANDLE handle, const void* buffer, uint32_t count, uint32_t* written) override;
    FT_STATUS FT_Read(FT_HANDLE handle, void* buffer, uint32_t count, uint32_t* read) override;

    VantrelFaults& Faults() { return faults_; }
    VantrelTiming& Timing() { return timing_; }
    void UnplugNow();
    bool Plugged() const;

    // Observations of the adapter device.
    bool Open() const { return adapterOpen_; }
    uint8_t BitMask() const { return pins_.Mask(); }
    uint8_t BitMode() const { return pins_.Mode(); }
    uint8_t LatencyMs() const { return latencyMs_; }
    uint32_t ReadTimeoutMs() const { return readTimeoutMs_; }
    uint32_t WriteTimeoutMs() const { return writeTimeoutMs_; }
    uint32_t BaudRate() const { return baud_; }
    uint64_t ByteClockNs() const;                  // period of one pin byte (rounded)
    uint8_t Pins() const { return pins_.Latch(); } // output latch as last applied
    bool Supply5V() const { return pins_.Supply5V(); }
    uint64_t SupplyChanges() const { return pins_.SupplyChanges(); }
    uint64_t BytesOut() const { return pins_.BytesOut(); }
    uint64_t MarkedBytes() const { return pins_.MarkedBytes(); }
    uint64_t PinDigest() const { return pins_.Digest(); }
    uint64_t PinChangeDigest() const { return pins_.ChangeDigest(); }
    uint64_t PinChanges() const { return pins_.Changes(); }
    uint64_t CallCount(const std::string& call) const;
    const std::vector<UsbDevice>& Devices() const { return devices_; }

private:
    struct Handle {
        size_t device;
        bool open;
    };
    FT_STATUS Begin(const char* call);
    bool FaultFor(const char* call, uint64_t number, FT_STATUS* status) const;
    Handle* HandleOf(FT_HANDLE h);
    FT_STATUS CheckHandle(FT_HANDLE h, Handle** out);
    bool AdapterUnplugged() const;
    size_t VisibleEnd(uint64_t t) const;
    void DropRx(size_t upTo);
    void NoteUnplug();

    Clock& clock_;
    TargetBus& bus_;
    std::vector<UsbDevice> devices_;
    std::vector<Handle> handles_;
    VantrelFaults faults_;
    VantrelTiming timing_;

    std::vector<std::pair<std::string, uint64_t>> calls_;
    VantrelPins pins_;
    bool adapterOpen_ = false;
    uint8_t latencyMs_ = 16;
    uint32_t readTimeoutMs_ = 0;
    uint32_t writeTimeoutMs_ = 0;
    uint32_t baud_ = 9600;
    uint64_t nextSlot_ = 0; // earliest time of the next pin byte
    bool forcedUnplug_ = false;

    // Receive FIFO: captured bytes; each write's captures reach the host
    // queue together, one latency-timer period after the last byte.
    struct RxChunk {
        size_t end; // index in rx_ one past the chunk's last byte
        uint64_t visibleAt;
    };
    std::vector<uint8_t> rx_;
    size_t rxHead_ = 0;
    std::deque<RxChunk> chunks_;
    bool unplugNoted_ = false;
};

} // namespace korv::sim
