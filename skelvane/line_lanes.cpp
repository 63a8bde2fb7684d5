// Compiled once per path (see KERNEL_ENTRY).
#include "common/path_entries.h"
#include "skelvane/line_formula.h"
#include "skelvane/line_paths.h"

extern const LinePath KERNEL_ENTRY(linePath) = EntriesOf<LANE_TYPE, LineFormula>::table;
