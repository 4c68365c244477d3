// The D2XX layer over libftdi, run on a substitute libftdi that behaves like
// an FTDI chip in synchronous bit-bang mode: one captured byte per written
// byte, and no byte clocked out once 128 captures wait unread. It can also
// return short reads, stop answering, and fail chosen calls.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/RecordingHost.h"
#include "hw/D2XXUnit.h"
#include "hw/FtFunkc.h"

namespace korv::test {
namespace {

class FakeFtdi final : public FtdiLib {
public:
    struct Device {
        std::string description;
        bool readable = true;
        std::string serial = {};
    };
    std::vector<Device> devices{{"USB <-> Serial"}, {"Vantrel"}};
    std::map<std::string, int> fail; // call -> libftdi error code ("Write", "Read" for the transfers)
    int readChunk = 1 << 20;         // most bytes one packet brings in
    bool stalled = false;            // reads bring nothing
    bool swallow = false;            // written bytes leave no capture (not clocking)
    int lagReads = 0;                // event passes until a capture arrives
    int opened = -1;
    std::vector<std::pair<uint8_t, uint8_t>> bitmodes;
    std::vector<int> bauds;
    int readTimeout = -1, writeTimeout = -1;
    size_t maxUnread = 0; // bytes submitted for the pins and not yet read back
    bool overfilled = false;
    std::vector<uint8_t> out;          // bytes put on the pins
    int readCalls = 0;                 // reads submitted
    std::function<void()> onEmptyRead; // a wait in which nothing arrived (latency timer)
    std::function<void(int)> onWait;   // a blocking wait of so many ms ran out

