// What the boot-loader link works on: the command layer of the chosen
// adapter (its line operations and the loader byte), the update image to
// send, the fitted chip (transfer range and block size) and the host that
// shows the log, the gauge and the message pump.
#pragma once

#include "base/ChipModel.h"
#include "base/UiHost.h"
#include "hw/PortProg.h"
#include "image/Images.h"

namespace korv {

struct BootloaderContext {
    UiHost& host;
    PortProg& lines;
    const ImageBuffers& images;
    const ChipModel& chip;
};

} // namespace korv
