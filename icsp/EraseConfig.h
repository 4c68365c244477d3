// ICSP operations on everything but the program-memory words: bulk erase,
// the configuration bytes with the device ID, and the ID locations with the
// factory record stamped into them.
#pragma once

#include <cstdint>
#include <string>

#include "icsp/IcspContext.h"

namespace korv {

// Chip erase; the chip must already be in programming mode. The 2XXX/4XXX
// chips get 0Fh at 3C0005h and 87h at 3C0004h, each by its own table write;
// the FXX2 chips 80h at 3C0004h.
void BulkErase(IcspContext& ctx);
// The erase command of the main window without its button handling: entry,
// erase and the variant's ending (modupd4620 leaves the programming voltage
// applied and clears the log; modupd2520 releases the module and waits).
void EraseCommand(IcspContext& ctx);

// Configuration read: the 14 configuration bytes and DEVID1/DEVID2 into
// ChipConfig.
void ReadChipConfig(IcspContext& ctx);
// Writes ConfigImage (mode 0 as is, 1 without protection, 2 with
// protection), reads it back into ChipConfig and compares. The verdict goes
// to the configuration editor's result box; a lost adapter gives false and
// leaves the box as it was.
bool WriteWordConfig(IcspContext& ctx, uint8_t mode);

// "RD ID": the four ID words into IdWords, shown in Label2.
void ReadIdWords(IcspContext& ctx);
// The same read into words, for the check after an ID write: IdWords, the
// gauge and Label2 keep what they show, and no message is pumped (the
// write before it has pumped once already).
void ReadIdWordsInto(IcspContext& ctx, uint32_t (&words)[4]);
// What Label2 shows of the ID words: "d[0]=%x d[1]=%x d[2]=%x d[3]=%x".
std::string IdWordsText(const uint32_t (&d)[4]);
// "WR ID": IdWords d[1]..d[3] back into the chip (d[0] is never written).
void WriteIdWords(IcspContext& ctx);
// "Установить": date stamp, then FactoryRecord into d[1], d[2] and 0xFFFF
// into d[3].
void WriteFactoryRecord(IcspContext& ctx);
// "DateTime": quarter and year of today into FactoryRecord.
void StampFactoryDate(IcspContext& ctx);
// "Set K" / "Set N".
void SetKFlag(IcspContext& ctx);
void ClearKFlag(IcspContext& ctx);

} // namespace korv
