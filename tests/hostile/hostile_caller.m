## hostile_caller (VALID_CALLS, SEED, LEAK_PER_CALL)
##
## Calls corbisk and skelvane in one Octave process the way a careless user's
## loop would: VALID_CALLS correct calls with random values, and after every
## HOSTILE_EVERY-th of them a call with random argument counts, classes,
## complexity, sparsity and shapes, 4-by-4-by-K pose stacks among them (one
## in five a right call with stacks). The process must survive all of it;
## every error must be the one the argument rules give, with a "corbisk:" or
## "skelvane:" identifier; every accepted call must agree with the plain
## vectorised formulas below, and each pose of a stack with its call alone;
## and the memory the process holds after the last valid call
## (memory_held_kb) must be within MEMORY_SLACK_KB of what it held
## after the first MEMORY_FIRST_AT.
## Prints what it did; raises an error (a failed test) if anything was wrong.
##
## LEAK_PER_CALL (default 0) bytes are allocated after every valid call and
## never freed (leak_bytes): a leak seeded on purpose, which the memory
## check must report.
##
## The valid calls run in batches: a batch draws the arguments of BATCH calls
## at once, makes the calls one by one, and then checks all their results
## against the formulas evaluated over all of the batch's points together.

function hostile_caller (valid_calls, seed, leak_per_call)
  if (nargin < 1)
    valid_calls = 100000;
  endif
  if (nargin < 2)
    seed = 20261222;
  endif
  if (nargin < 3)
    leak_per_call = 0;
  endif
  # Small batches keep the reference's temporaries (16 doubles per point and
  # pose) small, so that the allocator's own ups and downs stay far below
  # MEMORY_SLACK_KB.
  BATCH = 250;
  MEMORY_FIRST_AT = 1000;
  HOSTILE_EVERY = 10;
  MEMORY_SLACK_KB = 4096;
  rand ("twister", seed);
  randn ("twister", seed);

  stats = struct ("valid", 0, "hostile", 0, "rejected", 0, "accepted_hostile", 0, "accepted_stacks", 0, ...
                  "largest_skelvane_error", 0);
  failures = {};
  held_first = NaN;
  started = tic ();
  pool = skelvane_pool (1000);

  for first = 1:BATCH:valid_calls
    [failures, stats] = valid_batch (min (BATCH, valid_calls - first + 1), pool, ...
                                     HOSTILE_EVERY, leak_per_call, failures, stats);
    if (stats.valid == min (MEMORY_FIRST_AT, valid_calls))
      held_first = memory_held_kb ();
      calls_at_first = stats.valid;
    endif
  endfor
  held_last = memory_held_kb ();
  seconds = toc (started);

  printf ("calls tried: %d (%d valid, %d hostile: %d rejected, %d accepted, %d of them with pose stacks)\n", ...
          stats.valid + stats.hostile, stats.valid, stats.hostile, stats.rejected, ...
          stats.accepted_hostile, stats.accepted_stacks);
  printf ("errors raised: %d; faults found: %d\n", stats.rejected, numel (failures));
  printf ("largest skelvane difference from the reference: %.3g (allowed %.3g relative)\n", ...
          stats.largest_skelvane_error, skelvane_tolerance ());
  if (valid_calls > 0)
    printf ("memory held after %d valid calls: %d kB; after %d: %d kB (growth %d kB, allowed %d kB)\n", ...
            calls_at_first, held_first, stats.valid, held_last, held_last - held_first, MEMORY_SLACK_KB);
    if (held_last - held_first > MEMORY_SLACK_KB)
      failures = note (failures, sprintf ("the memory held grew by %d kB", held_last - held_first));
    endif
  endif
  printf ("time: %.1f s\n", seconds);

  if (! isempty (failures))
    printf ("FAILED (%d faults, the first ones):\n", numel (failures));
    printf ("  %s\n", failures{1:min (end, 20)});
    error ("hostile_caller:failed", "hostile_caller: %d faults (rand and randn twister seed %d)", ...
           numel (failures), seed);
  endif
endfunction

