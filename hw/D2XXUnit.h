// The D2XX calls of the program over libftdi1 (through FtdiLib).
//
// Synchronous bit-bang: for every byte written the chip captures one pin
// state into its read-back FIFO (128 bytes), and once that FIFO is full it
// stops clocking out further bytes until the host reads. So this layer never
// has more than 128 bytes written and not yet read back.
//
// Within that window it keeps the USB pipe full: writes are submitted as
// asynchronous transfers as soon as read-back has made room for them, and a
// read of one USB packet's worth (62 bytes) is always pending while captures
// are outstanding, so the chip never idles while the host waits. Every
// arriving packet frees room at once for the next write. A blocking read per
// piece, as libftdi's ftdi_read_data makes it, would instead end every piece
// with the chip's latency timer (1 ms for 128 bytes).
//
// The chip sends a packet when 62 captures wait, or when its latency timer
// runs out: the captures of an exchange's last partial packet would wait a
// millisecond. So each write ends with idle copies of its last byte up to
// the next packet boundary; their captures are dropped, and the lines hold
// their last state a few microseconds longer. What the caller wrote reaches
// the pins in its order, and it reads back exactly its own captures.
//
// The captures go into a receive queue of the layer's own (a fixed ring):
// FT_GetQueueStatus reports it after one pass of the USB event loop, FT_Read
// takes from it and waits for the rest until the read time-out. Every
// queue-status call makes that pass, a system call, so that the calls keep
// about the same cost whatever is outstanding: the USB engine calibrates
// its delays in queue-status calls.
//
// A transfer that fails, or one that cannot be submitted, means the device
// has gone (unplugged, or its USB connection reset): the layer closes it,
// the call returns FT_IO_ERROR (FT_INVALID_HANDLE when libftdi says the
// device is unavailable) and later calls FT_INVALID_HANDLE until the device
// is opened again, which works as soon as it is back on the bus.
//
// Devices are listed and opened by their product description; a device whose
// strings cannot be read (no access rights, claimed by another program) is
// listed with an empty description instead of ending the listing.
#pragma once

#include <cstdint>

#include "base/TickSource.h"
#include "hw/D2xxApi.h"
#include "hw/FtdiLib.h"

namespace korv {

class D2XXUnit final : public D2xxApi {
public:
    static constexpr uint32_t kFifoBytes = 128;
    static constexpr uint32_t kPacketData = 62;       // data bytes of one USB packet from the chip
    static constexpr uint32_t kQueueBytes = 1u << 17; // receive ring
    static constexpr int kWriteSlots = 4;
    static constexpr int kDescriptionBytes = 64;
    static constexpr uint32_t kPurgeSettleMs = 20;

    D2XXUnit(FtdiLib& lib, TickSource& ticks);
    ~D2XXUnit() override;
    D2XXUnit(const D2XXUnit&) = delete;
    D2XXUnit& operator=(const D2XXUnit&) = delete;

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

    // Written to the device and not yet taken into the receive queue.
    uint32_t Outstanding() const { return outstanding_; }
    uint32_t Queued() const { return count_; }

private:
    struct WriteSlot {
        int transfer = -1;
        uint8_t data[kFifoBytes];
    };

    bool Valid(FT_HANDLE h) const { return open_ && h == Token(); }
    FT_HANDLE Token() const { return const_cast<D2XXUnit*>(this); }
    // Keeps a read of up to one packet pending while captures are
    // outstanding; false when the device has gone.
    bool KeepReading();
    // Takes a completed read into the ring and submits the next; false
    // when the device has gone.
    bool Collect();
    // Releases the write transfers that have completed; false when one
    // failed.
    bool ReapWrites();
    // Waits up to waitMs for the pending read; false when the device has
    // gone (a time-out only leaves *arrived false).
    bool AwaitRead(uint32_t waitMs, bool* arrived);
    // Submits one piece of at most the free window; false when the device
    // has gone.
    bool SubmitPiece(const uint8_t* p, uint32_t n, bool pad);
    // The outstanding stream as runs of real bytes and padding, in order.
    void AddSegment(uint32_t n, bool pad);
    void TakeIn(const uint8_t* p, uint32_t n);
    int FreeSlot();
    // The device is gone: everything in flight is dropped and the device
    // closed.
    void Lose();
    void ResetPipeline();
    void Push(const uint8_t* p, uint32_t n);
    uint32_t Pop(uint8_t* p, uint32_t n);

    FtdiLib& lib_;
    TickSource& ticks_;
    bool open_ = false;
    bool bitbang_ = false;
    uint32_t readTimeoutMs_ = 5000;
    uint32_t writeTimeoutMs_ = 5000;
    // Captures of bytes submitted and not yet in the ring (those the
    // pending read will bring included), and of them those of the caller's
    // bytes (not padding).
    uint32_t outstanding_ = 0;
    uint32_t realOutstanding_ = 0;
    // Bytes written since the stream last ran empty, modulo a packet.
    uint32_t alignBytes_ = 0;
    struct Segment {
        uint32_t bytes;
        bool pad;
    };
    static constexpr uint32_t kSegments = 16;
    Segment segs_[kSegments] = {};
    uint32_t segHead_ = 0;
    uint32_t segCount_ = 0;
    int read_ = -1;
    uint32_t readSize_ = 0;
    int error_ = 0; // the library's code of the last failure
    uint8_t readBuf_[kFifoBytes];
    WriteSlot* const slots_;
    uint8_t* const ring_;
    uint32_t head_ = 0;
    uint32_t count_ = 0;
};

} // namespace korv
