#include "common/point_workers.h"

extern "C" void stopPointWorkers(void) {}
