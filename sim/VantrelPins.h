// The Vantrel adapter's side of the module lines: the eight bit-bang pins of
// its FTDI chip as the adapter wires them. Pin byte: bit 2 = NOT PGC, bit 3 =
// PGD level (input), bit 4 supply select (1 = 5 V), bit 5 programming
// voltage, bit 6 pulls PGD low, bit 7 free output (the host's read marker).
// Pins outside the direction mask are inputs: they drive nothing and read
// the line (PGD) or float high.
//
// Both host-side models of the adapter (the D2XX-level VantrelModel and the
// libftdi-level Ft232rModel) put their bytes on the lines through this.
#pragma once

#include <cstdint>

#include "sim/TargetBus.h"

namespace korv::sim {

class VantrelPins {
public:
    explicit VantrelPins(TargetBus& bus) : bus_(bus) {}

    // Bit mode from FT_SetBitMode / ftdi_set_bitmode: mask = output pins.
    void Configure(uint8_t mask, uint8_t mode, uint64_t t);
    // One byte on the output latch at time t (counted; the bus hears it).
    void Apply(uint8_t byte, uint64_t t);
    // What synchronous bit-bang captures at time t: outputs read back their
    // latch, inputs read the line (PGD on pin 3; the others float high).
    uint8_t Capture(uint64_t t) const;
    // The adapter is on the module (plugged in) or gone: a gone adapter
    // drives nothing.
    void SetPresent(bool present, uint64_t t);
    // Device reset at plug-in: latch cleared, pins back to inputs.
    void Reset(uint64_t t);

    uint8_t Mask() const { return mask_; }
    uint8_t Mode() const { return mode_; }
    uint8_t Latch() const { return latch_; }
    bool Supply5V() const { return (latch_ & 0x10) != 0; }
    uint64_t SupplyChanges() const { return supplyChanges_; }
    uint64_t BytesOut() const { return bytesOut_; }
    uint64_t MarkedBytes() const { return markedBytes_; }
    // A digest of every byte applied, in order (FNV-1a), and one of the
    // changes only (a byte that repeats the one before leaves it as it is):
    // two runs put the same pin images on the lines in the same order when
    // their change digests and change counts agree, however long each image
    // stayed.
    uint64_t Digest() const { return digest_; }
    uint64_t ChangeDigest() const { return changeDigest_; }
    uint64_t Changes() const { return changes_; }

private:
    void Push(uint64_t t);

    TargetBus& bus_;
    uint8_t mask_ = 0;
    uint8_t mode_ = 0;
    uint8_t latch_ = 0;
    bool present_ = true;
    uint64_t supplyChanges_ = 0;
    uint64_t bytesOut_ = 0;
    uint64_t markedBytes_ = 0;
    uint64_t digest_ = 1469598103934665603ull;
    uint64_t changeDigest_ = 1469598103934665603ull;
    uint64_t changes_ = 0;
};

} // namespace korv::sim
