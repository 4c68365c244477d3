/*
 * Records jobs for the production journal while passing every UiHost call on to the target. The
 * depth counter `depth_` counts nested Begin calls, and only the outermost job resets, steps,
 * notes and finishes the record. Steps are timed on the tick source: an open step closes when the
 * next one begins or the job ends. End stamps the time and verdict, lets `noteStation` add the
 * station data, updates the shift totals and appends the record. Log lines, dialogs and questions
 * are also copied into the record's log while a job runs.
 */
#include "app/RunRecorder.h"

#include <chrono>
#include <climits>
#include <cstdio>
#include <unistd.h>

#include "base/Format.h"
#include "base/Sha256.h"

#ifndef KORV_VERSION
#define KORV_VERSION "0"
#endif

namespace korv {

int64_t WallClockMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::string StationName()
{
    char name[HOST_NAME_MAX + 1] = {};
    // The buffer is zero-filled and its last byte is held back, so the name stays terminated even
    // if it is cut short; on failure the station is left empty.
    if (::gethostname(name, sizeof name - 1) != 0)
        return std::string();
    return name;
}

const char* ProgramVersion()
{
    return KORV_VERSION;
}

std::string ShiftCountsText(int ok, int failed)
{
    return Format("Смена: OK %d / X %d", {ok, failed});
}

RunRecorder::RunRecorder(const VariantProfile& profile, UiHost& target, TickSource& ticks)
    : profile_(profile), target_(target), ticks_(ticks)
{
}

void RunRecorder::Begin(std::string_view command, bool countsInShift)
{
    // Only the step from depth 0 to 1 starts a record. With Begin("sequence") then
    // Begin("update"), depth is 2, and the inner End only lowers it again.
    if (depth_++ > 0)
        return;
    record_ = JournalRecord{};
    record_.startedMs = wallClock();
    record_.program = profile_.programName;
    record_.version = ProgramVersion();
    record_.command = std::string(command);
    record_.station = StationName();
    countsInShift_ = countsInShift;
    stepOpen_ = false;
}

void RunRecorder::BeginStep(std::string_view name)
{
    if (!Outermost())
        return;
    // A step left open is closed as passed, so each step gets a verdict even when the job never
    // calls EndStep for it.
    if (stepOpen_)
        EndStep(true);
    record_.steps.push_back({std::string(name), std::string(), 0});
    stepStartTick_ = ticks_.TickCount();
    stepOpen_ = true;
}

void RunRecorder::EndStep(bool ok)
{
    if (!Outermost() || !stepOpen_)
        return;
    JournalStep& s = record_.steps.back();
    s.verdict = ok ? "OK" : "X";
    s.ms = static_cast<uint32_t>(ticks_.TickCount() - stepStartTick_);
    stepOpen_ = false;
}

void RunRecorder::NoteImage(const uint8_t* bytes, size_t size)
{
    if (Outermost())
        record_.imageSha256 = Sha256Hex(bytes, size);
}

void RunRecorder::NoteConfig(const uint8_t (&config)[14])
{
    if (!Outermost())
        return;
    // "0F 1E ... C0": two digits a byte, one blank between.
    char text[14 * 3 + 1];
    // Each snprintf writes two hex digits, a blank and a NUL into 4 bytes, and the next call
    // overwrites the NUL. The 14 bytes give 42 characters, and assign keeps 41, dropping the final
    // blank.
    for (size_t i = 0; i < 14; ++i)
        std::snprintf(text + 3 * i, 4, "%02X ", config[i]);
    record_.configBytes.assign(text, 14 * 3 - 1);
}

void RunRecorder::Cancel()
{
    // A Cancel with no job running is ignored. An inner Cancel only lowers the depth; the
    // outermost drops the record without writing or counting it.
    if (depth_ == 0)
        return;
    if (--depth_ == 0)
        stepOpen_ = false;
}

bool RunRecorder::End(bool ok)
{
    // An End without a matching Begin has nothing to write and counts as written.
    if (depth_ == 0)
        return true;
    if (depth_ > 1) {
        --depth_;
        return true;
    }
    // This has to come before depth_ is cleared, because EndStep only acts while the job is
    // outermost.
    EndStep(ok);
    depth_ = 0;
    record_.endedMs = wallClock();
    record_.verdict = ok ? "OK" : "X";
    if (noteStation)
        noteStation(record_);
    if (countsInShift_) {
        // Shift totals are counted even when no journal path was set.
        ++(ok ? shiftOk_ : shiftFailed_);
        target_.SetText(ctl::Prog12::ShiftCounts, ShiftCountsText(shiftOk_, shiftFailed_));
    }
    if (!journalSet_)
        return true;
    std::string error;
    if (!journal_.Append(record_, &error)) {
        JournalFailed(error);
        return false;
    }
    JournalWorked();
    return true;
}

bool RunRecorder::SerialDone(int64_t serial, int64_t* startedMs)
{
    if (!journalSet_)
        return false;
    std::string error;
    const bool done = journal_.HasOkSerial(profile_.programName, serial, &error, startedMs);
    // A read error is reported like a failed write, but the answer stays false only if the journal
    // gave no match.
    if (!error.empty())
        JournalFailed(error);
    return done;
}

void RunRecorder::JournalFailed(const std::string& error)
{
    if (failureShown_)
        return;
    failureShown_ = true;
    // From End this runs after depth_ is zero, so the failure line goes to the window but not into
    // the record being appended.
    Okno(Format("Журнал не записан: %s. Работа продолжается без журнала.", {error}));
}

void RunRecorder::Okno(const std::string& text)
{
    if (Running())
        record_.log.push_back(text);
    target_.Okno(text);
}

void RunRecorder::ErrorDialog(const std::string& text)
{
    if (Running())
        record_.log.push_back("Сообщение: " + text);
    target_.ErrorDialog(text);
}

void RunRecorder::InfoDialog(const std::string& text)
{
    if (Running())
        record_.log.push_back("Сообщение: " + text);
    target_.InfoDialog(text);
}

bool RunRecorder::Question(const std::string& text)
{
    // The answer is logged after the question returns, so the record holds both the question and
    // the choice.
    const bool yes = target_.Question(text);
    if (Running())
        record_.log.push_back("Вопрос: " + text + (yes ? " — Да" : " — Нет"));
    return yes;
}

void RunRecorder::CancelDialog(const std::string& text)
{
    if (Running())
        record_.log.push_back("Сообщение: " + text);
    target_.CancelDialog(text);
}

} // namespace korv
