// The chip fitted on the module, as detection identified it: which chip of
// the variant's pair, and its two sizes. Detection sets it; every operation
// that picks an erase code, a write-block size, a file or an embedded image
// by chip asks it. The main window's two display-only indicators
// (Prog12.Prog4520 for the larger chip, Prog12.CheckBox2 for the smaller)
// only show it: the model sets them whenever it changes.
#pragma once

#include <cstdint>

#include "base/ControlNames.h"
#include "base/UiHost.h"
#include "base/VariantProfile.h"

namespace korv {

enum class FittedChip : uint8_t {
    None,    // not identified (start, or a device ID that names neither chip)
    OldChip, // PIC18F452 / PIC18F252
    NewChip, // PIC18F4620 / PIC18F2520
};

class ChipModel {
public:
    // Starts with no chip identified and the sizes of the variant's larger
    // chip (0x8000/1024 in modupd4620, 0x4000/1024 in modupd2520).
    explicit ChipModel(const VariantProfile& profile)
        : ProgramWords(profile.startProgramWords), BootWords(profile.startBootWords), profile_(profile)
    {
    }

    uint16_t ProgramWords; // W: words of the program-memory image and of the transfer range
    uint16_t BootWords;    // B: words of the boot area

    // A recognised chip: ticks its indicator, clears the other one and takes
    // the chip's sizes.
    void SetIdentified(UiHost& host, bool newChip);
    // An unrecognised device ID: both indicators cleared, sizes unchanged.
    void SetUnidentified(UiHost& host);

    FittedChip Fitted() const { return fitted_; }
    // The larger chip of the pair (PIC18F4620 / PIC18F2520) is fitted. A
    // chip not identified counts as the smaller one, as the cleared
    // indicator reads.
    bool IsNewChip() const { return fitted_ == FittedChip::NewChip; }
    // The profile entry of the fitted chip (the smaller one when none is
    // identified).
    const ChipProfile& Chip() const { return IsNewChip() ? profile_.newChip : profile_.oldChip; }
    // The parameters panel's path box of the fitted chip's file.
    ControlName FileBox() const { return IsNewChip() ? ctl::Form_Param::Edit2 : ctl::Form_Param::Edit5; }

    // Bytes of the active part of MasterImage (2 x W).
    uint32_t ActiveBytes() const { return 2u * ProgramWords; }

private:
    const VariantProfile& profile_;
    FittedChip fitted_ = FittedChip::None;
};

} // namespace korv
