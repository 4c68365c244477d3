// Line driver of the Kerdis adapter on the PC parallel port.
//
// Kerdis adapter registers (LptBase = data, +1 = status, +2 = control):
//   data 0x01  PGD drive (1 pulls PGD low)
//   data 0x02  handshake output = NOT level of SetSyncLine
//   data 0x04  pre-VPP line during the MCLR settling delay (profile lptPreVppBit)
//   data 0x08  always 1 from main-window creation on
//   data 0x10  programming voltage on MCLR
//   status 0x10  PGD level, inverted by the adapter
//   status 0x40  handshake echo of data 0x02
//   control 0x01 PGC level (the port inverts pin 1, the adapter inverts back)
//
// The PC has no timer fine enough for the ICSP steps, so time is counted in
// handshake cycles with the adapter: the adapter echoes data bit 1 on status
// bit 6, and one cycle of two round trips is one delay unit, nominally
// 10 us. Each wait gives up after 1201 fruitless polls so an absent adapter
// cannot hang the program.
#pragma once

#include <cstdint>

#include "base/VariantProfile.h"
#include "hw/LineDriver.h"
#include "hw/PortIo.h"

namespace korv {

constexpr uint8_t kLptPgdDrive = 0x01;
constexpr uint8_t kLptSyncOut = 0x02;
constexpr uint8_t kLptPreVpp = 0x04;
constexpr uint8_t kLptAlwaysOne = 0x08;
constexpr uint8_t kLptVpp = 0x10;
constexpr uint8_t kLptStatusPgd = 0x10;
constexpr uint8_t kLptStatusSync = 0x40;
constexpr uint8_t kLptControlPgc = 0x01;
constexpr uint16_t kLptDefaultBase = 888; // 0x378
constexpr int kSyncPollLimit = 1201;
// The adapter's programming-voltage switch needs 40 ms before VPP may reach
// MCLR.
constexpr uint16_t kMclrSettleUnits = 4000;
// Boot-loader link on this adapter: one poll of the loader's ready answer is
// a status read and four handshake cycles (about 40 us), so 65001 polls wait
// about 2.6 s; after a block, two cycles a poll, 65001 polls wait about
// 1.3 s; five resets into the loader before the link gives up.
constexpr LoaderLinkPace kLptLoaderPace{
    .attempts = 5, .firstReadyPolls = 65001, .blockReadyPolls = 65001, .switchOnAdapter = true};

class LptLines final : public LineDriver {
public:
    LptLines(const VariantProfile& profile, PortIo& port) : profile_(profile), port_(port) {}
    LptLines(const LptLines&) = delete;
    LptLines& operator=(const LptLines&) = delete;

    // Main-window creation (and the boot-loader update) preset the data
    // register image: only bit 3 set.
    void PresetDataShadow() { LptDataShadow = kLptAlwaysOne; }

    void SetClockLine(bool level) override;
    void SetDataLine(bool drive) override;
    void SetMclrLine(bool on) override;
    bool ReadDataLine() override;
    bool SyncWait() override;
    void DelayUnits(uint16_t count) override;
    void ClockPulse() override;
    uint8_t ReadDataByte() override;
    // MCLR off and lines low, then per bit the data line and one ClockPulse
    // (PGC high for one handshake cycle, 10 us), then lines low.
    void SendLoaderByte(uint8_t b) override;
    LoaderLinkPace LoaderPace() const override { return kLptLoaderPace; }

    // The handshake line and its echo.
    void SetSyncLine(bool level);
    bool ReadSyncLine();

    uint16_t LptBase = kLptDefaultBase;
    uint8_t LptDataShadow = 0;
    // The last timing step was answered by the adapter.
    bool AdapterPresent = false;

private:
    void WriteShadow();
    // One wait of the handshake: polls ReadSyncLine until it shows level;
    // true when seen within the poll limit.
    bool WaitSync(bool level);
    // One handshake cycle; returns the answers counted in its last two waits.
    int HandshakeCycle();

    const VariantProfile& profile_;
    PortIo& port_;
};

} // namespace korv
