// What the ICSP memory operations work on: the command layer of the chosen
// adapter, the image buffers, the fitted chip and the operations' own state,
// with the variant's profile and the host to report to. The application
// builds one from its subsystems; tests build one on a simulated station.
#pragma once

#include <cstdint>

#include "base/ChipModel.h"
#include "base/UiHost.h"
#include "base/VariantProfile.h"
#include "hw/PortProg.h"
#include "image/Images.h"

namespace korv {

// A calendar date as the factory stamp needs it.
struct CalendarDate {
    int year = 2000;
    int month = 1; // 1..12
    int day = 1;
};

// Where "today" comes from; the application uses the PC's clock, tests set
// their own.
class DateSource {
public:
    virtual ~DateSource() = default;
    virtual CalendarDate Today() = 0;
};

class SystemDateSource final : public DateSource {
public:
    CalendarDate Today() override;
};

// State of the ICSP memory operations.
struct IcspState {
    // Configuration bytes CONFIG1L..CONFIG7H as last read or written back,
    // then DEVID1 and DEVID2 (indices 14, 15).
    static constexpr unsigned kDevid1Index = 14;
    static constexpr unsigned kDevid2Index = 15;
    uint8_t ChipConfig[16] = {};

    // The four ID-location words last read (upper 16 bits always 0).
    uint32_t IdWords[4] = {};

    // Serial number (bits 0-15), chip code (16-23), quarter (24-25), year
    // since 2000 (26-30), K flag (31). Lives for the run only.
    uint32_t FactoryRecord = 0;

    SystemDateSource systemDates;
    DateSource* dates = &systemDates;
};

struct IcspContext {
    const VariantProfile& profile;
    UiHost& host;
    PortProg& lines;
    ImageBuffers& images;
    ChipModel& chip;
    IcspState& state;
};

} // namespace korv
