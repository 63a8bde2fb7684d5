// skelvane's table of entries on each path (see PathEntries in common/kernel_call.h), one
// compiled per path (KERNEL_ENTRY); each CPU family defines only its own
// (KERNEL_ENTRIES). A call's data is its projection, prepared once from the
// plane and the source.
#pragma once

#include "common/kernel_call.h"
#include "skelvane/projection.h"

using LinePath = PathEntries<ProjectionSetup<double>>;

extern const LinePath linePathScalar, linePathSse2, linePathAvx2, linePathAvx512, linePathNeon;
