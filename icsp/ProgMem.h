// Program-memory operations over ICSP: programming-mode entry and exit, the
// code-memory access prologue, row erase and row write of the two chip
// families, the verify-first write, the read (word by word, or batched where the
// adapter queues its line changes) and the comparison of the chip copy with the image.
//
// All operations take the ICSP context: the command layer of the chosen
// adapter, the image buffers and the chip model. The range they cover is N
// words:
// BootWords when the profile says so (modupd4620 writes only the boot area by
// ICSP), otherwise ProgramWords.
#pragma once

#include <cstdint>

#include "icsp/IcspContext.h"

namespace korv {

// The five programming-mode entry sequences. They differ only in their
// waits; each holds PGC and PGD low and then raises MCLR to the programming
// voltage (on, off, on again; D only once).
enum class EntryVariant : uint8_t { A, B, C, D, E };

// Delay counts of the ICSP sequences, in units of 10 us.
inline constexpr uint16_t kEntryStepUnits = 1200;    // 12 ms: lines low, or MCLR held, during entry
inline constexpr uint16_t kEntryLongUnits = 4000;    // 40 ms: the slow entry B of the ID-location read
inline constexpr uint16_t kEntryVppUnits = 500;      // 5 ms: VPP settled before the first command
inline constexpr uint16_t kRowEraseUnits = 600;      // 6 ms: row erase (P11 on the FXX2 is 5 ms)
inline constexpr uint16_t kBulkEraseUnits = 5000;    // 50 ms: chip erase with PGD low (P11A is 5-15 ms)
inline constexpr uint16_t kModuleSettleUnits = 1400; // 14 ms: the module's supply settles after release

// The FXX2 chips' panel-mode register and the value that selects single-
// panel writes (one panel's buffer programs at a time); the 2XXX/4XXX chips
// ignore the write.
inline constexpr uint32_t kPanelRegister = 0x3C0006;
inline constexpr uint16_t kSinglePanelMode = 0x0000;

// Words of an erase row and the write-block sizes of the two chip families.
inline constexpr uint32_t kRowWords = 32;
inline constexpr uint32_t kNewChipBlockWords = 16; // 2XXX/4XXX: 32- or 64-byte holding buffer, used as 16 words
inline constexpr uint32_t kOldChipBlockWords = 4;  // FXX2: 8-byte holding buffer per panel

// How many times WriteProgramMemory erases and rewrites one row before it
// gives up on it. The first rewrite puts the image's difference in; the
// second covers one disturbed programming cycle (a supply or adapter glitch
// while a later block of the row programmed). A row whose words still do not
// read back after that has cells that do not hold the value, and every
// further attempt only costs the row another erase cycle.
inline constexpr int kMaxRowRewrites = 2;

// Line states shared by every ICSP sequence.
void LinesLow(IcspContext& ctx);      // PGC low, PGD pulled low
void LinesReleased(IcspContext& ctx); // PGC high, PGD released

void EnterProgramMode(IcspContext& ctx, EntryVariant variant);
// Lines low, MCLR off, lines released: the module is free to run. On USB the
// release is sent at once instead of waiting for the next exchange, so that
// the adapter does not keep PGD pulled low while the module runs.
void LeaveProgramMode(IcspContext& ctx);

// The NOP after a start-programming write: PGC held high on its 4th clock
// for the programming time (P9), then low for P10 (100 us on the 2XXX/4XXX
// family, 5 us on FXX2) before its operand; the held command of the line
// layer keeps both times.
void ProgrammingNop(IcspContext& ctx);

// Access prologue before table writes: single-panel select (write 0x0000 to
// 0x3C0006) and code-memory select (EEPGD set, CFGS clear).
void SinglePanelSelect(IcspContext& ctx);
void CodeMemorySelect(IcspContext& ctx);

// Erases the 32-word row the table pointer points into. The 2XXX/4XXX chips
// erase while PGC is held high on the 4th clock of the NOP after WR (P9, as
// they program); the FXX2 chips time the erase themselves.
void RowErase(IcspContext& ctx);
// Writes MasterImage words r .. r+31 as write blocks of the identified chip;
// with gaugeEachBlock the gauge shows the next word index after each block.
void RowWrite(IcspContext& ctx, uint32_t r, bool gaugeEachBlock = false);

// Words covered by write, read and compare.
uint32_t OperationWords(const IcspContext& ctx);

// Who checks what a program-memory write put into the chip.
enum class WriteCheck : uint8_t {
    // The write checks its own work (the write button): the verify-first
    // write reads every word, the USB fast write reads the whole range back.
    Own,
    // The caller reads the whole range back and compares right after the
    // write (the production sequence: ReadProgramMemory, CompareImages): the
    // fast write leaves its own read-back out. The verify-first write still
    // reads every word, its reads decide what it writes.
    ByCaller,
};

// Writes words 0..N-1 of MasterImage, reading every word first and rewriting
// only the rows that differ. Logs "Прогр. OK" or the three failure lines. On
// an adapter that queues its line changes (USB) each row is read in one
// batched exchange and compared on the host; the outcome, the log and the
// chip's contents are those of the word-by-word loop. False without a
// verdict line when the adapter was lost on the way.
bool WriteProgramMemory(IcspContext& ctx, WriteCheck check = WriteCheck::Own);
// Reads words 0..N-1 into ChipImage (batched on the USB adapter). The number
// callers pass selects nothing. A lost adapter ends the read early (see
// PortProg::AdapterLost); ChipImage then holds what was read.
void ReadProgramMemory(IcspContext& ctx, int unused = 0);
void FastReadProgramMemory(IcspContext& ctx);
// Queues the samples of one data-byte read without an exchange.
void QueueReadDataByte(IcspContext& ctx);
// One exchange; decodes the read-back into ChipImage words endWord-32 ..
// endWord-1.
void DecodeReadBatch(IcspContext& ctx, uint32_t endWord);
// Logs every differing word and a summary; true when equal.
bool CompareImages(IcspContext& ctx);
// USB write of every row without per-word read-back, then (WriteCheck::Own)
// one batched read-back check of the whole range.
bool FastWriteProgramMemory(IcspContext& ctx, WriteCheck check = WriteCheck::Own);

} // namespace korv
