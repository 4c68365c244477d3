#include "app/RunRecorder.h"

#include <chrono>
#include <climits>
#include <unistd.h>

#include "base/Format.h"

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
    if (::gethostname(name, sizeof name - 1) != 0)
        return std::string();
    return name;
}

const char* ProgramVersion()
{
    return KORV_VERSION;
}

RunRecorder::RunRecorder(const VariantProfile& profile, UiHost& target, TickSource& ticks)
    : profile_(profile), target_(target), ticks_(ticks)
{
}

void RunRecorder::Begin(std::string_view command, bool countsInShift)
{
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
    if (!Running())
        return;
    if (stepOpen_)
        EndStep(true);
    record_.steps.push_back({std::string(name), std::string(), 0});
    stepStartTick_ = ticks_.TickCount();
    stepOpen_ = true;
}

void RunRecorder::EndStep(bool ok)
{
    if (!Running() || !stepOpen_)
        return;
    JournalStep& s = record_.steps.back();
    s.verdict = ok ? "OK" : "X";
    s.ms = static_cast<uint32_t>(ticks_.TickCount() - stepStartTick_);
    stepOpen_ = false;
}

bool RunRecorder::End(bool ok)
{
    if (depth_ == 0)
        return true;
    if (depth_ > 1) {
        --depth_;
        return true;
    }
    EndStep(ok);
    depth_ = 0;
    record_.endedMs = wallClock();
    record_.verdict = ok ? "OK" : "X";
    if (noteStation)
        noteStation(record_);
    if (countsInShift_) {
        ++(ok ? shiftOk_ : shiftFailed_);
        if (onShiftCounts)
            onShiftCounts(shiftOk_, shiftFailed_);
    }
    std::string error;
    if (!journal_.Append(record_, &error)) {
        JournalFailed(error);
        return false;
    }
    JournalWorked();
    return true;
}

bool RunRecorder::SerialDone(int64_t serial)
{
    std::string error;
    const bool done = journal_.HasOkSerial(profile_.programName, serial, &error);
    if (!error.empty())
        JournalFailed(error);
    return done;
}

void RunRecorder::JournalFailed(const std::string& error)
{
    if (failureShown_)
        return;
    failureShown_ = true;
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

void RunRecorder::CancelDialog(const std::string& text)
{
    if (Running())
        record_.log.push_back("Сообщение: " + text);
    target_.CancelDialog(text);
}

} // namespace korv
