// USB engine of the Vantrel adapter: an FTDI chip in synchronous bit-bang
// mode. Every line change is one pin image appended to SampleBuffer; an
// exchange (FlushSamples) puts the queued images on the pins and reads back
// the pin states the chip captured for each of them. Input bits are taken
// from the read-back stream by the marker bit 0x80.
#pragma once

#include <cstdint>
#include <string>

#include "base/ProgrammerKind.h"
#include "base/TickSource.h"
#include "base/UiHost.h"
#include "hw/D2xxApi.h"
#include "hw/LineDriver.h"

namespace korv {

// Bits of UsbPinImage (bit-bang pin = bit).
constexpr uint8_t kUsbClockBit = 0x04;  // PGC, inverted: bit = NOT PGC level
constexpr uint8_t kUsbDataInBit = 0x08; // PGD level (input, read back only)
constexpr uint8_t kUsbSupplyBit = 0x10; // 1 = 5 V, 0 = 3.3 V
constexpr uint8_t kUsbMclrBit = 0x20;   // programming voltage on MCLR
constexpr uint8_t kUsbDataBit = 0x40;   // 1 pulls PGD low
constexpr uint8_t kUsbMarkerBit = 0x80; // sample this image's captured state

constexpr uint32_t kSampleBufferSize = 65536;
constexpr uint32_t kSampleCountLimit = 0xFFFF;
// Samples of one byte read: 8 clocks of 8 samples, PGD release, 8 x 6.
constexpr uint32_t kByteReadPatternSamples = 113;
// Idle samples per 10 us unit of a wait timed by the adapter's pin clock: at
// the 2.4576 M samples/s of the programmed divisor 25 samples last 10.2 us;
// 30 leave a margin for the chip's clock tolerance.
constexpr uint32_t kIdleSamplesPerUnit = 30;
// Calibration: four windows of 25 ms.
constexpr int kCalibrationWindows = 4;
constexpr uint32_t kCalibrationWindowMs = 25;
// Boot-loader byte: one pin image lasts a byte clock (about 0.41 us at the
// 153600 setting), shorter than the loader firmware's PGC sampling needs,
// so every phase of a bit is stretched over several images: data, 3 idle,
// PGC high, 4 idle, PGC low, 4 idle (14 images, PGC high about 2 us),
// framed by an idle image, lines low and two idle images before and lines
// low and two idle images after.
constexpr uint32_t kLoaderByteSamples = 5 + 8 * 14 + 4;
// One poll of the loader's ready answer is a whole USB exchange (about
// 1 ms), so the first ready wait counts 2501 polls for the same 2.5 s that
// the parallel port spends on 65001, and the wait after a block 1301 polls
// for the parallel port's 1.3 s (65001 polls here would wait a minute, and a
// loader that stopped would hold the update for half an hour: three resets
// into the loader in each of ten passes).
constexpr LoaderLinkPace kUsbLoaderPace{
    .attempts = 3, .firstReadyPolls = 2501, .blockReadyPolls = 1301, .switchOnAdapter = false};

// Collects the marked samples of a read-back stream into bytes, least
// significant bit first: every sample with bit 7 set shifts its bit 3 in from
// the top; after eight marked samples one byte is complete.
struct MarkedByteDecoder {
    uint8_t bits = 0;
    uint8_t count = 0;
    static bool IsMarked(uint8_t sample) { return (sample & kUsbMarkerBit) != 0; }
    // Returns true when this sample completed a byte (stored in out).
    bool Feed(uint8_t sample, uint8_t& out);
};

class FtFunkc final : public LineDriver {
public:
    FtFunkc(UiHost& host, D2xxApi& d2xx, TickSource& ticks);
    FtFunkc(const FtFunkc&) = delete;
    FtFunkc& operator=(const FtFunkc&) = delete;

    // The line layer owns ProgrammerKind; the engine only reads it
    // (FlushSamples, SetSupply5V/3V3 do nothing unless it is Usb). Until
    // bound the engine behaves as on the parallel port.
    void BindProgrammerKind(const Programmer* kind) { kind_ = kind; }
    bool UsbActive() const { return kind_ && *kind_ == Programmer::Usb; }

    // --- engine operations ---
    void AppendSample();
    uint32_t FlushSamples();
    void SetSupply5V();
    void SetSupply3V3();
    bool OpenUsbAdapter();

