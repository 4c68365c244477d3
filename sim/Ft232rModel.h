// libftdi1 on a PC whose USB ports carry FTDI devices, one of which may be
// the Vantrel adapter: an FT232R on a full-speed port, in synchronous
// bit-bang mode, its pins on the module's ICSP lines (sim/VantrelPins.h).
// The model answers the calls of korv::FtdiLib as libftdi1 1.5 over libusb
// does, in virtual time, and times everything between the host's calls and
// the pins as a real FT232R on full-speed USB does:
//
//  * USB full speed, 12 Mbit/s shared by both directions. Bulk packets of at
//    most 64 bytes; a transaction costs its payload plus 13 bytes of token,
//    handshake, CRC and gaps, so at most 19 transactions of 64 bytes fit in
//    a 1 ms frame in all directions (Universal Serial Bus revision 2.0, 5.8.4 and table
//    5-10: 19 full-speed bulk transactions, 1216 payload bytes per frame).
//    Transactions follow each other on the one bus.
//  * OUT (host to pins): a transfer goes out as 64-byte packets in the order
//    submitted. The chip takes a packet only when its 256-byte receive FIFO
//    has room for it (a packet that does not fit is refused and retried).
//  * Pins: the chip puts one byte of that FIFO on the pins per period of its
//    bit-bang clock, 16 x the baud rate libftdi programs (libftdi multiplies
//    the rate by 4 in bit-bang mode; 38400 from the D2XX layer gives 153600
//    and 2.4576 M bytes/s, 407 ns a byte). In synchronous bit-bang the pins
//    are sampled just before each byte is applied and the sample goes into
//    the chip's 128-byte transmit FIFO (towards the host); when that FIFO is
//    full the chip stops clocking bytes out until the host has read (FTDI
//    AN232R-01, synchronous bit-bang; FT232R datasheet: 128-byte receive and
//    256-byte transmit buffer, as the UART side names them).
//  * IN (read-back to host): only while the host has a read transfer
//    pending. Every IN packet starts with 2 modem-status bytes and carries at
//    most 62 data bytes. The chip sends a packet when 62 data bytes are
//    waiting, or when its latency timer runs out: the timer measures the
//    time since data was last sent to the PC, restarts with every packet,
//    and on expiry the chip sends whatever it holds, or the two status bytes
//    alone (FTDI AN232B-04, "Small amounts of data and end of buffer
//    conditions").
//  * Host: libusb submits each transfer with a system call and learns of its
//    completion through an interrupt, a thread wake-up and a reaping call;
//    libftdi's read callback strips the status bytes and submits the next
//    packet read from inside the event loop. Each costs the host time below
//    (estimates for a desktop PC under Linux; submitting and reaping an URB
//    through usbfs is a few microseconds each, the wake-up after the
//    completion interrupt tens). One pass of the event loop without waiting
//    (libusb_handle_events_timeout with a zero time-out: a poll system call)
//    costs hostPollNs.
//  * Control requests (bit mode, latency timer, baud rate, purge) are control
//    transfers of about half a frame each; opening claims the interface and
//    resets the chip; reading a device's strings opens it and reads three
//    string descriptors.
//  * Unplugging: every transfer in flight fails, every later call fails, and
//    the adapter drives nothing; plugging it back in lists it again as a
//    fresh device (bit mode reset, latency timer 16 ms, 9600 baud).
//
// libusb's per-transfer time-outs apply to writes; libftdi's asynchronous
// read resubmits whatever its packets bring (status packets included), so
// it never times out while the device is present, as with the real library.
// Where libftdi would wait for ever (TransferDone on a read that nothing
// will complete), the model gives up after the read time-out and fails the
// transfer.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "hw/FtdiLib.h"
#include "sim/TargetBus.h"
#include "sim/VantrelPins.h"

