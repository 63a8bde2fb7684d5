## run_thread_counts ()
##
## corbisk and skelvane give the bits of the one-thread call at every thread
## count CORBISK_SKELVANE_THREADS names (2, 3, 4, 7, 16 and unset, the
## default), with and without distances. The lengths sit on both sides of
## powers of two up to 65536, where chunks split, and reach well past the
## smallest call the workers share; half the point sets carry NaNs with
## payloads and either sign, infinities, signed zeros and subnormals. With
## the count set to 1, no thread is started. Raises an error listing every
## failed check.

function run_thread_counts ()
  SEED = 17;
  rand ("twister", SEED);
  randn ("twister", SEED);
  A = random_pose ("scaled");
  B = random_pose ("near", A);
  [D, S] = random_scene ();
  specials = hex2num ({"7ff8000000000001", "fff80000deadbeef", "7ff4000000000abc", ...
                       "fff8000000000000", "7ff0000000000000", "fff0000000000000", ...
                       "0000000000000000", "8000000000000000", "0000000000000001", ...
                       "800fffffffffffff", "0008000000000000"});
  calls = {@(P) {P, A, B}, @(P) {P, A, B, D, S(1), S(2), S(3)}};
  names = {"corbisk", "skelvane"};
  counts = {"2", "3", "4", "7", "16", ""};

  previous = getenv ("CORBISK_SKELVANE_THREADS");
  restore = onCleanup (@() setenv ("CORBISK_SKELVANE_THREADS", previous));
  failures = {};

  ## One thread is the calling thread alone: large calls with the count set
  ## to 1, before any other call could start workers, leave the process with
  ## the threads it had.
  setenv ("CORBISK_SKELVANE_THREADS", "1");
  P = 200 * rand (200003, 3) - 100;
  for k = 1:2
    args = calls{k} (P);
    threads = numel (glob ("/proc/self/task/*"));
    [~, ~] = feval (names{k}, args{:});
    feval (names{k}, args{:});
    started = numel (glob ("/proc/self/task/*")) - threads;
    if (started != 0)
      failures{end + 1} = sprintf ("%s started %d thread(s) with CORBISK_SKELVANE_THREADS=1",
                                   names{k}, started);
    endif
  endfor

  for n = [65535, 65536, 65537, 200003, 1000007]
    P = 200 * rand (n, 3) - 100;
    Q = P;
    marked = find (rand (n, 3) < 1 / 32);
    Q(marked) = specials(randi (numel (specials), numel (marked), 1));
    for set = {{P, ""}, {Q, " with special values"}}
      [points, kind] = set{1}{:};
      for k = 1:2
        args = calls{k} (points);
        setenv ("CORBISK_SKELVANE_THREADS", "1");
        [m1, d1] = feval (names{k}, args{:});
        expected = {bits_of(m1), bits_of(d1)};
        for threads = ["1", counts]
          if (isempty (threads{1}))
            unsetenv ("CORBISK_SKELVANE_THREADS");
          else
            setenv ("CORBISK_SKELVANE_THREADS", threads{1});
          endif
          for nout = 1:2
            if (strcmp (threads{1}, "1") && nout == 2)
              continue;  # the reference itself
            endif
            outputs = cell (1, nout);
            [outputs{:}] = feval (names{k}, args{:});
            got = cellfun (@bits_of, outputs, "uniformoutput", false);
            if (! isequal (got, expected(1:nout)))
              failures{end + 1} = sprintf ("%s, %d points%s, %s threads, nargout %d: %s", names{k},
                                           n, kind, ifelse_default (threads{1}), nout,
                                           "not the one-thread call's bits");
            endif
          endfor
        endfor
      endfor
    endfor
  endfor
  if (! isempty (failures))
    error ("run_thread_counts:bits", "%d check(s) failed (rand seed %d):\n  %s",
           numel (failures), SEED, strjoin (failures, "\n  "));
  endif
endfunction

function bits = bits_of (x)
  bits = typecast (x(:), "uint64");
endfunction

function text = ifelse_default (threads)
  text = threads;
  if (isempty (text))
    text = "default";
  endif
endfunction
