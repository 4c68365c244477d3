// The boot-loader transfer on each chip of modupd4620 and each adapter, as
// the module's loader sees it and the log reports it; shared by the link's
// and the update command's tests.
#pragma once

#include "tests/support/Bench.h"

#include <string>
#include <vector>

namespace korv::test {

struct LoaderCase {
    ChipType chip;
    Adapters adapters;
    uint32_t first;       // first byte through the loader (2 x BootWords)
    uint32_t end;         // one past the last (2 x ProgramWords)
    uint32_t block;       // bytes per block
    int attempts;         // resets into the loader before the link gives up
    const char* endLine;  // the end address as logged
    const char* stopLine; // the offset past a first block not acknowledged
};

inline const LoaderCase kLoaderCases[] = {
    {ChipType::PIC18F4620, Adapters::Kerdis, 0x0800, 0x10000, 64, 5, "Конечный адрес=10000", "a=840"},
    {ChipType::PIC18F4620, Adapters::Vantrel, 0x0800, 0x10000, 64, 3, "Конечный адрес=10000", "a=840"},
    {ChipType::PIC18F452, Adapters::Kerdis, 0x0300, 0x8000, 8, 5, "Конечный адрес=8000", "a=308"},
    {ChipType::PIC18F452, Adapters::Vantrel, 0x0300, 0x8000, 8, 3, "Конечный адрес=8000", "a=308"},
};

inline std::string Name(const LoaderCase& c)
{
    return std::string(korv::sim::ChipName(c.chip)) + " on " + AdapterName(c.adapters);
}

// The six lines of a loader that never answered; the switch hint depends on
// the adapter.
inline std::vector<std::string> NeverReadyLines(Adapters adapters)
{
    return {"Нет готовности модуля.",
            "Неисправность!Возможные причины:",
            "1)В модуле нет загрузчика!",
            adapters == Adapters::Kerdis
                ? "2)Не включен Переключатель на программаторе."
                : "2)Не включен Переключатель на программаторе(только Kerdis первых образцов).",
            "3)Сбой.",
            "Попробуйте еще раз."};
}

} // namespace korv::test
