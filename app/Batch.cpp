#include "app/Batch.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "app/AppCore.h"
#include "app/Backends.h"
#include "app/Journal.h"
#include "app/Production.h"
#include "app/Settings.h"
#include "app/UpdateCommand.h"
#include "base/Format.h"
#include "hw/Detect.h"
#include "icsp/EraseConfig.h"
#include "icsp/ProgMem.h"
#include "image/Container.h"
#include "image/FileText.h"
#include "image/HexReader.h"
#include "image/HexWriter.h"
#include "image/Loaders.h"

namespace korv {

namespace {

using SteadyClock = std::chrono::steady_clock;

double MsSince(SteadyClock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(SteadyClock::now() - t0).count();
}

// "m:ss" of whole seconds.
std::string Clock(double ms)
{
    const long s = ms < 0 ? 0 : static_cast<long>(ms / 1000.0);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%ld:%02ld", s / 60, s % 60);
    return buf;
}

// The gauge as a line on a terminal: percentage, time since the job began
// and an estimate of what the current operation still needs (its elapsed
// time scaled by the part of the gauge still to go). Redrawn at most ten
// times a second; cleared before every other line of output.
class ProgressLine {
public:
    explicit ProgressLine(bool enabled) : enabled_(enabled), jobStart_(SteadyClock::now()) {}

    void SetMax(int max)
    {
        max_ = max;
        progress_ = 0;
        gaugeStart_ = SteadyClock::now();
    }
    void SetProgress(int progress)
    {
        progress_ = progress;
        if (!enabled_ || max_ <= 0)
            return;
        const auto now = SteadyClock::now();
        if (shown_ && now - lastDraw_ < std::chrono::milliseconds(100))
            return;
        lastDraw_ = now;
        const int p = progress_ < 0 ? 0 : (progress_ > max_ ? max_ : progress_);
        const double done = static_cast<double>(p) / max_;
        std::string line =
            Format("\r\x1b[K%3d%%  elapsed %s", {static_cast<int>(done * 100.0), Clock(MsSince(jobStart_))});
        if (p > 0 && p < max_) {
            const double spent = MsSince(gaugeStart_);
            line += "  left about " + Clock(spent * (1.0 - done) / done);
        }
        std::fputs(line.c_str(), stderr);
        std::fflush(stderr);
        shown_ = true;
    }
    void Clear()
    {
        if (!shown_)
            return;
        std::fputs("\r\x1b[K", stderr);
        std::fflush(stderr);
        shown_ = false;
    }

private:
    bool enabled_;
    SteadyClock::time_point jobStart_;
    SteadyClock::time_point gaugeStart_ = SteadyClock::now();
    SteadyClock::time_point lastDraw_ = SteadyClock::now();
    int max_ = 0;
    int progress_ = 0;
    bool shown_ = false;
};

// The job's UiHost: log lines to standard output as they come (kept for
// --json), dialogs to standard error, the gauge as the progress line, and
// the controls the core reads and sets as plain values.
class BatchHost final : public UiHost {
public:
    BatchHost(const char* program, bool json, bool progress) : program_(program), json_(json), progress_(progress) {}

    void Okno(const std::string& text) override
    {
        log.push_back(text);
        if (json_)
            return;
        progress_.Clear();
        std::fprintf(stdout, "%s\n", text.c_str());
        std::fflush(stdout);
    }
    // The window empties its log; lines already printed stay printed.
    void ClearLog() override {}
    void SetGaugeMax(int max) override { progress_.SetMax(max); }
    void SetGaugeProgress(int progress) override { progress_.SetProgress(progress); }
    void ProcessMessages() override {}
    void ErrorDialog(const std::string& text) override { Dialog(text); }
    void InfoDialog(const std::string& text) override { Dialog(text); }
    void CancelDialog(const std::string& text) override { Dialog(text); }
    // Nobody is there to answer: the command line's options give the answer.
    bool Question(const std::string& text) override
    {
        Dialog(text);
        Note(answerYes ? "answered yes (option given)" : "answered no");
        return answerYes;
    }
    void SetText(ControlName control, const std::string& text) override { texts_[control.Str()] = text; }
    std::string Text(ControlName control) const override
    {
        auto it = texts_.find(control.Str());
        return it == texts_.end() ? std::string() : it->second;
    }
    void SetChecked(ControlName control, bool checked) override { checks_[control.Str()] = checked; }
    bool Checked(ControlName control) const override
    {
        auto it = checks_.find(control.Str());
        return it != checks_.end() && it->second;
    }

    // A line of the job itself on standard error (not in --json).
    void Note(const std::string& text)
    {
        if (json_)
            return;
        progress_.Clear();
        std::fprintf(stderr, "%s: %s\n", program_, text.c_str());
        std::fflush(stderr);
    }
    void EndProgress() { progress_.Clear(); }
    // What a reading command found, on standard output (not in --json).
    void Result(const std::string& text)
    {
        if (json_)
            return;
        progress_.Clear();
        std::fprintf(stdout, "%s\n", text.c_str());
        std::fflush(stdout);
    }

    std::vector<std::string> log;
    std::vector<std::string> dialogs;
    bool answerYes = false; // the answer to Question

private:
    void Dialog(const std::string& text)
    {
        dialogs.push_back(text);
        Note("dialog: " + text);
    }

