// Millisecond tick count since boot (32-bit, wrapping), the time base of the
// USB engine's calibration and time-outs, and where the platform has one a
// microsecond counter (the PC's high-resolution performance counter), which
// gives the USB engine's calibrated waits a floor that no calibration can
// undercut.
#pragma once

#include <cstdint>

namespace korv {

class TickSource {
public:
    static constexpr uint64_t kNoMicroCount = UINT64_MAX;

    virtual ~TickSource() = default;
    virtual uint32_t TickCount() = 0;
    // Microseconds on a steady counter (any origin, never wrapping), or
    // kNoMicroCount when the source has only its millisecond tick.
    virtual uint64_t MicroCount() { return kNoMicroCount; }
};

// The system's tick: a steady clock.
class SteadyTickSource final : public TickSource {
public:
    uint32_t TickCount() override;
    uint64_t MicroCount() override;
};

} // namespace korv
