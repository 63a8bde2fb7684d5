## run_compact_points (NAME)
##
## A point set that Octave holds in a compact form (a range, a diagonal or
## permutation matrix, an index from find) is read as the three columns the
## plug-ins use, never made a full matrix: the call of case NAME may raise
## the process's peak resident memory (VmHWM) by less than a quarter of
## what its full matrix takes (each case's takes 200 MB; its three columns
## and distances take 160 kB at most), and must give the bits of the call
## with the full matrix. Each case runs in a fresh Octave process, so that
## no earlier peak hides its own. Raises an error if either fails.

function run_compact_points (name)
  if (strcmp (name, "index"))
    ## Kept, so that no peak of making the input is freed before the call.
    mask = true (1, 2.5e7);
  endif
  cases = struct (
    "range", @() 1:2.5e7,
    "fractional_range", @() -0.3:0.1:2.5e6,
    "descending_range", @() 2.5e6:-0.1:-0.3,
    "diagonal", @() diag (linspace (-2, 3, 5000)),
    "wide_diagonal", @() 0.5 * eye (1000, 25000),
    "permutation", @() eye (5000)(:, [5000, 3, 1, 2, 4:4999]),
    "index", @() find (mask));
  if (! isfield (cases, name))
    error ("run_compact_points:case", "no case %s", name);
  endif
  A = [0 -1 0 1; 1 0 0 2; 0 0 1 3; 0 0 0 1];
  B = eye (4);
  B(1:3, 4) = [3; 4; 0];
  X = cases.(name) ();
  full_kb = round (8 * numel (X) / 1024);
  corbisk ([1 2 3], A, B);   # loads the plug-in and starts its workers
  reset_peak ();
  before = status_kb ("VmRSS");
  [m1, d1] = corbisk (X, A, B);
  rise = status_kb ("VmHWM") - before;
  allowed = round (full_kb / 4);
  printf ("%s (%s, %d-by-%d): peak rose by %d kB (allowed %d kB, full matrix %d kB)\n", name,
          typeinfo (X), rows (X), columns (X), rise, allowed, full_kb);
  failures = {};
  if (rise >= allowed)
    failures{end + 1} = sprintf ("%s: the call raised the peak memory by %d kB, as if made full",
                                 name, rise);
  endif
  F = full (X);
  if (! strcmp (typeinfo (F), "matrix"))
    error ("run_compact_points:full", "full() gave a %s", typeinfo (F));
  endif
  [m0, d0] = corbisk (F, A, B);
  if (! strcmp (num2hex ([m1; d1])(:)', num2hex ([m0; d0])(:)'))
    failures{end + 1} = sprintf ("%s: differs from the call with the full matrix", name);
  endif
  if (! isempty (failures))
    error ("run_compact_points:failed", "%s", strjoin (failures, "\n"));
  endif
endfunction

## Starts the peak afresh from the memory in use (Linux 4.0 and later); where
## that is refused, the peak of making the input stands, which is smaller
## than the input itself.
function reset_peak ()
  [fid, msg] = fopen ("/proc/self/clear_refs", "w");
  if (fid >= 0)
    fputs (fid, "5");
    fclose (fid);
  endif
endfunction
