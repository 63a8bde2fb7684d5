// malloc_trim (): hands the free memory of the C library's heap back to
// the system before a memory check reads what the process holds
// (memory_held_kb.m says why).
#include <octave/oct.h>

#include <malloc.h>

DEFUN_DLD(malloc_trim, , , "") {
    ::malloc_trim(0);
    return octave_value_list();
}
