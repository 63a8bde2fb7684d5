// Compiled once per path (see KERNEL_ENTRY).
#include "common/path_entries.h"
#include "corbisk/placement_formula.h"
#include "corbisk/placement_paths.h"

extern const PlacementPath KERNEL_ENTRY(placementPath) = EntriesOf<LANE_TYPE, PlacementFormula>::table;
