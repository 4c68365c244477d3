#include "hw/D2XXUnit.h"

#include <cstring>

namespace korv {
namespace {

// libftdi's "USB device unavailable".
constexpr int kFtdiUnavailable = -666;

FT_STATUS StatusForIo(int error)
{
    return error == kFtdiUnavailable ? FT_INVALID_HANDLE : FT_IO_ERROR;
}

uint32_t Min(uint32_t a, uint32_t b)
{
    return a < b ? a : b;
}

} // namespace

// The write slots and the receive ring are allocated once, here.
D2XXUnit::D2XXUnit(FtdiLib& lib, TickSource& ticks)
    : lib_(lib), ticks_(ticks), slots_(new WriteSlot[kWriteSlots]), ring_(new uint8_t[kQueueBytes])
{
}

D2XXUnit::~D2XXUnit()
{
    if (open_) {
        ResetPipeline();
        lib_.Close();
    }
    delete[] ring_;
    delete[] slots_;
}

void D2XXUnit::Push(const uint8_t* p, uint32_t n)
{
    for (uint32_t i = 0; i < n && count_ < kQueueBytes; ++i) {
        ring_[(head_ + count_) % kQueueBytes] = p[i];
        ++count_;
    }
}

uint32_t D2XXUnit::Pop(uint8_t* p, uint32_t n)
{
    uint32_t k = Min(n, count_);
    for (uint32_t i = 0; i < k; ++i) {
        p[i] = ring_[head_];
        head_ = (head_ + 1) % kQueueBytes;
    }
    count_ -= k;
    return k;
}

// ------------------------------------------------------------ the pipeline

// Cancels whatever is in flight; the captures it would have brought are
// written off.
void D2XXUnit::ResetPipeline()
{
    if (read_ >= 0) {
        lib_.CancelTransfer(read_);
        read_ = -1;
    }
    for (int i = 0; i < kWriteSlots; ++i) {
        if (slots_[i].transfer >= 0) {
            if (lib_.Completed(slots_[i].transfer))
                lib_.TransferDone(slots_[i].transfer);
            else
                lib_.CancelTransfer(slots_[i].transfer);
            slots_[i].transfer = -1;
        }
    }
    outstanding_ = 0;
    realOutstanding_ = 0;
    alignBytes_ = 0;
    segHead_ = segCount_ = 0;
}

void D2XXUnit::AddSegment(uint32_t n, bool pad)
{
    if (n == 0)
        return;
    if (!pad)
        realOutstanding_ += n;
    if (segCount_ > 0) {
        Segment& last = segs_[(segHead_ + segCount_ - 1) % kSegments];
        if (last.pad == pad) {
            last.bytes += n;
            return;
        }
    }
    // At most a real and a padding segment per exchange are outstanding;
    // the ring holds many more.
    segs_[(segHead_ + segCount_) % kSegments] = Segment{n, pad};
    ++segCount_;
}

// Captures arrive in the order their bytes were written: real ones go into
// the receive queue, those of padding are dropped.
void D2XXUnit::TakeIn(const uint8_t* p, uint32_t n)
{
    while (n > 0 && segCount_ > 0) {
        Segment& s = segs_[segHead_];
        const uint32_t k = Min(n, s.bytes);
        if (!s.pad) {
            Push(p, k);
            realOutstanding_ -= k;
        }
        p += k;
        n -= k;
        s.bytes -= k;
        if (s.bytes == 0) {
            segHead_ = (segHead_ + 1) % kSegments;
            --segCount_;
        }
    }
}

void D2XXUnit::Lose()
{
    ResetPipeline();
    lib_.Close();
    open_ = false;
    bitbang_ = false;
    head_ = count_ = 0;
}

bool D2XXUnit::KeepReading()
{
    if (read_ >= 0 || outstanding_ == 0)
        return true;
    readSize_ = Min(outstanding_, kPacketData);
    const int r = lib_.SubmitRead(readBuf_, static_cast<int>(readSize_));
    if (r < 0) {
        error_ = r;
        return false;
    }
    read_ = r;
    return true;
}

bool D2XXUnit::Collect()
{
    const int got = lib_.TransferDone(read_);
    read_ = -1;
    if (got < 0) {
        error_ = got;
        return false;
    }
    const uint32_t n = Min(static_cast<uint32_t>(got), readSize_);
    TakeIn(readBuf_, n);
    outstanding_ -= n;
    return KeepReading();
}

bool D2XXUnit::ReapWrites()
{
    bool ok = true;
    for (int i = 0; i < kWriteSlots; ++i) {
        WriteSlot& s = slots_[i];
        if (s.transfer >= 0 && lib_.Completed(s.transfer)) {
            const int r = lib_.TransferDone(s.transfer);
            if (r < 0) {
                error_ = r;
                ok = false;
            }
            s.transfer = -1;
        }
    }
    return ok;
}

bool D2XXUnit::AwaitRead(uint32_t waitMs, bool* arrived)
{
    *arrived = false;
    if (!KeepReading())
        return false;
    if (read_ < 0)
        return true;
    if (!lib_.Await(read_, static_cast<int>(waitMs)))
        return true;
    *arrived = true;
    return Collect() && ReapWrites();
}

int D2XXUnit::FreeSlot()
{
    for (int i = 0; i < kWriteSlots; ++i)
        if (slots_[i].transfer < 0)
            return i;
    return -1;
}

bool D2XXUnit::SubmitPiece(const uint8_t* p, uint32_t n, bool pad)
{
    const int i = FreeSlot();
    WriteSlot& s = slots_[i];
    std::memcpy(s.data, p, n);
    // The read goes first: when the stream starts, the chip answers it at
    // once with a packet of its status bytes alone (its latency timer ran
    // out meanwhile), before the first captures, and then sends full
    // packets counted from this piece's first byte.
    outstanding_ += n;
    AddSegment(n, pad);
    alignBytes_ = (alignBytes_ + n) % kPacketData;
    if (!KeepReading())
        return false;
    const int r = lib_.SubmitWrite(s.data, static_cast<int>(n));
    if (r < 0) {
        error_ = r;
        return false;
    }
    s.transfer = r;
    return true;
}

// ------------------------------------------------------------ D2XX calls

FT_STATUS D2XXUnit::FT_ListDevices(void* arg1, void* arg2, uint32_t flags)
{
    if (flags == FT_LIST_NUMBER_ONLY) {
        if (!arg1)
            return FT_INVALID_PARAMETER;
        int n = lib_.Enumerate();
        if (n < 0)
            return n == -3 ? FT_INSUFFICIENT_RESOURCES : FT_OTHER_ERROR;
        *static_cast<uint32_t*>(arg1) = static_cast<uint32_t>(n);
        return FT_OK;
    }
    const bool byDescription = flags == (FT_LIST_BY_INDEX | FT_OPEN_BY_DESCRIPTION);
    const bool bySerial = flags == (FT_LIST_BY_INDEX | FT_OPEN_BY_SERIAL_NUMBER);
    if (byDescription || bySerial) {
        if (!arg2)
            return FT_INVALID_PARAMETER;
        char* out = static_cast<char*>(arg2);
        std::memset(out, 0, kDescriptionBytes);
        auto index = static_cast<int>(reinterpret_cast<uintptr_t>(arg1));
        int n = lib_.Enumerate();
        if (n < 0)
            return n == -3 ? FT_INSUFFICIENT_RESOURCES : FT_OTHER_ERROR;
        if (index < 0 || index >= n)
            return FT_DEVICE_NOT_FOUND;
        // A device whose strings cannot be read stays in the list, nameless.
        const int r = byDescription ? lib_.Description(index, out, kDescriptionBytes)
                                    : lib_.SerialNumber(index, out, kDescriptionBytes);
        if (r < 0)
            std::memset(out, 0, kDescriptionBytes);
        out[kDescriptionBytes - 1] = 0;
        return FT_OK;
    }
    return FT_INVALID_PARAMETER;
}

FT_STATUS D2XXUnit::FT_OpenEx(void* arg, uint32_t flags, FT_HANDLE* handle)
{
    if (!arg || !handle || flags != FT_OPEN_BY_DESCRIPTION)
        return FT_INVALID_PARAMETER;
    *handle = nullptr;
    if (open_)
        return FT_DEVICE_NOT_OPENED; // one adapter at a time
    const char* wanted = static_cast<const char*>(arg);
    int n = lib_.Enumerate();
    if (n < 0)
        return n == -3 ? FT_INSUFFICIENT_RESOURCES : FT_OTHER_ERROR;
    char desc[kDescriptionBytes];
    for (int i = 0; i < n; ++i) {
        if (lib_.Description(i, desc, kDescriptionBytes) < 0)
            continue;
        desc[kDescriptionBytes - 1] = 0;
        if (std::strcmp(desc, wanted) != 0)
            continue;
        if (lib_.Open(i) < 0)
            return FT_DEVICE_NOT_OPENED;
        open_ = true;
        bitbang_ = false;
        read_ = -1;
        for (int k = 0; k < kWriteSlots; ++k)
            slots_[k].transfer = -1;
        outstanding_ = realOutstanding_ = alignBytes_ = 0;
        segHead_ = segCount_ = 0;
        head_ = count_ = 0;
        lib_.SetTimeouts(static_cast<int>(readTimeoutMs_), static_cast<int>(writeTimeoutMs_));
        *handle = Token();
        return FT_OK;
    }
    return FT_DEVICE_NOT_FOUND;
}

FT_STATUS D2XXUnit::FT_SetBitMode(FT_HANDLE handle, uint8_t mask, uint8_t mode)
{
    if (!Valid(handle))
        return FT_INVALID_HANDLE;
    // A device left in another mode by an earlier program would otherwise
    // keep it: reset first, then the requested mode.
    if (lib_.SetBitmode(0x00, FT_BITMODE_RESET) < 0)
        return FT_IO_ERROR;
    bitbang_ = false;
    if (mode == FT_BITMODE_RESET)
        return FT_OK;
    int r = lib_.SetBitmode(mask, mode);
    if (r < 0)
        return StatusForIo(r);
    bitbang_ = true;
    return FT_OK;
}

FT_STATUS D2XXUnit::FT_SetLatencyTimer(FT_HANDLE handle, uint8_t ms)
{
    if (!Valid(handle))
        return FT_INVALID_HANDLE;
    if (ms == 0)
        return FT_INVALID_PARAMETER;
    int r = lib_.SetLatencyTimer(ms);
    return r < 0 ? StatusForIo(r) : FT_OK;
}

FT_STATUS D2XXUnit::FT_SetTimeouts(FT_HANDLE handle, uint32_t readMs, uint32_t writeMs)
{
    if (!Valid(handle))
        return FT_INVALID_HANDLE;
    readTimeoutMs_ = readMs;
    writeTimeoutMs_ = writeMs;
    lib_.SetTimeouts(static_cast<int>(readMs), static_cast<int>(writeMs));
    return FT_OK;
}

// D2XX programs the divisor of the requested rate, and in bit-bang mode the
// pins change at 16 times that rate (153600 -> 2.4576 M pin bytes/s).
// libftdi multiplies the requested rate by 4 while bit-bang is enabled before
// it computes the divisor, so it is handed a quarter of the D2XX value to
// program the same divisor: 153600 goes to libftdi as 38400.
FT_STATUS D2XXUnit::FT_SetBaudRate(FT_HANDLE handle, uint32_t baud)
{
    if (!Valid(handle))
        return FT_INVALID_HANDLE;
    uint32_t value = bitbang_ ? baud / 4 : baud;
    if (value == 0)
        return FT_INVALID_BAUD_RATE;
    int r = lib_.SetBaudrate(static_cast<int>(value));
    if (r == -1)
        return FT_INVALID_BAUD_RATE;
    return r < 0 ? StatusForIo(r) : FT_OK;
}

FT_STATUS D2XXUnit::FT_GetQueueStatus(FT_HANDLE handle, uint32_t* rxBytes)
{
    if (!Valid(handle) || !rxBytes)
        return FT_INVALID_HANDLE;
    // One pass of the event loop: what has arrived is taken in, and the next
    // read submitted at once (everything that has arrived by now counts).
    if (read_ < 0) {
        lib_.Poll();
    } else {
        while (read_ >= 0 && lib_.Await(read_, 0)) {
            if (!Collect()) {
                Lose();
                return StatusForIo(error_);
            }
        }
    }
    if (!ReapWrites()) {
        Lose();
        return StatusForIo(error_);
    }
    *rxBytes = count_;
    return FT_OK;
}

FT_STATUS D2XXUnit::FT_Purge(FT_HANDLE handle, uint32_t mask)
{
    if (!Valid(handle))
        return FT_INVALID_HANDLE;
    if (mask & FT_PURGE_RX) {
        // Captures of bytes already written may still be on their way; take
        // them in first (for a short while), or they would arrive after the
        // purge and open the next exchange's read-back with stale bytes.
        const uint32_t t0 = ticks_.TickCount();
        while (outstanding_ > 0) {
            const uint32_t spent = ticks_.TickCount() - t0;
            if (spent >= kPurgeSettleMs)
                break;
            bool arrived = false;
            if (!AwaitRead(kPurgeSettleMs - spent, &arrived)) {
                Lose();
                return StatusForIo(error_);
            }
            if (count_ == kQueueBytes)
                head_ = count_ = 0; // they are discarded anyway
        }
        ResetPipeline();
        int r = lib_.PurgeRx();
        head_ = count_ = 0;
        if (r < 0)
            return StatusForIo(r);
    }
    return FT_OK;
}

FT_STATUS D2XXUnit::FT_Write(FT_HANDLE handle, const void* buffer, uint32_t count, uint32_t* written)
{
    if (written)
        *written = 0;
    if (!Valid(handle) || !written)
        return FT_INVALID_HANDLE;
    if (count && !buffer)
        return FT_INVALID_PARAMETER;
    const uint8_t* p = static_cast<const uint8_t*>(buffer);
    if (outstanding_ == 0)
        alignBytes_ = 0; // the chip's packets count from this write's first capture
    // The write is followed by idle copies of its last byte up to the next
    // packet boundary (counted from where the stream started): the chip
    // then sends its last captures in a full packet at once instead of
    // holding them until its latency timer runs out (1 ms per exchange).
    // The lines only hold their state a few microseconds longer; the
    // captures of the padding are dropped.
    uint8_t padding[kPacketData];
    uint32_t padLeft = 0;
    if (count > 0 && bitbang_) {
        padLeft = (kPacketData - (alignBytes_ + count) % kPacketData) % kPacketData;
        std::memset(padding, p[count - 1], sizeof padding);
    }
    uint32_t done = 0;
    uint32_t lastProgress = ticks_.TickCount();
    while (done < count || padLeft > 0) {
        // Submit as soon as the window has room for a packet's worth, or for
        // the rest; a slot must be free to stage it.
        const uint32_t room = kFifoBytes - outstanding_;
        const bool pad = done == count;
        const uint32_t left = pad ? padLeft : count - done;
        if (room >= Min(left, kPacketData) && FreeSlot() >= 0) {
            const uint32_t piece = Min(left, room);
            if (!SubmitPiece(pad ? padding : p + done, piece, pad)) {
                *written = done;
                Lose();
                return StatusForIo(error_);
            }
            if (pad)
                padLeft -= piece;
            else
                done += piece;
            lastProgress = ticks_.TickCount();
            continue;
        }
        // Otherwise wait for read-back (or for a write slot) to make room.
        const uint32_t spent = ticks_.TickCount() - lastProgress;
        if (spent >= writeTimeoutMs_)
            break; // the device stopped taking bytes: report what went out
        bool arrived = false;
        bool ok = true;
        if (outstanding_ > 0 || read_ >= 0) {
            ok = AwaitRead(writeTimeoutMs_ - spent, &arrived);
        } else {
            for (int i = 0; i < kWriteSlots && ok; ++i)
                if (slots_[i].transfer >= 0)
                    arrived = lib_.Await(slots_[i].transfer, static_cast<int>(writeTimeoutMs_ - spent));
            ok = ReapWrites();
        }
        if (!ok || !ReapWrites()) {
            *written = done;
            Lose();
            return StatusForIo(error_);
        }
        if (arrived)
            lastProgress = ticks_.TickCount();
    }
    *written = done;
    return FT_OK;
}

FT_STATUS D2XXUnit::FT_Read(FT_HANDLE handle, void* buffer, uint32_t count, uint32_t* read)
{
    if (read)
        *read = 0;
    if (!Valid(handle) || !read)
        return FT_INVALID_HANDLE;
    if (count && !buffer)
        return FT_INVALID_PARAMETER;
    uint8_t* p = static_cast<uint8_t*>(buffer);
    uint32_t got = Pop(p, count);
    const uint32_t t0 = ticks_.TickCount();
    while (got < count) {
        if (realOutstanding_ == 0) {
            // Nothing more is on its way: only bytes the host never wrote
            // are missing, and they will not come.
            break;
        }
        const uint32_t spent = ticks_.TickCount() - t0;
        if (spent >= readTimeoutMs_) {
            // Captures that have not come within the whole time-out are lost
            // (the chip was not clocking, or dropped them). Counted as on
            // their way they would narrow the 128-byte window of every later
            // write until none could be sent; and should one still straggle
            // in, it would open a later read-back. So they are written off
            // and the receive side is cleared.
            ResetPipeline();
            lib_.PurgeRx();
            break;
        }
        bool arrived = false;
        if (!AwaitRead(readTimeoutMs_ - spent, &arrived)) {
            *read = got;
            Lose();
            return StatusForIo(error_);
        }
        got += Pop(p + got, count - got);
    }
    *read = got;
    return FT_OK;
}

} // namespace korv
