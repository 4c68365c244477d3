#include "icsp/EraseConfig.h"

#include "base/Format.h"
#include "icsp/ProgMem.h"

#include <ctime>

namespace korv {

namespace {

constexpr uint32_t kConfigAddress = 0x300000;
constexpr uint32_t kIdAddress = 0x200000;
constexpr uint32_t kBulkEraseRegister = 0x3C0004;
constexpr uint32_t kBulkEraseRegisterHigh = 0x3C0005;
constexpr uint32_t kDevidAddress = 0x3FFFFE;

// Bulk-erase codes. 2XXX/4XXX: 0F87h in 3C0005h:3C0004h (code blocks 0-3,
// boot block, configuration, data EEPROM: the whole of the 2520 and 4620).
// A table write to these registers stores one byte, the half of the operand
// that matches the table pointer's parity, so each register gets its own
// write with the byte in both halves. FXX2: 80h in 3C0004h.
constexpr uint16_t kEraseCodeNewChipHigh = 0x0F0F; // 0Fh to 3C0005h
constexpr uint16_t kEraseCodeNewChipLow = 0x8787;  // 87h to 3C0004h
constexpr uint16_t kEraseCodeOldChip = 0x0080;     // FXX2 chip erase

// Configuration byte indices.
enum : unsigned {
    kConfig5L = 8,
    kConfig5H = 9,
    kConfig6L = 10,
    kConfig6H = 11,
    kConfig7L = 12,
    kConfig7H = 13,
};

// Byte pairs in write order: the code-protection pair CONFIG5 goes last, so
// that a write cut short never leaves a protected chip with an unfinished
// configuration.
constexpr uint32_t kConfigPairOrder[7] = {0x00, 0x02, 0x04, 0x06, 0x0A, 0x0C, 0x08};

void ReadConfigBytes(IcspContext& ctx)
{
    for (unsigned k = 0; k < 14; ++k) {
        ctx.lines.SendCommand(kCmdTableRead, false);
        ctx.state.ChipConfig[k] = ctx.lines.ReadDataByte();
    }
}

// A configuration byte is programmed on its own: start-programming write,
// then the NOP whose 4th clock is held for the programming time.
void ProgramConfigByte(IcspContext& ctx, uint16_t operand)
{
    ctx.lines.SendCommand(kCmdTableWriteStart, false);
    ctx.lines.WriteDataWord(operand);
    ProgrammingNop(ctx);
}

// d[1], d[2], d[3] into 0x200002..0x200007 as one write block.
void WriteIdBlock(IcspContext& ctx, uint16_t w1, uint16_t w2, uint16_t w3)
{
    auto& L = ctx.lines;
    SinglePanelSelect(ctx);
    CodeMemorySelect(ctx);
    L.SetTablePointer(kIdAddress + 2);
    L.SendCommand(kCmdTableWriteInc2, false);
    L.WriteDataWord(w1);
    L.SendCommand(kCmdTableWriteInc2, false);
    L.WriteDataWord(w2);
    L.SendCommand(kCmdTableWriteStart, false);
    L.WriteDataWord(w3);
    ProgrammingNop(ctx);
    ctx.host.ProcessMessages();
    LeaveProgramMode(ctx);
}

// The four ID words from 0x200000 on, each its low byte first; the chip
// must already be in programming mode.
void ReadIdBlock(IcspContext& ctx, uint32_t (&words)[4])
{
    auto& L = ctx.lines;
    SinglePanelSelect(ctx);
    CodeMemorySelect(ctx);
    L.SetTablePointer(kIdAddress);
    for (auto& d : words) {
        L.SendCommand(kCmdTableRead, false);
        const uint8_t lo = L.ReadDataByte();
        L.SendCommand(kCmdTableRead, false);
        const uint8_t hi = L.ReadDataByte();
        d = static_cast<uint32_t>(lo | (hi << 8));
    }
}

// The end of an ID read: programming mode left; modupd4620 switches MCLR off
// once more.
void LeaveIdRead(IcspContext& ctx)
{
    LeaveProgramMode(ctx);
    if (ctx.profile.idReadDropsMclr)
        ctx.lines.SetMclrLine(false);
}

} // namespace

CalendarDate SystemDateSource::Today()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return CalendarDate{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

void BulkErase(IcspContext& ctx)
{
    auto& L = ctx.lines;
    LinesLow(ctx);
    L.SyncWait();
    if (ctx.chip.IsNewChip()) {
        L.SetTablePointer(kBulkEraseRegisterHigh);
        L.SendCommand(kCmdTableWrite, false);
        L.WriteDataWord(kEraseCodeNewChipHigh);
        // The pointer moves to 3C0004h by its low byte alone.
        L.SendCoreInstruction(static_cast<uint16_t>(kMovlw | (kBulkEraseRegister & 0xFF)));
        L.SendCoreInstruction(kMovwfTblptrl);
        L.SendCommand(kCmdTableWrite, false);
        L.WriteDataWord(kEraseCodeNewChipLow);
    } else {
        L.SetTablePointer(kBulkEraseRegister);
        L.SendCommand(kCmdTableWrite, false);
        L.WriteDataWord(kEraseCodeOldChip);
    }
    L.SendCommand(kCmdCoreInstruction, false);
    L.WriteDataWord(kNop);
    // The chip erases during the second NOP; PGD stays low for the erase
    // time before its operand.
    L.SendCommand(kCmdCoreInstruction, false);
    L.DelayUnits(kBulkEraseUnits);
    L.SyncWait();
    L.WriteDataWord(kNop);
}

void EraseCommand(IcspContext& ctx)
{
    auto& L = ctx.lines;
    EnterProgramMode(ctx, EntryVariant::E);
    BulkErase(ctx);
    LinesLow(ctx);
    L.SetMclrLine(false);
    if (ctx.profile.eraseKeepsProgramMode) {
        ctx.host.ClearLog();
        L.SetMclrLine(true);
    } else {
        for (int k = 0; k < 7; ++k)
            L.DelayUnits(kModuleSettleUnits);
    }
}

void ReadChipConfig(IcspContext& ctx)
{
    auto& L = ctx.lines;
    if (ctx.profile.configReadEntryD) {
        EnterProgramMode(ctx, EntryVariant::D);
        L.SetTablePointer(kConfigAddress);
        L.SyncWait();
    } else {
        EnterProgramMode(ctx, EntryVariant::C);
        L.SetTablePointer(kConfigAddress);
        L.SyncWait();
        L.SyncWait();
    }
    ReadConfigBytes(ctx);
    L.SetTablePointer(kDevidAddress);
    L.SendCommand(kCmdTableRead, false);
    ctx.state.ChipConfig[IcspState::kDevid1Index] = L.ReadDataByte();
    L.SendCommand(kCmdTableRead, false);
    ctx.state.ChipConfig[IcspState::kDevid2Index] = L.ReadDataByte();
    LeaveProgramMode(ctx);
}

bool WriteWordConfig(IcspContext& ctx, uint8_t mode)
{
    auto& L = ctx.lines;
    uint8_t* image = ctx.images.ConfigImage;
    const uint8_t saved5L = image[kConfig5L];
    const uint8_t saved5H = image[kConfig5H];
    if (mode == 1) {
        image[kConfig5L] = 0x0F;
        image[kConfig5H] = 0xC0;
        image[kConfig6H] = 0xE0;
        image[kConfig7H] = 0x40;
        if (ctx.profile.configWriteUnprotectsTables) {
            image[kConfig6L] = 0x0F;
            image[kConfig7L] = 0x0F;
        }
    } else if (mode == 2) {
        image[kConfig5L] = 0x00;
        image[kConfig5H] = 0x80;
        if (ctx.profile.configWriteProtectsTables) {
            image[kConfig6H] = 0xA0;
            image[kConfig7H] = 0x00;
        }
    }

    EnterProgramMode(ctx, EntryVariant::C);
    L.SetTablePointer(kPanelRegister);
    if (ctx.profile.configWriteExtraSync)
        L.SyncWait();
    L.SendCommand(kCmdTableWrite, false);
    L.WriteDataWord(kSinglePanelMode);
    L.SendCoreInstruction(kBsfEecon1Eepgd);
    L.SendCoreInstruction(kBsfEecon1Cfgs);
    for (uint32_t a : kConfigPairOrder) {
        L.SetTablePointer(kConfigAddress + a);
        ProgramConfigByte(ctx, image[a]); // even address: low half
        L.SendCoreInstruction(kIncfTblptrl);
        ProgramConfigByte(ctx, static_cast<uint16_t>(image[a + 1] << 8)); // odd address: high half
    }
    LinesLow(ctx);
    L.DelayUnits(kEntryStepUnits);
    L.DelayUnits(kEntryStepUnits);
    L.DelayUnits(kEntryStepUnits);
    L.SetTablePointer(kConfigAddress);
    L.DelayUnits(kEntryStepUnits);
    ReadConfigBytes(ctx);
    LeaveProgramMode(ctx);
    if (ctx.profile.configWriteSettles)
        L.DelayUnits(kModuleSettleUnits);

    bool ok = true;
    for (unsigned k = 0; k < 14; ++k) {
        if (ctx.state.ChipConfig[k] != image[k]) {
            ok = false;
            break;
        }
    }
    // CONFIG5L/5H get their values back whatever the verdict: leaving the
    // protection override in ConfigImage after a failed check would make
    // the next plain write from the editor code-protect the chip.
    image[kConfig5L] = saved5L;
    image[kConfig5H] = saved5H;
    // A lost adapter read nothing back: no verdict on the chip (the engine
    // has said what happened).
    if (L.AdapterLost())
        return false;
    if (!ok) {
        ctx.host.SetText(ctl::FormConfig::StaticText1,
                         mode == 2 ? "Ошибка записи битов защиты" : "Ошибка записи конфигурации");
        return false;
    }
    ctx.host.SetText(ctl::FormConfig::StaticText1, mode == 2 ? "Защита OK" : "Конфигурация OK");
    return true;
}

void ReadIdWords(IcspContext& ctx)
{
    EnterProgramMode(ctx, EntryVariant::B);
    ctx.host.SetGaugeMax(static_cast<int>(ctx.chip.BootWords) - 1);
    ctx.host.SetGaugeProgress(0);
    ReadIdBlock(ctx, ctx.state.IdWords);
    ctx.host.ProcessMessages();
    LeaveIdRead(ctx);
    ctx.host.SetText(ctl::Prog12::Label2, IdWordsText(ctx.state.IdWords));
}

void ReadIdWordsInto(IcspContext& ctx, uint32_t (&words)[4])
{
    EnterProgramMode(ctx, EntryVariant::B);
    ReadIdBlock(ctx, words);
    LeaveIdRead(ctx);
}

std::string IdWordsText(const uint32_t (&d)[4])
{
    return Format("d[0]=%x d[1]=%x d[2]=%x d[3]=%x", {d[0], d[1], d[2], d[3]});
}

void WriteIdWords(IcspContext& ctx)
{
    EnterProgramMode(ctx, EntryVariant::A);
    ctx.host.SetGaugeMax(static_cast<int>(ctx.chip.BootWords) - 1);
    ctx.host.SetGaugeProgress(0);
    const uint32_t* d = ctx.state.IdWords;
    WriteIdBlock(ctx, static_cast<uint16_t>(d[1]), static_cast<uint16_t>(d[2]), static_cast<uint16_t>(d[3]));
}

void WriteFactoryRecord(IcspContext& ctx)
{
    StampFactoryDate(ctx);
    const uint32_t record = ctx.state.FactoryRecord;
    EnterProgramMode(ctx, EntryVariant::A);
    WriteIdBlock(ctx, static_cast<uint16_t>(record & 0xFFFF), static_cast<uint16_t>(record >> 16), 0xFFFF);
}

void StampFactoryDate(IcspContext& ctx)
{
    const CalendarDate today = ctx.state.dates->Today();
    int month = today.month;
    if (month < 1)
        month = 1;
    if (month > 12)
        month = 12;
    const uint32_t quarter = static_cast<uint32_t>((month - 1) / 3);
    const uint32_t year = static_cast<uint32_t>(today.year - 2000) & 0x1F;
    ctx.state.FactoryRecord = (ctx.state.FactoryRecord & 0x80FFFFFFu) | (year << 26) | (quarter << 24);
}

void SetKFlag(IcspContext& ctx)
{
    ctx.state.FactoryRecord |= 0x80000000u;
    ctx.host.SetText(ctl::Form_Param::Label11, "K");
}

void ClearKFlag(IcspContext& ctx)
{
    ctx.state.FactoryRecord &= 0x7FFFFFFFu;
    ctx.host.SetText(ctl::Form_Param::Label11, "N");
}

} // namespace korv
