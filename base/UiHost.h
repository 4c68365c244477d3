// The small interface through which the core reports to the operator: the
// main window's log, its gauge, the message pump, modal dialogs and the few
// controls whose text or tick mark the core reads or sets. The Qt windows
// implement it; tests use a recording implementation.
//
// Controls are addressed by the typed names of base/ControlNames.h
// ("<Window>.<Control>": ctl::Prog12::Label2, ctl::Form_Param::Edit2, ...).
// All texts are UTF-8.
#pragma once

#include <string>

#include "base/ControlNames.h"

namespace korv {

class UiHost {
public:
    virtual ~UiHost() = default;

    // Appends one line to the main window's log (Memokno).
    virtual void Okno(const std::string& text) = 0;
    // Empties the main window's log.
    virtual void ClearLog() = 0;

    // Main window's vertical gauge Gauge1.
    virtual void SetGaugeMax(int max) = 0;
    virtual void SetGaugeProgress(int progress) = 0;

    // Lets the window system process pending events (the message pump).
    virtual void ProcessMessages() = 0;

    // Modal dialogs with one OK button.
    virtual void ErrorDialog(const std::string& text) = 0;
    virtual void InfoDialog(const std::string& text) = 0;
    // Modal information dialog whose single button is Cancel (the verdict
    // of a device-ID read that names no chip of the pair).
    virtual void CancelDialog(const std::string& text) { InfoDialog(text); }
    // Modal question with the buttons "Да" and "Нет" ("Нет" the default);
    // true for "Да". A host that has no one to ask answers "Нет".
    virtual bool Question(const std::string& text)
    {
        (void)text;
        return false;
    }

    // Controls by "<Window>.<Control>" name.
    virtual void SetText(ControlName control, const std::string& text) = 0;
    virtual std::string Text(ControlName control) const = 0;
    virtual void SetChecked(ControlName control, bool checked) = 0;
    virtual bool Checked(ControlName control) const = 0;
};

} // namespace korv
