// Worker threads for large calls: they compute the distances of chunks of
// points while the calling thread adds them in point order.
#pragma once

// Stops and joins every worker thread of this plug-in, if any run. Safe to
// call at any time from the host's thread, and more than once; the next
// large call starts them again. The MEX forms register it with mexAtExit,
// so that no worker runs once the host unloads the file.
extern "C" void stopPointWorkers(void);
