## run_memory_per_call (CALLS)
##
## CALLS calls of each plug-in with diagonal matrices and ranges among their
## inputs, the eye(4) of the help's own example among them, must not grow
## the process: the memory it holds after them (memory_held_kb) is
## within 1 MB of what it held after the first tenth. (Octave 7.3's MEX
## interface leaks about 80 bytes per call and input if a gateway asks such
## an input's dimensions before its data.) Raises an error if it grew more.

function run_memory_per_call (calls)
  P = [1 2 3; -7 0 2; 0.5 4 -1];
  T = eye (4);
  T(1:3, 4) = [3; 4; 0];
  E = eye (4);
  warm = ceil (calls / 10);
  for k = 1:warm
    one_round (P, E, T);
  endfor
  memory_held_kb ();   # its own first call grows the process (regexp's first use)
  before = memory_held_kb ();
  for k = 1:calls
    one_round (P, E, T);
  endfor
  grown = memory_held_kb () - before;
  printf ("%d calls of each plug-in: the memory held grew by %d kB (allowed 1024 kB)\n", calls, grown);
  if (grown > 1024)
    error ("run_memory_per_call:grew", "%d calls grew the memory held by %d kB", calls, grown);
  endif
endfunction

## Diagonal poses, a range as a source coordinate and as a point, a
## diagonal point set.
function one_round (P, E, T)
  corbisk (P, E, T);
  skelvane (eye (5, 3), E, T, 2 * E, 0:1, 0, 10);
  corbisk (1:3, T, E);
endfunction
