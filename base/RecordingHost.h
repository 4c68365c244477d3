// A UiHost that records everything the core reports: the log lines, dialogs,
// gauge values and control texts. Used by the tests and by tools that run the
// core without windows.
#pragma once

#include "base/UiHost.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace korv {

class RecordingHost : public UiHost {
public:
    void Okno(const std::string& text) override
    {
        log.push_back(text);
        if (onOkno)
            onOkno(text);
    }
    void ClearLog() override
    {
        log.clear();
        ++logClears;
    }
    void SetGaugeMax(int max) override { gaugeMax = max; }
    void SetGaugeProgress(int progress) override
    {
        gaugeProgress = progress;
        gaugeHistory.push_back(progress);
    }
    void ProcessMessages() override
    {
        ++pumps;
        if (onPump)
            onPump();
    }
    void ErrorDialog(const std::string& text) override { errors.push_back(text); }
    void InfoDialog(const std::string& text) override { infos.push_back(text); }
    // Recorded with the information dialogs, and also on its own.
    void CancelDialog(const std::string& text) override
    {
        infos.push_back(text);
        cancels.push_back(text);
    }
    // Recorded; answered with questionAnswer.
    bool Question(const std::string& text) override
    {
        questions.push_back(text);
        return questionAnswer;
    }
    void SetText(ControlName control, const std::string& text) override { texts[control.Str()] = text; }
    std::string Text(ControlName control) const override
    {
        auto it = texts.find(control.Str());
        return it == texts.end() ? std::string() : it->second;
    }
    void SetChecked(ControlName control, bool checked) override { checks[control.Str()] = checked; }
    bool Checked(ControlName control) const override
    {
        auto it = checks.find(control.Str());
        return it != checks.end() && it->second;
    }

    // True when some log line equals text.
    bool Logged(const std::string& text) const
    {
        for (const auto& l : log)
            if (l == text)
                return true;
        return false;
    }

    std::vector<std::string> log;
    std::vector<std::string> errors;
    std::vector<std::string> infos;
    std::vector<std::string> cancels;
    std::vector<std::string> questions;
    bool questionAnswer = false;
    std::vector<int> gaugeHistory;
    std::map<std::string, std::string> texts;
    std::map<std::string, bool> checks;
    int gaugeMax = 0;
    int gaugeProgress = 0;
    int pumps = 0;
    int logClears = 0;
    std::function<void()> onPump;
    // Called with every log line as it is appended.
    std::function<void(const std::string&)> onOkno;
};

} // namespace korv