    const char* program_;
    bool json_;
    ProgressLine progress_;
    std::map<std::string, std::string> texts_;
    std::map<std::string, bool> checks_;
};

enum class Job : uint8_t {
    Detect,
    Update,
    Produce,
    Read,
    Write,
    Verify,
    Erase,
    ConfigRead,
    ConfigWrite,
    IdRead,
    IdWrite,
    Journal,
};

struct CommandInfo {
    const char* name;
    Job job;
    const char* summary;
};

const CommandInfo kCommands[] = {
    {"update", Job::Update, "the update through the module's boot loader (the button \" Запись \"Обновления\"\")"},
    {"produce", Job::Produce, "the automatic production sequence (\"ПУСК\")"},
    {"detect", Job::Detect, "find the programmer and identify the chip"},
    {"read", Job::Read, "FILE.hex: read the program memory (the write's range) into an Intel HEX file"},
    {"write", Job::Write, "FILE.hex|FILE.crp: write the file into the program memory (the write button)"},
    {"verify", Job::Verify, "FILE.hex|FILE.crp: compare the program memory with the file"},
    {"erase", Job::Erase, "bulk erase of the chip, code protection included (the erase button)"},
    {"config read", Job::ConfigRead, "read the configuration bytes and the device ID"},
    {"config write", Job::ConfigWrite, "write the configuration bytes of the firmware image, --mode=0|1|2"},
    {"id read", Job::IdRead, "read the four ID words (\"RD ID\")"},
    {"id write", Job::IdWrite, "write the ID words: --serial=N stamps a factory record, --words=D1,D2,D3"},
    {"journal", Job::Journal, "list the production journal: [--csv] [--since=DATE] [--serial=N]"},
};

// Width of the command column of the usage text.
constexpr size_t kCommandColumn = 13;

// The commands that take a file name.
bool TakesFile(Job job)
{
    return job == Job::Read || job == Job::Write || job == Job::Verify;
}

// Whether the program offers the command.
bool Offered(const VariantProfile& profile, Job job)
{
    return job != Job::Update || profile.bootloaderUpdate;
}

struct BatchArgs {
    std::string argv0;
    bool help = false;
    bool version = false;
    std::string command;
    Job job = Job::Detect;
    bool json = false;
    bool haveSerial = false;
    std::string serial;
    bool haveBoot = false;
    std::string boot;
    std::string file;         // read, write, verify
    int mode = 0;             // config write
    bool haveWords = false;   // id write --words
    uint16_t words[3] = {};   //
    bool allowRepeat = false; // produce, id write --serial
    std::vector<std::string> journalArgs;
    std::vector<std::string> backend; // --simulate, --trace
    std::string error;                // usage error, in words
};

BatchArgs ParseArgs(int argc, char** argv, const VariantProfile& profile)
{
    BatchArgs a;
    if (argc > 0 && argv[0])
        a.argv0 = argv[0];
    for (int i = 1; i < argc; ++i) {
        const std::string s = argv[i] ? argv[i] : "";
        if (s == "--help" || s == "-h")
            a.help = true;
        else if (s == "--version")
            a.version = true;
        else if (s == "--json")
            a.json = true;
    }
    if (a.help || a.version)
        return a;
    if (argc < 2 || !argv[1] || argv[1][0] == '-') {
        a.error = "the first argument must be a command";
        return a;
    }
    // Two-word commands: "config read", "id write", ...
    int first = 2;
    a.command = argv[1];
    if ((a.command == "config" || a.command == "id") && argc > 2 && argv[2] && argv[2][0] != '-') {
        a.command += std::string(" ") + argv[2];
        first = 3;
    }
    bool known = false;
    for (const CommandInfo& c : kCommands) {
        if (a.command == c.name && Offered(profile, c.job)) {
            a.job = c.job;
            known = true;
        }
    }
    if (!known) {
        if (a.command == "config" || a.command == "id")
            a.error = a.command + " needs read or write";
        else
            a.error = "unknown command '" + a.command + "'";
        return a;
    }
    if (a.job == Job::Journal) {
        // The listing's own options, checked by the listing.
        if (a.json) {
            a.error = "journal has no --json output (--csv lists every field)";
            return a;
        }
        for (int i = first; i < argc; ++i)
            a.journalArgs.push_back(argv[i] ? argv[i] : "");
        return a;
    }
    bool haveSerialOption = false;
    for (int i = first; i < argc; ++i) {
        const std::string s = argv[i] ? argv[i] : "";
        const bool stampsSerial = (a.job == Job::Produce && profile.autoSequenceStampsSerial) || a.job == Job::IdWrite;
        if (s == "--json") {
            continue;
        } else if (s == "--simulate" || s.rfind("--simulate=", 0) == 0 || s.rfind("--trace=", 0) == 0) {
            a.backend.push_back(s);
        } else if (s.rfind("--serial=", 0) == 0 && stampsSerial) {
            a.haveSerial = true;
            haveSerialOption = true;
            a.serial = s.substr(std::strlen("--serial="));
        } else if (s == "--allow-repeat" && stampsSerial) {
            a.allowRepeat = true;
        } else if (s.rfind("--boot=", 0) == 0 && a.job == Job::Produce && profile.hasBootFileLoad) {
            a.haveBoot = true;
            a.boot = s.substr(std::strlen("--boot="));
            if (a.boot.empty()) {
                a.error = "--boot needs a file name";
                return a;
            }
        } else if (s.rfind("--mode=", 0) == 0 && a.job == Job::ConfigWrite) {
            const std::string m = s.substr(std::strlen("--mode="));
            if (m != "0" && m != "1" && m != "2") {
                a.error = "--mode takes 0 (as the image has it), 1 (without protection) or 2 (with protection)";
                return a;
            }
            a.mode = m[0] - '0';
        } else if (s.rfind("--words=", 0) == 0 && a.job == Job::IdWrite) {
            // Three hexadecimal words, as "RD ID" shows them.
            const std::string w = s.substr(std::strlen("--words="));
            size_t at = 0;
            int n = 0;
            bool ok = true;
            bool more = false; // a comma after the third word
            while (ok && n < 3) {
                const size_t comma = w.find(',', at);
                const std::string part = w.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
                unsigned value = 0;
                ok = !part.empty() && part.size() <= 4;
                for (char c : part) {
                    const char u = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                    const int d = HexDigitValue(u);
                    ok = ok && d >= 0;
                    value = value * 16 + static_cast<unsigned>(d < 0 ? 0 : d);
                }
                a.words[n++] = static_cast<uint16_t>(value);
                more = comma != std::string::npos;
                if (!more)
                    break;
                at = comma + 1;
            }
            if (!ok || n != 3 || more) {
                a.error = "--words takes three hexadecimal words D1,D2,D3 (e.g. --words=04D2,2805,FFFF)";
                return a;
            }
            a.haveWords = true;
        } else if (TakesFile(a.job) && !s.empty() && s[0] != '-' && a.file.empty()) {
            a.file = s;
        } else {
            a.error = "'" + s + "' is not an option of " + a.command;
            return a;
        }
    }
    if (TakesFile(a.job) && a.file.empty()) {
        a.error = a.command + " needs a file name";
        return a;
    }
    // What read writes must be what write and verify read back.
    if (a.job == Job::Read && UpperFileExt(a.file) != ".HEX") {
        a.error = "read writes Intel HEX: give a file name ending in .hex";
        return a;
    }
    if (a.job == Job::IdWrite && haveSerialOption == a.haveWords) {
        a.error = "id write needs either --serial=N or --words=D1,D2,D3";
        return a;
    }
    return a;
}

// Whether table reads of program-memory bytes 0 .. bytes-1 meet a
// code-protected block (they then read 00): CPB (CONFIG5H bit 6) covers the
// boot block (2 KiB on the 2XXX/4XXX chips, 512 bytes on the FXX2 chips),
// CP0..CP3 (CONFIG5L bits 0-3) the four blocks above it (16 KiB each on a
// 64 KiB chip, 8 KiB on a 32 KiB one; block 0 starts after the boot block).
bool ReadRangeProtected(const IcspContext& icsp, uint32_t bytes)
{
    const uint8_t* c = icsp.state.ChipConfig;
    if (bytes == 0)
        return false;
    if ((c[9] & 0x40) == 0)
        return true;
    const uint32_t bootEnd = icsp.chip.IsNewChip() ? 0x800 : 0x200;
    const unsigned shift = 2u * icsp.chip.ProgramWords > 0x8000 ? 14 : 13;
    for (unsigned block = 0; block < 4; ++block) {
        const uint32_t first = std::max<uint32_t>(block << shift, bootEnd);
        if (first < bytes && (c[8] & (1u << block)) == 0)
            return true;
    }
    return false;
}

// Why the write's range cannot be read (a code-protected block in it reads
// as 00, not as the module's program), ending with what the job therefore
// did not do; empty when it can be read.
std::string ProtectedRangeReason(const IcspContext& icsp, uint32_t bytes, const char* consequence)
{
    if (!ReadRangeProtected(icsp, bytes))
        return std::string();
    const uint8_t* c = icsp.state.ChipConfig;
    char text[160];
    std::snprintf(text, sizeof text,
                  "the chip is code-protected (CONFIG5L %02X, CONFIG5H %02X): its program memory reads as 00; %s", c[8],
                  c[9], consequence);
    return text;
}

// One step of the job with its time on the programmer's clock (the
// simulated station's on --simulate) and on the host.
struct StepTime {
    std::string name;
    uint32_t startTick;
    uint32_t ms = 0;
};

// A job: the core on the chosen backends, what the window would supply, and
// the report.
class BatchJob final : public ProductionWindow {
public:
    BatchJob(const VariantProfile& profile, const BatchArgs& args, Backends& backends)
        : profile_(profile), args_(args), backends_(backends),
          host_(profile.programName, args.json, ::isatty(STDERR_FILENO) != 0),
          core_(std::make_unique<AppCore>(profile, host_, backends.Ticks())), startTick_(core_->ticks.TickCount())
    {
    }

