/*
 * Simulates the loader as seen from the pins. The bus calls OnPins with the time and line levels:
 * VPP edges start or stop the loader through Reset, and PGC edges feed Bit, Byte and
 * BlockComplete, which descrambles, sums and programs each block into the chip's flash. The state
 * runs Preamble, HandOver, Ready and Receiving, returning to HandOver after every block; after the
 * block that reaches EndAddress, the next ready leads to Done. Each step appends an event to a
 * capped list that EventText turns into timed lines.
 */
#include "sim/BootLoaderModel.h"

#include <algorithm>
#include <cstdio>

#include "sim/Pic18.h"

namespace korv::sim {

namespace {
constexpr std::array<uint8_t, 8> kPreamble = {0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x5B, 0x5C};
// The array has nine chars to hold the terminating NUL; only the first eight are copied as key
// bytes.
constexpr char kKey[9] = "trebolux";
uint8_t RotateRight(uint8_t v)
{
    return static_cast<uint8_t>((v >> 1) | (v << 7));
}
} // namespace

const char* LoaderStateName(LoaderState s)
{
    switch (s) {
    case LoaderState::Off: return "off";
    case LoaderState::Preamble: return "preamble";
    case LoaderState::HandOver: return "hand-over";
    case LoaderState::Ready: return "ready";
    case LoaderState::Receiving: return "receiving";
    case LoaderState::Done: return "done";
    }
    // Reached only for a value outside the listed enumerators.
    return "?";
}

BootLoaderModel::BootLoaderModel(Pic18& chip) : chip_(chip)
{
    // Reserving space avoids early reallocations; the list is capped at kMaxEvents in Event.
    events_.reserve(4096);
}

uint32_t BootLoaderModel::FirstAddress() const
{
    return 2u * chip_.Info().bootWords;
}
uint32_t BootLoaderModel::EndAddress() const
{
    return chip_.Info().flashBytes;
}
uint32_t BootLoaderModel::BlockBytes() const
{
    // block_ holds 64 bytes and BlockComplete works in groups of four, so this size must be a
    // multiple of 4 no larger than 64.
    return chip_.Info().loaderBlockBytes;
}
uint64_t BootLoaderModel::BlockTimeNs() const
{
    if (faults_.blockTimeNs)
        return faults_.blockTimeNs;
    // Self-write of one block (with the row erase it needs): the 2XXX loader
    // erases and writes 64 bytes, the FXX2 loader writes 8.
    return chip_.Info().fxx2 ? 2 * 1000 * 1000 : 3 * 1000 * 1000;
}

bool BootLoaderModel::Installed() const
{
    switch (faults_.presence) {
    case LoaderPresence::Absent: return false;
    case LoaderPresence::Present: break;
    // Auto answers false for every other chip type without looking at flash.
    case LoaderPresence::Auto: {
        const ChipType t = chip_.Type();
        if (t != ChipType::PIC18F4620 && t != ChipType::PIC18F452)
            return false;
        break;
    }
    }
    // Erased flash has no loader; whatever the boot area holds otherwise is
    // taken to be the loader.
    auto* self = const_cast<BootLoaderModel*>(this);
    auto flash = self->chip_.Flash();
    // The boot area is clipped to the flash size. A single byte other than FFh is enough to count
    // as installed.
    const uint32_t n = std::min<uint32_t>(FirstAddress(), static_cast<uint32_t>(flash.size()));
    return std::any_of(flash.begin(), flash.begin() + n, [](uint8_t b) { return b != 0xFF; });
}

void BootLoaderModel::Event(uint64_t t, LoaderEvent::Kind kind, uint32_t value)
{
    // Missed bits are counted before the cap check, so MissedBits stays exact after events stop
    // being stored.
    if (kind == LoaderEvent::MissedBit)
        ++missedBits_;
    if (events_.size() < kMaxEvents)
        events_.push_back(LoaderEvent{t, kind, value});
}

std::string BootLoaderModel::EventText() const
{
    std::string out;
    char line[128];
    for (const auto& e : events_) {
        // Times are printed in milliseconds with six decimals, which is nanosecond resolution.
        const double ms = static_cast<double>(e.timeNs) / 1e6;
        switch (e.kind) {
        case LoaderEvent::Start: std::snprintf(line, sizeof line, "%12.6f ms  loader started\n", ms); break;
        case LoaderEvent::Application:
            std::snprintf(line, sizeof line, "%12.6f ms  application runs (no loader entry)\n", ms);
            break;
        case LoaderEvent::PreambleOk: std::snprintf(line, sizeof line, "%12.6f ms  preamble received\n", ms); break;
        case LoaderEvent::ReadySignal:
            std::snprintf(line, sizeof line, "%12.6f ms  ready (PGD low) after %u blocks\n", ms, e.value);
            break;
        case LoaderEvent::Block:
            std::snprintf(line, sizeof line, "%12.6f ms  block 0x%06X programmed\n", ms, e.value);
            break;
        case LoaderEvent::Checksum:
            std::snprintf(line, sizeof line, "%12.6f ms  checksum 0x%04X stored at 200000h\n", ms, e.value);
            break;
        case LoaderEvent::MissedBit:
            std::snprintf(line, sizeof line, "%12.6f ms  PGC pulse of %u ns missed\n", ms, e.value);
            break;
        }
        out += line;
    }
    return out;
}

void BootLoaderModel::Reset(uint64_t t, bool pgc, bool pgdLine)
{
    // The ready drive is dropped on every reset, whichever way the reset goes.
    readyDrive_ = false;
    if (!Installed()) {
        state_ = LoaderState::Off;
        return;
    }
    // PGC or PGD high at reset means the application runs, and no receive state is set up.
    if (pgc || pgdLine) {
        state_ = LoaderState::Off;
        Event(t, LoaderEvent::Application, 0);
        return;
    }
    // Every start clears what a run builds up, key included, so descrambling always begins from
    // "trebolux" at FirstAddress.
    ++starts_;
    state_ = LoaderState::Preamble;
    shift_ = 0;
    bitCount_ = 0;
    window_.fill(0);
    windowFill_ = 0;
    for (unsigned i = 0; i < 8; ++i)
        key_[i] = static_cast<uint8_t>(kKey[i]);
    blockFill_ = 0;
    address_ = FirstAddress();
    blocks_ = 0;
    evenSum_ = oddSum_ = 0;
    busyUntil_ = t;
    finished_ = false;
    Event(t, LoaderEvent::Start, 0);
}

void BootLoaderModel::OnPins(uint64_t t, bool vpp, bool pgc, bool pgdLine)
{
    // Only a change of VPP acts; a steady level leaves the state alone.
    if (vpp != lastVpp_) {
        lastVpp_ = vpp;
        if (vpp) {
            // Programming voltage: the chip is held in ICSP, firmware stops.
            state_ = LoaderState::Off;
            readyDrive_ = false;
        } else {
            Reset(t, pgc, pgdLine);
        }
    }
    const bool rising = pgc && !lastPgc_;
    const bool falling = !pgc && lastPgc_;
    // lastPgc_ follows PGC even under VPP, so no stale edge fires when VPP drops.
    lastPgc_ = pgc;
    if (vpp)
        return;

    switch (state_) {
    case LoaderState::Off:
    case LoaderState::Done: return;
    case LoaderState::Preamble:
    case LoaderState::Receiving:
        if (rising) {
            riseAt_ = t;
            riseBit_ = pgdLine;
        } else if (falling) {
            // Example: with minPulseNs 500, a rise at 1000 ns and a fall at 1300 ns give a 300 ns
            // pulse. That pulse is logged and its bit dropped, so later bits land one position
            // early.
            if (t - riseAt_ < faults_.minPulseNs) {
                Event(t, LoaderEvent::MissedBit, static_cast<uint32_t>(t - riseAt_));
                return;
            }
            Bit(t, riseBit_);
        }
        return;
    case LoaderState::HandOver:
        if (pgc && pgdLine) {
            // Example: with stopAfterBlock 2 the loader still answers after 0, 1 and 2 blocks, and
            // never after the third.
            const bool allowed =
                !faults_.neverReady && (faults_.stopAfterBlock < 0 || int64_t(blocks_) <= faults_.stopAfterBlock);
            if (allowed) {
                state_ = LoaderState::Ready;
                readyDrive_ = true;
                // Ready falls no earlier than the end of the last block's programming time.
                // PullsPgdLow holds the line only from readyAt_ on.
                readyAt_ = std::max(t, busyUntil_);
                Event(readyAt_, LoaderEvent::ReadySignal, blocks_);
            }
        }
        return;
    case LoaderState::Ready:
        // Any falling PGC ends Ready, even before readyAt_. After the final block that edge leads
        // to Done.
        if (falling) {
            readyDrive_ = false;
            state_ = finished_ ? LoaderState::Done : LoaderState::Receiving;
            blockFill_ = 0;
            shift_ = 0;
            bitCount_ = 0;
        }
        return;
    }
}

void BootLoaderModel::Bit(uint64_t t, bool value)
{
    // Least significant bit first: each bit enters at bit 7 and moves down, so the bits
    // 1,0,1,0,1,0,1,0 give 55h.
    shift_ = static_cast<uint8_t>((shift_ >> 1) | (value ? 0x80 : 0));
    if (++bitCount_ == 8) {
        bitCount_ = 0;
        Byte(t, shift_);
        shift_ = 0;
    }
}

void BootLoaderModel::Byte(uint64_t t, uint8_t b)
{
    ++bytesTotal_;
    if (state_ == LoaderState::Preamble) {
        // Keeps a sliding window of the last eight bytes, so the preamble is found after any
        // leading bytes. At least eight bytes must arrive before the window is compared.
        std::rotate(window_.begin(), window_.begin() + 1, window_.end());
        window_[7] = b;
        ++windowFill_;
        if (windowFill_ >= 8 && window_ == kPreamble) {
            state_ = LoaderState::HandOver;
            Event(t, LoaderEvent::PreambleOk, 0);
        }
        return;
    }
    // blockFill_ is reset by BlockComplete and by the falling edge that ends Ready.
    block_[blockFill_++] = b;
    if (blockFill_ == BlockBytes())
        BlockComplete(t);
}

void BootLoaderModel::BlockComplete(uint64_t t)
{
    const uint32_t n = BlockBytes();
    auto flash = chip_.Flash();
    // Undo the transfer scrambling: the key index is the byte address modulo
    // 8; a group of four bytes that arrives all FFh was blank and sent plain,
    // and only a key byte that was used is rotated.
    for (uint32_t g = 0; g < n; g += 4) {
        // The blank test looks at the bytes as received, before descrambling, which matches the
        // sender's test on the plain image.
        const bool blank = block_[g] == 0xFF && block_[g + 1] == 0xFF && block_[g + 2] == 0xFF && block_[g + 3] == 0xFF;
        for (uint32_t k = 0; k < 4; ++k) {
            const uint32_t p = address_ + g + k;
            uint8_t v = block_[g + k];
            if (!blank) {
                // The key index follows the absolute byte address, not the position in the block.
                uint8_t& key = key_[p % 8];
                v ^= key;
                key = RotateRight(key);
            }
            block_[g + k] = v;
            if (p % 2 == 0)
                evenSum_ = static_cast<uint8_t>(evenSum_ + v);
            else
                oddSum_ = static_cast<uint8_t>(oddSum_ + v);
        }
    }
    // A worn-out chip takes none of its loader's writes either.
    if (address_ + n <= flash.size() && !chip_.WornOut()) {
        const uint32_t row = chip_.Info().eraseRowBytes;
        // Example: with 64-byte rows and 8-byte blocks, the block at 800h erases 800h..83Fh, and
        // the next seven blocks only write into that row.
        if (address_ % row == 0)
            std::fill_n(flash.begin() + address_, row, 0xFF);
        for (uint32_t i = 0; i < n; ++i)
            flash[address_ + i] &= block_[i];
    }
    Event(t, LoaderEvent::Block, address_);
    address_ += n;
    ++blocks_;
    // The next ready waits until this programming time has passed.
    busyUntil_ = t + BlockTimeNs();
    blockFill_ = 0;
    if (address_ >= EndAddress()) {
        uint8_t even = evenSum_, odd = oddSum_;
        if (faults_.wrongChecksum) {
            even = static_cast<uint8_t>(even + 1);
            odd = static_cast<uint8_t>(odd + 1);
        }
        if (!chip_.WornOut()) {
            // ID locations 0 and 1 take the even and odd sums.
            auto id = chip_.IdLocations();
            id[0] = even;
            id[1] = odd;
        }
        finished_ = true;
        // The logged value carries the odd sum in the high byte and the even sum in the low byte.
        Event(t, LoaderEvent::Checksum, static_cast<uint32_t>(odd << 8 | even));
    }
    // The state always returns to HandOver, so the programmer gets a ready after every block, the
    // last one included.
    state_ = LoaderState::HandOver;
}

} // namespace korv::sim
