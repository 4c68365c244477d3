#include "app/Batch.h"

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
#include "app/Production.h"
#include "app/Settings.h"
#include "app/UpdateCommand.h"
#include "base/Format.h"
#include "hw/Detect.h"
#include "image/Container.h"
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

    std::vector<std::string> log;
    std::vector<std::string> dialogs;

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

enum class Job : uint8_t { Detect, Update, Produce };

struct CommandInfo {
    const char* name;
    Job job;
    const char* summary;
};

const CommandInfo kCommands[] = {
    {"update", Job::Update, "the update through the module's boot loader (the button \" Запись \"Обновления\"\")"},
    {"produce", Job::Produce, "the automatic production sequence (\"ПУСК\")"},
    {"detect", Job::Detect, "find the programmer and identify the chip"},
};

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
    a.command = argv[1];
    bool known = false;
    for (const CommandInfo& c : kCommands) {
        if (a.command == c.name && Offered(profile, c.job)) {
            a.job = c.job;
            known = true;
        }
    }
    if (!known) {
        a.error = "unknown command '" + a.command + "'";
        return a;
    }
    for (int i = 2; i < argc; ++i) {
        const std::string s = argv[i] ? argv[i] : "";
        if (s == "--json") {
            continue;
        } else if (s == "--simulate" || s.rfind("--simulate=", 0) == 0 || s.rfind("--trace=", 0) == 0) {
            a.backend.push_back(s);
        } else if (s.rfind("--serial=", 0) == 0 && a.job == Job::Produce && profile.autoSequenceStampsSerial) {
            a.haveSerial = true;
            a.serial = s.substr(std::strlen("--serial="));
        } else if (s.rfind("--boot=", 0) == 0 && a.job == Job::Produce && profile.hasBootFileLoad) {
            a.haveBoot = true;
            a.boot = s.substr(std::strlen("--boot="));
            if (a.boot.empty()) {
                a.error = "--boot needs a file name";
                return a;
            }
        } else {
            a.error = "'" + s + "' is not an option of " + a.command;
            return a;
        }
    }
    return a;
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

    BatchHost& Host() { return host_; }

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
    bool AdapterFound() const { return core_->detection.AdapterFound; }
    std::string Verdict(int exit) const;

    const VariantProfile& profile_;
    const BatchArgs& args_;
    Backends& backends_;
    BatchHost host_;
    std::unique_ptr<AppCore> core_;
    std::vector<StepTime> steps_;
    uint32_t startTick_;
    SteadyClock::time_point hostStart_ = SteadyClock::now();
    bool idRead_ = false;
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

    StartUp();
    // The warning's "Да": programmer and chip.
    Step("detect");
    const bool identified = ConnectProgrammer(core_->Detection());
    idRead_ = AdapterFound();
    if (!identified) {
        const int exit = AdapterFound() ? kExitUnknownChip : kExitNoProgrammer;
        Report(exit, "");
        return exit;
    }
    int exit = kExitOk;
    switch (args_.job) {
    case Job::Detect: exit = Detect(); break;
    case Job::Produce: exit = Produce(); break;
    case Job::Update: exit = Update(); break;
    }
    Report(exit, "");
    return exit;
}

int BatchJob::Detect()
{
    const AppCore& core = *core_;
    host_.Note(Format("%s on the %s adapter, DEVID1=%02x DEVID2=%02x",
                      {core.chip.Chip().name,
                       core.hw.portProg.ProgrammerKind() == Programmer::Usb ? "USB (Vantrel)" : "LPT (Kerdis)",
                       core.detection.Devid1, core.detection.Devid2}));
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
    case ProductionOutcome::SerialRefused: return kExitUsage;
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

void BatchJob::Report(int exit, const std::string& error)
{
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
    j += "],\"elapsed_ms\":" + std::to_string(now - startTick_);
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
            u += Format("  %s %s\n", {std::string(c.name) + std::string(9 - std::strlen(c.name), ' '), c.summary});
    u += "\nOptions of the commands:\n";
    if (p.autoSequenceStampsSerial)
        u += "  --serial=N         produce: the module's serial number (decimal; its low 16 bits\n"
             "                     are stamped and must not be 0, so 65537 is stamped as 1)\n";
    if (p.hasBootFileLoad)
        u += "  --boot=FILE        produce: the \"BOOT\" loader file (.HEX or .CRP) of this run,\n"
             "                     instead of the path in the settings file\n";
    u += Format("  --simulate[=SPEC]  the simulated station instead of the adapters;\n"
                "                     SPEC = ADAPTER,CHIP,CONDITION,... (each part optional)\n"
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
         "and never written.\n\n"
         "Exit status:\n"
         "  0  the job succeeded\n"
         "  1  the job ran and failed (verdict X)\n"
         "  2  usage error: bad command or option, a serial number the sequence refuses\n"
         "  3  no programmer found\n"
         "  4  the chip was not recognised\n"
         "  5  an image or file could not be loaded\n";
    return u;
}

int RunBatch(int argc, char** argv, const VariantProfile& profile)
{
    const BatchArgs args = ParseArgs(argc, argv, profile);
    if (args.help) {
        std::fputs(BatchUsage(profile).c_str(), stdout);
        return kExitOk;
    }
    if (args.version) {
        std::string label = profile.versionLabel;
        const size_t b = label.find_first_not_of(' ');
        const size_t e = label.find_last_not_of(' ');
        label = b == std::string::npos ? std::string() : label.substr(b, e - b + 1);
        std::printf("%s: %s; %s\n", profile.programName, profile.mainCaption, label.c_str());
        return kExitOk;
    }
    if (!args.error.empty())
        return UsageError(profile, args, args.error);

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