## Keeps the first faults, and counts the rest without growing without bound.
function failures = note (failures, msg)
  if (! isempty (msg) && numel (failures) < 1000)
    failures{end+1} = msg;
  endif
endfunction

## ------------------------------------------------------------------------
## The formulas, written plainly over many points at once. Point i is row i
## of X and is placed by the poses in column i of A and B (and, for
## skelvane, the plane pose in column i of D and the source in column i of
## S): each column holds a 4-by-4 matrix's 16 elements in column-major order.

## corbisk's arithmetic is fixed to the bit: each coordinate of a placement is
## ((m1*x + m2*y) + m3*z) + m4, the squares are added x, y, z, and the mean is
## the in-order sum over N. Octave's element-wise operators are single IEEE
## operations and sum() adds in order, so written the same way the reference
## has the same bits: corbisk is compared exactly (NaN equal to NaN).
function d = corbisk_distances (X, A, B)
  x = X(:,1); y = X(:,2); z = X(:,3);
  A = A'; B = B';
  dx = (((A(:,1).*x + A(:,5).*y) + A(:,9).*z) + A(:,13)) - (((B(:,1).*x + B(:,5).*y) + B(:,9).*z) + B(:,13));
  dy = (((A(:,2).*x + A(:,6).*y) + A(:,10).*z) + A(:,14)) - (((B(:,2).*x + B(:,6).*y) + B(:,10).*z) + B(:,14));
  dz = (((A(:,3).*x + A(:,7).*y) + A(:,11).*z) + A(:,15)) - (((B(:,3).*x + B(:,7).*y) + B(:,11).*z) + B(:,15));
  d = sqrt ((dx.*dx + dy.*dy) + dz.*dz);
endfunction

## skelvane through the normal vector of the plane: the projection from S of
## a onto the plane through O spanned by u and v is S + t (a - S) with
## t = n.(O - S) / n.(a - S), n = u x v. The plug-in evaluates t as a ratio of
## two 4-by-4 determinants, which equals this only up to rounding, so
## skelvane is compared with a tolerance (skelvane_tolerance).
function dist = skelvane_distances (X, A, B, D, S)
  A = A'; B = B'; D = D'; S = S';
  place = @(M, r) M(:,r).*X(:,1) + M(:,r+4).*X(:,2) + M(:,r+8).*X(:,3) + M(:,r+12);
  a = [place(A, 1), place(A, 2), place(A, 3)];
  b = [place(B, 1), place(B, 2), place(B, 3)];
  u = D(:,1:3); v = D(:,5:7); origin = D(:,13:15);
  normal = [u(:,2).*v(:,3) - u(:,3).*v(:,2), u(:,3).*v(:,1) - u(:,1).*v(:,3), ...
            u(:,1).*v(:,2) - u(:,2).*v(:,1)];
  e = a - S;
  t = sum (normal .* (origin - S), 2) ./ sum (normal .* e, 2);
  q = S + t .* e;
  d = q - b;
  w = b - a;
  k = -sum (w .* d, 2) ./ sum (d .* d, 2);
  r = w + k .* d;
  dist = sqrt (sum (r .* r, 2));
endfunction

## The valid calls keep skelvane's geometry well away from its degenerate
## cases (see plane_and_source): the source lies 10 from the plane, the
## points within 3.5 of the origin, which is 5 from the plane on the
## source's side. Every projection line then meets the plane at a steep
## angle and |q - b| stays above about 1, so both forms round to within a few
## 1e-15 of each other (the largest seen is printed). 1e-9 relative to
## max(1, |value|) leaves ample room, while a wrong element, placement or
## formula is off by far more.
function tol = skelvane_tolerance ()
  tol = 1e-9;
endfunction

## The mean of each call's points, added in point order.
function m = segment_means (d, starts, counts)
  m = zeros (1, numel (counts));
  for k = 1:numel (counts)
    m(k) = sum (d(starts(k):starts(k) + counts(k) - 1)) / counts(k);
  endfor
endfunction

