#include "app/Production.h"

#include <cstring>
#include <limits>
#include <string>

#include "app/UpdateCommand.h"
#include "base/Format.h"
#include "icsp/EraseConfig.h"
#include "icsp/ProgMem.h"
#include "image/Loaders.h"

namespace korv {

namespace {

// Configuration write modes: without and with code protection.
constexpr uint8_t kConfigUnprotected = 1;
constexpr uint8_t kConfigProtected = 2;

// Log lines of the sequence.
constexpr const char* kReadingChip = "Чтение кристала.";
constexpr const char* kNumberOk = "Номер модуля OK.";
constexpr const char* kNumberWrong = "Ошибка записи Номера модуля.";
constexpr const char* kEraseProgMem = "Очистка ProgMem.";
constexpr const char* kProgrammingFailed = "Ошибка при программирвании.";
constexpr const char* kProgrammingOk = "Программирование - OK. Можно подключать следующий модуль.";
constexpr const char* kImageMissing = "Образ прошивки не загружен: модуль не программировался.";

// The serial-number check of Enter and of the sequence: the dialog, "СТОП"
// down and the box emptied. focusOnEmpty: the sequence puts the focus back
// into the box also after an empty one (Enter leaves it in the window).
bool SerialAccepted(ProductionContext& ctx, bool focusOnEmpty, uint16_t* serial)
{
    UiHost& host = ctx.host;
    const SerialCheck check = CheckSerialText(host.Text(ctl::Prog12::Edit1), serial);
    if (check == SerialCheck::Ok)
        return true;
    host.InfoDialog(check == SerialCheck::Empty ? kSerialEmptyText : kSerialWrongText);
    host.SetChecked(ctl::Prog12::Avt_Prog_St, true);
    host.SetText(ctl::Prog12::Edit1, "");
    if (check == SerialCheck::Invalid || focusOnEmpty)
        ctx.window.FocusSerial();
    return false;
}

// The USB adapter stopped answering during a step: the engine has logged
// what happened and what to do; the sequence ends with "X" and adds no
// verdict of a step that could not run (a stale configuration text, a
// comparison with what was never read).
bool AdapterLost(ProductionContext& ctx)
{
    return ctx.icsp.lines.AdapterLost();
}

// A step of a production command: the front end's timing and the
// journal's record.
void Step(ProductionContext& ctx, const char* name)
{
    ctx.window.StepStarted(name);
    ctx.runs.BeginStep(name);
}

// The configuration bytes the chip holds after a write, for the journal.
void NoteConfig(ProductionContext& ctx)
{
    uint8_t config[14];
    std::memcpy(config, ctx.icsp.state.ChipConfig, sizeof config);
    ctx.runs.NoteConfig(config);
}

// A serial number the journal holds with verdict "OK" is used again only
// when the operator confirms it (a module programmed twice by mistake
// would leave two modules with one number in the field).
bool SerialRepeatAllowed(ProductionContext& ctx, uint16_t serial)
{
    int64_t when = 0;
    if (!ctx.runs.SerialDone(serial, &when))
        return true;
    return ctx.host.Question(Format("Модуль с заводским номером %d уже запрограммирован с результатом OK (%s). "
                                    "Программировать ещё один модуль с этим номером?",
                                    {serial, LocalTimeText(when)}));
}

// The number after the one typed in the serial-number box, as the next
// module's (a number whose low 16 bits would be 0 is skipped, as the
// sequence refuses it). Empty when the box holds no number.
std::string NextSerialText(const std::string& typed)
{
    uint16_t serial = 0;
    if (CheckSerialText(typed, &serial) != SerialCheck::Ok)
        return std::string();
    int64_t next = std::stoll(typed) + 1;
    if ((next & 0xFFFF) == 0)
        ++next;
    if (next > std::numeric_limits<int32_t>::max())
        return std::string();
    return std::to_string(next);
}

// Marks a command as running for as long as it lasts.
class RunningMark {
public:
    explicit RunningMark(ProductionState& state) : state_(state) { state_.Running = true; }
    ~RunningMark() { state_.Running = false; }
    RunningMark(const RunningMark&) = delete;
    RunningMark& operator=(const RunningMark&) = delete;

private:
    ProductionState& state_;
};

// The configuration editor's verdict text into the main log.
void LogConfigVerdict(ProductionContext& ctx)
{
    ctx.host.Okno(ctx.host.Text(ctl::FormConfig::StaticText1));
}

// The check after an ID write: the words read back must be those written
// (and the adapter must have been there to read them).
void CheckIdWords(ProductionContext& ctx, IdWriteResult& r)
{
    Step(ctx, "check");
    ReadIdWordsInto(ctx.icsp, r.readBack);
    r.ok = !AdapterLost(ctx);
    for (int i = 0; i < 3; ++i)
        r.ok = r.ok && r.readBack[i + 1] == r.wanted[i];
}

// modupd4620: erase, configuration, boot area, read-back, protection, the
// update through the boot loader just written, the serial number stamped
// and read back.
ProductionOutcome SequenceWithSerial(ProductionContext& ctx)
{
    UiHost& host = ctx.host;
    IcspContext& icsp = ctx.icsp;
    ProductionWindow& w = ctx.window;

    // 1. Detection (its verdict is not used here: a failure shows in the
    // steps below), the update image and the "BOOT" image over it.
    Step(ctx, "connect");
    ConnectProgrammer(ctx.detection);
    Step(ctx, "load");
    SpeedButton7Click(ctx.images);
    SpeedButton3Click(ctx.images);

    // 2. The serial number.
    uint16_t serial = 0;
    if (!SerialAccepted(ctx, true, &serial))
        return ProductionOutcome::SerialRefused;
    const std::string typed = host.Text(ctl::Prog12::Edit1);

    // 3. Serial number and chip code into the factory record; date and K
    // flag stay as the parameters panel set them.
    uint32_t& record = icsp.state.FactoryRecord;
    record = (record & 0xFF000000u) | (static_cast<uint32_t>(ctx.settings.ConfigChip & 0xFF) << 16) | serial;
    host.SetText(ctl::Prog12::StaticText1, "  ");
    bool failed = false;
    bool locked = false;

    // Without a "BOOT" image the boot-area write would erase the module's
    // loader and put blank words in its place; the module is left as it is.
    if (!BootImageReady(ctx, "и запустите программирование снова.")) {
        host.SetText(ctl::Prog12::StaticText1, "X");
        host.SetChecked(ctl::Prog12::Avt_Prog_St, true);
        w.FocusSerial();
        return ProductionOutcome::NoBootImage;
    }

    // A number the journal holds with verdict "OK" needs the operator's
    // word (asked only once the run could go ahead).
    if (!SerialRepeatAllowed(ctx, serial)) {
        host.SetText(ctl::Prog12::StaticText1, "  ");
        host.SetChecked(ctl::Prog12::Avt_Prog_St, true);
        w.FocusSerial();
        return ProductionOutcome::SerialRefused;
    }
    ctx.runs.Record().serial = serial;

    // What this run writes: the boot area by ICSP and the application as
    // the boot loader receives it.
    ctx.runs.NoteImage(icsp.images.MasterImage, icsp.chip.ActiveBytes());

    do {
        // 0. Erase; the controls are locked from here on.
        Step(ctx, "erase");
        host.ClearLog();
        host.ProcessMessages();
        SpeedButton12Click(ctx);
        w.Lock(ctl::Prog12::Avtom_Prog_P, true);
        locked = true;
        if (AdapterLost(ctx)) {
            failed = true;
            break;
        }

        // 1, 2. Configuration without protection.
        Step(ctx, "config");
        if (!WriteWordConfig(icsp, kConfigUnprotected))
            failed = true;
        NoteConfig(ctx);
        if (AdapterLost(ctx))
            break;
        LogConfigVerdict(ctx);
        if (failed)
            break;

        // 3. The boot area; steps 4 and 5 read it back and compare, so the
        // write does not check it again itself.
        Step(ctx, "program");
        if (!WriteProgramMemory(icsp, WriteCheck::ByCaller)) {
            failed = true;
            break;
        }

        // 4, 5. Read back and compare.
        Step(ctx, "read");
        host.Okno(kReadingChip);
        ReadProgramMemory(icsp, 1);
        if (AdapterLost(ctx)) {
            failed = true;
            break;
        }
        Step(ctx, "compare");
        if (!CompareImages(icsp)) {
            failed = true;
            break;
        }

        // 6..9. Code protection, only once the comparison has passed.
        Step(ctx, "protect");
        host.SetChecked(ctl::Prog12::RadioButton2, true);
        if (!WriteWordConfig(icsp, kConfigProtected))
            failed = true;
        NoteConfig(ctx);
        if (AdapterLost(ctx))
            break;
        LogConfigVerdict(ctx);
        if (failed)
            break;
        host.SetChecked(ctl::Prog12::RadioButton1, true);

        // 10. The application through the boot loader written in step 3.
        Step(ctx, "update");
        const uint32_t tag = w.RunUpdateCommand();
        // The update command releases the controls when it ends; the run is
        // not over yet, so they are locked again before anything else.
        w.Lock(ctl::Prog12::Avtom_Prog_P, true);
        if (tag & kUpdateTagFailed) {
            failed = true;
            break;
        }
        failed = false;

        // 11. The serial number and date into the ID locations (not after
        // a run in update mode).
        Step(ctx, "stamp");
        if (!(tag & kUpdateTagUpdateMode)) {
            WriteFactoryRecord(icsp);
            ctx.runs.Record().factoryRecord = record;
        }
        if (AdapterLost(ctx)) {
            failed = true;
            break;
        }

        // 12. Read-back check of the record; reported only. A read that
        // lost the adapter says nothing about the stamp, and the module is
        // in no known state.
        Step(ctx, "check");
        const uint32_t low = record & 0xFFFF;
        const uint32_t high = record >> 16;
        ReadIdWords(icsp);
        if (AdapterLost(ctx)) {
            failed = true;
            break;
        }
        const uint32_t* d = icsp.state.IdWords;
        host.Okno(d[1] == low && d[2] == high ? kNumberOk : kNumberWrong);
    } while (false);

    host.SetText(ctl::Prog12::StaticText1, failed ? "X" : "OK");
    host.SetChecked(ctl::Prog12::Avt_Prog_St, true);
    if (locked)
        w.Lock(ctl::Prog12::Avtom_Prog_P, false);
    // After a good module the box offers the next number, typed and
    // selected: Enter starts the next module, typing replaces it.
    if (!failed) {
        const std::string next = NextSerialText(typed);
        if (!next.empty())
            host.SetText(ctl::Prog12::Edit1, next);
    }
    w.FocusSerial();
    return failed ? ProductionOutcome::Failed : ProductionOutcome::Passed;
}

// modupd2520: the whole firmware by ICSP, verified, then protected.
ProductionOutcome SequenceWholeFirmware(ProductionContext& ctx)
{
    UiHost& host = ctx.host;
    IcspContext& icsp = ctx.icsp;
    ProductionWindow& w = ctx.window;

    // 1. Nothing happens without a recognised chip (detection has said why
    // in the log).
    Step(ctx, "connect");
    if (!ConnectProgrammer(ctx.detection))
        return ProductionOutcome::NoProgrammer;
    // 2. The firmware of the identified chip.
    Step(ctx, "load");
    const bool imageLoaded = SpeedButton7Click(ctx.images) == 0;
    // 3.
    host.SetText(ctl::Prog12::StaticText1, "  ");
    bool failed = false;
    bool locked = false;
    ProductionOutcome outcome = ProductionOutcome::Failed;

    do {
        // An image that did not load leaves MasterImage blank: erasing the
        // module, "writing" the blank image and comparing it with the blank
        // chip would pass and protect an empty module.
        if (!imageLoaded) {
            host.Okno(kImageMissing);
            outcome = ProductionOutcome::NoImage;
            failed = true;
            break;
        }

        // What this run writes: the whole firmware.
        ctx.runs.NoteImage(icsp.images.MasterImage, icsp.chip.ActiveBytes());

        // Step 1: erase twice (the second one under the sequence's lock).
        Step(ctx, "erase");
        host.ClearLog();
        host.ProcessMessages();
        host.Okno(kEraseProgMem);
        SpeedButton12Click(ctx);
        w.Lock(ctl::Prog12::Avtom_Prog_P, true);
        locked = true;
        SpeedButton12Click(ctx);
        // The erase button releases the controls when it ends; a command
        // pressed now would run its own ICSP sequence in the middle of this
        // one, so they are locked again before the next pump.
        w.Lock(ctl::Prog12::Avtom_Prog_P, true);
        host.ProcessMessages();
        if (AdapterLost(ctx)) {
            failed = true;
            break;
        }

        // 2, 3. Configuration without protection.
        Step(ctx, "config");
        if (!WriteWordConfig(icsp, kConfigUnprotected))
            failed = true;
        NoteConfig(ctx);
        host.ProcessMessages();
        if (AdapterLost(ctx))
            break;
        LogConfigVerdict(ctx);
        host.ProcessMessages();
        if (failed)
            break;

        // 4. The firmware; steps 5 and 6 read it back and compare, so the
        // fast write of the USB adapter leaves out its own read-back.
        Step(ctx, "program");
        if (!WriteProgramMemory(icsp, WriteCheck::ByCaller)) {
            failed = true;
            break;
        }
        host.ProcessMessages();

        // 5, 6. Read back and compare.
        Step(ctx, "read");
        host.Okno(kReadingChip);
        ReadProgramMemory(icsp, 1);
        host.ProcessMessages();
        if (AdapterLost(ctx)) {
            failed = true;
            break;
        }
        Step(ctx, "compare");
        if (!CompareImages(icsp)) {
            failed = true;
            break;
        }
        host.ProcessMessages();

        // 7..10. Code protection, only once the comparison has passed; a
        // failed write ends the run before its text is logged.
        Step(ctx, "protect");
        host.SetChecked(ctl::Prog12::RadioButton2, true);
        host.ProcessMessages();
        if (!WriteWordConfig(icsp, kConfigProtected)) {
            NoteConfig(ctx);
            failed = true;
            break;
        }
        NoteConfig(ctx);
        host.ProcessMessages();
        if (AdapterLost(ctx)) {
            failed = true;
            break;
        }
        LogConfigVerdict(ctx);
        host.ProcessMessages();
        host.SetChecked(ctl::Prog12::RadioButton1, true);
        host.ProcessMessages();
    } while (false);

    if (outcome != ProductionOutcome::NoImage)
        outcome = failed ? ProductionOutcome::Failed : ProductionOutcome::Passed;
    host.SetText(ctl::Prog12::StaticText1, failed ? "X" : "OK");
    host.Okno(failed ? kProgrammingFailed : kProgrammingOk);
    host.SetChecked(ctl::Prog12::Avt_Prog_St, true);
    if (locked)
        w.Lock(ctl::Prog12::Avtom_Prog_P, false);
    return outcome;
}

} // namespace

SerialCheck CheckSerialText(const std::string& text, uint16_t* serial)
{
    if (text.empty())
        return SerialCheck::Empty;
    // A decimal number with an optional sign, as the box's text converts to
    // an integer; anything else, or a number beyond the 32-bit range, is 0.
    size_t i = 0;
    bool negative = false;
    if (text[0] == '+' || text[0] == '-') {
        negative = text[0] == '-';
        i = 1;
    }
    if (i == text.size())
        return SerialCheck::Invalid;
    int64_t value = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9')
            return SerialCheck::Invalid;
        value = value * 10 + (c - '0');
        if (value > static_cast<int64_t>(std::numeric_limits<int32_t>::max()) + 1)
            return SerialCheck::Invalid;
    }
    if (negative)
        value = -value;
    if (value > std::numeric_limits<int32_t>::max() || value < std::numeric_limits<int32_t>::min())
        return SerialCheck::Invalid;
    const uint16_t low = static_cast<uint16_t>(static_cast<uint32_t>(value) & 0xFFFF);
    if (low == 0)
        return SerialCheck::Invalid;
    *serial = low;
    return SerialCheck::Ok;
}

