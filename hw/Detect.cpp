#include "hw/Detect.h"

#include "base/Format.h"

namespace korv {

namespace {

// Programming-mode entry of the device-ID read: 15 ms with the lines low.
constexpr uint16_t kIdEntryUnits = 1500;
constexpr uint32_t kDevid1Address = 0x3FFFFE;

bool Matches(const ChipProfile& chip, uint8_t devid1, uint8_t devid2)
{
    return (devid1 & chip.devid1Mask) == chip.devid1Value && devid2 == chip.devid2;
}

} // namespace

void ReadDeviceId(PortProg& L, uint8_t& devid1, uint8_t& devid2, bool& adapterAnswered)
{
    L.SetMclrLine(false);
    L.SetClockLine(false);
    L.SetDataLine(true);
    L.DelayUnits(kIdEntryUnits);
    L.SetMclrLine(true);
    // The panel register 3C0006h takes 0000h (single-panel writes on the
    // FXX2 chips); then code memory, and the table pointer on DEVID1.
    L.SetTablePointer(0x3C0006);
    L.SendCommand(kCmdTableWrite, false);
    L.WriteDataWord(0x0000);
    L.SendCoreInstruction(kBsfEecon1Eepgd);
    L.SendCoreInstruction(kBcfEecon1Cfgs);
    L.SetTablePointer(kDevid1Address);
    L.SendCommand(kCmdTableRead, false);
    devid1 = L.ReadDataByte();
    L.SendCommand(kCmdTableRead, false);
    devid2 = L.ReadDataByte();
    adapterAnswered = L.AdapterPresent();
    L.SetClockLine(false);
    L.SetDataLine(true);
    L.SetMclrLine(false);
    L.SetClockLine(true);
    L.SetDataLine(false);
    L.SetMclrLine(false);
}

int IdentifyChip(const VariantProfile& profile, uint8_t devid1, uint8_t devid2)
{
    if (Matches(profile.newChip, devid1, devid2))
        return 1;
    if (Matches(profile.oldChip, devid1, devid2))
        return 0;
    return -1;
}

bool ConnectProgrammer(DetectContext& ctx)
{
    auto& L = ctx.lines;
    auto& U = ctx.usb;
    UiHost& host = ctx.host;
    DetectionState& st = ctx.state;

    // Parallel port first: on the USB path SyncWait only queues a sample, so
    // once USB is chosen the parallel adapter is never seen again this run.
    bool lptAnswered = false;
    bool usbOpened = false;
    L.SyncWait();
    if (L.AdapterPresent()) {
        lptAnswered = true;
        L.SelectProgrammer(Programmer::ParallelPort);
        host.SetChecked(ctl::Prog12::CheckUSB, false);
        host.SetChecked(ctl::Prog12::CheckBox1, true);
    }
    L.SyncWait();
    if (!lptAnswered && U.OpenUsbAdapter()) {
        usbOpened = true;
        L.SelectProgrammer(Programmer::Usb);
        host.SetChecked(ctl::Prog12::CheckUSB, true);
        host.SetChecked(ctl::Prog12::CheckBox1, false);
        U.SetSupply5V();
        L.SetClockLine(true);
        L.SetDataLine(false);
        L.SetMclrLine(false);
    }

    st.AdapterFound = lptAnswered || usbOpened;

    if (!st.ProgrammerReported) {
        const std::string usbName = U.UsbDescription;
        if (usbOpened) {
            host.Okno("Программатор " + usbName + " успешно открыт!");
        } else if (lptAnswered) {
            host.Okno("Программатор Kerdis успешно открыт!");
        } else {
            host.Okno("Программатор " + usbName + " к USB не подключен.");
            host.Okno("Программатор Kerdis к LPT не подключен.");
            host.Okno("Завершите программу.Подключите программатор к USB или к LPT.Запустите программу вновь.");
            return false;
        }
        st.ProgrammerReported = true;
    }

    uint8_t devid1 = 0xFF;
    uint8_t devid2 = 0xFF;
    int attempt = 0;
    bool adapterAnswered = false;
    for (; attempt < kIdAttempts; ++attempt) {
        ReadDeviceId(L, devid1, devid2, adapterAnswered);
        const bool stop = ctx.profile.idLoopStopsOnNonBlank ? !(devid1 == 0xFF && devid2 == 0xFF)
                                                            : IdentifyChip(ctx.profile, devid1, devid2) >= 0;
        if (stop)
            break;
        // A parallel-port adapter that has gone since it was reported (the
        // search above then keeps the parallel path) leaves every handshake
        // wait to run to its poll limit: one attempt takes about 15 s
        // instead of 80 ms and reads the same bare port again. Further
        // attempts would only freeze the window for 25 minutes, so the
        // read ends with this answer.
        if (L.ProgrammerKind() == Programmer::ParallelPort && !adapterAnswered)
            break;
    }
    st.Devid1 = devid1;
    st.Devid2 = devid2;
    st.Attempt = attempt;
    st.IdRead = true;
    host.SetText(ctl::Prog12::Label2, Format("Devid1=%x Devid2=%x a=%d", {devid1, devid2, attempt}));

    const int chip = IdentifyChip(ctx.profile, devid1, devid2);
    if (chip < 0) {
        ctx.chip.SetUnidentified(host);
        host.CancelDialog(ctx.profile.unknownIdDialog);
        return false;
    }
    ctx.chip.SetIdentified(host, chip == 1);
    return true;
}

} // namespace korv
