// corbisk's table of entries on each path (see PathEntries in common/kernel_call.h), one
// compiled per path (KERNEL_ENTRY); each CPU family defines only its own
// (KERNEL_ENTRIES).
#pragma once

#include "common/kernel_call.h"

// A placement distance needs nothing of a call beyond its two poses.
struct PlacementCallData {};

using PlacementPath = PathEntries<PlacementCallData>;

extern const PlacementPath placementPathScalar, placementPathSse2, placementPathAvx2, placementPathAvx512,
    placementPathNeon;
