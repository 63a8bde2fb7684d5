## kb = memory_held_kb ()
##
## The memory the process holds, as a leak grows it: its anonymous resident
## memory (RssAnon) in kB, read once the C library has handed the free
## memory of its heap back to the system (malloc_trim, a helper of the
## tests' build). VmRSS would count two things no leak makes. The pages of
## shared libraries, which come and go with the system's page cache. And
## the free top of glibc's heap, which it keeps below a trim threshold that
## it raises by itself after large blocks: whether that top is held at the
## moment of a reading depends on where the heap happens to lie, and so
## differs from run to run.

function kb = memory_held_kb ()
  malloc_trim ();
  kb = status_kb ("RssAnon");
endfunction
