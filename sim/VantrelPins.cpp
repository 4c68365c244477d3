/*
 * Keeps the adapter's direction mask, bit mode and output latch, counts and digests every byte
 * written, and turns that state into what the adapter drives on the shared bus. Configure,
 * SetPresent, Reset and Apply each end in Push, which builds an AdapterDrive from mask and latch
 * and hands it to the bus only when it differs from the drive the bus already holds for the
 * Vantrel slot. Capture changes nothing: it merges latched outputs with the PGD level the bus
 * reports at time t.
 */
#include "sim/VantrelPins.h"

namespace korv::sim {

namespace {
constexpr uint8_t kPinPgcN = 0x04, kPinPgd = 0x08, kPinSupply = 0x10, kPinVpp = 0x20, kPinPgdLow = 0x40,
                  kPinMarker = 0x80;
// While mode_ equals this value Push drives nothing, whatever the mask and latch hold.
constexpr uint8_t kModeReset = 0x00;
} // namespace

void VantrelPins::Configure(uint8_t mask, uint8_t mode, uint64_t t)
{
    mask_ = mask;
    mode_ = mode;
    Push(t);
}

void VantrelPins::SetPresent(bool present, uint64_t t)
{
    present_ = present;
    Push(t);
}

void VantrelPins::Reset(uint64_t t)
{
    mask_ = 0;
    mode_ = kModeReset;
    latch_ = 0;
    Push(t);
}

void VantrelPins::Apply(uint8_t byte, uint64_t t)
{
    if ((byte ^ latch_) & kPinSupply)
        ++supplyChanges_;
    if (byte & kPinMarker)
        ++markedBytes_;
    ++bytesOut_;
    digest_ = (digest_ ^ byte) * 1099511628211ull;
    // The bytesOut_ == 1 test makes the first byte a change even when it equals the initial zero
    // latch, so a first 0x00 still enters the change digest.
    if (byte != latch_ || bytesOut_ == 1) {
        changeDigest_ = (changeDigest_ ^ byte) * 1099511628211ull;
        ++changes_;
    }
    latch_ = byte;
    Push(t);
}

uint8_t VantrelPins::Capture(uint64_t t) const
{
    uint8_t inputs = 0xFF;
    if (!bus_.PgdLevel(t))
        inputs &= static_cast<uint8_t>(~kPinPgd);
    // Example: mask 0x34, latch 0x10, PGD low: outputs give 0x10, inputs give 0xF7 & 0xCB = 0xC3,
    // so Capture returns 0xD3.
    return static_cast<uint8_t>((latch_ & mask_) | (inputs & ~mask_));
}

void VantrelPins::Push(uint64_t t)
{
    AdapterDrive d;
    d.active = present_ && mode_ != kModeReset;
    if (d.active) {
        d.pgcDriven = (mask_ & kPinPgcN) != 0;
        d.pgc = d.pgcDriven && (latch_ & kPinPgcN) == 0; // the adapter inverts PGC
        d.vpp = (mask_ & kPinVpp) && (latch_ & kPinVpp);
        d.pgdPullLow = (mask_ & kPinPgdLow) && (latch_ & kPinPgdLow);
        d.supply5V = (mask_ & kPinSupply) && (latch_ & kPinSupply);
        d.marker = (mask_ & kPinMarker) && (latch_ & kPinMarker);
    }
    const AdapterDrive& o = bus_.Drive(TargetBus::VantrelSlot);
    if (o.active != d.active || o.pgc != d.pgc || o.pgcDriven != d.pgcDriven || o.vpp != d.vpp ||
        o.pgdPullLow != d.pgdPullLow || o.supply5V != d.supply5V || o.marker != d.marker)
        bus_.SetDrive(TargetBus::VantrelSlot, d, t);
}

} // namespace korv::sim
