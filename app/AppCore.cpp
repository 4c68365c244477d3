/*
 * Fills a run's journal record with the adapter kind, USB serial number, fitted chip and device
 * IDs, leaving unknown fields as they are.
 */
#include "app/AppCore.h"

#include "base/ProgrammerKind.h"

namespace korv {

void AppCore::NoteStation(JournalRecord& r) const
{
    const PortProg& lines = hw.portProg;
    if (lines.ProgrammerKind() == Programmer::Usb) {
        r.adapter = "usb";
        r.usbSerial = hw.ftFunkc.UsbSerialNumber;
    } else if (lines.AdapterPresent()) {
        r.adapter = "lpt";
    }
    if (chip.Fitted() != FittedChip::None)
        r.chip = chip.Chip().name;
    // The device-ID bytes are copied only once identification has read them.
    if (detection.IdRead) {
        r.devid1 = detection.Devid1;
        r.devid2 = detection.Devid2;
    }
}

} // namespace korv
