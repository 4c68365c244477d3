// One libFuzzer program per entry of FuzzEntries.h; KORV_FUZZ_ENTRY names
// the entry (set by fuzz/CMakeLists.txt). A broken property ends the run
// with the description and an abort, which libFuzzer records as a crash.
#include "fuzz/FuzzEntries.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string broken = KORV_FUZZ_ENTRY(data, size);
    if (!broken.empty()) {
        std::fprintf(stderr, "property broken: %s\n", broken.c_str());
        std::abort();
    }
    return 0;
}