bool Edit1KeyPress(char32_t typed)
{
    return typed >= U'0' && typed <= U'9';
}

ProductionOutcome Edit1KeyDown(ProductionContext& ctx)
{
    if (ctx.state.Running)
        return ProductionOutcome::Busy;
    uint16_t serial = 0;
    if (!SerialAccepted(ctx, false, &serial))
        return ProductionOutcome::SerialRefused;
    ctx.host.SetChecked(ctl::Prog12::Avtom_Prog_P, true);
    return Avtom_Prog_PClick(ctx);
}

ProductionOutcome Avtom_Prog_PClick(ProductionContext& ctx)
{
    if (ctx.state.Running)
        return ProductionOutcome::Busy;
    RunningMark running(ctx.state);
    // Every run is a record of the journal and counts in the shift's
    // totals, but for a serial number refused before anything ran.
    ctx.runs.Begin("produce", true);
    const ProductionOutcome outcome =
        ctx.profile.autoSequenceStampsSerial ? SequenceWithSerial(ctx) : SequenceWholeFirmware(ctx);
    if (outcome == ProductionOutcome::SerialRefused)
        ctx.runs.Cancel();
    else
        ctx.runs.End(outcome == ProductionOutcome::Passed);
    return outcome;
}

ProductionOutcome SpeedButton4Sequence(ProductionContext& ctx)
{
    if (ctx.state.Running)
        return ProductionOutcome::Busy;
    UiHost& host = ctx.host;
    ctx.window.BusyCursor(true);
    host.SetChecked(ctl::Prog12::SpeedButton4, true);
    host.ClearLog();
    host.ProcessMessages();
    const ProductionOutcome outcome = Avtom_Prog_PClick(ctx);
    ctx.window.BusyCursor(false);
    host.SetChecked(ctl::Prog12::SpeedButton3, true);
    host.ProcessMessages();
    return outcome;
}

