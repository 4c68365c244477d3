#include "hw/FtdiLib.h"

#include <libftdi1/ftdi.h>
#include <libusb.h>

#include <chrono>
#include <cstring>

namespace korv {
namespace {

constexpr int kMaxDevices = 32;
// Transfers in flight at once: the D2XX layer keeps at most a few writes
// and one read.
constexpr int kMaxTransfers = 16;
// One USB packet per read transfer, so that every packet the chip sends is
// handled (and the next write submitted) as soon as it arrives; libftdi's
// default of 4096 would end a transfer only with a short packet, that is on
// the chip's latency timer.
constexpr int kReadChunk = 64;

// Two contexts: one only lists devices and reads their strings, the other
// holds the opened adapter. libftdi reads the strings of a device through
// the context's open handle when it has one, so listing on the adapter's
// context would read the adapter's strings for every device.
class SystemFtdiLib final : public FtdiLib {
public:
    SystemFtdiLib() : list_(ftdi_new()), dev_(ftdi_new()) {}
    ~SystemFtdiLib() override
    {
        if (dev_) {
            CancelAll();
            if (open_)
                ftdi_usb_close(dev_);
            ftdi_free(dev_);
        }
        if (list_) {
            if (devlist_)
                ftdi_list_free(&devlist_);
            ftdi_free(list_);
        }
    }

    int Enumerate() override
    {
        if (!list_)
            return -3;
        if (devlist_)
            ftdi_list_free(&devlist_);
        count_ = 0;
        // Vendor and product 0: libftdi searches its list of FTDI's own IDs
        // (0403:6001, 6010, 6011, 6014, 6015).
        int n = ftdi_usb_find_all(list_, &devlist_, 0, 0);
        if (n < 0)
            return n;
        for (ftdi_device_list* d = devlist_; d && count_ < kMaxDevices; d = d->next)
            devices_[count_++] = d->dev;
        return count_;
    }

    int Description(int index, char* buf, int len) override
    {
        if (!list_ || index < 0 || index >= count_)
            return -1;
        std::memset(buf, 0, static_cast<size_t>(len));
        return ftdi_usb_get_strings(list_, devices_[index], nullptr, 0, buf, len, nullptr, 0);
    }

    int SerialNumber(int index, char* buf, int len) override
    {
        if (!list_ || index < 0 || index >= count_)
            return -1;
        std::memset(buf, 0, static_cast<size_t>(len));
        return ftdi_usb_get_strings(list_, devices_[index], nullptr, 0, nullptr, 0, buf, len);
    }

    int Open(int index) override
    {
        if (!dev_ || index < 0 || index >= count_)
            return -3;
        Close();
        int r = ftdi_usb_open_dev(dev_, devices_[index]);
        open_ = r >= 0;
        if (open_)
            ftdi_read_data_set_chunksize(dev_, kReadChunk);
        return r;
    }

    void Close() override
    {
        CancelAll();
        if (open_)
            ftdi_usb_close(dev_);
        open_ = false;
    }

    int SetBitmode(uint8_t mask, uint8_t mode) override { return open_ ? ftdi_set_bitmode(dev_, mask, mode) : -666; }
    int SetLatencyTimer(uint8_t ms) override { return open_ ? ftdi_set_latency_timer(dev_, ms) : -666; }
    int SetBaudrate(int baud) override { return open_ ? ftdi_set_baudrate(dev_, baud) : -666; }
    void SetTimeouts(int readMs, int writeMs) override
    {
        if (!dev_)
            return;
        dev_->usb_read_timeout = readMs;
        dev_->usb_write_timeout = writeMs;
    }
    int PurgeRx() override { return open_ ? ftdi_tciflush(dev_) : -666; }

    int SubmitWrite(const uint8_t* buf, int size) override
    {
        if (!open_)
            return -666;
        const int slot = FreeSlot();
        if (slot < 0)
            return -1;
        // libftdi takes the buffer as writable; it only reads it.
        tc_[slot] = ftdi_write_data_submit(dev_, const_cast<uint8_t*>(buf), size);
        return tc_[slot] ? slot : -1;
    }

    int SubmitRead(uint8_t* buf, int size) override
    {
        if (!open_)
            return -666;
        const int slot = FreeSlot();
        if (slot < 0)
            return -1;
        tc_[slot] = ftdi_read_data_submit(dev_, buf, size);
        return tc_[slot] ? slot : -1;
    }

    void Poll() override
    {
        if (!open_)
            return;
        timeval zero{0, 0};
        libusb_handle_events_timeout_completed(dev_->usb_ctx, &zero, nullptr);
    }

    bool Await(int transfer, int waitMs) override
    {
        ftdi_transfer_control* tc = Get(transfer);
        if (!tc)
            return true;
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
        for (;;) {
            auto left = std::chrono::duration_cast<std::chrono::microseconds>(until - std::chrono::steady_clock::now());
            if (left.count() < 0)
                left = std::chrono::microseconds(0);
            timeval tv{static_cast<time_t>(left.count() / 1000000), static_cast<suseconds_t>(left.count() % 1000000)};
            int r = libusb_handle_events_timeout_completed(dev_->usb_ctx, &tv, &tc->completed);
            if (tc->completed)
                return true;
            if ((r < 0 && r != LIBUSB_ERROR_INTERRUPTED) || left.count() == 0)
                return false;
        }
    }

    bool Completed(int transfer) override
    {
        ftdi_transfer_control* tc = Get(transfer);
        return !tc || tc->completed;
    }

    int TransferDone(int transfer) override
    {
        ftdi_transfer_control* tc = Get(transfer);
        if (!tc)
            return -1;
        tc_[transfer] = nullptr;
        return ftdi_transfer_data_done(tc);
    }

    void CancelTransfer(int transfer) override
    {
        ftdi_transfer_control* tc = Get(transfer);
        if (!tc)
            return;
        tc_[transfer] = nullptr;
        timeval wait{0, 100000};
        ftdi_transfer_data_cancel(tc, &wait);
    }

private:
    ftdi_transfer_control* Get(int transfer) const
    {
        return transfer >= 0 && transfer < kMaxTransfers ? tc_[transfer] : nullptr;
    }
    int FreeSlot() const
    {
        for (int i = 0; i < kMaxTransfers; ++i)
            if (!tc_[i])
                return i;
        return -1;
    }
    void CancelAll()
    {
        for (int i = 0; i < kMaxTransfers; ++i)
            CancelTransfer(i);
    }

    ftdi_context* list_;
    ftdi_context* dev_;
    ftdi_device_list* devlist_ = nullptr;
    libusb_device* devices_[kMaxDevices] = {};
    ftdi_transfer_control* tc_[kMaxTransfers] = {};
    int count_ = 0;
    bool open_ = false;
};

} // namespace

std::unique_ptr<FtdiLib> MakeSystemFtdiLib()
{
    return std::make_unique<SystemFtdiLib>();
}

} // namespace korv