namespace korv::sim {

class Clock;

struct Ft232rTiming {
    // USB full speed: a 64-byte bulk transaction takes 1/19 of a frame.
    uint32_t maxPacket = 64;
    uint32_t transactionOverhead = 13;               // bytes of token, handshake, CRC, gaps
    uint64_t busByteNs = 1000000 / (19 * (64 + 13)); // 683 ns: 19 transactions of 77 bytes per ms
    // FT232R.
    uint32_t rxFifoBytes = 256; // host to pins
    uint32_t txFifoBytes = 128; // captures to host
    uint32_t inStatusBytes = 2; // modem status at the head of every IN packet
    uint32_t bitbangFactor = 16;
    uint32_t libftdiBitbangFactor = 4; // libftdi multiplies the rate in bit-bang mode
    // Host (estimates, see the header comment).
    uint64_t hostSubmitNs = 10 * 1000;
    uint64_t hostCompleteNs = 25 * 1000;
    uint64_t hostPollNs = 8 * 1000;
    uint64_t controlNs = 500 * 1000;
    uint64_t enumerateNs = 2 * 1000 * 1000;
    uint64_t descriptionNs = 3 * 1000 * 1000;
    uint64_t openNs = 50 * 1000 * 1000;
};

// A libftdi call that fails on purpose: call is the FtdiLib method name
// ("Enumerate", "Description", "Open", "SetBitmode", "SetLatencyTimer",
// "SetBaudrate", "PurgeRx", "SubmitWrite", "SubmitRead"); nth 1-based, 0 =
// every call; the call returns code and has no effect.
struct FtdiCallFault {
    std::string call;
    uint32_t nth = 0;
    int code = -1;
};

struct Ft232rDevice {
    std::string description;
    bool isAdapter = false; // the Vantrel wired to the module
    std::string serial;     // the serial-number string of its EEPROM
};

class Ft232rModel final : public korv::FtdiLib {
public:
    Ft232rModel(Clock& clock, TargetBus& bus, std::vector<Ft232rDevice> devices);

    // --- korv::FtdiLib ---
    int Enumerate() override;
    int Description(int index, char* buf, int len) override;
    int SerialNumber(int index, char* buf, int len) override;
    int Open(int index) override;
    void Close() override;
    int SetBitmode(uint8_t mask, uint8_t mode) override;
    int SetLatencyTimer(uint8_t ms) override;
    int SetBaudrate(int baud) override;
    void SetTimeouts(int readMs, int writeMs) override;
    int PurgeRx() override;
    int SubmitWrite(const uint8_t* buf, int size) override;
    int SubmitRead(uint8_t* buf, int size) override;
    void Poll() override;
    bool Await(int transfer, int waitMs) override;
    bool Completed(int transfer) override;
    int TransferDone(int transfer) override;
    void CancelTransfer(int transfer) override;

    // libftdi's blocking ftdi_write_data and ftdi_read_data with their
    // default 4096-byte chunks: a read transfer ends only with a short
    // packet, which the chip sends when its latency timer runs out.
    int WriteBlocking(const uint8_t* buf, int size);
    int ReadBlocking(uint8_t* buf, int size);

    Ft232rTiming& Timing() { return timing_; }
    std::vector<FtdiCallFault>& Faults() { return faults_; }
    // The adapter leaves the bus at virtual time t (now when t is in the
    // past), or comes back.
    void UnplugAt(uint64_t t) { unplugAt_ = t; }
    void UnplugNow();
    void PlugIn();
    bool Plugged() const;

    // --- observations of the adapter ---
    bool Open() const; // opened by the program and still on the bus
    uint64_t Opens() const { return opens_; }
    uint8_t BitMask() const { return pins_.Mask(); }
    uint8_t BitMode() const { return pins_.Mode(); }
    uint8_t LatencyMs() const { return latencyMs_; }
    uint32_t ReadTimeoutMs() const { return readTimeoutMs_; }
    uint32_t WriteTimeoutMs() const { return writeTimeoutMs_; }
    uint32_t BaudRate() const { return baud_; } // as the chip's divisor stands for it
    uint64_t ByteClockNs() const;
    uint8_t Pins() const { return pins_.Latch(); }
    bool Supply5V() const { return pins_.Supply5V(); }
    uint64_t SupplyChanges() const { return pins_.SupplyChanges(); }
    uint64_t BytesOut() const { return pins_.BytesOut(); }
    uint64_t MarkedBytes() const { return pins_.MarkedBytes(); }
    uint64_t PacketsOut() const { return packetsOut_; }
    uint64_t PacketsIn() const { return packetsIn_; }
    uint64_t StatusOnlyPackets() const { return statusOnly_; }
    uint64_t Stalls() const { return stalls_; } // bytes held back by a full transmit FIFO
    // Most bytes the host had submitted for the pins and not yet received
    // back as captures, at any moment.
    uint64_t MaxUnread() const { return maxUnread_; }
    uint64_t CallCount(const std::string& call) const;
    // A digest of every byte put on the pins, in order (VantrelPins).
    uint64_t PinDigest() const { return pins_.Digest(); }
    uint64_t PinChangeDigest() const { return pins_.ChangeDigest(); }
    uint64_t PinChanges() const { return pins_.Changes(); }

private:
    int DeviceString(const char* call, int index, std::string Ft232rDevice::*field, char* buf, int len);
    static constexpr int kSlots = 64;
    struct Transfer {
        int id = -1;
        bool write = false;
        bool done = false;
        bool failed = false;
        bool blocking = false; // a transfer of WriteBlocking / ReadBlocking
        uint8_t* readBuf = nullptr;
        uint32_t size = 0;
        uint32_t moved = 0;        // write: bytes the chip took; read: bytes delivered
        uint64_t startAt = 0;      // write: eligible for the bus from here
        uint64_t doneAt = 0;       // when the host learns of the completion
        std::vector<uint8_t> data; // write payload
    };
    // The IN transfer (URB) currently on the bus for the pending read.
    struct InUrb {
        bool armed = false;
        uint64_t armedAt = 0;
        uint32_t capacity = 0; // bytes incl. status bytes
        uint32_t got = 0;
    };

