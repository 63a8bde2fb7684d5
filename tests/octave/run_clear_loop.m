## run_clear_loop (ROUNDS)
##
## ROUNDS times: large calls of corbisk and skelvane on several threads,
## with and without distances, then "clear corbisk skelvane", which unloads
## both files (so the next call loads them again). Every round must give the
## first round's bits, leave neither file mapped in the process after the
## clear, and leave no thread of theirs running. Linux only (/proc).

function run_clear_loop (rounds)
  previous = getenv ("CORBISK_SKELVANE_THREADS");
  restore = onCleanup (@() setenv ("CORBISK_SKELVANE_THREADS", previous));
  ## A fixed count rather than the default, so that the calls use several
  ## threads on any machine.
  setenv ("CORBISK_SKELVANE_THREADS", "4");
  SEED = 23;
  rand ("twister", SEED);
  randn ("twister", SEED);
  P = 200 * rand (200003, 3) - 100;
  A = random_pose ("scaled");
  B = random_pose ("near", A);
  [D, S] = random_scene ();
  files = {which("corbisk"), which("skelvane")};

  for round = 1:rounds
    threads = thread_count ();
    [mc, dc] = corbisk (P, A, B);
    [ms, ds] = skelvane (P, A, B, D, S(1), S(2), S(3));
    outputs = {mc, dc, corbisk(P, A, B), ms, ds, skelvane(P, A, B, D, S(1), S(2), S(3))};
    bits = cellfun (@(x) typecast (x(:), "uint64"), outputs, "uniformoutput", false);
    if (round == 1)
      expected = bits;
    endif
    loaded = fileread ("/proc/self/maps");
    clear corbisk skelvane;
    maps = fileread ("/proc/self/maps");
    left = thread_count_returning_to (threads);
    problem = "";
    if (! isequal (bits, expected))
      problem = "the calls' bits differ from the first round's";
    elseif (isempty (strfind (loaded, files{1})) || isempty (strfind (loaded, files{2})))
      problem = "the files are not seen mapped while in use, so their unloading cannot be";
    elseif (! isempty (strfind (maps, files{1})) || ! isempty (strfind (maps, files{2})))
      problem = "a file is still mapped after clear";
    elseif (left != threads)
      problem = sprintf ("%d thread(s) still running after clear", left - threads);
    endif
    if (! isempty (problem))
      error ("run_clear_loop:round", "round %d (rand seed %d): %s", round, SEED, problem);
    endif
  endfor
endfunction

function count = thread_count ()
  count = numel (glob ("/proc/self/task/*"));
endfunction

## A joined thread may be listed for a moment after its work is done, until
## the system has taken it down: waits (up to 10 s) for the count to come
## back to EXPECTED, and returns the last count seen.
function count = thread_count_returning_to (expected)
  count = thread_count ();
  for waited = 1:10000
    if (count <= expected)
      break;
    endif
    pause (0.001);
    count = thread_count ();
  endfor
endfunction
