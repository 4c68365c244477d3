#include "app/LineDebug.h"

#include "base/Format.h"

namespace korv {

void LineDebug::Mclr()
{
    MclrToggle = !MclrToggle;
    lines_.SetMclrLine(MclrToggle);
}

void LineDebug::Clock()
{
    ClockToggle = !ClockToggle;
    if (profile_.debugLineButtonsDropMclr) {
        // Four identical images, then MCLR off, which also sends them to the
        // USB adapter. MclrToggle is left as it is.
        for (int k = 0; k < 4; ++k)
            lines_.SetClockLine(ClockToggle);
        lines_.SetMclrLine(false);
        return;
    }
    lines_.SetClockLine(ClockToggle);
    SendQueued();
}

void LineDebug::Data()
{
    DataToggle = !DataToggle;
    if (profile_.debugLineButtonsDropMclr) {
        for (int k = 0; k < 4; ++k)
            lines_.SetDataLine(DataToggle);
        lines_.SetMclrLine(false);
        return;
    }
    lines_.SetDataLine(DataToggle);
    SendQueued();
}

void LineDebug::Supply5V()
{
    lines_.Usb().SetSupply5V();
    lines_.SetMclrLine(false);
}

void LineDebug::Supply3V3()
{
    lines_.Usb().SetSupply3V3();
    lines_.SetMclrLine(false);
}

void LineDebug::SupplyToggleClick()
{
    SupplyToggle = !SupplyToggle;
    FtFunkc& usb = lines_.Usb();
    if (SupplyToggle)
        usb.SetSupply5V();
    else
        usb.SetSupply3V3();
    if (!usb.UsbActive())
        return; // the parallel-port adapter has no supply select
    // Four copies of the pin image with the new supply bit: the supply
    // changes at once and nothing else on the lines moves. (Whatever the
    // buffer held at those places from earlier exchanges could carry an old
    // MCLR or clock state.)
    for (int k = 0; k < 4; ++k)
        usb.AppendSample();
    usb.FlushSamples();
}

std::string LineDebug::WriteSync()
{
    SyncToggle = !SyncToggle;
    lines_.Lpt().SetSyncLine(SyncToggle);
    return Format("W=%x ", {SyncToggle ? 1 : 0});
}

std::string LineDebug::ReadSync()
{
    return Format("R=%x ", {lines_.Lpt().ReadSyncLine() ? 1 : 0});
}

void LineDebug::Pass(DebugLoop loop)
{
    ++passes_;
    switch (loop) {
    case DebugLoop::EightBytes:
        for (uint8_t b : kEightBytePattern)
            SendLoaderByte(lines_, b);
        break;
    case DebugLoop::OneByte: SendLoaderByte(lines_, kOneBytePattern); break;
    case DebugLoop::Ready:
        lines_.SendCommand(kCmdTableRead, false);
        (void)lines_.ReadDataByte();
        break;
    case DebugLoop::Delay:
        if (profile_.debugDelayResendsSamples) {
            // The USB adapter gets the first 54 images of the buffer again,
            // unchanged; the parallel-port adapter has no buffer, and a pass
            // does nothing.
            FtFunkc& usb = lines_.Usb();
            if (usb.UsbActive()) {
                usb.SampleCount = kDelayResendSamples;
                usb.FlushSamples();
            }
        } else {
            lines_.SyncWait();
        }
        break;
    }
    SendQueued();
}

void LineDebug::RunLoop(DebugLoop loop)
{
    DebugStop = false;
    passes_ = 0;
    if (loop == DebugLoop::Delay) {
        // This loop runs its pass before it looks at the messages: at least
        // one pass.
        do {
            Pass(loop);
            host_.ProcessMessages();
        } while (!DebugStop);
    } else {
        for (;;) {
            host_.ProcessMessages();
            if (DebugStop)
                break;
            Pass(loop);
        }
    }
    if (loop == DebugLoop::Ready) {
        // PGC low and PGD pulled low, as after every ICSP primitive.
        lines_.SetClockLine(false);
        lines_.SetDataLine(true);
        SendQueued();
    }
}

void LineDebug::OneByteBurst()
{
    DebugStop = false;
    passes_ = 0;
    host_.ProcessMessages();
    if (DebugStop)
        return;
    bool d = false;
    for (int k = 0; k < kBurstPairs; ++k) {
        lines_.SetDataLine(d);
        lines_.SetClockLine(false);
        d = !d;
    }
    lines_.Flush();
    for (int k = 0; k < kBurstPairs; ++k) {
        lines_.SetDataLine(d);
        lines_.SetClockLine(true);
        d = !d;
    }
    lines_.Flush();
    passes_ = 1;
}

} // namespace korv
