#include "hw/LptLines.h"

namespace korv {

// The data register is never read back: its image lives in the shadow and
// every change writes the whole byte.
void LptLines::WriteShadow()
{
    port_.PortWrite(LptBase, LptDataShadow);
}

void LptLines::SetClockLine(bool level)
{
    // All other control lines stay 0.
    port_.PortWrite(static_cast<uint16_t>(LptBase + 2), level ? kLptControlPgc : 0x00);
}

void LptLines::SetDataLine(bool drive)
{
    if (drive)
        LptDataShadow |= kLptPgdDrive;
    else
        LptDataShadow &= static_cast<uint8_t>(~kLptPgdDrive);
    WriteShadow();
}

void LptLines::SetMclrLine(bool on)
{
    if (on) {
        // The adapter's programming-voltage switch settles for 4000 units
        // before VPP reaches MCLR; the modupd4620 adapter raises its pre-VPP
        // line meanwhile.
        if (profile_.lptPreVppBit)
            LptDataShadow |= kLptPreVpp;
        LptDataShadow &= static_cast<uint8_t>(~kLptVpp);
        WriteShadow();
        DelayUnits(kMclrSettleUnits);
        LptDataShadow &= static_cast<uint8_t>(~kLptPreVpp);
        LptDataShadow |= kLptVpp;
        WriteShadow();
    } else {
        LptDataShadow &= static_cast<uint8_t>(~(kLptPreVpp | kLptVpp));
        WriteShadow();
    }
}

void LptLines::SetSyncLine(bool level)
{
    if (level)
        LptDataShadow &= static_cast<uint8_t>(~kLptSyncOut);
    else
        LptDataShadow |= kLptSyncOut;
    WriteShadow();
}

bool LptLines::ReadDataLine()
{
    return (port_.PortRead(static_cast<uint16_t>(LptBase + 1)) & kLptStatusPgd) == 0;
}

bool LptLines::ReadSyncLine()
{
    return (port_.PortRead(static_cast<uint16_t>(LptBase + 1)) & kLptStatusSync) == 0;
}

bool LptLines::WaitSync(bool level)
{
    for (int poll = 0; poll < kSyncPollLimit; ++poll)
        if (ReadSyncLine() == level)
            return true;
    return false;
}

// One cycle of the echo handshake: data bit 1 goes up and down twice and the
// adapter's echo on status bit 6 is awaited after every edge.
int LptLines::HandshakeCycle()
{
    int answers = 0;
    WaitSync(true);
    SetSyncLine(false);
    WaitSync(false);
    SetSyncLine(true);
    if (WaitSync(true))
        ++answers;
    SetSyncLine(false);
    if (WaitSync(false))
        ++answers;
    SetSyncLine(true);
    return answers;
}

bool LptLines::SyncWait()
{
    AdapterPresent = HandshakeCycle() == 2;
    return AdapterPresent;
}

void LptLines::DelayUnits(uint16_t count)
{
    for (uint32_t i = 0; i <= count; ++i)
        HandshakeCycle();
}

void LptLines::ClockPulse()
{
    SyncWait();
    SetClockLine(true);
    SyncWait();
    SetClockLine(false);
    SyncWait();
}

uint8_t LptLines::ReadDataByte()
{
    uint8_t value = 0;
    SetClockLine(false);
    SetDataLine(true);
    for (int i = 0; i < 8; ++i)
        ClockPulse();
    SetDataLine(false); // PGD to the chip
    SyncWait();
    for (int i = 0; i < 8; ++i) {
        SetClockLine(true);
        SyncWait();
        SetClockLine(false);
        value = static_cast<uint8_t>((value >> 1) | (ReadDataLine() ? 0x80 : 0x00));
        SyncWait();
    }
    SetClockLine(false);
    SetDataLine(true);
    SyncWait();
    return value;
}

void LptLines::SendLoaderByte(uint8_t b)
{
    // The module runs its loader: no programming voltage, both lines low
    // before the first bit.
    SetMclrLine(false);
    SetClockLine(false);
    SetDataLine(true);
    for (int k = 0; k < 8; ++k) {
        SetDataLine(((b >> k) & 1) == 0); // PGD carries the bit's value
        ClockPulse();
    }
    SetClockLine(false);
    SetDataLine(true);
}

} // namespace korv
