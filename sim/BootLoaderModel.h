// The module's resident boot loader, as the firmware behaves on the ICSP
// pins while the chip runs (MCLR not at the programming voltage).
//
//  - A reset (MCLR leaving VPP) with PGC and PGD low starts the loader; any
//    other reset runs the application, which leaves PGD alone.
//  - Bytes arrive on PGC, least significant bit first, PGD sampled on the
//    rising edge; PGC idles low between bits.
//  - After the eight preamble bytes 55h..5Ch, once the programmer releases
//    both lines (PGC high, PGD high), the loader pulls PGD low: ready.
//  - The programmer's falling PGC ends the ready signal; then a block of
//    64 bytes (2XXX) or 8 bytes (FXX2) follows, for program memory from
//    2 x boot-area words upward. The loader undoes the transfer scrambling
//    (rotating XOR key "trebolux", blank groups of four bytes sent plain),
//    programs the block and, once the lines are released and the block is
//    done, pulls PGD low again.
//  - After the block that ends program memory it stores the 8-bit sums of
//    the unscrambled even and odd bytes at 200000h and 200001h.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace korv::sim {

class Pic18;

// The loader is firmware in the chip's boot area: it runs only while that
// area holds code. A blank or erased boot area never answers, whatever the
// presence says (the chip then runs erased words up into the application).
enum class LoaderPresence : uint8_t {
    Auto,    // the modules of PIC18F4620/452 carry a loader in their boot area
    Present, // the boot area holds a loader on any chip type
    Absent,  // what the boot area holds is no loader (it never answers)
};

struct LoaderFaults {
    LoaderPresence presence = LoaderPresence::Auto;
    bool neverReady = false;     // takes the preamble, never answers
    int32_t stopAfterBlock = -1; // no ready after this many blocks (-1: none)
    bool wrongChecksum = false;  // stores sums off by one
    uint64_t blockTimeNs = 0;    // 0 = default for the chip
    uint64_t minPulseNs = 500;   // shorter PGC high pulses are missed
};

enum class LoaderState : uint8_t {
    Off,       // chip in programming mode or application running
    Preamble,  // receiving, looking for the preamble
    HandOver,  // preamble seen, waiting for the lines to be released
    Ready,     // pulling PGD low (or about to, once the block is done)
    Receiving, // taking a block
    Done,      // all blocks taken, checksum stored
};
const char* LoaderStateName(LoaderState state);

struct LoaderEvent {
    uint64_t timeNs;
    enum Kind : uint8_t { Start, Application, PreambleOk, ReadySignal, Block, Checksum, MissedBit } kind;
    uint32_t value;
};

class BootLoaderModel {
public:
    explicit BootLoaderModel(Pic18& chip);

    LoaderFaults& Faults() { return faults_; }
    LoaderState State() const { return state_; }
    bool Installed() const; // a loader would start on the next reset (judged at each reset)
    uint32_t BlocksTaken() const { return blocks_; }
    uint32_t NextAddress() const { return address_; }
    uint64_t BytesReceived() const { return bytesTotal_; }
    uint32_t Starts() const { return starts_; }
    const std::array<uint8_t, 8>& LastBytes() const { return window_; }
    uint8_t EvenSum() const { return evenSum_; }
    uint8_t OddSum() const { return oddSum_; }
    // The first kMaxEvents events of the run; MissedBits() counts them all.
    static constexpr size_t kMaxEvents = size_t(1) << 16;
    const std::vector<LoaderEvent>& Events() const { return events_; }
    uint64_t MissedBits() const { return missedBits_; }
    std::string EventText() const;

    uint32_t FirstAddress() const;
    uint32_t EndAddress() const;
    uint32_t BlockBytes() const;
    uint64_t BlockTimeNs() const;

    // --- pins (called by the bus) ---
    void OnPins(uint64_t t, bool vpp, bool pgc, bool pgdLine);
    bool PullsPgdLow(uint64_t t) const { return readyDrive_ && t >= readyAt_; }
    // Time at which the ready drive begins (for the trace), or UINT64_MAX.
    uint64_t ReadyAt() const { return readyDrive_ ? readyAt_ : UINT64_MAX; }

private:
    void Reset(uint64_t t, bool pgc, bool pgdLine);
    void Bit(uint64_t t, bool value);
    void Byte(uint64_t t, uint8_t b);
    void BlockComplete(uint64_t t);
    void Event(uint64_t t, LoaderEvent::Kind kind, uint32_t value);

    Pic18& chip_;
    LoaderFaults faults_;
    LoaderState state_ = LoaderState::Off;
    bool lastVpp_ = false;
    bool lastPgc_ = false;
    uint64_t riseAt_ = 0;
    bool riseBit_ = false;
    uint8_t shift_ = 0;
    uint8_t bitCount_ = 0;
    std::array<uint8_t, 8> window_{};
    uint32_t windowFill_ = 0;

    bool readyDrive_ = false;
    uint64_t readyAt_ = 0;
    uint64_t busyUntil_ = 0;
    bool finished_ = false;

    std::array<uint8_t, 8> key_{};
    std::array<uint8_t, 64> block_{};
    uint32_t blockFill_ = 0;
    uint32_t address_ = 0;
    uint32_t blocks_ = 0;
    uint64_t bytesTotal_ = 0;
    uint32_t starts_ = 0;
    uint8_t evenSum_ = 0;
    uint8_t oddSum_ = 0;
    std::vector<LoaderEvent> events_;
    uint64_t missedBits_ = 0;
};

} // namespace korv::sim
