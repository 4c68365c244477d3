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
// The program's build version.
const char* ProgramVersion();

class RunRecorder final : public UiHost {
public:
    // Step durations are measured on ticks (the simulated station's own time
    // when the program runs on it).
    RunRecorder(const VariantProfile& profile, UiHost& target, TickSource& ticks);

    // The journal file ("" for none: every record then counts as not
    // written). Set once the settings file's folder is known.
    void SetJournalPath(std::string path) { journal_.SetPath(std::move(path)); }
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
    JournalRecord& Record() { return record_; }

    // A step of the running job; a step still open when the next begins or
    // the job ends is closed with the verdict given there.
    void BeginStep(std::string_view name);
    void EndStep(bool ok);

    // Ends a job. The outermost End completes the record and appends it to
    // the journal; true when it was written (or nothing was to be written).
    bool End(bool ok);

    // Jobs counted in the shift since the program started.
    int ShiftOk() const { return shiftOk_; }
    int ShiftFailed() const { return shiftFailed_; }
    // Called whenever the shift's totals change.
    std::function<void(int ok, int failed)> onShiftCounts;

    // Whether the journal holds a record of this program with serial and
    // verdict "OK". A journal that cannot be read answers false and is
    // reported as a failed write is.
    bool SerialDone(int64_t serial);

    // --- UiHost: everything goes on to the target ---
    void Okno(const std::string& text) override;
    void ClearLog() override { target_.ClearLog(); }
    void SetGaugeMax(int max) override { target_.SetGaugeMax(max); }
    void SetGaugeProgress(int progress) override { target_.SetGaugeProgress(progress); }
    void ProcessMessages() override { target_.ProcessMessages(); }
    void ErrorDialog(const std::string& text) override;
    void InfoDialog(const std::string& text) override;
    void CancelDialog(const std::string& text) override;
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
    int shiftOk_ = 0;
    int shiftFailed_ = 0;
};

} // namespace korv
