// What the image loaders work on: the image buffers, the fitted chip (which
// file and which embedded image), the variant's profile, the host to report
// to, and the loaders of enciphered images.
#pragma once

#include <functional>

#include "base/ChipModel.h"
#include "base/UiHost.h"
#include "base/VariantProfile.h"
#include "image/Images.h"

namespace korv {

struct ImageContext;

// The loaders of enciphered images, set once at start:
//   hooks.ExecuteCRPtoHex = &ExecuteCRPtoHex; // .CRP "BOOT" file
//   hooks.ExecuteResurse  = &ExecuteResurse;  // embedded update image
// Both take (ImageContext&, source) and return 0 on success or -1 on
// failure, having reported the failure themselves. An unset hook counts as a
// failed load (-1).
struct ImageLoaderHooks {
    // source 1: the "BOOT" loader file named for the identified chip
    // (configuration records skipped).
    std::function<int(ImageContext&, int source)> ExecuteCRPtoHex;
    // source 0: the embedded update image of the identified chip
    // (configuration records stored).
    std::function<int(ImageContext&, int source)> ExecuteResurse;
};

struct ImageContext {
    const VariantProfile& profile;
    UiHost& host;
    ImageBuffers& images;
    ChipModel& chip;
    ImageLoaderHooks& loaderHooks;
};

} // namespace korv
