// The update command of modupd4620 (" Запись "Обновления"", SpeedButton4):
// connect, load the update image, wait until a module answers through its
// ID words, send the application through the module's boot loader and check
// the checksum word the loader leaves in the ID locations. The window's
// button handler and the command-line front end run this same code; each
// supplies the few things only it has (UpdateWindow).
#pragma once

#include <cstdint>

#include "app/RunRecorder.h"
#include "base/TickSource.h"
#include "base/UiHost.h"
#include "bootloader/BootloaderContext.h"
#include "hw/Detect.h"
#include "icsp/IcspContext.h"
#include "image/ImageContext.h"

namespace korv {

// Bits of the update button's Tag, read by the production sequence.
inline constexpr uint32_t kUpdateTagFailed = 0x1;     // bit 0: the last update failed
inline constexpr uint32_t kUpdateTagUpdateMode = 0x2; // bit 1: it ran in update mode (no factory record after it)

// Presence test: tries, timing steps per try, and the seconds after which a
// try counts as timed out (a parallel-port timing step waits for the
// adapter's handshake, so without an adapter the steps crawl and the
// seconds run out).
inline constexpr int kPresenceTries = 10;
inline constexpr int kPresenceSteps = 6501;
inline constexpr int kPresenceTimeoutSeconds = 3; // a try ends once more than this many seconds passed
inline constexpr int kPresenceLastTimeoutTry = 2; // the third timed-out try (counted from 0) ends the command
// 650 ms with the lines as they are: before the transfer, and twice before
// the checksum reads while the loader stores its sums.
inline constexpr uint16_t kUpdateSettleUnits = 65000;
inline constexpr int kTransferPasses = 10;
inline constexpr int kChecksumReads = 101;

// What the update command keeps from one use to the next.
struct UpdateState {
    uint32_t Tag = 0; // kUpdateTag... bits
};

// How the command ended. Every ending is also in the log in the operator's
// words; the command-line front end maps these onto its exit codes.
enum class UpdateResult : uint8_t {
    Ok,     // "КС Программы OK.": the module holds the update
    Failed, // the command ran and the update failed: no module answered the presence test, the
            // loader never answered, or the checksum word never matched ("Ошибка записи Программы.")
    NoProgrammer, // no adapter found (update mode ends before touching anything), or a presence try
                  // timed out the third time ("Ошибка.Программатор не подключен к компьютеру.")
    ChipNotRecognised, // an adapter answered but the device ID names no chip of the pair (update mode)
    ImageNotLoaded,    // the embedded update image did not load; nothing was sent to the module
};

// What the front end supplies: the operating mode, the command controls,
// the busy cursor and a seconds count that runs while the command pumps
// messages (the main window's Timer1).
class UpdateWindow {
public:
    virtual ~UpdateWindow() = default;
    // The parameters panel's "Обновление" (Obnovl) is ticked.
    virtual bool UpdateMode() const = 0;
    // Locks (true) or restores (false) the command controls, the update
    // button being the control that started the command.
    virtual void LockControls(bool lock) = 0;
    virtual void BusyCursor(bool on) = 0;
    virtual void EnableUpdateButton(bool enabled) = 0;
    // Starts the count at 0; Seconds() then tells the whole seconds passed.
    virtual void StartSeconds() = 0;
    virtual void StopSeconds() = 0;
    virtual int Seconds() const = 0;
};

// A run without a window: the mode it is given, no controls, the seconds of
// the program's tick source.
class WindowlessUpdate : public UpdateWindow {
public:
    WindowlessUpdate(TickSource& ticks, bool updateMode) : ticks_(ticks), updateMode_(updateMode) {}
    bool UpdateMode() const override { return updateMode_; }
    void LockControls(bool) override {}
    void BusyCursor(bool) override {}
    void EnableUpdateButton(bool) override {}
    void StartSeconds() override { start_ = ticks_.TickCount(); }
    void StopSeconds() override {}
    int Seconds() const override { return static_cast<int>((ticks_.TickCount() - start_) / 1000u); }

private:
    TickSource& ticks_;
    bool updateMode_;
    uint32_t start_ = 0;
};

// What the command works on: detection, the image load, the ID-word reads
// over ICSP and the loader link, all on the one command layer.
struct UpdateContext {
    UiHost& host;
    DetectContext& detection;
    ImageContext& images;
    IcspContext& icsp;
    BootloaderContext& loader;
    UpdateState& state;
    // The production journal's record of the command.
    RunRecorder& runs;
};

// The command as SpeedButton4Click runs it in modupd4620:
//  1. ConnectProgrammer; in update mode a failure ends the command at once.
//  2. Controls locked, busy cursor.
//  3. Update image reloaded (SpeedButton7Click: scrambled, sums appended).
//  4. Update button disabled; in update mode the log cleared.
//  5. Presence test: up to 10 tries of up to 6501 timing steps with the
//     message pump, each followed by an ID-word read; a module answers when
//     a word is not 0.
//  6. DelayUnits(65000); up to 10 passes of RunBootloaderUpdate (a pass
//     whose loader never answered ends the command).
//  7. Tag bit 1 := update mode; up to 101 ID-word reads until d[0] holds
//     the image's two sums: "КС Программы OK.", "Можно подключить следующий
//     модуль." and Tag bit 0 cleared, or "Ошибка записи Программы." and
//     Tag bit 0 set.
// Every ending after the lock restores the cursor, enables the update
// button and unlocks the controls; every failure sets Tag bit 0.
UpdateResult UpdateCommand(UpdateContext& ctx, UpdateWindow& window);

} // namespace korv