    int Run();
    // The report: verdict line, or the JSON object.
    void Report(int exit, const std::string& error);

    // ProductionWindow: no controls to lock, no focus, no cursor.
    void Lock(ControlName, bool) override {}
    void FocusSerial() override {}
    void BusyCursor(bool) override {}
    uint32_t RunUpdateCommand() override;
    void StepStarted(const char* name) override { Step(name); }

private:
    void Step(const std::string& name)
    {
        const uint32_t now = core_->ticks.TickCount();
        EndStep(now);
        steps_.push_back(StepTime{name, now});
    }
    void EndStep(uint32_t now)
    {
        if (!steps_.empty())
            steps_.back().ms = now - steps_.back().startTick;
    }
    void StartUp();
    int Detect();
    int Produce();
    int Update();
    int LoadFile();
    int Read();
    int Write();
    int Verify();
    int Erase();
    int ConfigRead();
    int ConfigWrite();
    int IdRead();
    int IdWrite();
    // A journaled command of this front end: its record and its steps.
    void JobStep(const char* name)
    {
        Step(name);
        core_->runs.BeginStep(name);
    }
    bool AdapterFound() const { return core_->detection.AdapterFound; }
    // The USB adapter went away during the job: nothing it read counts.
    bool AdapterLost() const { return core_->hw.portProg.AdapterLost(); }
    // A failure the command line finds itself (beyond the core's log), for
    // the terminal and the JSON object's "error".
    int Fail(std::string why)
    {
        failure_ = std::move(why);
        return kExitFailed;
    }
    std::string Verdict(int exit) const;
    // The exit status and reason of a job whose USB adapter went away on the
    // way, given what the job itself ended with.
    int LostAdapter(int exit)
    {
        // A chip read while the adapter went away was never judged: the
        // programmer is what is missing, not a known module.
        if (exit == kExitUnknownChip) {
            failure_ = "the adapter was lost while the chip was identified";
            return kExitNoProgrammer;
        }
        // Whatever a job made of it, a job that lost its adapter on the way
        // has not done its work: its module is in no known state.
        if (exit == kExitOk)
            return Fail("the adapter was lost during the job; what it read or wrote does not count");
        if (failure_.empty())
            failure_ = "the adapter was lost during the job";
        return exit;
    }

