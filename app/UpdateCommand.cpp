#include "app/UpdateCommand.h"

#include "bootloader/BootLoader.h"
#include "icsp/EraseConfig.h"
#include "icsp/ProgMem.h"
#include "image/Loaders.h"

namespace korv {

namespace {

// The ending of every run that got past the lock. The controls are unlocked
// also when the command ends early: nothing runs any more, and the
// debugging panel is what the operator needs next to check the wiring the
// failure texts point to.
UpdateResult Finish(UpdateContext& ctx, UpdateWindow& window, UpdateResult result)
{
    if (result == UpdateResult::Ok)
        ctx.state.Tag &= ~kUpdateTagFailed;
    else
        ctx.state.Tag |= kUpdateTagFailed;
    window.BusyCursor(false);
    window.EnableUpdateButton(true);
    window.LockControls(false);
    return result;
}

bool AnyIdWordSet(const IcspState& state)
{
    for (uint32_t d : state.IdWords)
        if (d != 0)
            return true;
    return false;
}

// Waits until a module answers through its ID words. NoProgrammer when the
// third try ran out of time, Failed when no try saw an answer.
UpdateResult PresenceTest(UpdateContext& ctx, UpdateWindow& window)
{
    UiHost& host = ctx.host;
    for (int attempt = 0; attempt < kPresenceTries; ++attempt) {
        window.StartSeconds();
        bool timedOut = false;
        for (int step = 0; step < kPresenceSteps; ++step) {
            if (window.Seconds() > kPresenceTimeoutSeconds) {
                timedOut = true;
                break;
            }
            host.ProcessMessages();
            ctx.icsp.lines.SyncWait();
        }
        window.StopSeconds();
        if (timedOut) {
            if (attempt == kPresenceLastTimeoutTry) {
                host.Okno("Ошибка.Программатор не подключен к компьютеру.");
                return UpdateResult::NoProgrammer;
            }
            continue;
        }
        ReadIdWords(ctx.icsp);
        if (ctx.icsp.lines.AdapterLost())
            return UpdateResult::Failed; // the engine has said what happened
        if (AnyIdWordSet(ctx.icsp.state))
            return UpdateResult::Ok;
    }
    host.Okno("Неисправность или не включен адаптер программатора.");
    return UpdateResult::Failed;
}

// Reads the ID words until d[0] holds the two sums that the image load
// stored behind the image (even sum low, odd sum high).
bool ChecksumMatches(UpdateContext& ctx)
{
    const uint8_t* master = ctx.images.images.MasterImage;
    const uint32_t at = 2u * ctx.images.chip.ProgramWords + 1;
    for (int read = 0; read < kChecksumReads && !ctx.icsp.lines.AdapterLost(); ++read) {
        ReadIdWords(ctx.icsp);
        const uint32_t d0 = ctx.icsp.state.IdWords[0];
        if ((d0 & 0xFF) == master[at] && ((d0 >> 8) & 0xFF) == master[at + 1])
            return true;
    }
    return false;
}

} // namespace

namespace {

UpdateResult UpdateSteps(UpdateContext& ctx, UpdateWindow& window)
{
    UiHost& host = ctx.host;
    PortProg& L = ctx.icsp.lines;
    const bool updateMode = window.UpdateMode();

    // In production mode the sequence that calls this command has already
    // connected and goes on whatever the answer.
    ctx.runs.BeginStep("connect");
    if (!ConnectProgrammer(ctx.detection) && updateMode) {
        ctx.state.Tag |= kUpdateTagFailed;
        return ctx.detection.state.AdapterFound ? UpdateResult::ChipNotRecognised : UpdateResult::NoProgrammer;
    }

    window.LockControls(true);
    window.BusyCursor(true);
    ctx.runs.BeginStep("load");
    const int loaded = SpeedButton7Click(ctx.images);
    window.EnableUpdateButton(false);
    if (updateMode)
        host.ClearLog();
    if (loaded != 0) {
        // Sending an image that did not load would overwrite the module's
        // application with blank flash.
        host.Okno("Образ обновления не загружен. Запись отменена, модуль не изменен.");
        return Finish(ctx, window, UpdateResult::ImageNotLoaded);
    }

    // What the command sends: the application area as the boot loader
    // receives it.
    const uint32_t boot = 2u * ctx.images.chip.BootWords;
    const uint32_t end = ctx.images.chip.ActiveBytes();
    if (end > boot)
        ctx.runs.NoteImage(ctx.images.images.MasterImage + boot, end - boot);

    ctx.runs.BeginStep("presence");
    const UpdateResult presence = PresenceTest(ctx, window);
    if (presence != UpdateResult::Ok)
        return Finish(ctx, window, presence);

    ctx.runs.BeginStep("transfer");
    L.DelayUnits(kUpdateSettleUnits);
    for (int pass = 0; pass < kTransferPasses; ++pass) {
        // The parallel port's data-register image starts afresh, as at start.
        L.Lpt().PresetDataShadow();
        L.SetMclrLine(false);
        LinesReleased(ctx.icsp);
        L.SetMclrLine(false);
        const LoaderResult r = RunBootloaderUpdate(ctx.loader);
        if (r == LoaderResult::NeverReady || L.AdapterLost())
            return Finish(ctx, window, UpdateResult::Failed);
        if (r == LoaderResult::AllSent)
            break;
        // A block was not acknowledged in any attempt of this pass: the next
        // pass starts over; after the last one the checksum decides.
    }

    ctx.runs.BeginStep("checksum");
    L.DelayUnits(kUpdateSettleUnits);
    if (updateMode)
        ctx.state.Tag |= kUpdateTagUpdateMode;
    else
        ctx.state.Tag &= ~kUpdateTagUpdateMode;
    L.DelayUnits(kUpdateSettleUnits);

    if (ChecksumMatches(ctx)) {
        host.Okno("КС Программы OK.");
        host.Okno("Можно подключить следующий модуль.");
        return Finish(ctx, window, UpdateResult::Ok);
    }
    // A USB adapter pulled out on the way: the engine has said so, and the
    // module was not checked.
    if (!L.AdapterLost())
        host.Okno("Ошибка записи Программы.");
    return Finish(ctx, window, UpdateResult::Failed);
}

} // namespace

UpdateResult UpdateCommand(UpdateContext& ctx, UpdateWindow& window)
{
    // A record of its own when started by its button or as a job; inside
    // the production sequence, one step of it.
    ctx.runs.Begin("update", true);
    const UpdateResult result = UpdateSteps(ctx, window);
    ctx.runs.End(result == UpdateResult::Ok);
    return result;
}

} // namespace korv
