// Adapter detection and chip identification: which programmer the line
// layer drives (parallel port first, then USB), and which chip of the
// variant's pair is fitted, from its device-ID bytes.
#pragma once

#include <cstdint>

#include "base/ChipModel.h"
#include "base/UiHost.h"
#include "base/VariantProfile.h"
#include "hw/FtFunkc.h"
#include "hw/PortProg.h"

namespace korv {

// How many device-ID reads detection makes at most (attempts 0..100).
inline constexpr int kIdAttempts = 101;

// State of detection.
struct DetectionState {
    // Set once a connection with an adapter has been logged: the connection
    // messages appear once per run.
    bool ProgrammerReported = false;
    // The last ConnectProgrammer found an adapter (it may still have failed
    // on the device ID).
    bool AdapterFound = false;
    // Device-ID bytes last read and the attempt that produced them (101 when
    // every attempt was used).
    uint8_t Devid1 = 0;
    uint8_t Devid2 = 0;
    int Attempt = 0;
    // Devid1/Devid2 hold a read (an adapter answered and the ID was read).
    bool IdRead = false;
};

// What detection works on: the command layer whose adapter it picks, the USB
// engine it opens, and the chip model it sets.
struct DetectContext {
    const VariantProfile& profile;
    UiHost& host;
    PortProg& lines;
    FtFunkc& usb;
    ChipModel& chip;
    DetectionState& state;
};

// Finds the adapter, enters programming mode, reads the device ID and sets
// the chip model. True when the ID was recognised.
bool ConnectProgrammer(DetectContext& ctx);

// One device-ID read as each attempt of ConnectProgrammer makes it:
// programming mode, panel register, code memory, then DEVID1/DEVID2, and the
// lines parked with the module released. adapterAnswered: the parallel-port
// adapter echoed the handshake that ends the DEVID2 read.
void ReadDeviceId(PortProg& lines, uint8_t& devid1, uint8_t& devid2, bool& adapterAnswered);

// Which chip of the profile's pair the device ID names: 1 NewChip, 0
// OldChip, -1 neither. The low five bits of DEVID1 (revision) do not count.
int IdentifyChip(const VariantProfile& profile, uint8_t devid1, uint8_t devid2);

} // namespace korv
