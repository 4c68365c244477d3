// The jobs of the program as the production journal records them.
//
// The recorder stands between the core and the window's host: AppCore::host
// is the recorder, so every line the core logs goes on to the window (or the
// terminal) and, while a job runs, into the job's record as well. A job is
// bracketed by Begin and End; in between, its code names its steps and
// fills what only it knows (serial number, image digest, configuration
// bytes) into Record(). End completes the record with the adapter and chip
// of the run and appends it to the journal. A journal that cannot be
// written is said once in the log; the job's verdict stands.
//
//   core.runs.Begin("write");
//   core.runs.BeginStep("program");  bool ok = WriteProgramMemory(...);  core.runs.EndStep(ok);
//   core.runs.Record().imageSha256 = ...;
//   core.runs.End(ok);
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "app/Journal.h"
#include "base/TickSource.h"
#include "base/UiHost.h"
#include "base/VariantProfile.h"

namespace korv {

// Wall-clock time in milliseconds since 1970-01-01 UTC.
int64_t WallClockMs();
// The PC's host name.
std::string StationName();
// The package's version (the project version of the build), as --version
// prints it.
const char* ProgramVersion();
// What the main window shows of the shift: "Смена: OK 12 / X 1".
std::string ShiftCountsText(int ok, int failed);

class RunRecorder final : public UiHost {
public:
    // Step durations are measured on ticks (the simulated station's own time
    // when the program runs on it).
    RunRecorder(const VariantProfile& profile, UiHost& target, TickSource& ticks);

    // The journal file, set once the settings file's folder is known ("":
    // that folder is not known, and every record is reported as not
    // written). Until it is set, the jobs are not journaled at all (a core
    // run by a test or a tool).
    void SetJournalPath(std::string path)
    {
        journal_.SetPath(std::move(path));
        journalSet_ = true;
    }
    Journal& JournalFile() { return journal_; }

    // Fills the adapter, USB serial number, chip and device ID of the run
    // into a record at the end of a job (set by the application core).
    std::function<void(JournalRecord&)> noteStation;
    // The wall clock of the records (tests set their own).
    int64_t (*wallClock)() = WallClockMs;

    // A job starts. One begun while another runs (the update inside the
    // production sequence) is part of the outer one: only the outermost
    // Begin and End make a record. countsInShift: the job is a module
    // programmed or updated, counted in the shift's totals.
    void Begin(std::string_view command, bool countsInShift = false);
    bool Running() const { return depth_ > 0; }
    // The job running is the one that owns the record.
    bool Outermost() const { return depth_ == 1; }
    JournalRecord& Record() { return record_; }

    // A step of the running job; a step still open when the next begins or
    // the job ends is closed with the verdict given there. Only the job that
    // owns the record names steps: a job inside another one is one step of
    // the outer job.
    void BeginStep(std::string_view name);
    void EndStep(bool ok);

    // What the job wrote, noted by the job that owns the record (a job
    // inside another one leaves the outer job's notes alone): the SHA-256
    // of the program-memory bytes, and the configuration bytes CONFIG1L ..
    // CONFIG7H as the chip holds them after the write.
    void NoteImage(const uint8_t* bytes, size_t size);
    void NoteConfig(const uint8_t (&config)[14]);

    // Ends a job. The outermost End completes the record and appends it to
    // the journal; true when it was written (or nothing was to be written).
    bool End(bool ok);
    // Ends a job that turned out not to run (a serial number refused before
    // anything was touched): no record, nothing counted.
    void Cancel();

    // Jobs counted in the shift since the program started; the main
    // window's Prog12.ShiftCounts shows them (ShiftCountsText).
    int ShiftOk() const { return shiftOk_; }
    int ShiftFailed() const { return shiftFailed_; }

    // Whether the journal holds a record of this program with serial and
    // verdict "OK" (*startedMs: when the latest such job started). A journal
    // that cannot be read answers false and is reported as a failed write
    // is.
    bool SerialDone(int64_t serial, int64_t* startedMs = nullptr);

    // --- UiHost: everything goes on to the target ---
    void Okno(const std::string& text) override;
    void ClearLog() override { target_.ClearLog(); }
    void SetGaugeMax(int max) override { target_.SetGaugeMax(max); }
    void SetGaugeProgress(int progress) override { target_.SetGaugeProgress(progress); }
    void ProcessMessages() override { target_.ProcessMessages(); }
    void ErrorDialog(const std::string& text) override;
    void InfoDialog(const std::string& text) override;
    void CancelDialog(const std::string& text) override;
    bool Question(const std::string& text) override;
    void SetText(ControlName control, const std::string& text) override { target_.SetText(control, text); }
    std::string Text(ControlName control) const override { return target_.Text(control); }
    void SetChecked(ControlName control, bool checked) override { target_.SetChecked(control, checked); }
    bool Checked(ControlName control) const override { return target_.Checked(control); }

private:
    // Says once in the log that the journal is not written; a later
    // success re-arms it.
    void JournalFailed(const std::string& error);
    void JournalWorked() { failureShown_ = false; }

    const VariantProfile& profile_;
    UiHost& target_;
    TickSource& ticks_;
    Journal journal_;
    JournalRecord record_;
    int depth_ = 0;
    bool countsInShift_ = false;
    bool stepOpen_ = false;
    uint32_t stepStartTick_ = 0;
    bool failureShown_ = false;
    bool journalSet_ = false;
    int shiftOk_ = 0;
    int shiftFailed_ = 0;
};

} // namespace korv
