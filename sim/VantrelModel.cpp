/*
 * Answers D2XX calls for a list of USB devices with virtual-time costs instead of USB transfers;
 * one device may be the adapter, whose synchronous bit-bang pins drive the ICSP lines through
 * VantrelPins. Every public call first goes through Begin, which charges the call time, counts the
 * call by name and returns any injected failure before the handle or arguments are checked.
 * FT_Write advances the clock byte by byte, capturing the pins before applying each byte in
 * synchronous mode, and files each write's captures as one chunk that reaches the host a
 * latency-timer period after its last byte. FT_GetQueueStatus and FT_Read see only chunks whose
 * time has come, and FT_Read consumes them through DropRx. Once unplugged, by time or by
 * UnplugNow, the adapter vanishes from listing and opening, and its open handles fail with
 * FT_IO_ERROR.
 */
#include "sim/VantrelModel.h"

#include <algorithm>
#include <cstring>

#include "sim/Clock.h"

namespace korv::sim {

namespace {
// FT_SetBaudRate rejects rates outside this range with FT_INVALID_BAUD_RATE, so baud_ stays at its
// last accepted value.
constexpr uint32_t kMinBaud = 183, kMaxBaud = 3000000;
} // namespace

VantrelModel::VantrelModel(Clock& clock, TargetBus& bus, std::vector<UsbDevice> devices)
    : clock_(clock), bus_(bus), devices_(std::move(devices)), pins_(bus)
{
    // FT_OpenEx refuses a new handle once size reaches this capacity rather than let push_back
    // reallocate and move the handles already given out.
    handles_.reserve(64); // handles are pointers into this vector
    // Room for 128 KiB of captures; DropRx compacts once the read head passes 64 KiB, so storage
    // normally stays within this reservation.
    rx_.reserve(size_t(1) << 17);
}

uint64_t VantrelModel::CallCount(const std::string& call) const
{
    // Counts come from Begin, so calls that failed with an injected status are included; a name
    // never called gives 0.
    for (const auto& c : calls_)
        if (c.first == call)
            return c.second;
    return 0;
}

bool VantrelModel::AdapterUnplugged() const
{
    // With the default unplugAtNs of UINT64_MAX, the time test stays false for any earlier virtual
    // time.
    return forcedUnplug_ || clock_.Now() >= faults_.unplugAtNs;
}

bool VantrelModel::Plugged() const
{
    return !AdapterUnplugged();
}

void VantrelModel::UnplugNow()
{
    forcedUnplug_ = true;
    NoteUnplug();
}

void VantrelModel::NoteUnplug()
{
    // SetPresent(false) reaches the pins once, at the time the unplug is first noticed.
    if (unplugNoted_)
        return;
    unplugNoted_ = true;
    pins_.SetPresent(false, clock_.Now());
}

bool VantrelModel::FaultFor(const char* call, uint64_t number, FT_STATUS* status) const
{
    for (const auto& f : faults_.failingCalls) {
        // nth 0 matches every call of that name; otherwise only the call with that 1-based number.
        // The first matching entry wins.
        if (f.call == call && (f.nth == 0 || f.nth == number)) {
            *status = f.status;
            return true;
        }
    }
    return false;
}

// Counts the call, charges its time and applies an injected failure.
FT_STATUS VantrelModel::Begin(const char* call)
{
    // Time is charged and the call counted before any fault check, so a fault with nth 3 hits the
    // third attempt even if earlier attempts failed.
    clock_.Advance(timing_.callNs);
    uint64_t number = 0;
    for (auto& c : calls_) {
        if (c.first == call) {
            number = ++c.second;
            break;
        }
    }
    if (number == 0) {
        calls_.emplace_back(call, 1);
        number = 1;
    }
    // A time-based unplug is noticed here, so the pins drop at the first call after unplugAtNs
    // rather than at unplugAtNs itself.
    if (AdapterUnplugged())
        NoteUnplug();
    FT_STATUS st = FT_OK;
    if (FaultFor(call, number, &st))
        return st;
    return FT_OK;
}

VantrelModel::Handle* VantrelModel::HandleOf(FT_HANDLE h)
{
    // The opaque handle is matched against entry addresses; any other pointer gives null and then
    // FT_INVALID_HANDLE.
    for (auto& hd : handles_)
        if (static_cast<void*>(&hd) == h)
            return &hd;
    return nullptr;
}

FT_STATUS VantrelModel::CheckHandle(FT_HANDLE h, Handle** out)
{
    Handle* hd = HandleOf(h);
    if (!hd || !hd->open)
        return FT_INVALID_HANDLE;
    // Only the adapter's handles fail after an unplug; handles to other devices keep working.
    if (devices_[hd->device].isAdapter && AdapterUnplugged())
        return FT_IO_ERROR;
    *out = hd;
    return FT_OK;
}

FT_STATUS VantrelModel::FT_ListDevices(void* arg1, void* arg2, uint32_t flags)
{
    if (FT_STATUS st = Begin("FT_ListDevices"))
        return st;
    // An unplugged adapter is left out, so later indices shift down: with devices A, adapter, B,
    // index 1 then names B.
    std::vector<size_t> present;
    for (size_t i = 0; i < devices_.size(); ++i)
        if (!(devices_[i].isAdapter && AdapterUnplugged()))
            present.push_back(i);
    if (flags & FT_LIST_NUMBER_ONLY) {
        if (!arg1)
            return FT_INVALID_PARAMETER;
        *static_cast<uint32_t*>(arg1) = static_cast<uint32_t>(present.size());
        return FT_OK;
    }
    if (flags & FT_LIST_BY_INDEX) {
        // For FT_LIST_BY_INDEX the index travels in the pointer argument itself.
        const auto index = reinterpret_cast<uintptr_t>(arg1);
        if (!arg2)
            return FT_INVALID_PARAMETER;
        if (index >= present.size())
            return FT_DEVICE_NOT_FOUND;
        const UsbDevice& d = devices_[present[index]];
        const std::string& text = (flags & FT_OPEN_BY_SERIAL_NUMBER) ? d.serial : d.description;
        char* out = static_cast<char*>(arg2);
        // At most 63 characters plus the terminator are written, so the caller's buffer needs 64
        // bytes.
        const size_t n = std::min<size_t>(text.size(), 63);
        std::memcpy(out, text.data(), n);
        out[n] = '\0';
        return FT_OK;
    }
    // Any other flag combination is rejected.
    return FT_INVALID_PARAMETER;
}

FT_STATUS VantrelModel::FT_OpenEx(void* arg, uint32_t flags, FT_HANDLE* handle)
{
    if (FT_STATUS st = Begin("FT_OpenEx"))
        return st;
    if (!arg || !handle)
        return FT_INVALID_PARAMETER;
    if (flags != FT_OPEN_BY_DESCRIPTION && flags != FT_OPEN_BY_SERIAL_NUMBER)
        return FT_INVALID_PARAMETER;
    const char* want = static_cast<const char*>(arg);
    for (size_t i = 0; i < devices_.size(); ++i) {
        const UsbDevice& d = devices_[i];
        if (d.isAdapter && AdapterUnplugged())
            continue;
        const std::string& name = flags == FT_OPEN_BY_DESCRIPTION ? d.description : d.serial;
        if (name != want)
            continue;
        // A second open of a device fails while its first handle is still open.
        for (const auto& hd : handles_)
            if (hd.open && hd.device == i)
                return FT_DEVICE_NOT_OPENED; // already open in this process
        if (handles_.size() == handles_.capacity())
            return FT_INSUFFICIENT_RESOURCES;
        // The open cost is charged on top of callNs only when a handle is actually created.
        clock_.Advance(timing_.openNs);
        handles_.push_back(Handle{i, true});
        *handle = &handles_.back();
        if (d.isAdapter)
            adapterOpen_ = true;
        return FT_OK;
    }
    return FT_DEVICE_NOT_FOUND;
}

FT_STATUS VantrelModel::FT_SetBitMode(FT_HANDLE handle, uint8_t mask, uint8_t mode)
{
    if (FT_STATUS st = Begin("FT_SetBitMode"))
        return st;
    Handle* hd = nullptr;
    if (FT_STATUS st = CheckHandle(handle, &hd))
        return st;
    // Non-adapter devices accept the call with no effect.
    if (!devices_[hd->device].isAdapter)
        return FT_OK;
    pins_.Configure(mask, mode, clock_.Now());
    return FT_OK;
}

FT_STATUS VantrelModel::FT_SetLatencyTimer(FT_HANDLE handle, uint8_t ms)
{
    if (FT_STATUS st = Begin("FT_SetLatencyTimer"))
        return st;
    Handle* hd = nullptr;
    if (FT_STATUS st = CheckHandle(handle, &hd))
        return st;
    // A zero latency is rejected; the stored value sets how long after a write its captures become
    // readable.
    if (ms == 0)
        return FT_INVALID_PARAMETER;
    if (devices_[hd->device].isAdapter)
        latencyMs_ = ms;
    return FT_OK;
}

FT_STATUS VantrelModel::FT_SetTimeouts(FT_HANDLE handle, uint32_t readMs, uint32_t writeMs)
{
    if (FT_STATUS st = Begin("FT_SetTimeouts"))
        return st;
    Handle* hd = nullptr;
    if (FT_STATUS st = CheckHandle(handle, &hd))
        return st;
    if (devices_[hd->device].isAdapter) {
        readTimeoutMs_ = readMs;
        writeTimeoutMs_ = writeMs;
    }
    return FT_OK;
}

FT_STATUS VantrelModel::FT_SetBaudRate(FT_HANDLE handle, uint32_t baud)
{
    if (FT_STATUS st = Begin("FT_SetBaudRate"))
        return st;
    Handle* hd = nullptr;
    if (FT_STATUS st = CheckHandle(handle, &hd))
        return st;
    if (baud < kMinBaud || baud > kMaxBaud)
        return FT_INVALID_BAUD_RATE;
    if (devices_[hd->device].isAdapter)
        baud_ = baud;
    return FT_OK;
}

uint64_t VantrelModel::ByteClockNs() const
{
    // Example: 153600 baud times 16 is 2457600 bytes per second; (1e9 + 1228800) / 2457600 rounds
    // down to 407 ns. A zero rate gives 0.
    const uint64_t rate = uint64_t(baud_) * timing_.bitbangFactor;
    return rate ? (1000000000ull + rate / 2) / rate : 0;
}

size_t VantrelModel::VisibleEnd(uint64_t t) const
{
    size_t end = rxHead_;
    // Stops at the first chunk not yet visible, so a later chunk never shows before an earlier one
    // even if the latency changed between writes.
    for (const RxChunk& c : chunks_) {
        if (c.visibleAt > t)
            break;
        end = c.end;
    }
    return std::max(end, rxHead_);
}

void VantrelModel::DropRx(size_t upTo)
{
    rxHead_ = upTo;
    while (!chunks_.empty() && chunks_.front().end <= rxHead_)
        chunks_.pop_front();
    // Once everything is consumed the storage restarts at index 0; otherwise it is compacted and
    // each chunk end is shifted by the same amount so it still indexes rx_.
    if (rxHead_ == rx_.size()) {
        rx_.clear();
        rxHead_ = 0;
        chunks_.clear();
    } else if (rxHead_ > (size_t(1) << 16)) {
        // Keep the FIFO storage bounded when the host leaves bytes behind.
        rx_.erase(rx_.begin(), rx_.begin() + static_cast<std::ptrdiff_t>(rxHead_));
        for (RxChunk& c : chunks_)
            c.end -= rxHead_;
        rxHead_ = 0;
    }
}

FT_STATUS VantrelModel::FT_GetQueueStatus(FT_HANDLE handle, uint32_t* rxBytes)
{
    if (FT_STATUS st = Begin("FT_GetQueueStatus"))
        return st;
    Handle* hd = nullptr;
    if (FT_STATUS st = CheckHandle(handle, &hd))
        return st;
    if (!rxBytes)
        return FT_INVALID_PARAMETER;
    // The reported count is taken after the round trip, so it can include a chunk that became
    // visible during it; non-adapter devices always report 0.
    clock_.Advance(timing_.queueStatusNs);
    *rxBytes = devices_[hd->device].isAdapter ? static_cast<uint32_t>(VisibleEnd(clock_.Now()) - rxHead_) : 0;
    return FT_OK;
}

FT_STATUS VantrelModel::FT_Purge(FT_HANDLE handle, uint32_t mask)
{
    if (FT_STATUS st = Begin("FT_Purge"))
        return st;
    Handle* hd = nullptr;
    if (FT_STATUS st = CheckHandle(handle, &hd))
        return st;
    // Only an RX purge clears the FIFO; written bytes are applied during FT_Write, so nothing
    // waits to be purged on the transmit side.
    if (devices_[hd->device].isAdapter && (mask & FT_PURGE_RX)) {
        rx_.clear();
        rxHead_ = 0;
        chunks_.clear();
    }
    return FT_OK;
}

FT_STATUS VantrelModel::FT_Write(FT_HANDLE handle, const void* buffer, uint32_t count, uint32_t* written)
{
    // Cleared first so an injected or argument failure reports 0 bytes.
    if (written)
        *written = 0;
    if (FT_STATUS st = Begin("FT_Write"))
        return st;
    Handle* hd = nullptr;
    if (FT_STATUS st = CheckHandle(handle, &hd))
        return st;
    if (!buffer || !written)
        return FT_INVALID_PARAMETER;
    // Begin has already counted this call, so this is its own 1-based number.
    const uint64_t number = CallCount("FT_Write");
    uint32_t n = count;
    if (faults_.shortWriteCall != 0 && number == faults_.shortWriteCall)
        n = std::min(count, faults_.shortWriteBytes);
    if (!devices_[hd->device].isAdapter) {
        *written = n;
        return FT_OK;
    }
    const uint8_t* bytes = static_cast<const uint8_t*>(buffer);
    const uint64_t rate = uint64_t(baud_) * timing_.bitbangFactor;
    // A write starts no earlier than the end of the previous one, so the pin bytes of consecutive
    // writes never overlap.
    const uint64_t start = std::max(clock_.Now() + timing_.writeLatencyNs, nextSlot_);
    const bool sync = pins_.Mode() == FT_BITMODE_SYNC_BITBANG;
    for (uint32_t i = 0; i < n; ++i) {
        // Each byte's time is computed from start, so rounding does not accumulate: at 2457600
        // bytes per second, byte 1 lands at start + 406 ns and byte 2 at start + 813 ns.
        const uint64_t ti = start + (uint64_t(i) * 1000000000ull) / rate;
        clock_.AdvanceTo(ti);
        // Synchronous bit-bang: the pins are sampled just before the byte
        // is applied, so each capture shows the previous byte's effect.
        if (sync)
            rx_.push_back(pins_.Capture(ti));
        pins_.Apply(bytes[i], ti);
    }
    const uint64_t end = start + (uint64_t(n) * 1000000000ull) / rate;
    clock_.AdvanceTo(end);
    nextSlot_ = end;
    // Only synchronous mode captures, so other modes leave the FIFO untouched.
    if (sync && n)
        chunks_.push_back(RxChunk{rx_.size(), end + uint64_t(latencyMs_) * kNsPerMs});
    *written = n;
    return FT_OK;
}

FT_STATUS VantrelModel::FT_Read(FT_HANDLE handle, void* buffer, uint32_t count, uint32_t* read)
{
    if (read)
        *read = 0;
    if (FT_STATUS st = Begin("FT_Read"))
        return st;
    Handle* hd = nullptr;
    if (FT_STATUS st = CheckHandle(handle, &hd))
        return st;
    if (!buffer || !read)
        return FT_INVALID_PARAMETER;
    if (!devices_[hd->device].isAdapter) {
        // A non-adapter device never has data: the read waits out its whole time-out and returns 0
        // bytes.
        clock_.Advance(uint64_t(readTimeoutMs_) * kNsPerMs);
        return FT_OK;
    }
    const uint64_t number = CallCount("FT_Read");
    clock_.Advance(timing_.readLatencyNs);
    // A zero time-out is the library's default: wait without limit. Bytes
    // that will never come cannot be waited for in a model, so such a read
    // returns once everything captured has arrived.
    uint64_t deadline = clock_.Now() + uint64_t(readTimeoutMs_) * kNsPerMs;
    if (readTimeoutMs_ == 0)
        deadline = chunks_.empty() ? clock_.Now() : std::max(clock_.Now(), chunks_.back().visibleAt);
    const bool lose = faults_.shortReadCall != 0 && number == faults_.shortReadCall;
    // Blocks until the count has arrived, or the time-out passes.
    size_t want = rxHead_ + count;
    size_t avail = VisibleEnd(clock_.Now());
    // When too few bytes are visible, the read waits until the first chunk that completes the
    // request, capped by the deadline; a lossy read always waits to the deadline.
    if (avail < want || lose) {
        uint64_t at = deadline;
        if (!lose) {
            for (const RxChunk& c : chunks_) {
                if (c.end >= want) {
                    at = std::min(deadline, c.visibleAt);
                    break;
                }
            }
        }
        clock_.AdvanceTo(at);
        avail = VisibleEnd(clock_.Now());
    }
    // A read that runs out of time returns the bytes visible by then with FT_OK: head 0, count 10
    // and 6 visible gives 6.
    size_t take = std::min(want, avail) - rxHead_;
    if (lose) {
        // The lost bytes are removed from the FIFO without being copied, so the next read
        // continues after them.
        const size_t missing = std::min<size_t>(faults_.shortReadMissing, take);
        take -= missing;
        std::memcpy(buffer, rx_.data() + rxHead_, take);
        DropRx(rxHead_ + take + missing); // the lost bytes never arrive
    } else {
        std::memcpy(buffer, rx_.data() + rxHead_, take);
        DropRx(rxHead_ + take);
    }
    *read = static_cast<uint32_t>(take);
    return FT_OK;
}

} // namespace korv::sim
