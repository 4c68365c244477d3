// The few libftdi1 operations the D2XX layer needs, behind an interface so
// that the layer can run on a substitute library: a fake in its unit tests,
// and the simulated bench's FT232R on full-speed USB (sim/Ft232rModel.h),
// which answers these calls as libftdi1 over libusb does on a PC. Return
// values follow libftdi: >= 0 success (a count where one is returned), < 0
// the library's error code.
#pragma once

#include <cstdint>
#include <memory>

namespace korv {

class FtdiLib {
public:
    virtual ~FtdiLib() = default;
    // Lists the FTDI devices on the buses; returns their count. Devices are
    // numbered 0..count-1 until the next Enumerate.
    virtual int Enumerate() = 0;
    // Product description of device index into buf (terminated); < 0 when
    // the device's strings cannot be read (no permission, busy, unplugged).
    virtual int Description(int index, char* buf, int len) = 0;
    // Serial number string of device index into buf (terminated); < 0 when
    // it cannot be read.
    virtual int SerialNumber(int index, char* buf, int len)
    {
        (void)index;
        (void)buf;
        (void)len;
        return -1;
    }
    virtual int Open(int index) = 0;
    virtual void Close() = 0;
    virtual int SetBitmode(uint8_t mask, uint8_t mode) = 0;
    virtual int SetLatencyTimer(uint8_t ms) = 0;
    // The value as libftdi takes it (see D2XXUnit for the bit-bang factor).
    virtual int SetBaudrate(int baud) = 0;
    // Time-outs of the USB transfers, in milliseconds.
    virtual void SetTimeouts(int readMs, int writeMs) = 0;
    // Empties the chip's read-back buffer and the library's own.
    virtual int PurgeRx() = 0;

    // --- asynchronous transfers (ftdi_write_data_submit,
    // ftdi_read_data_submit, ftdi_transfer_data_done): several writes may be
    // in flight at once and go out in the order submitted; at most one read
    // is in flight (libftdi reads into one buffer of its own), and it
    // completes once size bytes have arrived. The library reads the chip
    // one USB packet at a time (read chunk of one packet), so every packet
    // that arrives is handled at once. A submitted transfer is named by a
    // number >= 0; < 0 means it could not be submitted (device gone). Its
    // buffer must stay untouched until TransferDone.
    virtual int SubmitWrite(const uint8_t* buf, int size) = 0;
    virtual int SubmitRead(uint8_t* buf, int size) = 0;
    // Handles whatever USB events are pending (completed packets and
    // transfers), without waiting: one pass of the library's event loop.
    virtual void Poll() = 0;
    // Handles USB events for at most waitMs milliseconds, returning as soon
    // as the transfer has completed; true when it has.
    virtual bool Await(int transfer, int waitMs) = 0;
    // Whether the transfer has completed as far as the events handled so
    // far tell (the flag libftdi's callbacks set): no event handling.
    virtual bool Completed(int transfer) = 0;
    // The result of a transfer and its release: the bytes moved, or < 0
    // when it failed (device gone, time-out). Waits for a transfer that has
    // not completed.
    virtual int TransferDone(int transfer) = 0;
    // Cancels a transfer and releases it; bytes a cancelled read had already
    // taken in are lost.
    virtual void CancelTransfer(int transfer) = 0;
};

// The system's libftdi1.
std::unique_ptr<FtdiLib> MakeSystemFtdiLib();

} // namespace korv
