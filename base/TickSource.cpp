/*
 * Both counts read the steady clock from its epoch; milliseconds are cut to 32 bits, wrapping
 * after about 49.7 days.
 */
#include "base/TickSource.h"

#include <chrono>

namespace korv {

uint32_t SteadyTickSource::TickCount()
{
    using namespace std::chrono;
    return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

uint64_t SteadyTickSource::MicroCount()
{
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count());
}

} // namespace korv