## One call's reference results, for calls checked one at a time.
function [m, d] = reference_for_call (fn, args)
  P = args{1};
  n = size (P, 1);
  P = reshape (P, n, columns_of (P));
  columns = @(M) repmat (M(:), 1, n);
  if (strcmp (fn, "corbisk"))
    d = corbisk_distances (P, columns (args{2}), columns (args{3}));
  else
    S = [args{5}(1); args{6}(1); args{7}(1)];
    d = skelvane_distances (P, columns (args{2}), columns (args{3}), columns (args{4}), ...
                            repmat (S, 1, n));
  endif
  m = sum (d) / n;
endfunction

## ------------------------------------------------------------------------
## Valid calls.

## Points and corbisk's poses are drawn fresh for every call; skelvane's
## planes, sources and poses come from a pool drawn once (their QR
## factorisations would otherwise cost more than all the rest).
function [failures, stats] = valid_batch (K, pool, hostile_every, leak_per_call, failures, stats)
  is_corbisk = rand (1, K) < 0.5;
  counts = point_counts (K);
  nouts = floor (3 * rand (1, K));
  starts = cumsum ([1, counts(1:end-1)]);
  T = sum (counts);
  owner = repelem (1:K, counts);
  corbisk_point = is_corbisk(owner);

  # skelvane's points within sqrt(3) of the origin; corbisk's of any
  # magnitude, with the values that break arithmetic sprinkled in.
  X = 2 * (rand (T, 3) - 0.5);
  scale = 10 .^ floor (7 * rand (1, K) - 3);
  X(corbisk_point,:) = randn (nnz (corbisk_point), 3) .* scale(owner(corbisk_point))';
  A = zeros (16, K); B = A; D = A; S = zeros (3, K);
  A(:,is_corbisk) = randn (16, nnz (is_corbisk));
  B(:,is_corbisk) = randn (16, nnz (is_corbisk));
  X(corbisk_point,:) = sprinkle (X(corbisk_point,:), 0.02);
  A(:,is_corbisk) = sprinkle (A(:,is_corbisk), 0.02);
  B(:,is_corbisk) = sprinkle (B(:,is_corbisk), 0.02);
  picks = 1 + floor (columns (pool.poses) * rand (3, nnz (! is_corbisk)));
  A(:,! is_corbisk) = pool.poses(:,picks(1,:));
  B(:,! is_corbisk) = pool.poses(:,picks(2,:));
  D(:,! is_corbisk) = pool.planes(:,picks(3,:));
  S(:,! is_corbisk) = pool.sources(:,picks(3,:));

  got = NaN (T, 1);
  got_mean = NaN (1, K);
  for k = 1:K
    n = counts(k);
    P = X(starts(k):starts(k) + n - 1, :);
    if (is_corbisk(k))
      fn = "corbisk";
      if (rand () < 0.1)
        P = [P, randn(n, 1 + floor (3 * rand ()))];   # columns after the third are ignored
      endif
      args = {P, reshape(A(:,k), 4, 4), reshape(B(:,k), 4, 4)};
    else
      fn = "skelvane";
      args = {P, reshape(A(:,k), 4, 4), reshape(B(:,k), 4, 4), reshape(D(:,k), 4, 4), ...
              S(1,k), S(2,k), S(3,k)};
    endif
    [msg, outputs] = call_checked (fn, nouts(k), args);
    if (leak_per_call > 0)
      leak_bytes (leak_per_call);
    endif
    if (isempty (msg))
      msg = check_sizes (fn, nouts(k), n, outputs);
    endif
    stats.valid += 1;
    failures = note (failures, msg);
    if (isempty (msg))
      got_mean(k) = outputs{1};
      if (nouts(k) == 2)
        got(starts(k):starts(k) + n - 1) = outputs{2};
      endif
    endif
    if (mod (k, hostile_every) == 0)
      [msg, rejected, stacked] = hostile_call ();
      stats.hostile += 1;
      stats.rejected += rejected;
      stats.accepted_hostile += ! rejected;
      stats.accepted_stacks += stacked;
      failures = note (failures, msg);
    endif
  endfor

  want = zeros (T, 1);
  want(corbisk_point) = corbisk_distances (X(corbisk_point,:), A(:,owner(corbisk_point)), ...
                                           B(:,owner(corbisk_point)));
  s = ! corbisk_point;
  want(s) = skelvane_distances (X(s,:), A(:,owner(s)), B(:,owner(s)), D(:,owner(s)), S(:,owner(s)));
  want_mean = segment_means (want, starts, counts);

  returned = nouts(owner)' == 2;
  exact = corbisk_point' & returned;
  same = (got == want) | (isnan (got) & isnan (want));
  bad_points = find (exact & ! same);
  close = ! corbisk_point' & returned;
  scaled = abs (got - want) ./ max (1, abs (want));
  bad_points = [bad_points; find(close & ! (scaled <= skelvane_tolerance ()))];

  same_mean = (got_mean == want_mean) | (isnan (got_mean) & isnan (want_mean));
  scaled_mean = abs (got_mean - want_mean) ./ max (1, abs (want_mean));
  # skelvane's mean of no points is NaN like corbisk's, and is compared exactly.
  exact_mean = is_corbisk | counts == 0;
  bad_calls = find ((exact_mean & ! same_mean) | (! exact_mean & ! (scaled_mean <= skelvane_tolerance ())));
  stats.largest_skelvane_error = max ([stats.largest_skelvane_error; scaled(close); ...
                                       scaled_mean(! exact_mean)']);
  ## By index: since Octave 10, as in MATLAB, a loop over a 0-by-1 array
  ## runs once, so looping over the list itself would report a fault when
  ## there is none.
  faulty = unique ([owner(bad_points)(:); bad_calls(:)]);
  for f = 1:numel (faulty)
    k = faulty(f);
    fn = ifelse_str (is_corbisk(k), "corbisk", "skelvane");
    range = starts(k):starts(k) + counts(k) - 1;
    failures = note (failures, sprintf ("%s differs from the formula for %d points (nargout %d): mean %s, not %s%s", ...
                                        fn, counts(k), nouts(k), num2hex (got_mean(k)), num2hex (want_mean(k)), ...
                                        first_difference (got(range), want(range), nouts(k))));
  endfor
endfunction

function s = first_difference (got, want, nout)
  s = "";
  bad = find (! ((got == want) | (isnan (got) & isnan (want))), 1);
  if (nout == 2 && ! isempty (bad))
    s = sprintf ("; distance %d is %s, not %s", bad, num2hex (got(bad)), num2hex (want(bad)));
  endif
endfunction

## Mostly a few points, sometimes none, sometimes enough for every vector
## width and its remainder.
function n = point_counts (K)
  r = rand (1, K);
  n = 1 + floor (20 * rand (1, K));
  n(r < 0.05) = 0;
  wide = r >= 0.75;
  n(wide) = 21 + floor (280 * rand (1, nnz (wide)));
  wider = r >= 0.97;
  n(wider) = 301 + floor (1700 * rand (1, nnz (wider)));
endfunction

function pool = skelvane_pool (count)
  pool.planes = zeros (16, count);
  pool.sources = zeros (3, count);
  pool.poses = zeros (16, count);
  for k = 1:count
    [D, S] = plane_and_source ();
    pool.planes(:,k) = D(:);
    pool.sources(:,k) = S;
    M = small_pose ();
    pool.poses(:,k) = M(:);
  endfor
endfunction

## A plane pose and a source for points within 3.5 of the origin: the plane
## 5 from the origin, the source 5 from it on the other side.
function [D, S] = plane_and_source ()
  [R, ~] = qr (randn (3));
  normal = R(:,3);
  u = R(:,1) * (0.5 + 1.5 * rand ()) + 0.3 * rand () * R(:,2);
  v = R(:,2) * (0.5 + 1.5 * rand ());
  D = [u, v, randn(3, 1), -5 * normal + 2 * (rand () - 0.5) * (R(:,1) + R(:,2)); randn(1, 4)];
  S = 5 * normal + 0.5 * randn (3, 1);
endfunction

## Any affine map; row 4 holds junk, which must not matter.
function M = random_pose ()
  M = [randn(3, 4); randn(1, 4)];
endfunction

## A rotation by at most about 0.3 rad and a shift of at most 0.5 per axis:
## moves points within sqrt(3) of the origin by at most about 1.5.
function M = small_pose ()
  [Q, ~] = qr (eye (3) + 0.15 * randn (3));
  Q = Q * diag (sign (diag (Q)));
  M = [Q, rand(3, 1) - 0.5; randn(1, 4)];
endfunction

function X = sprinkle (X, fraction)
  specials = [NaN, Inf, -Inf, 0, -0, realmax, -realmax, realmin, 2^-1074, 1e300, 1e-300];
  hit = rand (size (X)) < fraction;
  X(hit) = specials(1 + floor (numel (specials) * rand (nnz (hit), 1)));
endfunction

## ------------------------------------------------------------------------
## Hostile calls.

function [msg, rejected, stacked] = hostile_call ()
  if (rand () < 0.5)
    fn = "corbisk"; inputs = 3;
  else
    fn = "skelvane"; inputs = 7;
  endif
  if (rand () < 0.5)
    nin = inputs;
  else
    nin = pick ([0 9]);
  endif
  nout = pick ([0 3]);
  args = cell (1, nin);
  for i = 1:nin
    args{i} = hostile_argument (fn, i);
  endfor
  if (rand () < 0.2)
    # A right call with pose stacks, of K from 0 to 5, or a count that
    # differs, or a 4-by-4-by-1 (which is 4-by-4).
    nin = inputs;
    args = cell (1, inputs);
    for i = 1:inputs
      args{i} = hostile_argument (fn, i, true);
    endfor
    K = pick ([0 5]);
    for i = 2:3
      if (rand () < 0.7)
        args{i} = randn (4, 4, ifelse_num (rand () < 0.9, K, pick ([0 5])));
      endif
    endfor
  endif
  [msg, outputs, identifier] = call_checked (fn, nout, args);
  rejected = ! isempty (identifier);
  stacked = ! rejected && any (cellfun (@ndims, args) == 3);
  if (! isempty (msg))
    return;
  endif
  expected = expected_error (fn, nout, args);
  if (rejected && ! strcmp (identifier, expected))
    if (isempty (expected))
      msg = sprintf ("%s rejected a valid call (%s) with %s", fn, describe (args), identifier);
    else
      msg = sprintf ("%s raised %s for %s, the rules give %s", fn, identifier, describe (args), expected);
    endif
  elseif (! rejected && ! isempty (expected))
    msg = sprintf ("%s accepted %s, which must raise %s", fn, describe (args), expected);
  elseif (! rejected)
    msg = check_accepted (fn, nout, args, outputs);
  endif
endfunction

## The argument at position i: mostly what the position asks for, else a
## random class, complexity, sparsity or shape; only what it asks for if
## RIGHT is given and true.
function x = hostile_argument (fn, i, right)
  if (i == 1)
    good = randn (pick ([0 6]), 3);
  elseif (strcmp (fn, "skelvane") && i >= 5)
    good = randn ();
  else
    good = random_pose ();
  endif
  if (nargin > 2 && right)
    x = good;
    return;
  endif
  switch (pick ([1 20]))
    case {1, 2, 3, 4}
      x = good;
    case {19, 20}
      # A stack of poses (a 4-by-4-by-1 is a 4-by-4), of a count that may
      # or may not match the other pose's; elsewhere, an N-d near miss.
      if (i == 2 || i == 3)
        x = randn (4, 4, pick ([0 3]));
      else
        x = randn ([size(good), 2]);
      endif
    case 5
      x = complex (good, ones (size (good)));
    case 6
      x = sparse (good);
    case 7
      x = single (good);
    case 8
      classes = {@int8, @uint8, @int16, @uint16, @int32, @uint32, @int64, @uint64};
      x = classes{pick (numel (classes))}(good);
    case 9
      x = good > 0;
    case 10
      x = repmat ("abcd", size (good, 1), max (1, round (size (good, 2) / 4)));
    case 11
      x = num2cell (good);
    case 12
      x = struct ("value", num2cell (good));
    case 13
      handles = {@sin, @(t) t + 1, @hostile_caller};
      x = handles{pick (numel (handles))};
    case 14
      # A near miss of the shape, possibly with more dimensions.
      dims = pick ([0 5], 1, pick ([2 3]));
      x = randn ([dims, 1]);
    case 15
      # Same number of elements, another shape.
      x = reshape (good, 1, []);
      if (rand () < 0.5 && rem (numel (good), 4) == 0 && numel (good) > 0)
        x = reshape (good, 4, [], 1 + (rem (numel (good) / 4, 2) == 0));
      elseif (rand () < 0.5 && numel (good) == 16)
        x = reshape (good, 4, 4, 1, 1, 1);
        x(:, :, 1, 2) = good;   # 4-by-4-by-1-by-2
      elseif (rand () < 0.5 && i == 1)
        x = cat (3, good, good);   # N-by-3-by-2
      endif
    case {17, 18}
      # One row or column short or over, where the check is a size check.
      if (i == 1)
        x = randn (pick ([0 4]), pick ([0 2]));
      elseif (strcmp (fn, "skelvane") && i >= 5)
        x = zeros (pick ([0 1]), 0);
      else
        sizes = [3 4; 5 4; 4 3; 4 5; 4 16; 16 1; 1 16];
        x = randn (sizes(pick (rows (sizes)),:));
      endif
    case 16
      empties = {[], zeros(0, 3), zeros(3, 0), zeros(4, 0), {}, struct([]), "", single([])};
      x = empties{pick (numel (empties))};
  endswitch
endfunction

## The identifier the argument rules give, or "" for a call to be accepted.
## A point set is a matrix; pose A and pose B are 4-by-4 or 4-by-4-by-K,
## and where both are stacks their counts agree; the plane pose is 4-by-4.
function id = expected_error (fn, nout, args)
  inputs = ifelse_num (strcmp (fn, "corbisk"), 3, 7);
  id = "";
  if (numel (args) != inputs)
    id = [fn ":inputCount"]; return;
  elseif (nout > 2)
    id = [fn ":outputCount"]; return;
  endif
  P = args{1};
  if (! real_double (P))
    id = [fn ":notRealDouble"]; return;
  elseif (ndims (P) != 2 || columns (P) < 3)
    id = [fn ":pointColumns"]; return;
  endif
  for i = 2:3
    if (! real_double (args{i}))
      id = [fn ":notRealDouble"]; return;
    elseif (ndims (args{i}) > 3 || size (args{i}, 1) != 4 || size (args{i}, 2) != 4)
      id = [fn ":poseSize"]; return;
    elseif (i == 3 && ndims (args{2}) == 3 && ndims (args{3}) == 3
            && size (args{2}, 3) != size (args{3}, 3))
      id = [fn ":poseCount"]; return;
    endif
  endfor
  if (inputs == 7)
    if (! real_double (args{4}))
      id = [fn ":notRealDouble"]; return;
    elseif (! isequal (size (args{4}), [4 4]))
      id = [fn ":poseSize"]; return;
    endif
  endif
  for i = 5:inputs
    if (! real_double (args{i}))
      id = [fn ":notRealDouble"]; return;
    elseif (isempty (args{i}))
      id = [fn ":emptySource"]; return;
    endif
  endfor
endfunction

## K of an accepted call: the count of its stacks, 1 where there is none.
function K = pose_count (args)
  K = 1;
  for i = 2:3
    if (ndims (args{i}) == 3)
      K = size (args{i}, 3);
    endif
  endfor
endfunction

## randi's argument checks cost more than the plug-in calls; this is the same
## uniform pick of an integer in [range(1), range(2)], or an array of them.
function k = pick (range, varargin)
  if (isscalar (range))
    range = [1 range];
  endif
  k = range(1) + floor ((range(2) - range(1) + 1) * rand (varargin{:}));
endfunction

function v = ifelse_num (c, a, b)
  if (c) v = a; else v = b; endif
endfunction

function v = ifelse_str (c, a, b)
  if (c) v = a; else v = b; endif
endfunction

function b = real_double (x)
  b = isa (x, "double") && isreal (x) && ! issparse (x);
endfunction

## The host's column count of an N-d array: all dimensions after the first.
function c = columns_of (x)
  s = size (x);
  c = prod (s(2:end));
endfunction

function s = describe (args)
  parts = cell (1, numel (args));
  for i = 1:numel (args)
    x = args{i};
    extra = "";
    if (isnumeric (x) && ! isreal (x)) extra = " complex"; endif
    if (issparse (x)) extra = [extra " sparse"]; endif
    parts{i} = sprintf ("%s %s%s", strjoin (arrayfun (@num2str, size (x), "UniformOutput", false), "x"), ...
                        class (x), extra);
  endfor
  s = ["(" strjoin(parts, ", ") ")"];
endfunction

## ------------------------------------------------------------------------
## Calling and comparing.

## Calls fn with nout outputs (through the host tests' call_plugin). msg is
## set for an error that does not carry fn's identifier; identifier is that
## of an error the plug-in raised.
function [msg, outputs, identifier] = call_checked (fn, nout, args)
  msg = "";
  identifier = "";
  [outputs, err] = call_plugin (fn, nout, args);
  if (! isempty (err))
    identifier = err.identifier;
    if (! strncmp (identifier, [fn ":"], numel (fn) + 1))
      msg = sprintf ("%s raised '%s' (%s) for %s", fn, identifier, err.message, describe (args));
    endif
  endif
endfunction

## Whether what came back has the sizes and class the call asks for: a
## 1-by-K mean and N-by-K distances.
function msg = check_sizes (fn, nout, n, outputs, K)
  if (nargin < 5)
    K = 1;
  endif
  msg = "";
  if (numel (outputs) != max (nout, 1))
    msg = sprintf ("%s returned %d outputs for nargout %d", fn, numel (outputs), nout);
  elseif (! real_double_of_size (outputs{1}, 1, K))
    msg = sprintf ("%s: output 1 is %s, not a real 1-by-%d double", fn, describe (outputs(1)), K);
  elseif (nout == 2 && ! real_double_of_size (outputs{2}, n, K))
    msg = sprintf ("%s: output 2 is %s for %d points and %d poses", fn, describe (outputs(2)), n, K);
  endif
endfunction

function b = real_double_of_size (x, rows, cols)
  b = isa (x, "double") && isreal (x) && ! issparse (x) && ndims (x) == 2 ...
      && size (x, 1) == rows && size (x, 2) == cols;
endfunction

## An accepted hostile call: sizes; each pose k of a stack exactly as the
## call with pose k alone gives it; and for corbisk the exact values. Random
## geometry can be as ill-conditioned as it likes, so skelvane's values are
## checked against the formulas only in the valid calls, whose geometry is
## kept well-conditioned.
function msg = check_accepted (fn, nout, args, outputs)
  K = pose_count (args);
  msg = check_sizes (fn, nout, size (args{1}, 1), outputs, K);
  if (! isempty (msg))
    return;
  endif
  for k = 1:K
    alone = args;
    for i = 2:3
      alone{i} = args{i}(:, :, min (k, size (args{i}, 3)));
    endfor
    got = outputs{1}(k);
    if (nout == 2)
      got = [got; outputs{2}(:, k)];
    endif
    if (K != 1)
      [one, err] = call_plugin (fn, nout, alone);
      if (! isempty (err))
        msg = sprintf ("%s refused pose %d of %s alone: %s", fn, k, describe (args), err.message);
        return;
      endif
      want = one{1};
      if (nout == 2)
        want = [want; one{2}];
      endif
      if (! isequal (num2hex (got), num2hex (want)))
        msg = sprintf ("%s: pose %d of %s differs from its call alone", fn, k, describe (args));
        return;
      endif
    endif
    if (strcmp (fn, "corbisk"))
      [m, d] = reference_for_call (fn, alone);
      want = m;
      if (nout == 2)
        want = [want; d];
      endif
      bad = find (! ((got == want) | (isnan (got) & isnan (want))), 1);
      if (! isempty (bad))
        msg = sprintf ("%s differs from the formula for pose %d of %s: element %d is %s, not %s", ...
                       fn, k, describe (args), bad, num2hex (got(bad)), num2hex (want(bad)));
        return;
      endif
    endif
  endfor
endfunction
