// The ICSP command layer: 4-bit commands, 16-bit operands, byte reads and
// the table pointer, built on the line contract (LineDriver) of whichever
// adapter detection chose. The parallel-port driver (LptLines) is owned
// here; the USB driver is the USB engine (FtFunkc). SelectProgrammer is the
// one place that picks the driver; every operation after it runs on the
// chosen driver without asking which it is.
#pragma once

#include <cstdint>

#include "base/ProgrammerKind.h"
#include "base/VariantProfile.h"
#include "hw/FtFunkc.h"
#include "hw/LineDriver.h"
#include "hw/LptLines.h"
#include "hw/PortIo.h"

namespace korv {

// Delay counts of the held command, in units of 10 us.
constexpr uint16_t kProgramHoldUnits = 120; // P9: PGC high on the 4th clock while the chip programs (>= 1 ms)
constexpr uint16_t kProgramLowUnits = 10;   // P10: PGC low before the operand (>= 100 us on 2XXX/4XXX)

// ICSP command codes (4 bits, sent least significant bit first).
constexpr uint8_t kCmdCoreInstruction = 0x0;
constexpr uint8_t kCmdTableRead = 0x9; // post-increment
constexpr uint8_t kCmdTableWrite = 0xC;
constexpr uint8_t kCmdTableWriteInc2 = 0xD;
constexpr uint8_t kCmdTableWriteStart = 0xF;

// Core instructions the program hands to the chip (PIC18 instruction set,
// access bank; registers TBLPTRL/H/U = FF6h..FF8h, EECON1 = FA6h,
// EECON2 = FA7h).
constexpr uint16_t kNop = 0x0000;            // NOP; also the operand of the programming NOP
constexpr uint16_t kMovlw = 0x0E00;          // MOVLW k: k in the low byte
constexpr uint16_t kMovwfTblptrl = 0x6EF6;   // MOVWF TBLPTRL
constexpr uint16_t kMovwfTblptrh = 0x6EF7;   // MOVWF TBLPTRH
constexpr uint16_t kMovwfTblptru = 0x6EF8;   // MOVWF TBLPTRU
constexpr uint16_t kIncfTblptrl = 0x2AF6;    // INCF TBLPTRL, F: next configuration byte
constexpr uint16_t kMovwfEecon2 = 0x6EA7;    // MOVWF EECON2: the 55h/AAh unlock
constexpr uint16_t kBsfEecon1Eepgd = 0x8EA6; // BSF EECON1, EEPGD: flash, not data EEPROM
constexpr uint16_t kBsfEecon1Cfgs = 0x8CA6;  // BSF EECON1, CFGS: configuration space
constexpr uint16_t kBcfEecon1Cfgs = 0x9CA6;  // BCF EECON1, CFGS: code memory
constexpr uint16_t kBsfEecon1Wren = 0x84A6;  // BSF EECON1, WREN: allow writes and erases
constexpr uint16_t kBcfEecon1Wren = 0x94A6;  // BCF EECON1, WREN
constexpr uint16_t kBsfEecon1Free = 0x88A6;  // BSF EECON1, FREE: the next WR erases a row
constexpr uint16_t kBsfEecon1Wr = 0x82A6;    // BSF EECON1, WR: start the erase or write

class PortProg {
public:
    PortProg(const VariantProfile& profile, PortIo& port, FtFunkc& usb);
    PortProg(const PortProg&) = delete;
    PortProg& operator=(const PortProg&) = delete;

    // Chooses the adapter every following operation drives. ParallelPort is
    // the choice at start and the fallback when nothing answered; once Usb
    // is chosen detection keeps it for the run.
    void SelectProgrammer(Programmer kind);
    Programmer ProgrammerKind() const { return kind_; }

    // The parallel-port adapter answered the last timing step (false on USB,
    // where a timing step is only queued).
    bool AdapterPresent() const { return kind_ == Programmer::ParallelPort && lpt_.AdapterPresent; }

    // --- line operations of the chosen adapter ---
    void SetClockLine(bool level) { lines_->SetClockLine(level); }
    void SetDataLine(bool drive) { lines_->SetDataLine(drive); }
    void SetMclrLine(bool on) { lines_->SetMclrLine(on); }
    bool ReadDataLine() { return lines_->ReadDataLine(); }
    void SyncWait() { lines_->SyncWait(); }
    void DelayUnits(uint16_t count) { lines_->DelayUnits(count); }
    void ClockPulse() { lines_->ClockPulse(); }
    bool QueuesLineChanges() const { return lines_->QueuesLineChanges(); }
    void Flush() { lines_->Flush(); }
    void QueueReadDataByte() { lines_->QueueReadDataByte(); }
    uint32_t ReadQueuedBytes(uint8_t* out, uint32_t max) { return lines_->ReadQueuedBytes(out, max); }

    // --- boot-loader link of the chosen adapter ---
    void SendLoaderByte(uint8_t b) { lines_->SendLoaderByte(b); }
    LoaderLinkPace LoaderPace() const { return lines_->LoaderPace(); }

    // --- ICSP command layer; between primitives PGC is low and PGD pulled
    // low (except after the USB byte read, which leaves PGD released) ---
    void SendCommand(uint8_t code, bool hold);
    void SendCoreInstruction(uint16_t instruction);
    void WriteDataWord(uint16_t word);
    uint8_t ReadDataByte() { return lines_->ReadDataByte(); }
    void SetTablePointer(uint32_t address);
    void ClearTablePointer();

    LptLines& Lpt() { return lpt_; }
    const LptLines& Lpt() const { return lpt_; }
    FtFunkc& Usb() { return usb_; }

private:
    LptLines lpt_;
    FtFunkc& usb_;
    Programmer kind_ = Programmer::ParallelPort;
    LineDriver* lines_ = &lpt_;
};

} // namespace korv
