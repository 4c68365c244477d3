// The production-mode commands of the main window without the window: the
// automatic production sequence ("ПУСК", Enter in the serial-number box, and
// in modupd2520 the update button), the serial-number rules, the code
// protection of "Маска ПЗУ", the program-memory write button and the erase
// button. The window and the batch front end run the very same functions;
// what only a window has (the lock of its command controls, the keyboard
// focus, the cursor, the update command's own handler) comes through
// ProductionWindow, everything else through UiHost and the named controls.
//
//   ProductionContext ctx = core.Production(window);
//   ProductionOutcome r = Avtom_Prog_PClick(ctx);  // "OK" / "X" in Prog12.StaticText1
#pragma once

#include <cstdint>
#include <string>

#include "app/RunRecorder.h"
#include "app/Settings.h"
#include "base/ControlNames.h"
#include "base/UiHost.h"
#include "base/VariantProfile.h"
#include "hw/Detect.h"
#include "icsp/IcspContext.h"
#include "image/ImageContext.h"

namespace korv {

class ProductionWindow {
public:
    virtual ~ProductionWindow() = default;
    // UpravlKnopk: lock saves and disables the command controls but the
    // sender; unlock gives them back their saved states.
    virtual void Lock(ControlName sender, bool lock) = 0;
    // Keyboard focus to the serial-number box.
    virtual void FocusSerial() = 0;
    // Hourglass cursor on or off.
    virtual void BusyCursor(bool on) = 0;
    // The update command of modupd4620 (" Запись "Обновления""): the update
    // through the module's boot loader, as its button runs it. Returns the
    // button's Tag bits (kUpdateTagFailed, kUpdateTagUpdateMode).
    virtual uint32_t RunUpdateCommand() = 0;
    // A step of the sequence begins (for the batch front end's timings).
    virtual void StepStarted(const char* name) { (void)name; }
};

// Whether one of these commands is running. The commands pump messages, and
// the control that started one stays usable (as do Enter in the serial-number
// box and "ПУСК" while it is down): a second start would put a whole new
// ICSP sequence into the middle of the running one, so it is ignored.
struct ProductionState {
    bool Running = false;
};

struct ProductionContext {
    const VariantProfile& profile;
    UiHost& host;
    IcspContext& icsp;
    ImageContext& images;
    DetectContext& detection;
    const Settings& settings;
    ProductionWindow& window;
    ProductionState& state;
    // The production journal's record of the command.
    RunRecorder& runs;
};

// The texts the serial-number check shows in its information dialog.
inline constexpr const char* kSerialEmptyText = "Введите заводской номер.";
inline constexpr const char* kSerialWrongText = "Неверный заводской номер.";

enum class SerialCheck : uint8_t { Ok, Empty, Invalid };

// The serial-number box's text read as a decimal number (a text that is no
// number of the 32-bit range counts as 0); its low 16 bits are the serial
// number and must not be 0. *serial gets them when the result is Ok.
SerialCheck CheckSerialText(const std::string& text, uint16_t* serial);

// Edit1KeyPress: whether a typed character is kept in the serial-number box
// (digits only; Backspace and every other character are discarded).
bool Edit1KeyPress(char32_t typed);

enum class ProductionOutcome : uint8_t {
    Passed,        // verdict "OK"
    Failed,        // verdict "X": a write, comparison, configuration or update failed
    SerialRefused, // the serial number was refused in a dialog; nothing ran
    NoProgrammer,  // modupd2520: detection failed; nothing ran
    NoBootImage,   // verdict "X": no "BOOT" image for the boot area; the chip
                   // untouched
    NoImage,       // verdict "X": the firmware image did not load; the chip untouched
    Busy,          // a run is in progress: this start was ignored
};

// Enter in the serial-number box (Edit1KeyDown): the two refusals, else
// "ПУСК" down and the sequence.
ProductionOutcome Edit1KeyDown(ProductionContext& ctx);

// The automatic sequence of the profile ("ПУСК"): modupd4620 from the erase
// through the boot-loader update to the stamped serial number, modupd2520
// from the double erase to the protected, verified firmware. Ends with the
// verdict in Prog12.StaticText1, "СТОП" down and the controls unlocked.
ProductionOutcome Avtom_Prog_PClick(ProductionContext& ctx);

// modupd2520's update button: hourglass, the sequence, the button popped up
// by its hidden partner.
ProductionOutcome SpeedButton4Sequence(ProductionContext& ctx);

// "Старт" of "Маска ПЗУ": with "Поставить защиту" selected the protected
// configuration write and its verdict; with "Не ставить защиту" nothing.
void SpeedButton13Click(ProductionContext& ctx);

// The program-memory write button (" Запись "BOOT"" / " Программир. прогр.
// памяти"): clear the log, lock, WriteProgramMemory, unlock. In modupd4620
// refused with a note in the log while no "BOOT" image is loaded. True
// when the memory was written and verified (false also when ignored because
// a command is running).
bool ProgClick(ProductionContext& ctx);

// Where a configuration write's verdict shows besides the configuration
// editor's result box: also in the log (the command line), or only there
// (the editor's own write button, whose result box is in view; the main
// window's log stays as it was).
enum class ConfigVerdict : uint8_t { Logged, ResultBoxOnly };

// A configuration write as a command of its own (the configuration
// editor's write, the command line's config write): WriteWordConfig with
// the mode (0 as ConfigImage has it, 1 without, 2 with code protection),
// its verdict in the editor's result box (and in the log), and a record in
// the journal with the bytes the chip holds afterwards. True when they
// read back as written. A lost adapter gives false and no verdict text.
bool ConfigWriteCommand(ProductionContext& ctx, uint8_t mode, ConfigVerdict shown = ConfigVerdict::Logged);

// What an ID write left in the chip.
struct IdWriteResult {
    bool ok = false;           // d[1]..d[3] read back as written, the adapter still there
    uint16_t wanted[3] = {};   // what d[1]..d[3] were to hold
    uint32_t readBack[4] = {}; // d[0]..d[3] as read back after the write
};

// An ID write as a record "id write" of the journal: the write, then the
// ID words read back and compared. Flash bits are only cleared by a write,
// so words written over others that are not erased (FFFF) read back
// differently and give the verdict X; so does a chip that takes no write.
// The read-back is shown nowhere: IdWords, Label2 and the gauge keep what
// the write left, and what the windows show stays that of the write alone.
//
// "WR ID" (the main window's SpeedButton10Click, the command line's id
// write --words): IdWords d[1]..d[3] into the chip.
IdWriteResult IdWriteCommand(ProductionContext& ctx);
// "Установить" (the parameters panel's SpeedButton7Click, the command
// line's id write --serial): the date stamp, then FactoryRecord into the ID
// locations; the record keeps the serial number (the low 16 bits, when
// set) and the record written.
IdWriteResult FactoryRecordCommand(ProductionContext& ctx);

// The erase button (SpeedButton12Click): bulk erase with the profile's
// ending (modupd4620 stays in programming mode and goes on to the serial
// number; modupd2520 locks the commands meanwhile).
void SpeedButton12Click(ProductionContext& ctx);

// True when the boot area may be written: the profile writes it from a
// "BOOT" image and one is loaded (always true where the write covers the
// whole firmware). Otherwise logs why not, which file and what to set; the
// last line says what to do next (nextStep).
bool BootImageReady(ProductionContext& ctx, const char* nextStep);

} // namespace korv