void SpeedButton13Click(ProductionContext& ctx)
{
    UiHost& host = ctx.host;
    if (!host.Checked(ctl::Prog12::RadioButton2))
        return;
    ctx.runs.Begin("config write");
    const bool ok = WriteWordConfig(ctx.icsp, kConfigProtected);
    NoteConfig(ctx);
    host.SetText(ctl::Prog12::StaticText1, ok ? "OK" : "X");
    LogConfigVerdict(ctx);
    ctx.runs.End(ok);
}

bool ConfigWriteCommand(ProductionContext& ctx, uint8_t mode, ConfigVerdict shown)
{
    ctx.runs.Begin("config write");
    Step(ctx, "config write");
    const bool ok = WriteWordConfig(ctx.icsp, mode);
    NoteConfig(ctx);
    // Without its adapter the write read nothing back: the result box still
    // holds an earlier verdict, which says nothing about this chip.
    if (shown == ConfigVerdict::Logged && !AdapterLost(ctx))
        LogConfigVerdict(ctx);
    ctx.runs.End(ok);
    return ok;
}

IdWriteResult IdWriteCommand(ProductionContext& ctx)
{
    IdWriteResult r;
    const uint32_t* d = ctx.icsp.state.IdWords;
    for (int i = 0; i < 3; ++i)
        r.wanted[i] = static_cast<uint16_t>(d[i + 1]);
    ctx.runs.Begin("id write");
    Step(ctx, "id write");
    WriteIdWords(ctx.icsp);
    CheckIdWords(ctx, r);
    ctx.runs.End(r.ok);
    return r;
}

