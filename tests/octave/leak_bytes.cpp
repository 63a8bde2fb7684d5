// leak_bytes (N): allocates N bytes, writes them and never frees them. The
// leak seeded on purpose that the memory checks must report, of the size a
// plug-in's forgotten block would be.
#include <octave/oct.h>

#include <cstdlib>
#include <cstring>

namespace {
// The last block escapes here, so that the compiler cannot drop the
// allocation as unused.
void* volatile lastLeaked;
}  // namespace

DEFUN_DLD(leak_bytes, args, , "") {
    const size_t bytes = static_cast<size_t>(args(0).double_value());
    void* block = std::malloc(bytes);
    if (block) std::memset(block, 1, bytes);
    lastLeaked = block;
    return octave_value_list();
}