    // --- the line contract on the USB adapter: every line change is one
    // queued pin image; MCLR changes, delays and reads run an exchange ---
    void SetClockLine(bool level) override;
    void SetDataLine(bool drive) override;
    void SetMclrLine(bool on) override;
    // One queued image; the USB adapter has no handshake to answer.
    bool SyncWait() override;
    void ClockPulse() override;
    void DelayUnits(uint16_t count) override;
    // count x kIdleSamplesPerUnit idle samples, no exchange.
    void SettleUnits(uint16_t count) override;
    bool ReadDataLine() override;
    // Whole byte read: exchange, pattern, exchange, marker decoding.
    uint8_t ReadDataByte() override;
    // Queued only (kLoaderByteSamples images): the stretched form above.
    void SendLoaderByte(uint8_t b) override;
    LoaderLinkPace LoaderPace() const override { return kUsbLoaderPace; }
    bool QueuesLineChanges() const override { return true; }
    void Flush() override;
    // Queues the 113-sample byte-read pattern alone (no exchange): eight
    // clock cycles with PGD as left, PGD released, eight clocks each
    // followed by one marked sample. Building block of batch reads.
    void QueueReadDataByte() override;
    // One exchange; the marked samples of the read-back, eight to a byte.
    uint32_t ReadQueuedBytes(uint8_t* out, uint32_t max) override;
    // Decodes every marked sample among the first n bytes of ReadBackBuffer
    // into one byte (later bits push earlier ones out at the bottom).
    uint8_t DecodeMarkedByte(uint32_t n) const;
    bool AdapterLost() const override { return Lost; }

    // --- D2XX wrappers: a failing call reports through ReportFtError ---
    FT_STATUS GetFTDeviceCount(uint32_t* count);
    FT_STATUS GetFTDeviceDescription(uint32_t index, char* buffer64);
    FT_STATUS OpenByDescription(const std::string& description);
    FT_STATUS SetBitMode();
    FT_STATUS SetLatencyTimer();
    FT_STATUS SetTimeouts();
    FT_STATUS SetBaudRate();
    FT_STATUS GetQueueStatus();
    FT_STATUS PurgeRx();
    uint32_t WriteSamples(uint32_t count);
    uint32_t ReadBack(uint32_t count);

    // Modal error dialog "<operation><status text>" for a non-zero status.
    // A failure already shown is not shown again until the same call has
    // succeeded once: an adapter pulled off mid-exchange fails every poll of
    // every loop, and one modal dialog per poll would be thousands of dialogs
    // per exchange with no way out for the operator.
    void ReportFtError(const std::string& operation, FT_STATUS status);
    static std::string FtStatusText(FT_STATUS status);

    // --- state (names as the rest of the program uses them) ---
    uint8_t UsbPinImage = 0;
    uint8_t* const SampleBuffer;
    uint32_t SampleCount = 0;
    uint8_t* const SampleBackup;
    uint8_t* const ReadBackBuffer;
    uint32_t RxQueueBytes = 0;
    uint32_t PollsPerMs = 0;
    bool UsbAdapterOpen = false;
    // The adapter stopped answering in this run and has not been opened
    // again since.
    bool Lost = false;
    // Totals of the run: pin images queued, units of DelayUnits waited and
    // milliseconds of calibration (the benchmark's measure of what the
    // patterns need).
    uint64_t SamplesQueued = 0;
    uint64_t UnitsDelayed = 0;
    uint64_t CalibrationMs = 0;
    const std::string UsbDescription = "Vantrel";
    // Serial number of the adapter opened, as its USB strings give it (empty
    // when it cannot be read). Only recorded, never used to choose a device.
    char UsbSerialNumber[64] = {};
    FT_HANDLE Handle = nullptr;

    ~FtFunkc();

private:
    // A write or read that failed this way means the device is gone.
    static bool DeviceGone(FT_STATUS status);
    void LoseAdapter();
    void Calibrate();

    UiHost& host_;
    D2xxApi& d2xx_;
    TickSource& ticks_;
    const Programmer* kind_ = nullptr;
    uint8_t* storage_;
    FT_STATUS lastWrite_ = FT_OK;
    FT_STATUS lastRead_ = FT_OK;
    // Failures shown whose call has not succeeded since.
    struct ShownFailure {
        uint64_t op;
        FT_STATUS status;
    };
    static constexpr int kShownFailuresMax = 32;
    ShownFailure shownFailures_[kShownFailuresMax] = {};
    int shownFailureCount_ = 0;
};

} // namespace korv
