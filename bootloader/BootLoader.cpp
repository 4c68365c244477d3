#include "bootloader/BootLoader.h"

#include "base/Format.h"

namespace korv {

namespace {

void LinesLow(PortProg& L)
{
    L.SetClockLine(false);
    L.SetDataLine(true);
}

// PGC high and PGD let go: the loader may now pull PGD low.
void LinesReleased(PortProg& L)
{
    L.SetClockLine(true);
    L.SetDataLine(false);
}

void Steps(PortProg& L, int count)
{
    for (int i = 0; i < count; ++i)
        L.SyncWait();
}

// Polls PGD with gapSteps timing steps between polls; true once the loader
// pulls it low.
bool WaitReady(PortProg& L, uint32_t polls, int gapSteps)
{
    for (uint32_t poll = 0; poll < polls; ++poll) {
        if (!L.ReadDataLine())
            return true;
        if (L.AdapterLost())
            return false;
        Steps(L, gapSteps);
    }
    return false;
}

// A reset that starts the loader: the programming voltage stops the
// application, the lines go low, and the module leaves reset seeing both
// lines low, which its boot code takes as the request for an update.
void ResetIntoLoader(PortProg& L)
{
    L.SetMclrLine(true);
    L.DelayUnits(kLoaderResetUnits);
    LinesLow(L);
    L.DelayUnits(kLoaderResetUnits);
    L.SetMclrLine(false);
    L.DelayUnits(kLoaderResetUnits);
}

void LogNeverReady(UiHost& host, const LoaderLinkPace& pace)
{
    host.Okno("Нет готовности модуля.");
    host.Okno("Неисправность!Возможные причины:");
    host.Okno("1)В модуле нет загрузчика!");
    host.Okno(pace.switchOnAdapter ? "2)Не включен Переключатель на программаторе."
                                   : "2)Не включен Переключатель на программаторе(только Kerdis первых образцов).");
    host.Okno("3)Сбой.");
    host.Okno("Попробуйте еще раз.");
}

} // namespace

uint32_t LoaderBlockBytes(const ChipModel& chip)
{
    return chip.IsNewChip() ? kNewChipLoaderBlock : kOldChipLoaderBlock;
}

LoaderResult RunBootloaderUpdate(BootloaderContext& ctx)
{
    PortProg& L = ctx.lines;
    UiHost& host = ctx.host;
    const LoaderLinkPace pace = L.LoaderPace();
    const uint32_t first = 2u * ctx.chip.BootWords;
    const uint32_t end = 2u * ctx.chip.ProgramWords - 1;
    const uint32_t block = LoaderBlockBytes(ctx.chip);
    const uint8_t* image = ctx.images.MasterImage;

    LoaderResult state = LoaderResult::NeverReady;
    uint32_t a = first;
    for (int attempt = 1; attempt <= pace.attempts && !L.AdapterLost(); ++attempt) {
        ResetIntoLoader(L);
        LinesLow(L);
        L.DelayUnits(kLoaderStartUnits);
        for (uint8_t b : LoaderPreamble) {
            L.SendLoaderByte(b);
            L.SyncWait();
        }
        // Hand the lines over to the loader.
        LinesLow(L);
        Steps(L, 5);
        LinesReleased(L);
        Steps(L, 5);
        if (!WaitReady(L, pace.firstReadyPolls, kFirstReadyGapSteps)) {
            state = LoaderResult::NeverReady;
            continue;
        }

        LinesLow(L);
        host.SetGaugeMax(static_cast<int>(end));
        host.SetGaugeProgress(0);
        a = first;
        state = LoaderResult::AllSent;
        while (a < end) {
            for (uint32_t i = 0; i < block; ++i)
                L.SendLoaderByte(image[a + i]);
            a += block;
            LinesLow(L);
            Steps(L, 2);
            LinesReleased(L);
            Steps(L, 2);
            if (!WaitReady(L, pace.blockReadyPolls, kBlockReadyGapSteps)) {
                state = LoaderResult::BlockNotReady;
                break;
            }
            LinesLow(L);
            host.SetGaugeProgress(static_cast<int>(a));
            host.ProcessMessages();
        }
        if (state == LoaderResult::AllSent)
            break;
    }

    // A USB adapter pulled out: the engine has said what happened; the
    // module's loader was not at fault.
    if (L.AdapterLost())
        return LoaderResult::NeverReady;
    switch (state) {
    case LoaderResult::NeverReady: LogNeverReady(host, pace); break;
    case LoaderResult::BlockNotReady:
        // The same text for both chips.
        host.Okno("Нет готовности модуля 4620.");
        host.Okno(Format("a=%x", {a}));
        break;
    case LoaderResult::AllSent:
        host.Okno("Запись закончена.");
        host.Okno(Format("Конечный адрес=%x", {a}));
        host.Okno("Проверка контрольной суммы.");
        LinesReleased(L);
        break;
    }
    return state;
}

} // namespace korv