IdWriteResult FactoryRecordCommand(ProductionContext& ctx)
{
    IdWriteResult r;
    ctx.runs.Begin("id write");
    Step(ctx, "id write");
    WriteFactoryRecord(ctx.icsp);
    // The record as written, with the date just stamped into it.
    const uint32_t record = ctx.icsp.state.FactoryRecord;
    r.wanted[0] = static_cast<uint16_t>(record);
    r.wanted[1] = static_cast<uint16_t>(record >> 16);
    r.wanted[2] = 0xFFFF;
    if (ctx.runs.Outermost()) {
        // modupd2520 never sets the serial number's bits: 0 is no number.
        if ((record & 0xFFFF) != 0)
            ctx.runs.Record().serial = record & 0xFFFF;
        ctx.runs.Record().factoryRecord = record;
    }
    CheckIdWords(ctx, r);
    ctx.runs.End(r.ok);
    return r;
}

bool ProgClick(ProductionContext& ctx)
{
    if (ctx.state.Running)
        return false;
    RunningMark running(ctx.state);
    UiHost& host = ctx.host;
    host.ClearLog();
    if (!BootImageReady(ctx, "и загрузите его кнопкой \"Загрузить файл \"BOOTзагрузчика\"\".")) {
        host.SetChecked(ctl::Prog12::SpeedButton9, true);
        return false;
    }
    ctx.runs.Begin("write");
    ctx.runs.NoteImage(ctx.icsp.images.MasterImage, 2 * OperationWords(ctx.icsp));
    ctx.window.Lock(ctl::Prog12::Prog, true);
    const bool ok = WriteProgramMemory(ctx.icsp);
    ctx.window.Lock(ctl::Prog12::Prog, false);
    host.SetChecked(ctl::Prog12::SpeedButton9, true);
    ctx.runs.End(ok);
    return ok;
}