    const VariantProfile& profile_;
    const BatchArgs& args_;
    Backends& backends_;
    BatchHost host_;
    std::unique_ptr<AppCore> core_;
    std::vector<StepTime> steps_;
    uint32_t startTick_;
    SteadyClock::time_point hostStart_ = SteadyClock::now();
    bool idRead_ = false;
    // Fields of a command's own in the JSON object (",\"name\":value...").
    std::string extraJson_;
    std::string failure_;
};

void BatchJob::StartUp()
{
    AppCore& core = *core_;
    backends_.Attach(core);
    InstallContainerLoaders(core.loaderHooks);
    // What the main window does while it is created: the parallel port's
    // data-register image preset, MasterImage erased.
    core.hw.portProg.Lpt().PresetDataShadow();
    core.images.EraseMaster(profile_.masterEraseBytes);

    // The settings of the working directory, read as the window reads them
    // and never written back.
    core.settings.SettingsPath = SettingsPathForProcess(args_.argv0.c_str());
    SettingsValues values;
    ReadSettings(profile_, core.settings.SettingsPath, values);
    std::memcpy(core.images.ConfigImage, values.ConfigImage, sizeof core.images.ConfigImage);
    ApplySettingsToUi(host_, profile_, values);
    core.settings.ConfigChip = values.ConfigChip;
    core.settings.LptBase = values.LptBase;
    core.hw.portProg.Lpt().LptBase = values.LptBase;

    // --boot names the "BOOT" file of this run for either chip of the pair.
    if (args_.haveBoot) {
        host_.SetText(ctl::Form_Param::Edit2, args_.boot);
        host_.SetText(ctl::Form_Param::Edit5, args_.boot);
    }
    if (args_.haveSerial)
        host_.SetText(ctl::Prog12::Edit1, args_.serial);
    // The protection choice of "Маска ПЗУ" as the window creates it.
    host_.SetChecked(ctl::Prog12::RadioButton1, true);
    host_.SetText(ctl::Prog12::StaticText1, "OK");

    // The production journal beside the settings file, as in the window.
    core.runs.SetJournalPath(JournalPathForSettings(core.settings.SettingsPath));
    // A serial number programmed before is used again only when asked for.
    host_.answerYes = args_.allowRepeat;
}

int BatchJob::Run()
{
    // A serial number the sequence would refuse is refused before anything
    // is touched, with the sequence's own words.
    if (args_.job == Job::Produce && profile_.autoSequenceStampsSerial) {
        uint16_t serial = 0;
        const SerialCheck check = CheckSerialText(args_.serial, &serial);
        if (check != SerialCheck::Ok) {
            host_.dialogs.push_back(check == SerialCheck::Empty ? kSerialEmptyText : kSerialWrongText);
            host_.Note("dialog: " + host_.dialogs.back());
            Report(kExitUsage, check == SerialCheck::Empty ? "produce needs --serial=N" : "serial number refused");
            return kExitUsage;
        }
    }

    if (args_.job == Job::IdWrite && args_.haveSerial) {
        uint16_t serial = 0;
        if (CheckSerialText(args_.serial, &serial) != SerialCheck::Ok) {
            host_.Note("serial number refused: " + std::string(kSerialWrongText));
            Report(kExitUsage, "serial number refused");
            return kExitUsage;
        }
    }

    StartUp();
    // A file that does not load ends the job before the programmer is
    // touched.
    if (args_.job == Job::Write || args_.job == Job::Verify) {
        const int exit = LoadFile();
        if (exit != kExitOk) {
            Report(exit, "");
            return exit;
        }
    }
    // The warning's "Да": programmer and chip.
    Step("detect");
    const bool identified = ConnectProgrammer(core_->Detection());
    idRead_ = AdapterFound();
    if (!identified) {
        const int exit = AdapterLost()    ? LostAdapter(kExitUnknownChip)
                         : AdapterFound() ? kExitUnknownChip
                                          : kExitNoProgrammer;
        Report(exit, "");
        return exit;
    }
    int exit = kExitOk;
    switch (args_.job) {
    case Job::Detect: exit = Detect(); break;
    case Job::Produce: exit = Produce(); break;
    case Job::Update: exit = Update(); break;
    case Job::Read: exit = Read(); break;
    case Job::Write: exit = Write(); break;
    case Job::Verify: exit = Verify(); break;
    case Job::Erase: exit = Erase(); break;
    case Job::ConfigRead: exit = ConfigRead(); break;
    case Job::ConfigWrite: exit = ConfigWrite(); break;
    case Job::IdRead: exit = IdRead(); break;
    case Job::IdWrite: exit = IdWrite(); break;
    case Job::Journal: break; // answered before any job exists
    }
    if (AdapterLost())
        exit = LostAdapter(exit);
    Report(exit, "");
    return exit;
}

int BatchJob::Detect()
{
    const AppCore& core = *core_;
    char ids[48];
    std::snprintf(ids, sizeof ids, "DEVID1=%02X DEVID2=%02X", core.detection.Devid1, core.detection.Devid2);
    host_.Note(std::string(core.chip.Chip().name) + " on the " +
               (core.hw.portProg.ProgrammerKind() == Programmer::Usb ? "USB (Vantrel)" : "LPT (Kerdis)") +
               " adapter, " + ids);
    return kExitOk;
}

int BatchJob::Produce()
{
    // The update image of the identified chip, as at start-up.
    Step("image");
    if (SpeedButton7Click(core_->Images()) != 0) {
        host_.Note("the update image of the " + std::string(core_->chip.Chip().name) + " did not load");
        return kExitImageNotLoaded;
    }
    ProductionContext ctx = core_->Production(*this);
    switch (Avtom_Prog_PClick(ctx)) {
    case ProductionOutcome::Passed: return kExitOk;
    case ProductionOutcome::SerialRefused:
        // The number itself was accepted before the job began: the journal
        // holds it with verdict "OK".
        host_.Note("serial number " + args_.serial + " was programmed with verdict OK before (see: " +
                   profile_.programName + " journal --serial=N); --allow-repeat programs another module with it");
        return kExitUsage;
    case ProductionOutcome::NoProgrammer: return AdapterFound() ? kExitUnknownChip : kExitNoProgrammer;
    case ProductionOutcome::NoBootImage:
        host_.Note("no \"BOOT\" loader image: give the file with --boot=FILE or set its path in " +
                   core_->settings.SettingsPath);
        return kExitImageNotLoaded;
    case ProductionOutcome::NoImage: return kExitImageNotLoaded;
    case ProductionOutcome::Failed:
    case ProductionOutcome::Busy: break;
    }
    return kExitFailed;
}

int BatchJob::Update()
{
    // The button " Запись "Обновления"" in update mode.
    Step("update");
    WindowlessUpdate window(core_->ticks, true);
    switch (UpdateCommand(core_->Update(), window)) {
    case UpdateResult::Ok: return kExitOk;
    case UpdateResult::Failed: return kExitFailed;
    case UpdateResult::NoProgrammer: return kExitNoProgrammer;
    case UpdateResult::ChipNotRecognised: return kExitUnknownChip;
    case UpdateResult::ImageNotLoaded: return kExitImageNotLoaded;
    }
    return kExitFailed;
}

int BatchJob::LoadFile()
{
    // The same messages as the window's file load: "Файл ... не найден.",
    // "Неправильное расширение файла.", a format error.
    Step("load");
    extraJson_ += ",\"file\":" + JsonString(args_.file);
    if (LoadImageFile(core_->Images(), args_.file) != 0) {
        host_.Note("the file " + args_.file + " did not load; nothing was written to the chip");
        return kExitImageNotLoaded;
    }
    return kExitOk;
}

int BatchJob::Read()
{
    // The chip read button: the write's range into ChipImage. A
    // code-protected block reads as 0x00: such a read gives no file, since
    // the file would hold zeros, not the module's program.
    IcspContext& icsp = core_->Icsp();
    const uint32_t bytes = 2 * OperationWords(icsp);
    extraJson_ += ",\"file\":" + JsonString(args_.file) + ",\"bytes\":" + std::to_string(bytes);
    Step("config read");
    ReadChipConfig(icsp);
    if (AdapterLost())
        return Fail("the adapter was lost during the job; no file was written");
    const std::string protectedRange = ProtectedRangeReason(icsp, bytes, "no file was written");
    if (!protectedRange.empty())
        return Fail(protectedRange);
    Step("read");
    ReadProgramMemory(icsp, 1);
    if (AdapterLost())
        return Fail("the adapter was lost during the job; no file was written");
    std::string error;
    if (!WriteHexFile(args_.file, core_->images.ChipImage, 0, bytes, &error)) {
        host_.Note("cannot write " + error);
        return kExitImageNotLoaded;
    }
    host_.Note(Format("%d bytes (0..%x) written to %s", {bytes, bytes - 1, args_.file}));
    return kExitOk;
}

int BatchJob::Write()
{
    // The write button with the file as its image ("BOOT" in modupd4620,
    // the firmware in modupd2520); a record of the journal.
    Step("write");
    ProductionContext ctx = core_->Production(*this);
    return ProgClick(ctx) ? kExitOk : kExitFailed;
}

int BatchJob::Verify()
{
    // The compare button: read back, then every differing word logged. A
    // code-protected module is not compared: every word would be listed as
    // a difference, whatever the module holds.
    IcspContext& icsp = core_->Icsp();
    Step("config read");
    ReadChipConfig(icsp);
    if (AdapterLost())
        return Fail("the adapter was lost during the job; nothing was compared");
    const std::string protectedRange =
        ProtectedRangeReason(icsp, 2 * OperationWords(icsp), "it cannot be compared with the file");
    if (!protectedRange.empty())
        return Fail(protectedRange);
    Step("read");
    ReadProgramMemory(icsp, 1);
    // What a lost adapter delivered is no reading of the chip: comparing it
    // would list every word as a difference.
    if (AdapterLost())
        return Fail("the adapter was lost during the job; nothing was compared");
    Step("compare");
    return CompareImages(icsp) ? kExitOk : kExitFailed;
}

int BatchJob::Erase()
{
    // The erase button inside a record of its own, so that the record takes
    // the check's verdict: the window's erase trusts the chip, a job that
    // says "erased" must have seen it.
    RunRecorder& runs = core_->runs;
    runs.Begin("erase");
    JobStep("erase");
    ProductionContext ctx = core_->Production(*this);
    SpeedButton12Click(ctx);
    // modupd4620's erase keeps the programming voltage on for the next step
    // of the window; a job ends here, so the module is released.
    IcspContext& icsp = core_->Icsp();
    LeaveProgramMode(icsp);
    if (AdapterLost()) {
        runs.End(false);
        return Fail("the adapter was lost during the job; the chip may not be erased");
    }
    // A bulk erase leaves the ID words FFFF and every protection bit set
    // (CONFIG5L..CONFIG7H): a chip that shows otherwise was not erased.
    JobStep("check");
    ReadIdWords(icsp);
    ReadChipConfig(icsp);
    const uint32_t* d = icsp.state.IdWords;
    const uint8_t* c = icsp.state.ChipConfig;
    static constexpr uint8_t kProtectionBits[6] = {0x0F, 0xC0, 0x0F, 0xE0, 0x0F, 0x40};
    bool erased = !AdapterLost() && d[0] == 0xFFFF && d[1] == 0xFFFF && d[2] == 0xFFFF && d[3] == 0xFFFF;
    for (unsigned i = 0; i < 6; ++i)
        erased = erased && (c[8 + i] & kProtectionBits[i]) == kProtectionBits[i];
    runs.End(erased);
    if (AdapterLost())
        return Fail("the adapter was lost during the job; the chip may not be erased");
    if (!erased) {
        char text[160];
        std::snprintf(text, sizeof text,
                      "the chip did not erase: ID words %04X %04X %04X %04X, CONFIG5L..CONFIG7H %02X %02X %02X %02X "
                      "%02X %02X",
                      d[0], d[1], d[2], d[3], c[8], c[9], c[10], c[11], c[12], c[13]);
        return Fail(text);
    }
    return kExitOk;
}

int BatchJob::ConfigRead()
{
    Step("config read");
    IcspContext& icsp = core_->Icsp();
    ReadChipConfig(icsp);
    if (AdapterLost())
        return Fail("the adapter was lost during the job; nothing was read");
    const uint8_t* c = icsp.state.ChipConfig;
    std::string bytes, json;
    for (unsigned i = 0; i < 14; ++i) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02X", c[i]);
        bytes += (i ? " " : "") + std::string(hex);
        json += (i ? "," : "") + std::to_string(c[i]);
    }
    char ids[64];
    std::snprintf(ids, sizeof ids, "DEVID1 %02X, DEVID2 %02X", c[IcspState::kDevid1Index], c[IcspState::kDevid2Index]);
    host_.Result("CONFIG1L..CONFIG7H: " + bytes);
    host_.Result(ids);
    extraJson_ += ",\"config\":[" + json + "]";
    return kExitOk;
}

int BatchJob::ConfigWrite()
{
    // The configuration bytes the window holds after its start-up: the
    // settings file's, then those of the firmware image of the fitted chip.
    Step("load");
    if (SpeedButton7Click(core_->Images()) != 0) {
        host_.Note("the update image of the " + std::string(core_->chip.Chip().name) +
                   " did not load; nothing was written to the chip");
        return kExitImageNotLoaded;
    }
    ProductionContext ctx = core_->Production(*this);
    return ConfigWriteCommand(ctx, static_cast<uint8_t>(args_.mode)) ? kExitOk : kExitFailed;
}

int BatchJob::IdRead()
{
    Step("id read");
    IcspContext& icsp = core_->Icsp();
    ReadIdWords(icsp);
    if (AdapterLost())
        return Fail("the adapter was lost during the job; nothing was read");
    host_.Result(host_.Text(ctl::Prog12::Label2));
    const uint32_t* d = icsp.state.IdWords;
    extraJson_ += Format(",\"id_words\":[%d,%d,%d,%d]", {d[0], d[1], d[2], d[3]});
    return kExitOk;
}

int BatchJob::IdWrite()
{
    IcspContext& icsp = core_->Icsp();
    ProductionContext ctx = core_->Production(*this);
    IdWriteResult r;
    if (args_.haveSerial) {
        // The record as the sequence composes it: serial number, chip code
        // (modupd4620), date and K flag; the parameters panel's "Установить"
        // writes it.
        uint16_t serial = 0;
        CheckSerialText(args_.serial, &serial);
        int64_t when = 0;
        if (core_->runs.SerialDone(serial, &when) &&
            !host_.Question(Format("Модуль с заводским номером %d уже запрограммирован с результатом OK (%s). "
                                   "Записать этот номер ещё в один модуль?",
                                   {serial, LocalTimeText(when)}))) {
            host_.Note("serial number " + args_.serial +
                       " was programmed with verdict OK before; --allow-repeat writes it again");
            return kExitUsage;
        }
        uint32_t& record = icsp.state.FactoryRecord;
        const uint32_t chipCode = profile_.usesConfigChip ? (core_->settings.ConfigChip & 0xFF) : 0;
        record = (record & 0xFF000000u) | (chipCode << 16) | serial;
        r = FactoryRecordCommand(ctx);
    } else {
        // "WR ID" with the words given.
        for (int i = 0; i < 3; ++i)
            icsp.state.IdWords[i + 1] = args_.words[i];
        r = IdWriteCommand(ctx);
    }
    const uint32_t* d = r.readBack;
    host_.Result(IdWordsText(r.readBack));
    extraJson_ += Format(",\"id_words\":[%d,%d,%d,%d]", {d[0], d[1], d[2], d[3]});
    if (AdapterLost())
        return Fail("the adapter was lost during the job; the ID words may not be written");
    if (!r.ok) {
        char text[96];
        std::snprintf(text, sizeof text, "the ID words read back are %04X %04X %04X, not %04X %04X %04X", d[1], d[2],
                      d[3], r.wanted[0], r.wanted[1], r.wanted[2]);
        // The reason goes into the verdict's report (and --json's "error").
        // Flash bits are only cleared by a write: a word that needs a bit
        // set again takes it after an erase; words that could have taken
        // the write and did not belong to a chip that no longer programs.
        bool needsErase = false;
        for (int i = 0; i < 3; ++i)
            needsErase = needsErase || (r.wanted[i] & ~d[i + 1]) != 0;
        failure_ = needsErase ? std::string(text) +
                                    "; ID words can only be written over erased ones (FFFF): erase the chip first"
                              : "the chip did not take the write: " + std::string(text);
        return kExitFailed;
    }
    return kExitOk;
}

uint32_t BatchJob::RunUpdateCommand()
{
    // Step 10 of the sequence: the update command in production mode.
    WindowlessUpdate window(core_->ticks, false);
    UpdateCommand(core_->Update(), window);
    return core_->update.Tag;
}

std::string BatchJob::Verdict(int exit) const
{
    return exit == kExitOk ? "OK" : "X";
}

void BatchJob::Report(int exit, const std::string& given)
{
    const std::string& error = given.empty() ? failure_ : given;
    const uint32_t now = core_->ticks.TickCount();
    EndStep(now);
    host_.EndProgress();
    const char* meaning[] = {"success",
                             "the job ran and failed",
                             "usage error",
                             "no programmer found",
                             "chip not recognised",
                             "an image or file could not be loaded"};
    if (!args_.json) {
        if (!error.empty())
            host_.Note(error);
        host_.Note(Format("verdict %s (exit %d: %s)", {Verdict(exit), exit, meaning[exit]}));
        return;
    }
    const AppCore& core = *core_;
    std::string j = "{";
    j += "\"program\":" + JsonString(profile_.programName);
    j += ",\"command\":" + JsonString(args_.command);
    j += ",\"verdict\":" + JsonString(Verdict(exit));
    j += ",\"exit\":" + std::to_string(exit);
    if (!error.empty())
        j += ",\"error\":" + JsonString(error);
    j += ",\"simulated\":";
    j += backends_.Simulated() ? "true" : "false";
    // On the simulated station: the timing and protocol faults the chip
    // model saw in this run.
    if (backends_.Simulated())
        j += ",\"violations\":" + std::to_string(backends_.Station()->Chip().Violations().size());
    j += ",\"adapter\":";
    j += !AdapterFound() ? "null" : core.hw.portProg.ProgrammerKind() == Programmer::Usb ? "\"usb\"" : "\"lpt\"";
    j += ",\"chip\":";
    j += core.chip.Fitted() == FittedChip::None ? "null" : JsonString(core.chip.Chip().name);
    j += ",\"devid1\":" + (idRead_ ? std::to_string(core.detection.Devid1) : std::string("null"));
    j += ",\"devid2\":" + (idRead_ ? std::to_string(core.detection.Devid2) : std::string("null"));
    if (args_.job == Job::Produce && profile_.autoSequenceStampsSerial)
        j += ",\"result\":" + JsonString(host_.Text(ctl::Prog12::StaticText1));
    j += ",\"log\":[";
    for (size_t i = 0; i < host_.log.size(); ++i)
        j += (i ? "," : "") + JsonString(host_.log[i]);
    j += "],\"dialogs\":[";
    for (size_t i = 0; i < host_.dialogs.size(); ++i)
        j += (i ? "," : "") + JsonString(host_.dialogs[i]);
    j += "],\"steps\":[";
    for (size_t i = 0; i < steps_.size(); ++i)
        j += std::string(i ? "," : "") + "{\"name\":" + JsonString(steps_[i].name) +
             ",\"ms\":" + std::to_string(steps_[i].ms) + "}";
    j += "]" + extraJson_;
    j += ",\"elapsed_ms\":" + std::to_string(now - startTick_);
    j += ",\"host_ms\":" + std::to_string(static_cast<long long>(MsSince(hostStart_)));
    j += "}\n";
    std::fputs(j.c_str(), stdout);
    std::fflush(stdout);
}

// A usage error before any job object exists.
int UsageError(const VariantProfile& profile, const BatchArgs& a, const std::string& why)
{
    if (a.json) {
        std::string j = "{\"program\":" + JsonString(profile.programName) + ",\"command\":" + JsonString(a.command) +
                        ",\"verdict\":\"X\",\"exit\":2,\"error\":" + JsonString(why) +
                        ",\"adapter\":null,\"chip\":null,\"devid1\":null,\"devid2\":null,\"log\":[],\"steps\":[],"
                        "\"elapsed_ms\":0}\n";
        std::fputs(j.c_str(), stdout);
    }
    std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", profile.programName, why.c_str(), profile.programName);
    return kExitUsage;
}

} // namespace

