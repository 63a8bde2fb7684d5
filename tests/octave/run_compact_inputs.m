## run_compact_inputs ()
##
## Ranges and diagonal matrices, which Octave holds without their elements
## (1:2e9 as three numbers, eye(1e5) as its diagonal), must be judged by
## their dimensions and never made full matrices to be refused: as a pose
## or as a surplus input they get the rules' error, and as a source
## coordinate, of which only the first element counts, they are read as
## that element. Accepted as points of any width or as poses, they, and
## permutation matrices and indices from find as well, give the bits of the
## same full matrices. Run under an address-space limit far below what eye(1e5)
## (80 GB) or 1:2e9 (16 GB) would take as full matrices, so that a
## conversion fails at once instead of taking the machine's memory. Raises
## an error listing every failure.

function run_compact_inputs ()
  P = [1 2 3; -7 0 2; 0.5 4 -1];
  I = eye (4);
  T = I;
  T(1:3, 4) = [3; 4; 0];
  [D, source] = random_scene ();
  big_diagonal = eye (1e5);
  long_range = 1:2e9;
  failures = {};

  function expect_error (what, identifier, fn, varargin)
    try
      feval (fn, varargin{:});
      failures{end + 1} = sprintf ("%s: accepted, expected %s", what, identifier);
    catch err
      if (! strcmp (err.identifier, identifier))
        failures{end + 1} = sprintf ("%s: raised %s (%s), expected %s", what, err.identifier,
                                     err.message, identifier);
      endif
    end_try_catch
  endfunction

  function expect_same (what, got, want)
    if (! isequal (size (got), size (want)) || ! strcmp (num2hex (got(:)')(:)', num2hex (want(:)')(:)'))
      failures{end + 1} = sprintf ("%s: differs from the call with full matrices", what);
    endif
  endfunction

  expect_error ("eye(1e5) as pose A", "corbisk:poseSize", "corbisk", P, big_diagonal, I);
  expect_error ("1:2e9 as pose B", "corbisk:poseSize", "corbisk", P, I, long_range);
  expect_error ("eye(1e5) as the plane pose", "skelvane:poseSize", "skelvane", P, I, T,
                big_diagonal, 0, 0, 10);
  expect_error ("eye(1e5) as points, two inputs", "corbisk:inputCount", "corbisk", big_diagonal, I);
  expect_error ("1:2e9 as a fourth input", "corbisk:inputCount", "corbisk", P, I, T, long_range);
  expect_error ("1:2e9 as points of skelvane, six inputs", "skelvane:inputCount", "skelvane",
                long_range, I, T, D, 0, 0);
  expect_error ("single(eye(1e5)) as points", "corbisk:notRealDouble", "corbisk",
                single (big_diagonal), I, T);
  expect_error ("1i * eye(1e5) as points", "corbisk:notRealDouble", "corbisk", 1i * big_diagonal,
                I, T);
  ## One point of 2e9 columns would pass; the 4-by-2-by-2 pose after it does
  ## not, which its 16 elements in 4 rows do not show.
  expect_error ("1:2e9 as points, a 4-by-2-by-2 pose", "corbisk:poseSize", "corbisk", long_range,
                reshape (I, 4, 2, 2), T);

  ## A source coordinate is its first element, however it is held.
  [m0, d0] = skelvane (P, I, T, D, source(1), source(2), source(3));
  [m1, d1] = skelvane (P, I, T, D, source(1) * big_diagonal, source(2), source(3));
  expect_same ("eye(1e5) * x as source x", [m1; d1], [m0; d0]);
  [m0, d0] = skelvane (P, I, T, D, 1, source(2), 2);
  [m1, d1] = skelvane (P, I, T, D, long_range, source(2), 2 * big_diagonal);
  expect_same ("1:2e9 and eye(1e5) * 2 as source x and z", [m1; d1], [m0; d0]);

  ## Accepted, they are the full matrices they stand for.
  [m0, d0] = corbisk (full (eye (5, 3)), full (I), T);
  [m1, d1] = corbisk (eye (5, 3), I, T);
  expect_same ("diagonal points and pose", [m1; d1], [m0; d0]);
  [m0, d0] = skelvane (P, full (I), T, full (2 * I), 0, 0, 10);
  [m1, d1] = skelvane (P, I, T, 2 * I, 0:1, 0, 10);
  expect_same ("diagonal poses, a range as source x", [m1; d1], [m0; d0]);
  [m0, d0] = corbisk ([1 2 3], I, T);
  [m1, d1] = corbisk (1:3, I, T);
  expect_same ("a range as one point", [m1; d1], [m0; d0]);
  ## Point sets wider than three columns, of which three are read however
  ## the rest are held; the rotation makes each coordinate count.
  A = [0 -1 0 1; 1 0 0 2; 0 0 1 3; 0 0 0 1];
  ## (No space before a call's parentheses in the table: there it would
  ## start a new element.)
  wide = {"eye(6)", eye(6);
          "diag with -0", diag([-1.5, 0.1, -0, 3, 7]);
          "diagonal 5-by-7", 0.1 * eye(5, 7);
          "diagonal 2-by-9", -3 * eye(2, 9);
          "permutation", eye(5)(:, [3 1 5 2 4]);
          "permutation of 4", eye(4)(:, [4 3 2 1]);
          "range 0.1:0.1:1", 0.1:0.1:1;
          "range -0:0.25:2", -0:0.25:2;
          "range 10:-0.3:0", 10:-0.3:0;
          "index from find", find(true(1, 6))};
  for k = 1:rows (wide)
    X = wide{k, 2};
    [m0, d0] = corbisk (full (X), A, T);
    [m1, d1] = corbisk (X, A, T);
    expect_same (sprintf ("%s (%s) as points", wide{k, 1}, typeinfo (X)), [m1; d1], [m0; d0]);
    [m0, d0] = skelvane (full (X), A, T, 2 * I, 0, 0, 10);
    [m1, d1] = skelvane (X, A, T, 2 * I, 0, 0, 10);
    expect_same (sprintf ("%s (%s) as skelvane's points", wide{k, 1}, typeinfo (X)), [m1; d1],
                 [m0; d0]);
  endfor

  printf ("compact inputs: %d failed\n", numel (failures));
  if (! isempty (failures))
    error ("run_compact_inputs:failed", "%s", strjoin (failures, "\n"));
  endif
endfunction