void SpeedButton12Click(ProductionContext& ctx)
{
    // A record of its own when pressed; inside a sequence, part of it.
    ctx.runs.Begin("erase");
    if (ctx.profile.eraseKeepsProgramMode) {
        EraseCommand(ctx.icsp);
        ctx.host.SetChecked(ctl::Prog12::SpeedButton12, true);
        ctx.window.FocusSerial();
        // An erase that lost its adapter on the way is no erase.
        ctx.runs.End(!AdapterLost(ctx));
        return;
    }
    ctx.window.Lock(ctl::Prog12::SpeedButton18, true);
    EraseCommand(ctx.icsp);
    ctx.host.SetChecked(ctl::Prog12::SpeedButton12, true);
    ctx.window.Lock(ctl::Prog12::SpeedButton18, false);
    ctx.runs.End(!AdapterLost(ctx));
}

bool BootImageReady(ProductionContext& ctx, const char* nextStep)
{
    if (!ctx.profile.bootWriteNeedsBootImage || ctx.images.images.BootImageLoaded)
        return true;
    UiHost& host = ctx.host;
    const ChipModel& chip = ctx.images.chip;
    std::string label = chip.IsNewChip() ? ctx.profile.paramLabelNew : ctx.profile.paramLabelOld;
    if (!label.empty() && label.back() == ':')
        label.pop_back();
    host.Okno("Запись \"BOOT\" отменена: загрузчик не загружен.");
    host.Okno(Format("Файл загрузчика: %s", {host.Text(chip.FileBox())}));
    host.Okno(Format("Укажите его в окне \"Параметры\" (\"%s\")", {label}));
    host.Okno(nextStep);
    return false;
}

} // namespace korv
