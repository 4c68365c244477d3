// The byte link to the module's resident boot loader and the transfer of the
// update through it (modupd4620).
//
// The link runs over the two programming lines while the chip runs its own
// firmware: a reset with PGC and PGD held low starts the loader instead of
// the application; bytes go to it on PGC with PGD as data, least significant
// bit first; the loader answers "ready" by pulling PGD low once the
// programmer has released both lines. The boot area (the first BootWords
// words, where the loader lives) is written by ICSP; everything above it,
// scrambled (image/Scramble.h), goes through the loader in blocks of the
// chip's flash write buffer with a ready handshake after every block. At
// the end the loader stores its sums of the unscrambled bytes in the ID
// locations, where the update command reads them back by ICSP.
#pragma once

#include <cstdint>

#include "bootloader/BootloaderContext.h"

namespace korv {

// Sent after every reset into the loader; the loader takes no block before
// it has seen these eight bytes in a row.
inline constexpr uint8_t LoaderPreamble[8] = {0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x5B, 0x5C};

// Delay counts of the link, in units of 10 us.
inline constexpr uint16_t kLoaderResetUnits = 1200; // 12 ms: MCLR on, lines low, MCLR off, each held this long
inline constexpr uint16_t kLoaderStartUnits = 8000; // 80 ms: the module starts its loader before the preamble

// Timing steps between two polls of the first and of a block's ready wait.
inline constexpr int kFirstReadyGapSteps = 4;
inline constexpr int kBlockReadyGapSteps = 2;

// Transfer block: the flash write buffer of the chip the loader programs.
inline constexpr uint32_t kNewChipLoaderBlock = 64; // PIC18F4620
inline constexpr uint32_t kOldChipLoaderBlock = 8;  // PIC18F452

// One byte to the loader on the chosen adapter (the debugging panel's test
// patterns use it too).
inline void SendLoaderByte(PortProg& lines, uint8_t b)
{
    lines.SendLoaderByte(b);
}

enum class LoaderResult : int {
    AllSent = 0,       // every block acknowledged
    NeverReady = 1,    // the loader did not answer after the preamble
    BlockNotReady = 2, // the loader did not answer after a block
};

// Bytes of one transfer block for the fitted chip.
uint32_t LoaderBlockBytes(const ChipModel& chip);

// Sends MasterImage bytes 2*BootWords .. 2*ProgramWords-1 (scrambled by the
// image load) through the loader: up to LoaderPace().attempts resets, each
// with preamble, first ready wait and the blocks from the start of the
// range. Logs its verdict:
//   NeverReady:    "Нет готовности модуля." and the five lines of causes;
//   BlockNotReady: "Нет готовности модуля 4620.", "a=<offset past the block>";
//   AllSent:       "Запись закончена.", "Конечный адрес=<end>",
//                  "Проверка контрольной суммы.", lines released.
// The gauge runs over the range; the message pump runs after every block.
// A USB adapter lost on the way ends it at once with NeverReady and no line
// of its own (the engine has logged what happened).
LoaderResult RunBootloaderUpdate(BootloaderContext& ctx);

} // namespace korv
