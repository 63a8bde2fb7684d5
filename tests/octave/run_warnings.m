## run_warnings ()
##
## The warnings of likely mistakes, made as users make them: points held as
## columns (a 3-by-1000 matrix), a pose in the row-vector convention (the T
## of an affine3d, its translation in row 4), a source coordinate given as a
## vector. Each warns once a call, also for a stack of a million poses, in
## the same words in every form; warning ("off", id) silences it and
## warning ("error", id) makes it an error, which the next call outlives;
## and the results are those of the call with what is never read left out.
## Raises an error listing every failed check.

function run_warnings ()
  failures = {};
  function check (ok, what)
    if (! ok)
      failures{end + 1} = what;
    endif
  endfunction
  ## The call's warnings (each silenced once found, with the same bits), and
  ## the message of the first.
  function [outputs, message] = check_warned (fn, args, expected, what)
    [outputs, err, warned, problem, messages] = call_with_warnings (fn, 2, args);
    message = [messages, {""}]{1};
    check (isempty (err) && isempty (problem) && isequal (warned, expected),
           sprintf ("%s: warned [%s] %s, expected [%s]", what, strjoin (warned, " "), problem,
                    strjoin (expected, " ")));
  endfunction

  SEED = 34;
  rand ("twister", SEED);
  I = eye (4);
  A = random_pose ("rigid");
  B = random_pose ("rigid");
  [D, S] = random_scene ();
  affine_T = B.';  # what affine3d(B.').T holds: B in the row-vector convention
  dropped = affine_T;
  dropped(4, :) = [0 0 0 1];  # the same, its translation never read
  P = 6 * rand (1000, 3) - 3;

  ## Points as columns: read as 3 points.
  [got, message] = check_warned ("corbisk", {P.', A, B}, {"corbisk:pointsTransposed"}, "corbisk 3-by-1000");
  [want{1:2}] = corbisk (P(1:3, :).', A, B);
  check (same_bits (got, want), "corbisk 3-by-1000: the bits of its first 3 columns");
  check (strcmp (message, ["corbisk: points (input 1) is 3-by-1000: it is read as 3 points, and its " ...
                           "columns after the third are ignored. If each column is a point, pass its " ...
                           "transpose (points.')."]), ["corbisk 3-by-1000 says: " message]);
  check_warned ("skelvane", {P.', A, B, D, S(1), S(2), S(3)}, {"skelvane:pointsTransposed"}, "skelvane 3-by-1000");
  check_warned ("corbisk", {P(1:3, :), A, B}, {}, "corbisk 3-by-3");

  ## A pose in the row-vector convention, as either pose or the plane pose.
  bottom_row = [", and that row is never read. A pose in the row-vector convention (the T of affine3d or " ...
                "rigid3d) holds its translation there, which is then lost: pass its transpose (T.'), or the A " ...
                "of rigidtform3d or affinetform3d."];
  [got, message] = check_warned ("corbisk", {P, A, affine_T}, {"corbisk:poseBottomRow"}, "corbisk affine T");
  [without_row{1:2}] = corbisk (P, A, dropped);
  check (same_bits (got, without_row), "corbisk affine T: the bits without its last row");
  check (strcmp (message, ["corbisk: pose B (input 3) has a last row other than [0 0 0 1]" bottom_row]),
         ["corbisk affine T says: " message]);
  [~, message] = check_warned ("skelvane", {P, A, B, D.', S(1), S(2), S(3)}, {"skelvane:poseBottomRow"},
                               "skelvane plane pose transposed");
  check (strcmp (message, ["skelvane: plane pose (input 4) has a last row other than [0 0 0 1]" bottom_row]),
         ["skelvane plane pose transposed says: " message]);
  check_warned ("corbisk", {P, affine_T, affine_T}, {"corbisk:poseBottomRow"}, "corbisk both poses");

  ## The source as a vector: its first element is x.
  [got, message] = check_warned ("skelvane", {P, A, B, D, S, S(2), S(3)}, {"skelvane:sourceNotScalar"},
                                 "skelvane source x a vector");
  [want{1:2}] = skelvane (P, A, B, D, S(1), S(2), S(3));
  check (same_bits (got, want), "skelvane source x a vector: the bits of its first element");
  check (strcmp (message, ["skelvane: source x (input 5) is 1-by-3, and only its first element is used. " ...
                           "Give the source as three scalars: skelvane(..., S(1), S(2), S(3))."]),
         ["skelvane source x a vector says: " message]);

  ## A million poses: once, naming the first found in its stack.
  K = 1e6;
  stack = repmat (I, [1 1 K]);
  stack(4, 1:3, K) = [1 2 3];
  [~, message] = check_warned ("corbisk", {[1 2 3], stack, A}, {"corbisk:poseBottomRow"}, "corbisk last of 1e6");
  check (! isempty (strfind (message, "in its pose (:, :, 1000000),")), ["corbisk last of 1e6 says: " message]);
  stack(4, 1:3, :) = 1;
  [~, message] = check_warned ("skelvane", {[1 2 3], A, stack, D, S(1), S(2), S(3)}, {"skelvane:poseBottomRow"},
                               "skelvane all of 1e6");
  check (! isempty (strfind (message, "pose B (input 3) has a last row other than [0 0 0 1] in its pose (:, :, 1),")),
         ["skelvane all of 1e6 says: " message]);
  clear stack

  ## Made an error, a warning stops the call with its identifier, and the
  ## next call works.
  state = warning ("query", "corbisk:poseBottomRow");
  warning ("error", "corbisk:poseBottomRow");
  [~, err] = call_plugin ("corbisk", 2, {P, A, affine_T});
  warning (state.state, state.identifier);
  check (! isempty (err) && strcmp (err.identifier, "corbisk:poseBottomRow"), "a warning made an error raises it");
  [got{1:2}] = corbisk (P, A, dropped);
  check (same_bits (got, without_row), "the call after a warning made an error");

  printf ("warnings: %d failed\n", numel (failures));
  if (! isempty (failures))
    error ("run_warnings:failed", "%s", strjoin (failures, "\n"));
  endif
endfunction

function r = same_bits (x, y)
  r = numel (x) == numel (y) && all (cellfun (@(a, b) isequal (num2hex (a(:)), num2hex (b(:))), x, y));
endfunction