std::string JsonString(std::string_view text)
{
    std::string out = "\"";
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    out += buf;
                } else {
                    out += static_cast<char>(c);
                }
            }
            ++i;
            continue;
        }
        // A well-formed UTF-8 sequence is copied as it is: no overlong
        // forms, no surrogates, nothing beyond U+10FFFF.
        size_t len = 0;
        uint32_t cp = 0;
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            cp = c & 0x07;
        }
        bool ok = len != 0 && i + len <= n;
        for (size_t k = 1; ok && k < len; ++k) {
            if ((p[i + k] & 0xC0) != 0x80)
                ok = false;
            else
                cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        if (ok && ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
                   (len == 4 && (cp < 0x10000 || cp > 0x10FFFF))))
            ok = false;
        if (ok) {
            out.append(text.substr(i, len));
            i += len;
        } else {
            out += "\\ufffd";
            ++i;
        }
    }
    out += '"';
    return out;
}

bool IsBatchCommandLine(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (!argv[i])
            continue;
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0 ||
            std::strcmp(argv[i], "--version") == 0)
            return true;
    }
    return argc > 1 && argv[1] && argv[1][0] != '-' && argv[1][0] != '\0';
}

std::string BatchUsage(const VariantProfile& p)
{
    const std::string name = p.programName;
    std::string u = "Usage: " + name + " [COMMAND [OPTIONS]]\n\n";
    u += "Without a command the window starts. A command runs its job without a window and\n"
         "needs no display:\n";
    for (const CommandInfo& c : kCommands)
        if (Offered(p, c.job))
            u += Format("  %s %s\n",
                        {std::string(c.name) + std::string(kCommandColumn - std::strlen(c.name), ' '), c.summary});
    u += Format("\nwrite and verify take %s;\nread writes the same range.\n",
                {p.rangeIsBootWords ? "the \"BOOT\" loader image of the fitted chip (its boot area)"
                                    : "the firmware image (the whole program memory)"});
    u += "\nOptions of the commands:\n";
    u += Format("  --serial=N         %s: the module's serial number (decimal; its low 16 bits\n"
                "                     are stamped and must not be 0, so 65537 is stamped as 1)\n"
                "  --allow-repeat     %s: also a serial number that the journal holds with\n"
                "                     verdict OK (without it such a number is refused)\n",
                {p.autoSequenceStampsSerial ? "produce, id write" : "id write",
                 p.autoSequenceStampsSerial ? "produce, id write --serial" : "id write --serial"});
    if (p.hasBootFileLoad)
        u += "  --boot=FILE        produce: the \"BOOT\" loader file (.HEX or .CRP) of this run,\n"
             "                     instead of the path in the settings file\n";
    u += "  --mode=0|1|2       config write: the bytes as the image has them (0, the default),\n"
         "                     without code protection (1), with code protection (2)\n"
         "  --words=D1,D2,D3   id write: the three ID words in hexadecimal, as id read shows them\n"
         "  --csv, --since=DATE, --serial=N\n"
         "                     journal: every field as CSV; records started on or after DATE\n"
         "                     (YYYY-MM-DD [HH:MM[:SS]]); records of one serial number\n";
    u += Format("  --simulate[=STATION]  the simulated station instead of the adapters;\n"
                "                     STATION = ADAPTER,CHIP,CONDITION,... (each part optional)\n"
                "      ADAPTER   usb (default) or lpt\n"
                "      CHIP      %s (default), %s, or a chip of the other program\n"
                "      CONDITION blank           a new chip: erased, no loader (default: a module\n"
                "                                from the line with loader, application, ID words)\n"
                "                no-loader       programmed, but no boot loader answers\n"
                "                loader-stops=K  the loader acknowledges K blocks, then no more\n"
                "                loader-bad-sum  the loader stores a wrong checksum\n"
                "                no-chip         the adapter with no module on its cable\n"
                "                no-adapter      neither adapter attached\n"
                "                unplug=MS       the USB adapter is pulled out after MS ms\n"
                "                protected       a module whose program memory is code-protected\n"
                "                worn            a chip that answers but no longer takes writes\n"
                "                                or erases\n"
                "  --trace=FILE       with --simulate: the programming lines as a VCD file\n"
                "                     (PulseView, GTKWave) and the decoded transactions in FILE.log\n"
                "  --json             one JSON object on standard output instead of the lines\n"
                "  --help, --version\n\n",
                {p.newChip.name, p.oldChip.name});
    u += "Each log line goes to standard output as the window's log shows it; dialogs and\n"
         "the verdict go to standard error; on a terminal a progress line shows the gauge.\n"
         "The settings are read from " +
         name +
         ".ini in the working directory, as the window reads them,\n"
         "and never written. The jobs that change a module (produce, update, write, erase,\n"
         "config write, id write) are recorded in " +
         name +
         "-journal.sqlite beside it.\n\n"
         "Exit status:\n"
         "  0  the job succeeded\n"
         "  1  the job ran and failed (verdict X)\n"
         "  2  usage error: bad command or option, a serial number the sequence refuses\n"
         "  3  no programmer found\n"
         "  4  the chip was not recognised\n"
         "  5  an image or file could not be loaded\n";
    return u;
}