    int Enumerate() override { return Fails("Enumerate") ? fail["Enumerate"] : int(devices.size()); }
    int Description(int i, char* buf, int len) override
    {
        if (Fails("Description") || !devices[i].readable)
            return -4;
        std::snprintf(buf, len, "%s", devices[i].description.c_str());
        return 0;
    }
    int SerialNumber(int i, char* buf, int len) override
    {
        if (!devices[i].readable)
            return -4;
        std::snprintf(buf, len, "%s", devices[i].serial.c_str());
        return 0;
    }
    int Open(int i) override
    {
        if (Fails("Open"))
            return fail["Open"];
        opened = i;
        return 0;
    }
    void Close() override { opened = -1; }
    int SetBitmode(uint8_t mask, uint8_t mode) override
    {
        bitmodes.push_back({mask, mode});
        return Fails("SetBitmode") ? fail["SetBitmode"] : 0;
    }
    int SetLatencyTimer(uint8_t) override { return Fails("SetLatencyTimer") ? fail["SetLatencyTimer"] : 0; }
    int SetBaudrate(int baud) override
    {
        bauds.push_back(baud);
        return Fails("SetBaudrate") ? fail["SetBaudrate"] : 0;
    }
    void SetTimeouts(int r, int w) override
    {
        readTimeout = r;
        writeTimeout = w;
    }
    int PurgeRx() override
    {
        delivered_ += captured_.size();
        captured_.clear();
        return Fails("PurgeRx") ? fail["PurgeRx"] : 0;
    }
    int SubmitWrite(const uint8_t* buf, int size) override
    {
        if (Fails("Write"))
            return fail["Write"];
        Transfer t;
        t.write = true;
        t.data.assign(buf, buf + size);
        submitted_ += size;
        maxUnread = std::max<size_t>(maxUnread, submitted_ - delivered_);
        if (submitted_ - delivered_ > 128)
            overfilled = true;
        const int id = Add(std::move(t));
        Pump(); // the bytes reach the chip at once
        return id;
    }
    int SubmitRead(uint8_t* buf, int size) override
    {
        if (Fails("Read"))
            return fail["Read"];
        ++readCalls;
        Transfer t;
        t.buf = buf;
        t.size = size;
        return Add(std::move(t));
    }
    void Poll() override { Pump(); }
    bool Await(int id, int waitMs) override
    {
        Pump();
        if (Completed(id))
            return true;
        for (int ms = 0; ms < waitMs; ++ms) {
            if (onWait)
                onWait(1);
            const size_t before = captured_.size();
            Pump();
            if (Completed(id))
                return true;
            if (captured_.size() == before && onEmptyRead)
                onEmptyRead();
        }
        return false;
    }
    bool Completed(int id) override { return !transfers_.count(id) || transfers_[id].done; }
    int TransferDone(int id) override
    {
        for (int i = 0; i < 1000 && !Completed(id); ++i)
            Pump();
        auto it = transfers_.find(id);
        if (it == transfers_.end())
            return -1;
        const int r = it->second.done ? it->second.result : -1;
        transfers_.erase(it);
        return r;
    }
    void CancelTransfer(int id) override { transfers_.erase(id); }

private:
    struct Transfer {
        bool write = false;
        std::vector<uint8_t> data;
        size_t taken = 0;
        uint8_t* buf = nullptr;
        int size = 0;
        int got = 0;
        bool done = false;
        int result = 0;
    };
    int Add(Transfer t)
    {
        transfers_[next_] = std::move(t);
        order_.push_back(next_);
        return next_++;
    }
    // One pass of the event loop: the chip takes written bytes while its
    // read-back FIFO has room, and the pending read brings what arrived.
    void Pump()
    {
        ++passes_;
        for (int id : order_) {
            auto it = transfers_.find(id);
            if (it == transfers_.end() || it->second.done || !it->second.write)
                continue;
            Transfer& t = it->second;
            while (t.taken < t.data.size() && captured_.size() + inFlight_.size() < 128) {
                const uint8_t b = t.data[t.taken++];
                out.push_back(b);
                const uint8_t c = static_cast<uint8_t>(b ^ 0xA5);
                if (swallow)
                    continue;
                if (lagReads)
                    inFlight_.push_back({c, passes_ + lagReads});
                else
                    captured_.push_back(c);
            }
            if (t.taken == t.data.size()) {
                t.done = true;
                t.result = int(t.data.size());
            } else {
                break; // in order
            }
        }
        while (!inFlight_.empty() && inFlight_.front().second <= passes_) {
            captured_.push_back(inFlight_.front().first);
            inFlight_.pop_front();
        }
        for (int id : order_) {
            auto it = transfers_.find(id);
            if (it == transfers_.end() || it->second.done || it->second.write)
                continue;
            Transfer& t = it->second;
            if (Fails("Read")) {
                t.done = true;
                t.result = fail["Read"];
                continue;
            }
            if (stalled)
                continue;
            // Every packet that has arrived is handled in this pass, each of
            // at most readChunk bytes.
            while (t.got < t.size && !captured_.empty()) {
                int n = std::min({t.size - t.got, readChunk, int(captured_.size())});
                for (int i = 0; i < n; ++i) {
                    t.buf[t.got++] = captured_.front();
                    captured_.pop_front();
                }
                delivered_ += size_t(n);
            }
            if (t.got == t.size) {
                t.done = true;
                t.result = t.size;
            }
        }
        std::deque<int> live;
        for (int id : order_)
            if (transfers_.count(id))
                live.push_back(id);
        order_.swap(live);
    }
    bool Fails(const std::string& call) const { return fail.count(call) != 0; }
    std::map<int, Transfer> transfers_;
    std::deque<int> order_;
    int next_ = 0;
    std::deque<uint8_t> captured_;
    std::deque<std::pair<uint8_t, int>> inFlight_;
    int passes_ = 0;
    size_t submitted_ = 0, delivered_ = 0;
};

class MsTicks final : public TickSource {
public:
    uint32_t TickCount() override { return now += 1; }
    uint32_t now = 0;
};

struct UnitBench {
    UnitBench() : unit(lib, ticks)
    {
        lib.onWait = [this](int ms) { ticks.now += static_cast<uint32_t>(ms); };
    }
    FT_HANDLE Open(const char* desc = "Vantrel")
    {
        FT_HANDLE h = nullptr;
        status = unit.FT_OpenEx(const_cast<char*>(desc), FT_OPEN_BY_DESCRIPTION, &h);
        return h;
    }
    FakeFtdi lib;
    MsTicks ticks;
    D2XXUnit unit;
    FT_STATUS status = FT_OK;
};

std::vector<uint8_t> Pattern(size_t n)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<uint8_t>(i * 7 + 3);
    return v;
}

TEST(D2xxUnit, LongWriteNeverLeavesMoreThan128UnreadAndReadsBackInOrder)
{
    for (int chunk : {1 << 20, 62, 7, 1}) {
        UnitBench b;
        b.lib.readChunk = chunk;
        FT_HANDLE h = b.Open();
        ASSERT_EQ(b.status, FT_OK);
        auto data = Pattern(5000);
        uint32_t written = 0;
        EXPECT_EQ(b.unit.FT_Write(h, data.data(), 5000, &written), FT_OK);
        EXPECT_EQ(written, 5000u) << chunk;
        EXPECT_FALSE(b.lib.overfilled) << chunk;
        EXPECT_LE(b.lib.maxUnread, 128u);
        EXPECT_EQ(b.lib.out, data);

        uint32_t rx = 0;
        EXPECT_EQ(b.unit.FT_GetQueueStatus(h, &rx), FT_OK);
        EXPECT_EQ(rx, 5000u) << chunk;
        std::vector<uint8_t> back(5000);
        uint32_t got = 0;
        EXPECT_EQ(b.unit.FT_Read(h, back.data(), 3000, &got), FT_OK);
        EXPECT_EQ(got, 3000u);
        EXPECT_EQ(b.unit.FT_Read(h, back.data() + 3000, 2000, &got), FT_OK);
        EXPECT_EQ(got, 2000u);
        for (size_t i = 0; i < data.size(); ++i)
            ASSERT_EQ(back[i], data[i] ^ 0xA5) << i;
        EXPECT_EQ(b.unit.FT_GetQueueStatus(h, &rx), FT_OK);
        EXPECT_EQ(rx, 0u);
    }
}

// When the device stops answering, the write ends after its time-out with
// what went out and the read returns what arrived, both without blocking
// for ever.
TEST(D2xxUnit, StalledDeviceEndsWriteAndReadAtTheirTimeouts)
{
    UnitBench b;
    FT_HANDLE h = b.Open();
    ASSERT_EQ(b.unit.FT_SetTimeouts(h, 50, 80), FT_OK);
    EXPECT_EQ(b.lib.readTimeout, 50);
    EXPECT_EQ(b.lib.writeTimeout, 80);
    b.lib.stalled = true;
    auto data = Pattern(1000);
    uint32_t written = 0;
    uint32_t t0 = b.ticks.now;
    EXPECT_EQ(b.unit.FT_Write(h, data.data(), 1000, &written), FT_OK);
    EXPECT_EQ(written, 128u);
    EXPECT_FALSE(b.lib.overfilled);
    EXPECT_GE(b.ticks.now - t0, 80u);

    std::vector<uint8_t> back(1000);
    uint32_t got = 99;
    t0 = b.ticks.now;
    EXPECT_EQ(b.unit.FT_Read(h, back.data(), 128, &got), FT_OK);
    EXPECT_EQ(got, 0u);
    EXPECT_GE(b.ticks.now - t0, 50u);

    // What did not come within the time-out is written off: nothing that
    // straggles in later opens another read.
    EXPECT_EQ(b.unit.Outstanding(), 0u);
    b.lib.stalled = false;
    EXPECT_EQ(b.unit.FT_Read(h, back.data(), 200, &got), FT_OK);
    EXPECT_EQ(got, 0u);
}

// Captures that never come are written off when a read has waited its whole
// time-out: the next exchange writes its full window and reads back its own
// bytes, in order.
TEST(D2xxUnit, CapturesLostPastTheReadTimeoutDoNotBlockLaterWrites)
{
    UnitBench b;
    FT_HANDLE h = b.Open();
    ASSERT_EQ(b.unit.FT_SetTimeouts(h, 30, 30), FT_OK);
    b.lib.swallow = true;
    auto data = Pattern(300);
    uint32_t n = 0;
    EXPECT_EQ(b.unit.FT_Write(h, data.data(), 300, &n), FT_OK);
    EXPECT_EQ(n, 128u) << "the chip takes no more than its FIFO";
    std::vector<uint8_t> back(300);
    EXPECT_EQ(b.unit.FT_Read(h, back.data(), 128, &n), FT_OK);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(b.unit.Outstanding(), 0u);

    b.lib.swallow = false;
    auto fresh = Pattern(200);
    EXPECT_EQ(b.unit.FT_Write(h, fresh.data(), 200, &n), FT_OK);
    EXPECT_EQ(n, 200u);
    EXPECT_EQ(b.unit.FT_Read(h, back.data(), 200, &n), FT_OK);
    ASSERT_EQ(n, 200u);
    for (size_t i = 0; i < 200; ++i)
        ASSERT_EQ(back[i], fresh[i] ^ 0xA5) << i;
}

TEST(D2xxUnit, ListingKeepsDevicesWhoseStringsCannotBeRead)
{
    UnitBench b;
    b.lib.devices = {{"USB <-> Serial"}, {"Vantrel", false}, {"Vantrel"}, {"vantrel"}};
    uint32_t n = 0;
    ASSERT_EQ(b.unit.FT_ListDevices(&n, nullptr, FT_LIST_NUMBER_ONLY), FT_OK);
    EXPECT_EQ(n, 4u);
    const char* expect[] = {"USB <-> Serial", "", "Vantrel", "vantrel"};
    for (uintptr_t i = 0; i < 4; ++i) {
        char desc[64];
        std::memset(desc, 'x', sizeof desc);
        EXPECT_EQ(b.unit.FT_ListDevices(reinterpret_cast<void*>(i), desc, FT_LIST_BY_INDEX | FT_OPEN_BY_DESCRIPTION),
                  FT_OK);
        EXPECT_STREQ(desc, expect[i]);
    }
    char desc[64];
    EXPECT_EQ(
        b.unit.FT_ListDevices(reinterpret_cast<void*>(uintptr_t(4)), desc, FT_LIST_BY_INDEX | FT_OPEN_BY_DESCRIPTION),
        FT_DEVICE_NOT_FOUND);
    // The unreadable one is skipped; the first readable exact match opens.
    EXPECT_NE(b.Open("Vantrel"), nullptr);
    EXPECT_EQ(b.lib.opened, 2);
}

// The serial number of a device is listed by index like its description; a
// device whose strings cannot be read lists an empty one. The USB engine
// keeps the serial number of the device it opened.
TEST(D2xxUnit, SerialNumbersByIndexAndTheOpenedAdaptersOne)
{
    UnitBench b;
    b.lib.devices = {{"USB <-> Serial", true, "A100"}, {"Vantrel", false, "B200"}, {"Vantrel", true, "C300"}};
    const char* expect[] = {"A100", "", "C300"};
    for (uintptr_t i = 0; i < 3; ++i) {
        char serial[64];
        std::memset(serial, 'x', sizeof serial);
        EXPECT_EQ(
            b.unit.FT_ListDevices(reinterpret_cast<void*>(i), serial, FT_LIST_BY_INDEX | FT_OPEN_BY_SERIAL_NUMBER),
            FT_OK);
        EXPECT_STREQ(serial, expect[i]);
    }

    RecordingHost host;
    FtFunkc usb(host, b.unit, b.ticks);
    ASSERT_TRUE(usb.OpenUsbAdapter());
    EXPECT_EQ(b.lib.opened, 2);
    EXPECT_STREQ(usb.UsbSerialNumber, "C300");
    EXPECT_TRUE(host.errors.empty());
}

TEST(D2xxUnit, OpenMatchesTheDescriptionExactly)
{
    for (const char* wanted : {"vantrel", "Vantrel ", "Vant", "VANTREL"}) {
        UnitBench b;
        EXPECT_EQ(b.Open(wanted), nullptr) << wanted;
        EXPECT_EQ(b.status, FT_DEVICE_NOT_FOUND) << wanted;
        EXPECT_EQ(b.lib.opened, -1);
    }
}

TEST(D2xxUnit, BitModeIsResetBeforeSynchronousBitBang)
{
    UnitBench b;
    FT_HANDLE h = b.Open();
    EXPECT_EQ(b.unit.FT_SetBitMode(h, 0xF7, FT_BITMODE_SYNC_BITBANG), FT_OK);
    EXPECT_EQ(b.lib.bitmodes, (std::vector<std::pair<uint8_t, uint8_t>>{{0x00, 0x00}, {0xF7, 0x04}}));
}

// libftdi multiplies the rate by 4 in bit-bang mode; the layer hands it a
// quarter so that the chip gets the divisor the D2XX value stands for.
TEST(D2xxUnit, BaudRateAccountsForLibftdisBitBangFactor)
{
    UnitBench b;
    FT_HANDLE h = b.Open();
    EXPECT_EQ(b.unit.FT_SetBaudRate(h, 9600), FT_OK);
    b.unit.FT_SetBitMode(h, 0xF7, FT_BITMODE_SYNC_BITBANG);
    EXPECT_EQ(b.unit.FT_SetBaudRate(h, 153600), FT_OK);
    b.unit.FT_SetBitMode(h, 0x00, FT_BITMODE_RESET);
    EXPECT_EQ(b.unit.FT_SetBaudRate(h, 153600), FT_OK);
    EXPECT_EQ(b.lib.bauds, (std::vector<int>{9600, 38400, 153600}));
}

TEST(D2xxUnit, LibraryErrorsMapToD2xxStatus)
{
    struct Case {
        const char* failing;
        int code;
        const char* call;
        FT_STATUS expect;
    } cases[] = {
        {"Enumerate", -3, "count", FT_INSUFFICIENT_RESOURCES},
        {"Enumerate", -1, "count", FT_OTHER_ERROR},
        {"Open", -8, "open", FT_DEVICE_NOT_OPENED},
        {"Write", -1, "write", FT_IO_ERROR},
        {"Write", -666, "write", FT_INVALID_HANDLE},
        {"Read", -1, "queue", FT_IO_ERROR},
        {"Read", -1, "read", FT_IO_ERROR},
        {"SetBaudrate", -1, "baud", FT_INVALID_BAUD_RATE},
        {"SetBaudrate", -2, "baud", FT_IO_ERROR},
        {"SetBitmode", -1, "bitmode", FT_IO_ERROR},
        {"SetLatencyTimer", -2, "latency", FT_IO_ERROR},
        {"PurgeRx", -1, "purge", FT_IO_ERROR},
    };
    for (const Case& c : cases) {
        if (std::string(c.call) == "open") {
            UnitBench b;
            b.lib.fail[c.failing] = c.code;
            EXPECT_EQ(b.Open(), nullptr);
            EXPECT_EQ(b.status, c.expect);
            continue;
        }
        UnitBench b;
        FT_HANDLE h = b.Open();
        ASSERT_NE(h, nullptr);
        uint8_t buf[16] = {};
        uint32_t n = 0;
        // Captures still in the device for the read paths.
        b.lib.stalled = true;
        b.unit.FT_Write(h, buf, 16, &n);
        b.lib.stalled = false;
        b.lib.fail[c.failing] = c.code;
        FT_STATUS st = FT_OK;
        std::string call = c.call;
        if (call == "count")
            st = b.unit.FT_ListDevices(&n, nullptr, FT_LIST_NUMBER_ONLY);
        if (call == "write")
            st = b.unit.FT_Write(h, buf, 16, &n);
        if (call == "queue")
            st = b.unit.FT_GetQueueStatus(h, &n);
        if (call == "read")
            st = b.unit.FT_Read(h, buf, 16, &n);
        if (call == "baud")
            st = b.unit.FT_SetBaudRate(h, 153600);
        if (call == "bitmode")
            st = b.unit.FT_SetBitMode(h, 0xF7, 4);
        if (call == "latency")
            st = b.unit.FT_SetLatencyTimer(h, 1);
        if (call == "purge")
            st = b.unit.FT_Purge(h, FT_PURGE_RX);
        EXPECT_EQ(st, c.expect) << c.failing << " " << c.code << " in " << c.call;
    }
}

TEST(D2xxUnit, CallsWithoutAnOpenDeviceAreInvalidHandles)
{
    UnitBench b;
    uint32_t n = 0;
    uint8_t buf[4] = {};
    FT_HANDLE bogus = &b;
    EXPECT_EQ(b.unit.FT_SetBitMode(bogus, 0xF7, 4), FT_INVALID_HANDLE);
    EXPECT_EQ(b.unit.FT_GetQueueStatus(bogus, &n), FT_INVALID_HANDLE);
    EXPECT_EQ(b.unit.FT_Write(bogus, buf, 4, &n), FT_INVALID_HANDLE);
    EXPECT_EQ(b.unit.FT_Read(bogus, buf, 4, &n), FT_INVALID_HANDLE);
    FT_HANDLE h = b.Open();
    EXPECT_EQ(b.unit.FT_Write(bogus, buf, 4, &n), FT_INVALID_HANDLE);
    EXPECT_EQ(b.unit.FT_Write(h, buf, 4, &n), FT_OK);
}

TEST(D2xxUnit, PurgeDropsQueuedAndOutstandingCaptures)
{
    UnitBench b;
    FT_HANDLE h = b.Open();
    auto data = Pattern(300);
    uint32_t n = 0;
    b.unit.FT_Write(h, data.data(), 300, &n);
    EXPECT_EQ(b.unit.FT_Purge(h, FT_PURGE_RX), FT_OK);
    EXPECT_EQ(b.unit.FT_GetQueueStatus(h, &n), FT_OK);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(b.unit.Outstanding(), 0u);
}

// Captures still on their way when the receive side is purged must not
// open the next read-back.
TEST(D2xxUnit, PurgeWaitsForCapturesInFlight)
{
    UnitBench b;
    FT_HANDLE h = b.Open();
    b.lib.lagReads = 3;
    auto stale = Pattern(40);
    uint32_t n = 0;
    b.unit.FT_Write(h, stale.data(), 40, &n);
    ASSERT_GT(b.unit.Outstanding(), 0u);
    EXPECT_EQ(b.unit.FT_Purge(h, FT_PURGE_RX), FT_OK);
    const uint8_t fresh[4] = {0x11, 0x22, 0x33, 0x44};
    b.unit.FT_Write(h, fresh, 4, &n);
    uint8_t back[8] = {};
    EXPECT_EQ(b.unit.FT_Read(h, back, 4, &n), FT_OK);
    ASSERT_EQ(n, 4u);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(back[i], fresh[i] ^ 0xA5) << i;
}

// A tick that moves 1 ms per ten readings of it (the cost of a poll that
// stays in memory) and 1 ms per library read that found nothing (the chip's
// latency timer).
class PollTicks final : public TickSource {
public:
    uint32_t TickCount() override { return static_cast<uint32_t>(++calls / 10 + emptyReads); }
    uint64_t calls = 0;
    uint32_t emptyReads = 0;
};

// The engine's poll limits count queue-status calls calibrated while nothing
// was outstanding. When captures are overdue a poll must not turn into a USB
// read of a latency period each, or 4 ms of polls would last seconds: one
// read stays pending across the polls (a poll only handles its events), and
// new captures are seen at once.
TEST(D2xxUnit, OverduePollsReadTheDeviceAtMostOncePerTick)
{
    FakeFtdi lib;
    PollTicks ticks;
    lib.onEmptyRead = [&ticks] { ++ticks.emptyReads; };
    D2XXUnit unit(lib, ticks);
    FT_HANDLE h = nullptr;
    ASSERT_EQ(unit.FT_OpenEx(const_cast<char*>("Vantrel"), FT_OPEN_BY_DESCRIPTION, &h), FT_OK);

    // Captures that do not come back (the chip is not clocking them out).
    lib.stalled = true;
    auto data = Pattern(50);
    uint32_t n = 0;
    const int readsBefore = lib.readCalls;
    ASSERT_EQ(unit.FT_Write(h, data.data(), 50, &n), FT_OK);
    ASSERT_EQ(unit.Outstanding(), 50u);
    const uint32_t t0 = ticks.TickCount();
    for (int i = 0; i < 1000; ++i) {
        uint32_t rx = 99;
        ASSERT_EQ(unit.FT_GetQueueStatus(h, &rx), FT_OK);
        ASSERT_EQ(rx, 0u);
    }
    const int reads = lib.readCalls - readsBefore;
    const uint32_t elapsed = ticks.TickCount() - t0;
    EXPECT_GE(reads, 1);
    // 1000 polls pass about 100 ticks in memory; one read per tick at most.
    EXPECT_LE(reads, 150) << "a read per poll would be 1000";
    EXPECT_LE(elapsed, 250u);

    // Captures that have arrived are taken in by the next poll of a new tick.
    lib.stalled = false;
    uint32_t rx = 0;
    for (int i = 0; i < 20 && rx == 0; ++i)
        ASSERT_EQ(unit.FT_GetQueueStatus(h, &rx), FT_OK);
    EXPECT_EQ(rx, 50u);

    // After a write the first poll reads at once, in the same tick.
    lib.stalled = true;
    uint32_t rx2 = 0;
    unit.FT_GetQueueStatus(h, &rx2); // an empty read: idle in this tick
    lib.stalled = false;
    ASSERT_EQ(unit.FT_Write(h, data.data(), 10, &n), FT_OK);
    const uint64_t callsBefore = ticks.calls;
    ASSERT_EQ(unit.FT_GetQueueStatus(h, &rx2), FT_OK);
    EXPECT_EQ(rx2, 60u);
    EXPECT_LT(ticks.calls - callsBefore, 10u);
}

// The engine times its delays by queue-status calls counted against the
// system tick at open. Over libftdi a call with nothing outstanding never
// touches the bus; the layer gives every call the fixed cost of a driver
// round trip, so that the tick reads of the calibration loop do not make the
// calibrated delays several times too short (on the real system tick).
TEST(D2xxUnit, CalibratedDelaysLastTheirNominalTimeOnTheSystemTick)
{
    // Real time on a shared machine: a run whose calibration was preempted
    // is measured again (without the fixed cost every run is about half).
    std::vector<uint32_t> runs;
    for (int attempt = 0; attempt < 3; ++attempt) {
        FakeFtdi lib;
        SteadyTickSource ticks;
        D2XXUnit unit(lib, ticks);
        RecordingHost host;
        FtFunkc usb(host, unit, ticks);
        Programmer kind = Programmer::Usb;
        usb.BindProgrammerKind(&kind);
        ASSERT_TRUE(usb.OpenUsbAdapter());
        ASSERT_GT(usb.PollsPerMs, 0u);
        usb.SyncWait();
        usb.FlushSamples();
        const uint32_t t0 = ticks.TickCount();
        usb.DelayUnits(4000); // nominally 40 ms
        runs.push_back(ticks.TickCount() - t0);
        if (runs.back() >= 32 && runs.back() <= 400)
            break;
    }
    EXPECT_GE(runs.back(), 32u) << "delays of " << ::testing::PrintToString(runs) << " ms";
    EXPECT_LE(runs.back(), 400u);
}

// The USB engine on top of the layer: opening, configuring and a large
// exchange read back completely.
TEST(D2xxUnit, EngineExchangesThroughTheLayer)
{
    UnitBench b;
    RecordingHost host;
    FtFunkc usb(host, b.unit, b.ticks);
    Programmer kind = Programmer::Usb;
    usb.BindProgrammerKind(&kind);
    ASSERT_TRUE(usb.OpenUsbAdapter());
    EXPECT_EQ(b.lib.opened, 1);
    EXPECT_EQ(b.lib.bitmodes.back(), (std::pair<uint8_t, uint8_t>{0xF7, 0x04}));
    EXPECT_EQ(b.lib.bauds, (std::vector<int>{38400}));
    for (int i = 0; i < 20000; ++i)
        usb.SetDataLine(i % 3 == 0);
    EXPECT_EQ(usb.FlushSamples(), 20000u);
    EXPECT_LE(b.lib.maxUnread, 128u);
    EXPECT_EQ(usb.ReadBackBuffer[0], usb.SampleBackup[0] ^ 0xA5);
    EXPECT_EQ(usb.ReadBackBuffer[19999], usb.SampleBackup[19999] ^ 0xA5);
    EXPECT_TRUE(host.errors.empty());
    EXPECT_TRUE(host.log.empty());
}

} // namespace
} // namespace korv::test
