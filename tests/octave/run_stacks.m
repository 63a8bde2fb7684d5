## run_stacks ()
##
## Pose stacks: with pose A, pose B or both 4-by-4-by-K, for K in 0, 1, 2, 3,
## 7 and 64, both plug-ins give a 1-by-K mean and N-by-K distances whose
## column k has the bits of the call with pose k alone (and the one 4-by-4
## matrix where a pose is not a stack), with and without distances, at
## CORBISK_SKELVANE_THREADS 1, 3 and unset. The points are enough for the
## worker threads, and carry NaNs with payloads, infinities, signed zeros
## and subnormals. Raises an error listing every failed check.

function run_stacks ()
  SEED = 22;
  rand ("twister", SEED);
  N = 24007;
  P = 200 * rand (N, 3) - 100;
  specials = hex2num ({"7ff8000000000001", "fff80000deadbeef", "7ff0000000000000", ...
                       "8000000000000000", "0000000000000001"});
  marked = find (rand (N, 3) < 1 / 32);
  P(marked) = specials(1 + floor (numel (specials) * rand (numel (marked), 1)));
  [D, S] = random_scene ();
  previous = getenv ("CORBISK_SKELVANE_THREADS");
  restore = onCleanup (@() setenv ("CORBISK_SKELVANE_THREADS", previous));
  failures = {};
  checks = 0;

  for fn = {"corbisk", "skelvane"}
    fn = fn{1};
    rest = {};
    if (strcmp (fn, "skelvane"))
      rest = {D, S(1), S(2), S(3)};
    endif
    for K = [0 1 2 3 7 64]
      A = zeros (4, 4, K);
      B = zeros (4, 4, K);
      for k = 1:K
        A(:, :, k) = random_pose ("scaled");
        B(:, :, k) = random_pose ("near", A(:, :, k));
      endfor
      one_A = random_pose ("scaled");
      one_B = random_pose ("near", one_A);
      for stacked = {"A", "B", "A and B"}
        stacked = stacked{1};
        pose_A = ifelse (any (stacked == "A"), A, one_A);
        pose_B = ifelse (any (stacked == "B"), B, one_B);
        ## Each pose alone, on one thread.
        setenv ("CORBISK_SKELVANE_THREADS", "1");
        want_mean = zeros (1, K);
        want_dist = zeros (N, K);
        for k = 1:K
          [want_mean(k), want_dist(:, k)] = feval (fn, P, pose_A(:, :, min (k, end)),
                                                   pose_B(:, :, min (k, end)), rest{:});
        endfor
        for threads = {"1", "3", ""}
          setenv ("CORBISK_SKELVANE_THREADS", threads{1});
          what = sprintf ("%s, K = %d, %s stacked, threads %s", fn, K, stacked,
                          ifelse (isempty (threads{1}), "default", threads{1}));
          m = feval (fn, P, pose_A, pose_B, rest{:});
          failures = check_bits (failures, [what ", mean alone"], m, want_mean);
          [m, d] = feval (fn, P, pose_A, pose_B, rest{:});
          failures = check_bits (failures, [what ", mean"], m, want_mean);
          failures = check_bits (failures, [what ", distances"], d, want_dist);
          checks += 3;
        endfor
      endfor
    endfor
  endfor

  printf ("stacks: %d checks, %d failed\n", checks, numel (failures));
  if (! isempty (failures))
    error ("run_stacks:failed", "%s", strjoin (failures(1:min (end, 20)), "\n"));
  endif
endfunction

function failures = check_bits (failures, what, got, want)
  if (! isa (got, "double") || ! isequal (size (got), size (want)))
    failures{end + 1} = sprintf ("%s: %s, expected %d-by-%d", what, mat2str (size (got)), rows (want),
                                 columns (want));
  elseif (! isempty (want))
    bad = find (typecast (got(:), "uint64") != typecast (want(:), "uint64"), 1);
    if (! isempty (bad))
      failures{end + 1} = sprintf ("%s: element %d is %s, alone %s", what, bad, num2hex (got(bad)),
                                   num2hex (want(bad)));
    endif
  endif
endfunction

function v = ifelse (condition, a, b)
  if (condition)
    v = a;
  else
    v = b;
  endif
endfunction
