// The program's state below the windows: one object per subsystem, created
// once by the application and handed to the windows and the batch front end.
// Every subsystem keeps its module-level variables as members of its own
// object here. The layers below never see this aggregate: each operation
// takes the narrow context of its layer (Icsp(), Images(), Detection()),
// which names exactly the subsystems it works on.
#pragma once

#include "app/Production.h"
#include "app/RunRecorder.h"
#include "app/Settings.h"
#include "app/UpdateCommand.h"
#include "base/ChipModel.h"
#include "base/TickSource.h"
#include "base/UiHost.h"
#include "base/VariantProfile.h"
#include "bootloader/BootloaderContext.h"
#include "hw/Detect.h"
#include "hw/Hardware.h"
#include "icsp/EraseConfig.h"
#include "image/Images.h"
#include "image/Loaders.h"

namespace korv {

struct AppCore {
    AppCore(const VariantProfile& p, UiHost& h, TickSource& t) : profile(p), ticks(t), runs(p, h, t), host(runs)
    {
        runs.noteStation = [this](JournalRecord& r) { NoteStation(r); };
    }
    AppCore(const AppCore&) = delete;
    AppCore& operator=(const AppCore&) = delete;

    const VariantProfile& profile;
    TickSource& ticks;

    // The jobs as the production journal records them. It passes everything
    // on to the window's host (or the terminal's) given at construction and
    // keeps the log lines of the job that runs.
    RunRecorder runs;
    // What the core reports through: the recorder in front of the host.
    UiHost& host;

    // Subsystem objects follow, each added by the code that owns it
    // (images and settings, line layer and USB engine, detection, memory
    // operations, boot-loader link). Keep one member per subsystem.

    // Images and chip model: image buffers, identified chip sizes, settings
    // state, and the loaders of enciphered images filled in at start.
    ImageBuffers images;
    ChipModel chip{profile};
    Settings settings;
    ImageLoaderHooks loaderHooks;

    // Programmer hardware: line layer and ICSP commands (hw.portProg), USB
    // engine (hw.ftFunkc), on the backends attached with hw.Attach().
    HwSubsystem hw{profile, host, ticks};

    // Adapter detection and chip identification: reporting flag and the
    // device-ID bytes last read.
    DetectionState detection;

    // ICSP memory operations: ChipConfig, IdWords, FactoryRecord and the
    // date source of the factory stamp.
    IcspState icsp;

    // The update command: the Tag bits of the update button.
    UpdateState update;

    // The production commands: whether one is running.
    ProductionState production;

    // Adapter, USB serial number, chip and device ID of the run, for the
    // journal's record.
    void NoteStation(JournalRecord& r) const;

    // The narrow contexts of the layers below.
    IcspContext& Icsp() { return icspContext_; }
    ImageContext& Images() { return imageContext_; }
    DetectContext& Detection() { return detectContext_; }
    BootloaderContext& Bootloader() { return bootloaderContext_; }
    UpdateContext& Update() { return updateContext_; }
    // The production commands with what the window (or the batch front end)
    // supplies.
    ProductionContext Production(ProductionWindow& window)
    {
        return ProductionContext{profile,  host,   icspContext_, imageContext_, detectContext_,
                                 settings, window, production,   runs};
    }

private:
    IcspContext icspContext_{profile, host, hw.portProg, images, chip, icsp};
    ImageContext imageContext_{profile, host, images, chip, loaderHooks};
    DetectContext detectContext_{profile, host, hw.portProg, hw.ftFunkc, chip, detection};
    BootloaderContext bootloaderContext_{host, hw.portProg, images, chip};
    UpdateContext updateContext_{host, detectContext_, imageContext_, icspContext_, bootloaderContext_, update, runs};
};

} // namespace korv
