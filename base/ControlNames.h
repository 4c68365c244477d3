// Every window control the core reads or sets, in one list. A control is
// addressed as "<Window>.<Control>": the window's object name (its class name
// without the leading T) and the control's object name. UiHost takes only
// these typed names, so a misspelt control cannot compile; the window tests
// resolve the whole list against the real windows of both programs.
#pragma once

#include <string>
#include <string_view>

namespace korv {

class ControlName {
public:
    explicit constexpr ControlName(std::string_view path) : path_(path) {}
    constexpr std::string_view Path() const { return path_; }
    std::string Str() const { return std::string(path_); }
    // The window's and the control's object names.
    constexpr std::string_view Window() const { return path_.substr(0, path_.find('.')); }
    constexpr std::string_view Control() const { return path_.substr(path_.find('.') + 1); }
    constexpr bool operator==(const ControlName&) const = default;

private:
    std::string_view path_;
};

// X(window, control): the list the constants and kCoreControls come from.
#define KORV_CORE_CONTROLS(X)                                                                                          \
    X(Prog12, Label2)          /* diagnostics line: device ID, ID words, checksums */                                  \
    X(Prog12, Label3)          /* status line: last image loaded or last load error */                                 \
    X(Prog12, Prog4520)        /* indicator: the larger chip of the pair is fitted */                                  \
    X(Prog12, CheckBox2)       /* indicator: the smaller chip of the pair is fitted */                                 \
    X(Prog12, CheckBox1)       /* indicator: Kerdis adapter on the parallel port */                                    \
    X(Prog12, CheckUSB)        /* indicator: Vantrel adapter on USB */                                                 \
    X(Prog12, ShiftCounts)     /* jobs of the shift: OK and X since the program started */                             \
    X(Prog12, Edit1)           /* serial number of the module (modupd4620) */                                          \
    X(Prog12, StaticText1)     /* verdict of the sequence: "OK", "X", blanks while it runs */                          \
    X(Prog12, RadioButton1)    /* "Не ставить защиту" */                                                \
    X(Prog12, RadioButton2)    /* "Поставить защиту" */                                                 \
    X(Prog12, Avtom_Prog_P)    /* "ПУСК": down while the sequence runs */                                          \
    X(Prog12, Avt_Prog_St)     /* "СТОП": set down at the end of a run */                                          \
    X(Prog12, Prog)            /* write of the program memory (" Запись "BOOT"") */                              \
    X(Prog12, SpeedButton9)    /* hidden partner of Prog */                                                            \
    X(Prog12, SpeedButton18)   /* erase button */                                                                      \
    X(Prog12, SpeedButton12)   /* hidden partner of the erase button */                                                \
    X(Prog12, SpeedButton4)    /* update button */                                                                     \
    X(Prog12, SpeedButton3)    /* modupd2520: hidden partner of the update button */                                   \
    X(Form_Param, Edit1)       /* path of the update file (modupd4620) */                                              \
    X(Form_Param, Edit2)       /* path of the larger chip's "BOOT" or firmware file */                                 \
    X(Form_Param, Edit5)       /* path of the smaller chip's file */                                                   \
    X(Form_Param, Label11)     /* K/N flag of the factory record */                                                    \
    X(FormConfig, StaticText1) /* verdict of a configuration write */                                                  \
    X(FormConfig, Edit1)       /* CONFIG1L .. CONFIG7H as binary text, Edit1 .. Edit14 */                              \
    X(FormConfig, Edit2)                                                                                               \
    X(FormConfig, Edit3)                                                                                               \
    X(FormConfig, Edit4)                                                                                               \
    X(FormConfig, Edit5)                                                                                               \
    X(FormConfig, Edit6)                                                                                               \
    X(FormConfig, Edit7)                                                                                               \
    X(FormConfig, Edit8)                                                                                               \
    X(FormConfig, Edit9)                                                                                               \
    X(FormConfig, Edit10)                                                                                              \
    X(FormConfig, Edit11)                                                                                              \
    X(FormConfig, Edit12)                                                                                              \
    X(FormConfig, Edit13)                                                                                              \
    X(FormConfig, Edit14)

namespace ctl {
#define KORV_DECLARE_CONTROL(window, control)                                                                          \
    namespace window {                                                                                                 \
    inline constexpr ControlName control{#window "." #control};                                                        \
    }
KORV_CORE_CONTROLS(KORV_DECLARE_CONTROL)
#undef KORV_DECLARE_CONTROL

// The configuration editor's fields of CONFIG1L (index 0) .. CONFIG7H (13).
inline constexpr ControlName kConfigFields[14] = {
    FormConfig::Edit1,  FormConfig::Edit2,  FormConfig::Edit3,  FormConfig::Edit4,  FormConfig::Edit5,
    FormConfig::Edit6,  FormConfig::Edit7,  FormConfig::Edit8,  FormConfig::Edit9,  FormConfig::Edit10,
    FormConfig::Edit11, FormConfig::Edit12, FormConfig::Edit13, FormConfig::Edit14,
};
} // namespace ctl

// Every name of the list, for the test that resolves them.
inline constexpr ControlName kCoreControls[] = {
#define KORV_LIST_CONTROL(window, control) ctl::window::control,
    KORV_CORE_CONTROLS(KORV_LIST_CONTROL)
#undef KORV_LIST_CONTROL
};

} // namespace korv
