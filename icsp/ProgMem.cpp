#include "icsp/ProgMem.h"

#include "base/Format.h"

namespace korv {

namespace {

uint16_t MasterWord(const IcspContext& ctx, uint32_t w)
{
    return static_cast<uint16_t>(ctx.images.MasterImage[2 * w] | (ctx.images.MasterImage[2 * w + 1] << 8));
}

uint16_t ChipWord(const IcspContext& ctx, uint32_t w)
{
    return static_cast<uint16_t>(ctx.images.ChipImage[2 * w] | (ctx.images.ChipImage[2 * w + 1] << 8));
}

// Two table reads with post-increment: the word at the table pointer.
uint16_t ReadWordAtPointer(IcspContext& ctx)
{
    auto& L = ctx.lines;
    L.SendCommand(kCmdTableRead, false);
    const uint8_t lo = L.ReadDataByte();
    L.SendCommand(kCmdTableRead, false);
    const uint8_t hi = L.ReadDataByte();
    return static_cast<uint16_t>(lo | (hi << 8));
}

// Words r .. r+31 from the table pointer (which must point at word r) in one
// exchange; returns how many words arrived whole (fewer only when the
// read-back came short).
uint32_t ReadRowBatched(IcspContext& ctx, uint16_t* words)
{
    auto& L = ctx.lines;
    for (uint32_t k = 0; k < kRowWords; ++k) {
        L.SendCommand(kCmdTableRead, false);
        L.QueueReadDataByte();
        L.SendCommand(kCmdTableRead, false);
        L.QueueReadDataByte();
    }
    uint8_t bytes[2 * kRowWords] = {};
    const uint32_t got = L.ReadQueuedBytes(bytes, 2 * kRowWords);
    for (uint32_t k = 0; k < kRowWords; ++k)
        words[k] = static_cast<uint16_t>(bytes[2 * k] | (bytes[2 * k + 1] << 8));
    return got / 2;
}

void LogWriteFailure(IcspContext& ctx, uint32_t word, uint16_t expected, uint16_t chip)
{
    ctx.host.Okno("Запись не возможна.");
    ctx.host.Okno(Format("Адр.:%03x  Эт=%04x  Чип=%04x", {2 * word, expected, chip}));
    ctx.host.Okno("Прогр. прервано.");
}

} // namespace

void LinesLow(IcspContext& ctx)
{
    ctx.lines.SetClockLine(false);
    ctx.lines.SetDataLine(true);
}

void LinesReleased(IcspContext& ctx)
{
    ctx.lines.SetClockLine(true);
    ctx.lines.SetDataLine(false);
}

void EnterProgramMode(IcspContext& ctx, EntryVariant variant)
{
    auto& L = ctx.lines;
    switch (variant) {
    case EntryVariant::A:
        LinesLow(ctx);
        L.DelayUnits(kEntryStepUnits);
        L.SetMclrLine(true);
        L.SyncWait();
        L.SetMclrLine(false);
        L.SyncWait();
        L.SetMclrLine(true);
        L.DelayUnits(kEntryVppUnits);
        break;
    case EntryVariant::B:
        LinesLow(ctx);
        L.DelayUnits(kEntryLongUnits);
        L.SetMclrLine(true);
        L.DelayUnits(kEntryLongUnits);
        L.SetMclrLine(false);
        L.DelayUnits(kEntryLongUnits);
        L.SetMclrLine(true);
        L.DelayUnits(kEntryVppUnits);
        break;
    case EntryVariant::C:
        // modupd2520 enters the configuration space without the leading
        // timing step.
        if (ctx.profile.configEntryLeadingSync)
            L.SyncWait();
        LinesLow(ctx);
        L.DelayUnits(kEntryStepUnits);
        L.SetMclrLine(true);
        L.DelayUnits(kEntryStepUnits);
        L.SetMclrLine(false);
        L.DelayUnits(kEntryStepUnits);
        L.SetMclrLine(true);
        L.DelayUnits(kEntryStepUnits);
        break;
    case EntryVariant::D:
        LinesLow(ctx);
        L.DelayUnits(kEntryStepUnits);
        L.SetMclrLine(true);
        break;
    case EntryVariant::E:
        LinesLow(ctx);
        L.SyncWait();
        L.DelayUnits(ctx.profile.eraseEntryDelay1);
        L.SetMclrLine(true);
        L.SyncWait();
        L.SetMclrLine(false);
        L.SyncWait();
        L.SetMclrLine(true);
        L.DelayUnits(ctx.profile.eraseEntryDelay2);
        break;
    }
}

void LeaveProgramMode(IcspContext& ctx)
{
    LinesLow(ctx);
    ctx.lines.SetMclrLine(false);
    LinesReleased(ctx);
    ctx.lines.Flush();
}

void ProgrammingNop(IcspContext& ctx)
{
    ctx.lines.SendCommand(kCmdCoreInstruction, true);
    ctx.lines.WriteDataWord(kNop);
}

void SinglePanelSelect(IcspContext& ctx)
{
    auto& L = ctx.lines;
    L.SetTablePointer(kPanelRegister);
    L.SendCommand(kCmdTableWrite, false);
    L.WriteDataWord(kSinglePanelMode);
}

void CodeMemorySelect(IcspContext& ctx)
{
    ctx.lines.SendCoreInstruction(kBsfEecon1Eepgd);
    ctx.lines.SendCoreInstruction(kBcfEecon1Cfgs);
}

void RowErase(IcspContext& ctx)
{
    auto& L = ctx.lines;
    L.SendCoreInstruction(kBsfEecon1Wren);
    L.SendCoreInstruction(kBsfEecon1Free);
    if (!ctx.chip.IsNewChip()) {
        // The FXX2 family starts an erase only after the EECON2 unlock.
        L.SendCoreInstruction(kMovlw | 0x55);
        L.SendCoreInstruction(kMovwfEecon2);
        L.SendCoreInstruction(kMovlw | 0xAA);
        L.SendCoreInstruction(kMovwfEecon2);
    }
    L.SendCoreInstruction(kBsfEecon1Wr);
    // The erase runs during the NOP; its operand follows the erase time. The
    // 2XXX/4XXX chips time it by PGC held high on the NOP's fourth clock for
    // P9 and then low for P10, as for programming: a NOP clocked through
    // erases nothing there. The 6 ms with PGC low follow as on the FXX2
    // chips, whose erase runs on its own.
    L.SendCommand(kCmdCoreInstruction, ctx.chip.IsNewChip());
    L.DelayUnits(kRowEraseUnits);
    L.SyncWait();
    L.WriteDataWord(kNop);
    L.SendCoreInstruction(kBcfEecon1Wren);
}

void RowWrite(IcspContext& ctx, uint32_t r, bool gaugeEachBlock)
{
    auto& L = ctx.lines;
    const uint32_t block = ctx.chip.IsNewChip() ? kNewChipBlockWords : kOldChipBlockWords;
    for (uint32_t j = r; j < r + kRowWords; j += block) {
        L.SetTablePointer(2 * j);
        for (uint32_t k = 0; k + 1 < block; ++k) {
            L.SendCommand(kCmdTableWriteInc2, false);
            L.WriteDataWord(MasterWord(ctx, j + k));
        }
        L.SendCommand(kCmdTableWriteStart, false);
        L.WriteDataWord(MasterWord(ctx, j + block - 1));
        // The block programs while PGC is held high on the NOP's 4th clock.
        ProgrammingNop(ctx);
        if (gaugeEachBlock)
            ctx.host.SetGaugeProgress(static_cast<int>(j + block));
    }
}

uint32_t OperationWords(const IcspContext& ctx)
{
    return ctx.profile.rangeIsBootWords ? ctx.chip.BootWords : ctx.chip.ProgramWords;
}

bool WriteProgramMemory(IcspContext& ctx, WriteCheck check)
{
    if (ctx.profile.usbFastWrite && ctx.lines.QueuesLineChanges())
        return FastWriteProgramMemory(ctx, check);

    auto& L = ctx.lines;
    const uint32_t n = OperationWords(ctx);
    EnterProgramMode(ctx, EntryVariant::A);
    ctx.host.SetGaugeMax(static_cast<int>(n) - 1);
    ctx.host.SetGaugeProgress(0);
    if (!ctx.chip.IsNewChip())
        SinglePanelSelect(ctx);
    CodeMemorySelect(ctx);

    // On an adapter that queues its line changes a word read costs two
    // exchanges of their own; a whole row read in one exchange costs about
    // one. The row's words are then taken from the batch in the loop's
    // order; the chip sees the reads of the rest of a row before it is
    // rewritten, and the same rewrites.
    const bool batched = L.QueuesLineChanges();
    uint16_t rowWords[kRowWords] = {};
    uint32_t rowValid = 0;          // words of the batch that arrived whole
    uint32_t batchRow = UINT32_MAX; // row whose words are in rowWords

    uint32_t i = 0;
    bool ok = true;
    bool rewritten = false;
    uint32_t rewriteRow = UINT32_MAX; // row of the last rewrite
    int rowRewrites = 0;              // rewrites of that row so far
    uint16_t chip = 0;
    uint16_t expected = 0;
    L.SetTablePointer(0);
    while (i < n) {
        if (L.AdapterLost())
            break;
        bool arrived = true;
        if (batched) {
            const uint32_t r = i & ~(kRowWords - 1);
            if (batchRow != r) {
                rowValid = ReadRowBatched(ctx, rowWords);
                batchRow = r;
            }
            chip = rowWords[i - r];
            arrived = i - r < rowValid;
        } else {
            chip = ReadWordAtPointer(ctx);
        }
        expected = MasterWord(ctx, i);
        if (chip == expected && arrived) {
            rewritten = false;
            ++i;
            ctx.host.SetGaugeProgress(static_cast<int>(i));
            continue;
        }
        const uint32_t r = i & ~(kRowWords - 1);
        if (r != rewriteRow) {
            rewriteRow = r;
            rowRewrites = 0;
        }
        // The row's first word read after a rewrite must match; a later word
        // may start one further rewrite of the same row, up to the bound.
        if (rewritten || rowRewrites >= kMaxRowRewrites) {
            ok = false;
            break;
        }
        ++rowRewrites;
        L.SetTablePointer(2 * r);
        RowErase(ctx);
        RowWrite(ctx, r);
        i = r;
        L.SetTablePointer(2 * r);
        batchRow = UINT32_MAX;
        rewritten = true;
        ctx.host.ProcessMessages();
    }

    if (L.AdapterLost()) {
        // The adapter said what happened; no verdict on the chip.
        LeaveProgramMode(ctx);
        return false;
    }
    if (ok)
        ctx.host.Okno("Прогр. OK");
    else
        LogWriteFailure(ctx, i, expected, chip);
    LeaveProgramMode(ctx);
    return ok;
}

void ReadProgramMemory(IcspContext& ctx, int)
{
    if (ctx.lines.QueuesLineChanges()) {
        FastReadProgramMemory(ctx);
        return;
    }
    auto& L = ctx.lines;
    const uint32_t n = OperationWords(ctx);
    EnterProgramMode(ctx, EntryVariant::A);
    L.ClearTablePointer();
    ctx.host.SetGaugeMax(static_cast<int>(n) - 1);
    ctx.host.SetGaugeProgress(0);
    L.SyncWait();
    for (uint32_t i = 0; i < n && !L.AdapterLost(); ++i) {
        ctx.host.SetGaugeProgress(static_cast<int>(i));
        L.SendCommand(kCmdTableRead, false);
        ctx.images.ChipImage[2 * i] = L.ReadDataByte();
        L.SendCommand(kCmdTableRead, false);
        ctx.images.ChipImage[2 * i + 1] = L.ReadDataByte();
        ctx.host.ProcessMessages();
    }
    LeaveProgramMode(ctx);
}

void FastReadProgramMemory(IcspContext& ctx)
{
    auto& L = ctx.lines;
    const uint32_t n = OperationWords(ctx);
    EnterProgramMode(ctx, EntryVariant::A);
    L.ClearTablePointer();
    ctx.host.SetGaugeMax(ctx.profile.fastReadGaugeToWords ? static_cast<int>(n) : static_cast<int>(n) - 1);
    ctx.host.SetGaugeProgress(0);
    L.SyncWait();
    for (uint32_t k = 1; k <= n && !L.AdapterLost(); ++k) {
        ctx.host.SetGaugeProgress(static_cast<int>(k));
        L.SendCommand(kCmdTableRead, false);
        QueueReadDataByte(ctx);
        L.SendCommand(kCmdTableRead, false);
        QueueReadDataByte(ctx);
        if (k % kRowWords == 0)
            DecodeReadBatch(ctx, k);
        ctx.host.ProcessMessages();
    }
    LeaveProgramMode(ctx);
    L.SetMclrLine(false);
}

void QueueReadDataByte(IcspContext& ctx)
{
    ctx.lines.QueueReadDataByte();
}

void DecodeReadBatch(IcspContext& ctx, uint32_t endWord)
{
    // The chip sends each byte least significant bit first; bytes alternate
    // low and high half of a word.
    uint8_t bytes[2 * kRowWords];
    const uint32_t got = ctx.lines.ReadQueuedBytes(bytes, 2 * kRowWords);
    const uint32_t first = 2 * (endWord - kRowWords);
    for (uint32_t b = 0; b < got; ++b)
        ctx.images.ChipImage[first + b] = bytes[b];
}

bool CompareImages(IcspContext& ctx)
{
    const uint32_t n = OperationWords(ctx);
    ctx.host.SetGaugeMax(static_cast<int>(n) - 1);
    ctx.host.SetGaugeProgress(0);
    int errors = 0;
    for (uint32_t j = 0; j < n; ++j) {
        const uint16_t master = MasterWord(ctx, j);
        const uint16_t chip = ChipWord(ctx, j);
        if (master != chip) {
            ctx.host.Okno(Format("%03x: Эт.%04x Рез.%04x", {2 * j, master, chip}));
            ++errors;
        }
        ctx.host.SetGaugeProgress(static_cast<int>(j));
    }
    if (errors > 0) {
        ctx.host.Okno(Format("Кол. ошибок. = %d ", {errors}));
        return false;
    }
    ctx.host.Okno("Сравнение ОК");
    return true;
}

bool FastWriteProgramMemory(IcspContext& ctx, WriteCheck check)
{
    auto& L = ctx.lines;
    const uint32_t n = OperationWords(ctx);
    EnterProgramMode(ctx, EntryVariant::A);
    ctx.host.SetGaugeMax(static_cast<int>(n) - 1);
    ctx.host.SetGaugeProgress(0);
    if (!ctx.chip.IsNewChip())
        SinglePanelSelect(ctx);
    CodeMemorySelect(ctx);
    // Only the first row is erased here: the rest is blank from the bulk
    // erase that precedes this write in production.
    L.SetTablePointer(0);
    RowErase(ctx);
    for (uint32_t i = 0; i < n && !L.AdapterLost(); i += kRowWords) {
        RowWrite(ctx, i, true);
        ctx.host.ProcessMessages();
    }
    LeaveProgramMode(ctx);
    if (L.AdapterLost())
        return false;
    if (check == WriteCheck::ByCaller) {
        // The caller reads the range back and compares at once.
        ctx.host.Okno("Прогр. OK");
        return true;
    }

    // Without per-word read-back an absent chip or a chip that was not blank
    // would pass unnoticed: check the whole range with one batched read.
    FastReadProgramMemory(ctx);
    if (L.AdapterLost())
        return false;
    for (uint32_t j = 0; j < n; ++j) {
        const uint16_t expected = MasterWord(ctx, j);
        const uint16_t chip = ChipWord(ctx, j);
        if (expected != chip) {
            LogWriteFailure(ctx, j, expected, chip);
            return false;
        }
    }
    ctx.host.Okno("Прогр. OK");
    return true;
}

} // namespace korv