std::string VersionText(const VariantProfile& profile)
{
    std::string label = profile.versionLabel;
    const size_t b = label.find_first_not_of(' ');
    const size_t e = label.find_last_not_of(' ');
    label = b == std::string::npos ? std::string() : label.substr(b, e - b + 1);
    return std::string(profile.programName) + " " + ProgramVersion() + ": " + profile.mainCaption + "; " + label;
}

std::string BatchCommandLineError(int argc, char** argv, const VariantProfile& profile)
{
    const BatchArgs args = ParseArgs(argc, argv, profile);
    if (args.help || args.version || !args.error.empty() || args.job == Job::Journal)
        return args.error;
    const BackendOptions options = ParseBackendOptions(profile, args.backend);
    return options.problems.empty() ? std::string() : options.problems.front();
}

int RunBatch(int argc, char** argv, const VariantProfile& profile)
{
    const BatchArgs args = ParseArgs(argc, argv, profile);
    if (args.help) {
        std::fputs(BatchUsage(profile).c_str(), stdout);
        return kExitOk;
    }
    if (args.version) {
        // The package's version first: the one the journal's records carry.
        std::printf("%s\n", VersionText(profile).c_str());
        return kExitOk;
    }
    if (!args.error.empty())
        return UsageError(profile, args, args.error);

    // The journal needs no programmer: its listing is answered at once.
    if (args.job == Job::Journal) {
        const std::string path = JournalPathForSettings(SettingsPathForProcess(args.argv0.c_str()));
        std::string out, err;
        const int exit = JournalCommand(path, args.journalArgs, out, err);
        std::fputs(out.c_str(), stdout);
        if (!err.empty())
            std::fprintf(stderr, "%s: %s", profile.programName, err.c_str());
        return exit;
    }

    const BackendOptions options = ParseBackendOptions(profile, args.backend);
    if (!options.problems.empty())
        return UsageError(profile, args, options.problems.front());
    Backends backends(profile, options);
    if (backends.HasProblems()) {
        // The trace file could not be created.
        std::fprintf(stderr, "%s: %s\n", profile.programName, backends.Problems().front().c_str());
        return kExitImageNotLoaded;
    }
    if (backends.Simulated() && !args.json)
        std::fprintf(stderr, "%s: %s\n", profile.programName, backends.Describe().c_str());

    BatchJob job(profile, args, backends);
    return job.Run();
}

} // namespace korv
