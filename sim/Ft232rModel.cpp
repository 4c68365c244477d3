/*
 * Simulates the libftdi/libusb calls and the USB chip behind them as a discrete-event engine on
 * the shared virtual Clock. Each call charges host time through Cost, and RunUntil lets Step run
 * the earliest due event (a byte clocked onto the pins, a bus transaction ending, an OUT or IN
 * packet starting) up to the target time. Write Transfers wait in writes_ and reach rxFifo_ packet
 * by packet; in synchronous bit-bang each clocked byte leaves a capture in txFifo_, which IN
 * packets carry to the armed URB. UrbCompleted passes that data to the pending read, a blocking
 * read or remaining_, and unplugging, Close and reopening all pass through FailAll.
 */
#include "sim/Ft232rModel.h"

#include <algorithm>
#include <cstring>

#include "sim/Clock.h"

namespace korv::sim {

namespace {

// Bit-mode values as SetBitmode receives them and pins_.Mode() reports them; ClockPins treats any
// mode other than the two bit-bang ones as serial mode.
constexpr uint8_t kModeReset = 0x00;
constexpr uint8_t kModeAsyncBitbang = 0x01;
constexpr uint8_t kModeSyncBitbang = 0x04;
constexpr uint32_t kAsyncReadChunk = 64;      // the D2XX layer reads one packet per USB transfer
constexpr uint32_t kBlockingReadChunk = 4096; // libftdi's default read chunk
// In serial mode a byte takes ten bit times (start, eight data, stop): at 9600 baud that is
// 1041666 ns.
constexpr uint32_t kUartBitsPerByte = 10;
// libftdi's "USB device unavailable" and libusb's "no device".
constexpr int kUnavailable = -666;
constexpr int kNoDevice = -4;

} // namespace

// The device list never changes; an unplug only hides the entries marked isAdapter from Enumerate
// and the calls after it.
Ft232rModel::Ft232rModel(Clock& clock, TargetBus& bus, std::vector<Ft232rDevice> devices)
    : clock_(clock), pins_(bus), devices_(std::move(devices))
{
    remaining_.reserve(4096);
}

// ------------------------------------------------------------ bookkeeping

void Ft232rModel::Count(const char* call)
{
    // Counters are kept per call name in first-use order; std::string == compares contents, so any
    // pointer to the same text finds the same entry.
    for (auto& c : calls_) {
        if (c.first == call) {
            ++c.second;
            return;
        }
    }
    calls_.emplace_back(call, 1);
}

uint64_t Ft232rModel::CallCount(const std::string& call) const
{
    for (const auto& c : calls_)
        if (c.first == call)
            return c.second;
    return 0;
}

// Counts before matching, so nth is this call's 1-based count with failing calls included: a fault
// {"SubmitRead", 3} fails only the third SubmitRead. The first matching entry of faults_ wins.
bool Ft232rModel::Fail(const char* call, int* code)
{
    Count(call);
    const uint64_t n = CallCount(call);
    for (const auto& f : faults_) {
        if (f.call == call && (f.nth == 0 || f.nth == n)) {
            *code = f.code;
            return true;
        }
    }
    return false;
}

bool Ft232rModel::AdapterGone() const
{
    // A scheduled unplug counts as gone once the clock reaches unplugAt_, even before RunUntil has
    // noted it and failed the transfers.
    return unplugged_ || clock_.Now() >= unplugAt_;
}

bool Ft232rModel::Plugged() const
{
    return !AdapterGone();
}

bool Ft232rModel::OpenAdapter() const
{
    return openDevice_ >= 0 && devices_[static_cast<size_t>(openDevice_)].isAdapter;
}

bool Ft232rModel::Open() const
{
    // openGeneration_ stamps the plug-in that the open belongs to, so after PlugIn an earlier open
    // stays stale until Open is called again.
    return OpenAdapter() && openGeneration_ == generation_ && !AdapterGone();
}

uint64_t Ft232rModel::PinPeriodNs() const
{
    // Rounds to the nearest ns: 153600 baud x 16 = 2457600 bytes/s gives (1000000000 + 1228800) /
    // 2457600 = 407 ns; a zero rate falls back to 1000 ns.
    const uint64_t rate = uint64_t(baud_) * timing_.bitbangFactor;
    return rate ? (1000000000ull + rate / 2) / rate : 1000;
}

uint64_t Ft232rModel::ByteClockNs() const
{
    return PinPeriodNs();
}

void Ft232rModel::TrackUnread()
{
    // Only bytes submitted in synchronous bit-bang raise submittedToPins_, while receivedFromPins_
    // grows with every data byte reaching the host and with purged captures.
    const uint64_t unread = submittedToPins_ - receivedFromPins_;
    if (unread > maxUnread_)
        maxUnread_ = unread;
}

Ft232rModel::Transfer* Ft232rModel::Find(int id)
{
    if (id < 0)
        return nullptr;
    // An id lives in slot id % kSlots; the id check rejects released slots and slots since taken
    // by a newer id, e.g. id 5 once id 69 holds slot 5.
    Transfer& tr = slots_[id % kSlots];
    return tr.id == id ? &tr : nullptr;
}

int Ft232rModel::NewTransfer(bool write)
{
    // Tries at most kSlots ids upward from nextId_, skipping occupied slots: with nextId_ 5 and
    // slot 5 held, the new id is 6 and nextId_ becomes 7. A slot stays held after completion until
    // TransferDone, CancelTransfer or WriteBlocking sets its id to -1, so 64 unreleased transfers
    // make this return -1.
    for (int k = 0; k < kSlots; ++k) {
        const int id = nextId_ + k;
        Transfer& tr = slots_[id % kSlots];
        if (tr.id >= 0)
            continue;
        nextId_ = id + 1;
        tr = Transfer{};
        tr.id = id;
        tr.write = write;
        return id;
    }
    return -1; // libusb: out of memory
}

Ft232rModel::Transfer* Ft232rModel::FrontWrite()
{
    return writes_.empty() ? nullptr : Find(writes_.front());
}

void Ft232rModel::Finish(Transfer& tr, uint64_t t, bool failed)
{
    tr.done = true;
    tr.failed = failed;
    // doneAt may lie ahead of the clock (completion plus host wake-up); Completed and Await report
    // the transfer only once the clock reaches it.
    tr.doneAt = t;
    if (tr.write) {
        // Removing the id lets FrontWrite move to the next write in submission order.
        auto it = std::find(writes_.begin(), writes_.end(), tr.id);
        if (it != writes_.end())
            writes_.erase(it);
    } else if (read_ == tr.id) {
        read_ = -1;
    }
}

// ------------------------------------------------------------- the engine

void Ft232rModel::Cost(uint64_t ns)
{
    RunUntil(clock_.Now() + ns);
}

void Ft232rModel::RunUntil(uint64_t t)
{
    // A scheduled unplug inside the window splits it: events run only up to unplugAt_, then
    // everything fails, so nothing later happens as if the adapter were still there. unplugNoted_
    // keeps this to once per plug-in.
    if (!unplugNoted_ && unplugAt_ <= t) {
        while (Step(unplugAt_)) {
        }
        clock_.AdvanceTo(unplugAt_);
        NoteUnplug();
    }
    // Step runs one event per call and returns false once nothing is due by t; the clock then
    // moves to t even with no event there.
    while (Step(t)) {
    }
    clock_.AdvanceTo(t);
}

// The device leaves the bus: everything in flight fails, the pins let go.
void Ft232rModel::NoteUnplug()
{
    // FailAll and the pins' release happen only once per unplug.
    if (unplugNoted_)
        return;
    unplugNoted_ = true;
    unplugged_ = true;
    FailAll(clock_.Now());
    pins_.SetPresent(false, clock_.Now());
}

void Ft232rModel::FailAll(uint64_t t)
{
    // A transaction already on the bus is left to end; OnBusEnd then finds no front write or armed
    // URB and drops its bytes.
    for (Transfer& tr : slots_)
        if (tr.id >= 0 && !tr.done)
            Finish(tr, t, true);
    writes_.clear();
    read_ = -1;
    urb_ = InUrb{};
    rxFifo_.clear();
    rxReady_.clear();
    txFifo_.clear();
}

void Ft232rModel::UnplugNow()
{
    // Moving unplugAt_ to now makes RunUntil note the unplug at once.
    unplugAt_ = clock_.Now();
    RunUntil(clock_.Now());
}

void Ft232rModel::PlugIn()
{
    // Runs first so an unplug due by now is noted before its flags are cleared; the new generation
    // leaves any earlier open stale.
    RunUntil(clock_.Now());
    unplugged_ = false;
    unplugNoted_ = false;
    unplugAt_ = UINT64_MAX;
    ++generation_;
    latencyMs_ = 16;
    baud_ = 9600;
    lastInAt_ = clock_.Now();
    pins_.Reset(clock_.Now());
    pins_.SetPresent(true, clock_.Now());
}

// Runs the next event of the bus or the chip if it happens no later than
// limit. Events: a byte clocked onto the pins, the end of the transaction on
// the bus, the start of the next OUT or IN transaction.
bool Ft232rModel::Step(uint64_t limit)
{
    enum Kind { None, Pin, BusEnd, Out, In } kind = None;
    uint64_t when = UINT64_MAX;
    const uint64_t now = simNow_;
    // Picks the earliest event; the strict < keeps the first considered on a tie, so pins win over
    // bus end, OUT and IN in that order. Times before simNow_ are raised to it, so no event runs
    // in the past.
    auto consider = [&](Kind k, uint64_t t) {
        t = std::max(t, now);
        if (t < when) {
            when = t;
            kind = k;
        }
    };

    // Pins: the next byte of the receive FIFO, once its packet has arrived,
    // one byte clock after the last, and in synchronous bit-bang only while
    // the transmit FIFO has room for its capture.
    if (!rxFifo_.empty()) {
        // In synchronous bit-bang with the transmit FIFO full (txFifoBytes, 128 by default) no pin
        // event is offered; stalled_ makes stalls_ rise once per such stretch, as only ClockPins
        // clears it.
        const bool sync = pins_.Mode() == kModeSyncBitbang;
        if (!sync || txFifo_.size() < timing_.txFifoBytes)
            consider(Pin, std::max(nextPinAt_, rxReady_.front()));
        else if (!stalled_) {
            stalled_ = true;
            ++stalls_;
        }
    }
    if (busy_)
        consider(BusEnd, busEndAt_);
    else {
        // OUT: the front write's next packet, when the chip has room for it.
        if (Transfer* w = FrontWrite()) {
            // The packet is offered only if it fits whole: with 200 bytes in the 256-byte FIFO a
            // 64-byte packet waits until the pins have taken 8 bytes.
            const uint32_t p = std::min(timing_.maxPacket, w->size - w->moved);
            if (rxFifo_.size() + p <= timing_.rxFifoBytes)
                consider(Out, std::max(busFreeAt_, w->startAt));
        }
        // IN: while a packet read is armed, a full packet as soon as 62 bytes
        // wait, otherwise whatever is there when the latency timer runs out.
        if (urb_.armed) {
            // With fewer than 62 data bytes waiting the packet waits for the latency timer, e.g.
            // 16 ms after the last IN; with 62 or more it goes once the bus is free and the URB
            // armed.
            const uint32_t full = timing_.maxPacket - timing_.inStatusBytes;
            uint64_t t = std::max(busFreeAt_, urb_.armedAt);
            if (txFifo_.size() < full)
                t = std::max(t, lastInAt_ + uint64_t(latencyMs_) * kNsPerMs);
            consider(In, t);
        }
    }
    // An event past limit is left for a later call; Await and ReadBlocking rely on this false
    // return to stop stepping.
    if (kind == None || when > limit)
        return false;
    // simNow_ follows events only; the clock may already be later, and AdvanceTo never moves it
    // back.
    simNow_ = when;
    clock_.AdvanceTo(when);
    switch (kind) {
    case Pin: ClockPins(when); break;
    case BusEnd: OnBusEnd(when); break;
    case Out: OutPacket(when); break;
    case In: InPacket(when); break;
    case None: break;
    }
    return true;
}

void Ft232rModel::ClockPins(uint64_t t)
{
    stalled_ = false;
    const uint8_t byte = rxFifo_.front();
    rxFifo_.pop_front();
    // rxReady_ holds each byte's arrival time and is popped with it, so the two queues stay the
    // same length.
    rxReady_.pop_front();
    const uint8_t mode = pins_.Mode();
    if (mode == kModeSyncBitbang || mode == kModeAsyncBitbang) {
        // The pins are sampled just before the byte is applied: each
        // capture shows the effect of the byte before it.
        if (mode == kModeSyncBitbang)
            txFifo_.push_back(pins_.Capture(t));
        pins_.Apply(byte, t);
        nextPinAt_ = t + PinPeriodNs();
    } else {
        // Serial mode: the byte leaves on TXD, no pin of the module moves.
        nextPinAt_ = t + kUartBitsPerByte * 1000000000ull / std::max<uint32_t>(baud_, 1);
    }
}

void Ft232rModel::OutPacket(uint64_t start)
{
    Transfer* w = FrontWrite();
    // The OUT transaction only occupies the bus here; its bytes reach the receive FIFO at
    // OnBusEnd. A full packet takes (64 + 13) x 683 = 52591 ns.
    const uint32_t p = std::min(timing_.maxPacket, w->size - w->moved);
    busy_ = true;
    busIn_ = false;
    busBytes_ = p;
    busEndAt_ = start + uint64_t(p + timing_.transactionOverhead) * timing_.busByteNs;
    ++packetsOut_;
}

void Ft232rModel::InPacket(uint64_t start)
{
    const uint32_t full = timing_.maxPacket - timing_.inStatusBytes;
    const uint32_t p = std::min<uint32_t>(full, static_cast<uint32_t>(txFifo_.size()));
    // Captures leave the transmit FIFO at the packet's start, so the pins get room at once; p may
    // be 0, a status-only packet of (0 + 2 + 13) x 683 = 10245 ns.
    for (uint32_t i = 0; i < p; ++i) {
        busData_[i] = txFifo_.front();
        txFifo_.pop_front();
    }
    busy_ = true;
    busIn_ = true;
    busBytes_ = p;
    busEndAt_ = start + uint64_t(p + timing_.inStatusBytes + timing_.transactionOverhead) * timing_.busByteNs;
    ++packetsIn_;
    if (p == 0)
        ++statusOnly_;
}

void Ft232rModel::OnBusEnd(uint64_t t)
{
    busy_ = false;
    busFreeAt_ = t;
    if (!busIn_) {
        Transfer* w = FrontWrite();
        if (!w)
            return; // cancelled meanwhile: the packet was not taken
        // Every byte of the packet is ready for the pins at the bus end; the write completes once
        // its last byte is taken, the host learning of it hostCompleteNs later.
        for (uint32_t i = 0; i < busBytes_; ++i) {
            rxFifo_.push_back(w->data[w->moved + i]);
            rxReady_.push_back(t);
        }
        w->moved += busBytes_;
        if (w->moved == w->size)
            Finish(*w, t + timing_.hostCompleteNs, false);
        return;
    }
    // The chip sent data: its latency timer starts again.
    lastInAt_ = t;
    if (!urb_.armed)
        return; // cancelled meanwhile: the data is lost
    // got counts status bytes against a capacity that includes them: a 64-byte URB completes after
    // any one packet, a 4096-byte one after 64 full packets (3968 data bytes) or at the first
    // short packet, e.g. 10 data bytes + 2 = 12 < 64.
    urb_.got += busBytes_ + timing_.inStatusBytes;
    std::memcpy(urbData_ + urbDataLen_, busData_, busBytes_);
    urbDataLen_ += busBytes_;
    const bool shortPacket = busBytes_ + timing_.inStatusBytes < timing_.maxPacket;
    if (shortPacket || urb_.got >= urb_.capacity)
        UrbCompleted(t);
}

// libftdi's read callback: the data of the USB transfer goes to the pending
// read (beyond it into the library's buffer); a read still short submits the
// next transfer from inside the event loop.
void Ft232rModel::UrbCompleted(uint64_t t)
{
    urb_.armed = false;
    const uint32_t n = urbDataLen_;
    urbDataLen_ = 0;
    // Every data byte reaching the host counts as received from the pins, whoever takes it.
    receivedFromPins_ += n;
    // n == 0 marks a status-only transfer, which ends ReadBlocking's loop.
    if (blockingRead_) {
        std::memcpy(blockingData_ + blockingLen_, urbData_, n);
        blockingLen_ += n;
        blockingUrbDone_ = true;
        blockingUrbDoneAt_ = t + timing_.hostCompleteNs;
        blockingUrbStatusOnly_ = n == 0;
        return;
    }
    Transfer* r = Find(read_);
    // With no pending read the data is kept in remaining_ for the next read.
    if (!r) {
        remaining_.insert(remaining_.end(), urbData_, urbData_ + n);
        return;
    }
    // Bytes beyond the read's size go to remaining_, so nothing the chip sent is dropped.
    const uint32_t take = std::min(n, r->size - r->moved);
    std::memcpy(r->readBuf + r->moved, urbData_, take);
    r->moved += take;
    remaining_.insert(remaining_.end(), urbData_ + take, urbData_ + n);
    if (r->moved == r->size) {
        Finish(*r, t + timing_.hostCompleteNs, false);
        return;
    }
    // A read still short re-arms a 64-byte URB that may start hostCompleteNs + hostSubmitNs later,
    // 35 us by default.
    urb_.armed = true;
    urb_.armedAt = t + timing_.hostCompleteNs + timing_.hostSubmitNs;
    urb_.capacity = kAsyncReadChunk;
    urb_.got = 0;
}

// ------------------------------------------------------------- the calls

int Ft232rModel::Enumerate()
{
    int code = 0;
    if (Fail("Enumerate", &code))
        return code;
    // The cost comes first, so an unplug due within it already hides the adapter. listed_ maps
    // listing indices to devices_; Description, SerialNumber and Open use the latest listing.
    Cost(timing_.enumerateNs);
    listed_.clear();
    for (size_t i = 0; i < devices_.size(); ++i)
        if (!(devices_[i].isAdapter && AdapterGone()))
            listed_.push_back(i);
    return static_cast<int>(listed_.size());
}

// The product description and the serial number are string descriptors of
// the device's EEPROM; reading one costs a control transfer.
int Ft232rModel::DeviceString(const char* call, int index, std::string Ft232rDevice::*field, char* buf, int len)
{
    int code = 0;
    if (Fail(call, &code))
        return code;
    Cost(timing_.descriptionNs);
    // The cost is paid before the arguments are checked, so a bad index still advances the clock.
    if (index < 0 || static_cast<size_t>(index) >= listed_.size() || len <= 0)
        return -1;
    const Ft232rDevice& d = devices_[listed_[static_cast<size_t>(index)]];
    if (d.isAdapter && AdapterGone())
        return -4; // gone since the listing
    const std::string& text = d.*field;
    // Copies at most len - 1 characters and always terminates: len 8 with a 10-character serial
    // gives its first 7.
    const size_t n = std::min<size_t>(text.size(), static_cast<size_t>(len) - 1);
    std::memcpy(buf, text.data(), n);
    buf[n] = '\0';
    return 0;
}

int Ft232rModel::Description(int index, char* buf, int len)
{
    return DeviceString("Description", index, &Ft232rDevice::description, buf, len);
}

int Ft232rModel::SerialNumber(int index, char* buf, int len)
{
    return DeviceString("SerialNumber", index, &Ft232rDevice::serial, buf, len);
}

int Ft232rModel::Open(int index)
{
    int code = 0;
    if (Fail("Open", &code))
        return code;
    // Argument and presence checks come before the cost, so a refused Open takes no virtual time.
    if (index < 0 || static_cast<size_t>(index) >= listed_.size())
        return -3;
    const size_t dev = listed_[static_cast<size_t>(index)];
    if (devices_[dev].isAdapter && AdapterGone())
        return -4;
    Cost(timing_.openNs);
    // Close fails whatever the previous adapter open had in flight and counts as a Close call.
    Close();
    openDevice_ = static_cast<int>(dev);
    // Opening any other device only records it; later requests reach nothing on the module.
    if (devices_[dev].isAdapter) {
        ++opens_;
        openGeneration_ = generation_;
        // ftdi_usb_open_dev resets the chip's serial engine and sets 9600
        // baud; the bit mode stays as the last program left it.
        libBitbang_ = false;
        baud_ = 9600;
        // Transfers, FIFO contents and leftover read data from before the open are dropped and the
        // latency timer counts from now; latencyMs_ keeps its value.
        FailAll(clock_.Now());
        remaining_.clear();
        remainingHead_ = 0;
        lastInAt_ = clock_.Now();
    }
    return 0;
}

void Ft232rModel::Close()
{
    Count("Close");
    if (openDevice_ < 0)
        return;
    // Only an open adapter has transfers and FIFOs to fail.
    if (OpenAdapter())
        FailAll(clock_.Now());
    openDevice_ = -1;
}

// A control request to the open adapter: -1 failed, 0 went through, 1 the
// open device is a decoy (the request goes to it, nothing on the module).
int Ft232rModel::Control()
{
    // Pending events run first so an unplug due by now is noted before the checks; presence is
    // checked again after the request's cost, as the adapter may leave during it.
    RunUntil(clock_.Now());
    if (openDevice_ < 0)
        return -1;
    if (!OpenAdapter())
        return 1;
    if (openGeneration_ != generation_ || AdapterGone())
        return -1;
    Cost(timing_.controlNs);
    return AdapterGone() ? -1 : 0;
}

int Ft232rModel::SetBitmode(uint8_t mask, uint8_t mode)
{
    int code = 0;
    if (Fail("SetBitmode", &code))
        return code;
    const int c = Control();
    if (c < 0)
        return -2; // "USB device unavailable" / request failed
    // libBitbang_ follows the request even on a decoy, any nonzero mode counting as bit-bang; only
    // the adapter's pins change.
    libBitbang_ = mode != kModeReset;
    if (c == 0)
        pins_.Configure(mask, mode, clock_.Now());
    return 0;
}

int Ft232rModel::SetLatencyTimer(uint8_t ms)
{
    int code = 0;
    if (Fail("SetLatencyTimer", &code))
        return code;
    if (ms < 1)
        return -1;
    const int c = Control();
    if (c < 0)
        return -2;
    if (c == 0)
        latencyMs_ = ms;
    return 0;
}

int Ft232rModel::SetBaudrate(int baud)
{
    int code = 0;
    if (Fail("SetBaudrate", &code))
        return code;
    if (baud <= 0)
        return -1;
    // In bit-bang the rate is multiplied by libftdiBitbangFactor before the limit check: 38400
    // becomes 153600 and is stored in baud_; 800000 becomes 3200000 and is refused.
    const uint64_t effective = libBitbang_ ? uint64_t(baud) * timing_.libftdiBitbangFactor : uint64_t(baud);
    if (effective > 3000000)
        return -1;
    const int c = Control();
    if (c < 0)
        return -2;
    if (c == 0)
        baud_ = static_cast<uint32_t>(effective);
    return 0;
}

void Ft232rModel::SetTimeouts(int readMs, int writeMs)
{
    Count("SetTimeouts");
    // Negative time-outs clamp to 0, which puts Await's deadline right after its poll cost.
    readTimeoutMs_ = static_cast<uint32_t>(std::max(readMs, 0));
    writeTimeoutMs_ = static_cast<uint32_t>(std::max(writeMs, 0));
}

int Ft232rModel::PurgeRx()
{
    int code = 0;
    if (Fail("PurgeRx", &code))
        return code;
    const int c = Control();
    if (c < 0)
        return -1;
    if (c == 0) {
        // Purged captures count as received, so submittedToPins_ minus receivedFromPins_ leaves
        // them out; the leftover buffer is emptied even on a decoy.
        receivedFromPins_ += txFifo_.size();
        txFifo_.clear();
    }
    remaining_.clear();
    remainingHead_ = 0;
    return 0;
}

int Ft232rModel::SubmitWrite(const uint8_t* buf, int size)
{
    int code = 0;
    if (Fail("SubmitWrite", &code))
        return code;
    // Pending events run first, so an unplug due by now is noted and its transfers failed.
    RunUntil(clock_.Now());
    if (openDevice_ < 0 || size < 0)
        return kUnavailable;
    if (OpenAdapter() && (openGeneration_ != generation_ || AdapterGone()))
        return kNoDevice;
    const int id = NewTransfer(true);
    if (id < 0)
        return id;
    Transfer& tr = *Find(id);
    tr.size = static_cast<uint32_t>(size);
    tr.data.assign(buf, buf + size);
    Cost(timing_.hostSubmitNs);
    if (!OpenAdapter()) {
        // A decoy swallows the bytes.
        tr.moved = tr.size;
        Finish(tr, clock_.Now(), false);
        return id;
    }
    // startAt falls after the submit cost; Step offers the first packet no earlier.
    tr.startAt = clock_.Now();
    if (size == 0) {
        Finish(tr, clock_.Now(), false);
        return id;
    }
    // Only bytes submitted in synchronous bit-bang are expected back as captures and counted for
    // MaxUnread.
    if (pins_.Mode() == kModeSyncBitbang) {
        submittedToPins_ += tr.size;
        TrackUnread();
    }
    writes_.push_back(id);
    return id;
}

int Ft232rModel::SubmitRead(uint8_t* buf, int size)
{
    int code = 0;
    if (Fail("SubmitRead", &code))
        return code;
    RunUntil(clock_.Now());
    if (openDevice_ < 0 || size <= 0)
        return kUnavailable;
    if (OpenAdapter() && (openGeneration_ != generation_ || AdapterGone()))
        return kNoDevice;
    // A second read, asynchronous or blocking, is refused while one is pending.
    if (read_ >= 0 || blockingRead_)
        return -1; // one read at a time
    const int id = NewTransfer(false);
    if (id < 0)
        return id;
    Transfer& tr = *Find(id);
    tr.size = static_cast<uint32_t>(size);
    tr.readBuf = buf;
    // Data left in libftdi's buffer by the last read comes first.
    const uint32_t have = static_cast<uint32_t>(remaining_.size() - remainingHead_);
    const uint32_t take = std::min(have, tr.size);
    std::memcpy(buf, remaining_.data() + remainingHead_, take);
    remainingHead_ += take;
    if (remainingHead_ == remaining_.size()) {
        remaining_.clear();
        remainingHead_ = 0;
    }
    tr.moved = take;
    if (take == tr.size) {
        Finish(tr, clock_.Now(), false);
        return id;
    }
    Cost(timing_.hostSubmitNs);
    // A decoy read arms no URB, so nothing completes it; TransferDone fails it after the read
    // time-out.
    if (!OpenAdapter()) {
        read_ = id; // a decoy sends nothing
        return id;
    }
    read_ = id;
    // One 64-byte URB armed now; UrbCompleted re-arms it until the read is full.
    urb_.armed = true;
    urb_.armedAt = clock_.Now();
    urb_.capacity = kAsyncReadChunk;
    urb_.got = 0;
    return id;
}

void Ft232rModel::Poll()
{
    Count("Poll");
    Cost(timing_.hostPollNs);
}

bool Ft232rModel::Await(int transfer, int waitMs)
{
    Count("Await");
    Cost(timing_.hostPollNs);
    // The deadline counts from after the poll cost; waitMs 0 gives a deadline of the current time.
    const uint64_t deadline = clock_.Now() + uint64_t(std::max(waitMs, 0)) * kNsPerMs;
    for (;;) {
        Transfer* tr = Find(transfer);
        // A released or unknown id counts as done.
        if (!tr)
            return true;
        // Steps one event at a time up to the earlier of doneAt and the deadline; when nothing
        // more is due, RunUntil moves the clock there and the two checks below decide.
        const uint64_t until = tr->done ? std::min(tr->doneAt, deadline) : deadline;
        if (Step(until))
            continue;
        RunUntil(until);
        if (tr->done && tr->doneAt <= clock_.Now())
            return true;
        if (clock_.Now() >= deadline)
            return false;
    }
}

bool Ft232rModel::Completed(int transfer)
{
    Transfer* tr = Find(transfer);
    // Runs no events and costs no time; an unknown or released id reads as completed.
    return !tr || (tr->done && tr->doneAt <= clock_.Now());
}

int Ft232rModel::TransferDone(int transfer)
{
    Count("TransferDone");
    Transfer* tr = Find(transfer);
    if (!tr)
        return -1;
    if (!tr->done || tr->doneAt > clock_.Now()) {
        // libftdi waits for ever; nothing here completes a transfer after
        // the time-out of its direction, so the model stops there.
        const uint32_t ms = tr->write ? writeTimeoutMs_ : readTimeoutMs_;
        // On time-out an unfinished write leaves the queue while bytes the chip took stay in its
        // FIFO, and a pending read disarms its URB; either way the transfer fails now.
        if (!Await(transfer, static_cast<int>(ms)) && !tr->done) {
            if (tr->write && tr->moved < tr->size) {
                auto it = std::find(writes_.begin(), writes_.end(), tr->id);
                if (it != writes_.end())
                    writes_.erase(it);
            }
            if (!tr->write && read_ == tr->id) {
                read_ = -1;
                urb_ = InUrb{};
            }
            Finish(*tr, clock_.Now(), true);
        }
    }
    // A failed transfer reports -1 whatever it moved; the slot is released either way, so the id
    // is invalid afterwards.
    const int result = tr->failed ? -1 : static_cast<int>(tr->moved);
    tr->id = -1;
    return result;
}

void Ft232rModel::CancelTransfer(int transfer)
{
    Count("CancelTransfer");
    Transfer* tr = Find(transfer);
    if (!tr)
        return;
    // Events run first so a packet whose bus end is due has already landed.
    RunUntil(clock_.Now());
    if (!tr->done) {
        if (tr->write) {
            auto it = std::find(writes_.begin(), writes_.end(), tr->id);
            if (it != writes_.end()) {
                // A packet on the bus still arrives; the rest never goes.
                if (busy_ && !busIn_ && it == writes_.begin()) {
                    for (uint32_t i = 0; i < busBytes_; ++i) {
                        rxFifo_.push_back(tr->data[tr->moved + i]);
                        rxReady_.push_back(busEndAt_);
                    }
                    busy_ = false;
                    busFreeAt_ = busEndAt_;
                }
                writes_.erase(it);
            }
        } else if (read_ == tr->id) {
            read_ = -1;
            urb_ = InUrb{};
            urbDataLen_ = 0;
        }
        // The host's completion cost is paid only when something was pending; the slot is released
        // without being marked done.
        Cost(timing_.hostCompleteNs);
    }
    tr->id = -1;
}

int Ft232rModel::WriteBlocking(const uint8_t* buf, int size)
{
    Count("WriteBlocking");
    int offset = 0;
    while (offset < size) {
        // 10000 bytes go as 4096, 4096 and 1808, each chunk awaited for the write time-out.
        const int chunk = std::min(size - offset, 4096);
        const int id = SubmitWrite(buf + offset, chunk);
        if (id < 0)
            return -1;
        Transfer* tr = Find(id);
        const bool ok = Await(id, static_cast<int>(writeTimeoutMs_)) && tr->done && !tr->failed;
        const uint32_t moved = tr->moved;
        // A chunk not done in time is cancelled with its taken bytes still counted; a done one
        // only releases its slot.
        if (!tr->done) {
            CancelTransfer(id);
        } else {
            tr->id = -1;
        }
        offset += static_cast<int>(moved);
        if (!ok)
            return offset > 0 ? offset : -1;
    }
    return offset;
}

int Ft232rModel::ReadBlocking(uint8_t* buf, int size)
{
    Count("ReadBlocking");
    RunUntil(clock_.Now());
    // Only an open adapter reads; a decoy or no open device gives kUnavailable.
    if (openDevice_ < 0 || !OpenAdapter())
        return kUnavailable;
    int offset = 0;
    const uint32_t have = static_cast<uint32_t>(remaining_.size() - remainingHead_);
    const uint32_t first = std::min<uint32_t>(have, static_cast<uint32_t>(size));
    std::memcpy(buf, remaining_.data() + remainingHead_, first);
    remainingHead_ += first;
    if (remainingHead_ == remaining_.size()) {
        remaining_.clear();
        remainingHead_ = 0;
    }
    offset = static_cast<int>(first);
    while (offset < size) {
        // Checked each round, so an unplug or replug between transfers ends the read with -1 even
        // after bytes were copied.
        if (openGeneration_ != generation_ || AdapterGone())
            return -1;
        // One bulk transfer of the read chunk: it ends with a short packet
        // or when full.
        blockingRead_ = true;
        blockingLen_ = 0;
        blockingUrbDone_ = false;
        Cost(timing_.hostSubmitNs);
        urb_.armed = true;
        urb_.armedAt = clock_.Now();
        urb_.capacity = kBlockingReadChunk;
        urb_.got = 0;
        const uint64_t deadline = clock_.Now() + uint64_t(readTimeoutMs_) * kNsPerMs;
        while (!blockingUrbDone_ && Step(deadline)) {
        }
        blockingRead_ = false;
        // On time-out the URB is disarmed and the clock runs on to the deadline.
        if (!blockingUrbDone_) {
            urb_ = InUrb{};
            RunUntil(deadline);
            return -1; // libusb time-out
        }
        // The host sees the data only hostCompleteNs after the URB ended.
        RunUntil(std::max(clock_.Now(), blockingUrbDoneAt_));
        // A status-only transfer means the chip held nothing when its latency timer ran out, which
        // ends the read short.
        if (blockingUrbStatusOnly_)
            return offset; // nothing more to read
        const uint32_t want = static_cast<uint32_t>(size - offset);
        const uint32_t take = std::min(want, blockingLen_);
        std::memcpy(buf + offset, blockingData_, take);
        offset += static_cast<int>(take);
        // Data beyond size waits in remaining_ for the next read.
        remaining_.insert(remaining_.end(), blockingData_ + take, blockingData_ + blockingLen_);
    }
    return offset;
}

} // namespace korv::sim
