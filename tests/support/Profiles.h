// Which program a profile belongs to, for tests that state the expectation
// of each program (the program code itself asks the profile's named fields).
#pragma once

#include "base/VariantProfile.h"

namespace korv::test {

inline bool Is4620(const VariantProfile& p)
{
    return p.variant == Variant::Modupd4620;
}
inline bool Is2520(const VariantProfile& p)
{
    return p.variant == Variant::Modupd2520;
}

} // namespace korv::test