    bool Fail(const char* call, int* code);
    void Count(const char* call);
    void Cost(uint64_t ns); // host time: the bus and chip run meanwhile
    void RunUntil(uint64_t t);
    bool Step(uint64_t limit);
    void ClockPins(uint64_t t);
    void OutPacket(uint64_t start);
    void InPacket(uint64_t start);
    void OnBusEnd(uint64_t t);
    void UrbCompleted(uint64_t t);
    int Control();
    void Finish(Transfer& tr, uint64_t t, bool failed);
    void FailAll(uint64_t t);
    void NoteUnplug();
    Transfer* Find(int id);
    Transfer* FrontWrite();
    int NewTransfer(bool write);
    bool AdapterGone() const;
    bool OpenAdapter() const;
    uint64_t PinPeriodNs() const;
    void TrackUnread();

    Clock& clock_;
    VantrelPins pins_;
    std::vector<Ft232rDevice> devices_;
    Ft232rTiming timing_;
    std::vector<FtdiCallFault> faults_;
    std::vector<std::pair<std::string, uint64_t>> calls_;

    // listing and the one open device
    std::vector<size_t> listed_;
    int openDevice_ = -1; // index into devices_
    uint64_t openGeneration_ = 0;
    uint64_t generation_ = 1; // the adapter's plug-in count
    uint64_t unplugAt_ = UINT64_MAX;
    bool unplugged_ = false;
    bool unplugNoted_ = false;
    uint64_t opens_ = 0;

    // chip settings
    uint8_t latencyMs_ = 16;
    uint32_t baud_ = 9600;
    bool libBitbang_ = false; // libftdi's bitbang_enabled
    uint32_t readTimeoutMs_ = 5000;
    uint32_t writeTimeoutMs_ = 5000;

    // transfers
    Transfer slots_[kSlots];
    int nextId_ = 0;
    std::deque<int> writes_; // in flight, in order
    int read_ = -1;          // the pending read
    InUrb urb_;
    std::vector<uint8_t> remaining_; // libftdi's read buffer: data beyond the last read
    size_t remainingHead_ = 0;

    // blocking read (ReadBlocking): the data of its current USB transfer
    bool blockingRead_ = false;
    bool blockingUrbDone_ = false;
    bool blockingUrbStatusOnly_ = false;
    uint64_t blockingUrbDoneAt_ = 0;
    uint32_t blockingLen_ = 0;
    uint8_t blockingData_[4096];
    uint8_t urbData_[4096]; // data bytes of the IN transfer on the bus so far
    uint32_t urbDataLen_ = 0;

    // chip and bus
    uint64_t simNow_ = 0;        // events have run up to here
    std::deque<uint8_t> rxFifo_; // host to pins
    std::deque<uint64_t> rxReady_;
    std::deque<uint8_t> txFifo_; // captures to host
    uint64_t nextPinAt_ = 0;
    uint64_t busFreeAt_ = 0;
    uint64_t lastInAt_ = 0;
    bool stalled_ = false;
    // the transaction on the bus
    bool busy_ = false;
    bool busIn_ = false;
    uint32_t busBytes_ = 0;
    uint64_t busEndAt_ = 0;
    uint8_t busData_[64];

    uint64_t packetsOut_ = 0, packetsIn_ = 0, statusOnly_ = 0, stalls_ = 0;
    uint64_t submittedToPins_ = 0, receivedFromPins_ = 0, maxUnread_ = 0;
};

} // namespace korv::sim
