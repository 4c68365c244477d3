// The line contract between the ICSP command layer and an adapter: what an
// adapter driver must do to move the three programming lines (MCLR/VPP, PGC,
// PGD), to time the steps between line changes and to read PGD back. The
// parallel-port adapter (LptLines) and the USB adapter (FtFunkc) implement
// it; the ICSP layer and the memory operations call nothing else, and the
// driver is chosen once, when detection picks the adapter.
//
// The same two lines also carry the byte link to the module's resident boot
// loader (the chip running, MCLR not at the programming voltage): bytes
// clocked on PGC with PGD as data, and the loader's ready answer on PGD. How
// long each clock phase must last, and how patiently the link waits for the
// loader, depend on the adapter, so the byte and the pace are part of the
// contract too.
//
// A driver may act at once (the parallel port writes a register per call) or
// queue pin images and put them out in exchanges (the USB adapter). A
// queuing driver also offers batched byte reads: QueueReadDataByte queues a
// whole byte read without waiting for its answer, and ReadQueuedBytes puts
// everything queued out in one exchange and returns the bytes read.
#pragma once

#include <cstdint>

namespace korv {

// How the boot-loader link paces itself on an adapter. The loader needs the
// same wall time on both; the adapters differ in what one poll of PGD costs
// (a port read and four handshake cycles on the parallel port, a whole USB
// exchange on the Vantrel adapter).
struct LoaderLinkPace {
    // Resets into the loader, each with preamble and transfer, before the
    // transfer gives up.
    int attempts;
    // Polls of PGD for the loader's first ready answer after the preamble.
    uint32_t firstReadyPolls;
    // Polls of PGD for the loader's answer after a block. The loader erases
    // and programs a block in a few milliseconds; a loader that has not
    // answered after about a second has stopped, and every attempt of every
    // pass of the update waits this long once.
    uint32_t blockReadyPolls;
    // The adapter itself carries the programming switch a failed link may
    // point to (the Kerdis adapter); on the other adapter only the first
    // Kerdis units had one, and the hint says so.
    bool switchOnAdapter;
};

class LineDriver {
public:
    virtual ~LineDriver() = default;

    // PGC high or low.
    virtual void SetClockLine(bool level) = 0;
    // drive: the adapter pulls PGD low; false releases it (to the chip, or
    // high through the pull-up).
    virtual void SetDataLine(bool drive) = 0;
    // Programming voltage on MCLR, or MCLR low.
    virtual void SetMclrLine(bool on) = 0;
    // The level of PGD now (true = high).
    virtual bool ReadDataLine() = 0;
    // One timing step (10 us nominal); true when the adapter answered it
    // (only an adapter with a handshake can tell).
    virtual bool SyncWait() = 0;
    // A delay of count units of 10 us.
    virtual void DelayUnits(uint16_t count) = 0;
    // A short wait of at least count units of 10 us that the adapter can
    // time without waiting for an answer (the low time after a programming
    // hold). A driver that acts at once delays as DelayUnits; a queuing
    // driver may queue idle line states that its own clock times.
    virtual void SettleUnits(uint16_t count) { DelayUnits(count); }
    // One PGC cycle with its timing steps.
    virtual void ClockPulse() = 0;
    // Eight clocks for the chip's turnaround, PGD released, eight clocks
    // each sampling PGD: one byte from the chip, least significant bit first.
    virtual uint8_t ReadDataByte() = 0;

    // One byte to the module's boot loader, least significant bit first:
    // PGD carries each bit's value while PGC pulses, PGC idles low, the
    // lines are left low. No answer is awaited.
    virtual void SendLoaderByte(uint8_t b) = 0;
    // The boot-loader link's attempts and first ready wait on this adapter.
    virtual LoaderLinkPace LoaderPace() const = 0;

    // True when the driver queues line changes and runs them in exchanges,
    // so that batched reads pay off.
    virtual bool QueuesLineChanges() const { return false; }
    // Puts out every queued line change now (nothing to do for a driver
    // that acts at once).
    virtual void Flush() {}
    // Queues the line changes of one ReadDataByte without its exchange.
    virtual void QueueReadDataByte() {}
    // One exchange of everything queued; stores at most max bytes read by
    // queued byte reads into out and returns how many.
    virtual uint32_t ReadQueuedBytes(uint8_t* out, uint32_t max) { return 0; }

    // The adapter has stopped answering (unplugged): nothing reaches the
    // lines any more, so the running operation must end without a verdict
    // on the chip. Cleared when detection opens the adapter again.
    virtual bool AdapterLost() const { return false; }
};

} // namespace korv
