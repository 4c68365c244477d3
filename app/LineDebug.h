// The hardware line debugging panel without the window: the line buttons
// and the endless test patterns with which a technician checks the wiring
// of either adapter with an oscilloscope or a logic probe. Everything acts
// on the adapter the line layer has chosen; nothing here connects to the
// adapter or enters programming mode.
//
// A test loop runs inside its button's click handler and keeps the window
// alive by processing pending messages before every pass, so "Завершить",
// another loop button and the close box stay usable. Starting a loop while
// another runs nests the new one inside the old; raising DebugStop ends
// both, the inner one first.
#pragma once

#include <cstdint>
#include <string>

#include "base/UiHost.h"
#include "base/VariantProfile.h"
#include "bootloader/BootLoader.h"
#include "hw/PortProg.h"

namespace korv {

enum class DebugLoop : uint8_t {
    EightBytes, // "8 байт->Чип": the eight-byte loader pattern
    Ready,      // "Гот.-?": table read and byte read, over and over
    Delay,      // "Задержка": the same pin images again, or one timing step
    OneByte,    // "1 байт->Чип" of the program that repeats it: the byte 55h
};

// The loader pattern of "8 байт->Чип": the loader's preamble with AAh in
// place of its first 55h, the same bit pattern inverted, so that a module's
// loader never takes the test for a preamble.
inline constexpr uint8_t kEightBytePattern[8] = {0xAA,
                                                 LoaderPreamble[1],
                                                 LoaderPreamble[2],
                                                 LoaderPreamble[3],
                                                 LoaderPreamble[4],
                                                 LoaderPreamble[5],
                                                 LoaderPreamble[6],
                                                 LoaderPreamble[7]};
// The byte of the repeated "1 байт->Чип".
inline constexpr uint8_t kOneBytePattern = 0x55;

// Pin images "Задержка" sends again on the USB adapter in every pass.
inline constexpr uint32_t kDelayResendSamples = 54;
// Line pairs of each half of the "1 байт->Чип" burst.
inline constexpr int kBurstPairs = 101;

class LineDebug {
public:
    LineDebug(const VariantProfile& profile, UiHost& host, PortProg& lines)
        : profile_(profile), host_(host), lines_(lines)
    {
    }
    LineDebug(const LineDebug&) = delete;
    LineDebug& operator=(const LineDebug&) = delete;

    // Stop flag of the loops: raised by "Завершить", by closing the panel and
    // before the parameters panel opens.
    bool DebugStop = false;
    // Levels last set through "RB6", "RB7", "MCLR", "WR_Zad" and, in the
    // program with the single supply button, "3v/5v". Only these buttons
    // read or change them; they keep their values for the whole run.
    bool ClockToggle = false;
    bool DataToggle = false;
    bool MclrToggle = false;
    bool SyncToggle = false;
    bool SupplyToggle = false;

    // "MCLR": programming voltage on at the first press, off at the second.
    void Mclr();
    // "RB6" / "RB7": PGC level, or the PGD pull-down.
    void Clock();
    void Data();
    // "5v" / "3.3v": supply select of the USB adapter, carried to it with
    // MCLR off.
    void Supply5V();
    void Supply3V3();
    // "3v/5v": 5 V and 3.3 V in turn, sent to the USB adapter at once.
    void SupplyToggleClick();
    // "WR_Zad": the parallel-port adapter's handshake output inverted;
    // returns the label text "W=1 " / "W=0 ".
    std::string WriteSync();
    // "RD_Zad": the handshake input as "R=1 " / "R=0 ".
    std::string ReadSync();

    // One loop until DebugStop.
    void RunLoop(DebugLoop loop);
    // "1 байт->Чип" of the program that sends it as one burst: 202 line
    // pairs with PGD alternating, PGC low in the first half and high in
    // the second.
    void OneByteBurst();

    // Passes run since the last loop started (for the panel's tests).
    uint64_t Passes() const { return passes_; }

private:
    void Pass(DebugLoop loop);
    // Puts out what a pass queued on the USB adapter: a pattern must reach
    // the lines, and a queue that only grows would overflow.
    void SendQueued() { lines_.Flush(); }

    const VariantProfile& profile_;
    UiHost& host_;
    PortProg& lines_;
    uint64_t passes_ = 0;
};

} // namespace korv
