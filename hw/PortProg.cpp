#include "hw/PortProg.h"

namespace korv {

PortProg::PortProg(const VariantProfile& profile, PortIo& port, FtFunkc& usb) : lpt_(profile, port), usb_(usb)
{
    usb_.BindProgrammerKind(&kind_);
}

void PortProg::SelectProgrammer(Programmer kind)
{
    kind_ = kind;
    lines_ = kind == Programmer::Usb ? static_cast<LineDriver*>(&usb_) : &lpt_;
}

void PortProg::SendCommand(uint8_t code, bool hold)
{
    SetClockLine(false);
    SetDataLine(true);
    for (int i = 0; i < 4; ++i) {
        SetDataLine(((code >> i) & 1) == 0);
        if (hold && i == 3) {
            // The chip programs while PGC stays high on the fourth clock
            // (P9, at least 1 ms). PGC then stays low before the operand for
            // P10, which is 100 us on the PIC18F2XXX/4XXX (5 us on the FXX2):
            // one timing step (10 us) is too short for those chips, so the
            // low time is a wait of 10 units (11 steps on the parallel port,
            // idle samples timed by the adapter's pin clock on USB).
            SetClockLine(true);
            DelayUnits(kProgramHoldUnits);
            SetClockLine(false);
            SettleUnits(kProgramLowUnits);
        } else {
            ClockPulse();
        }
    }
    SetClockLine(false);
    SetDataLine(true);
}

void PortProg::SendCoreInstruction(uint16_t instruction)
{
    SetClockLine(false);
    SetDataLine(true);
    SyncWait();
    for (int i = 0; i < 4; ++i)
        ClockPulse(); // command 0000, PGD low
    SyncWait();
    for (int i = 0; i < 16; ++i) {
        SetDataLine(((instruction >> i) & 1) == 0);
        ClockPulse();
    }
    SetDataLine(true);
    SyncWait();
}

void PortProg::WriteDataWord(uint16_t word)
{
    SetClockLine(false);
    SetDataLine(true);
    for (int i = 0; i < 16; ++i) {
        SetDataLine(((word >> i) & 1) == 0);
        ClockPulse();
    }
    SetDataLine(true);
    SyncWait();
}

void PortProg::SetTablePointer(uint32_t address)
{
    SendCoreInstruction(static_cast<uint16_t>(kMovlw | (address & 0xFF)));
    SendCoreInstruction(kMovwfTblptrl);
    SendCoreInstruction(static_cast<uint16_t>(kMovlw | ((address >> 8) & 0xFF)));
    SendCoreInstruction(kMovwfTblptrh);
    SendCoreInstruction(static_cast<uint16_t>(kMovlw | ((address >> 16) & 0xFF)));
    SendCoreInstruction(kMovwfTblptru);
}

void PortProg::ClearTablePointer()
{
    SendCoreInstruction(kMovlw);
    SendCoreInstruction(kMovwfTblptrl);
    SendCoreInstruction(kMovwfTblptrh);
    SendCoreInstruction(kMovwfTblptru);
}

} // namespace korv
