/*
 * Applies detection's verdict: sets the fitted chip and its two indicators, and for a recognised
 * chip copies that chip's sizes.
 */
#include "base/ChipModel.h"

namespace korv {

void ChipModel::SetIdentified(UiHost& host, bool newChip)
{
    fitted_ = newChip ? FittedChip::NewChip : FittedChip::OldChip;
    host.SetChecked(ctl::Prog12::Prog4520, newChip);
    host.SetChecked(ctl::Prog12::CheckBox2, !newChip);
    // Read after fitted_ is set, so Chip() picks the newly identified entry.
    const ChipProfile& c = Chip();
    ProgramWords = c.programWords;
    BootWords = c.bootWords;
}

void ChipModel::SetUnidentified(UiHost& host)
{
    fitted_ = FittedChip::None;
    host.SetChecked(ctl::Prog12::Prog4520, false);
    host.SetChecked(ctl::Prog12::CheckBox2, false);
}

} // namespace korv
