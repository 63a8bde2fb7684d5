## run_rejections ()
##
## Every wrong argument, in every position of both plug-ins, must raise the
## error its rule gives, <function>:<reason>, with a message that names the
## function (and the input, for a wrong input), and leave the plug-in
## working: a valid call follows every rejection. A wrong class says how to
## convert the input where double(x) would. One call per rule also checks
## the message word for word. Raises an error listing every failure.

function run_rejections ()
  I = eye (4);
  P = [1 2 3; 4 5 6];
  shift = I;
  shift(1:3, 4) = [3; 4; 0];
  valid = struct ("corbisk", {{P, I, shift}}, "skelvane", {{P, I, shift, I, 0, 0, 10}});
  ## What a valid call gives, to check after each rejection.
  answers = struct ("corbisk", 5, "skelvane", 0);
  [~, d] = skelvane (P, I, shift, I, 0, 0, 10);
  answers.skelvane = sum (d) / 2;

  not_real_double = {single(1), int32(1), true, "a", {1}, struct("a", 1), complex(1, 0), sparse(1)};
  class_names = {"single", "int32", "logical", "char", "cell", "struct", "complex", "sparse"};
  converts = [true, true, true, true, false, false, false, false];  # to a real full double by double(x)

  failures = {};
  calls = 0;
  function err = expect_error (fn, nout, args, reason, what, position)
    calls++;
    [~, err] = call_plugin (fn, nout, args);
    identifier = [fn ":" reason];
    if (isempty (err))
      failures{end + 1} = sprintf ("%s %s: accepted, expected %s", fn, what, identifier);
    elseif (! strcmp (err.identifier, identifier))
      failures{end + 1} = sprintf ("%s %s: raised %s (%s), expected %s", fn, what, err.identifier,
                                   err.message, identifier);
    elseif (isempty (strfind (err.message, fn))
            || (position > 0 && isempty (strfind (err.message, sprintf ("input %d", position)))))
      failures{end + 1} = sprintf ("%s %s: message \"%s\" names neither function nor input", fn, what,
                                   err.message);
    endif
    [m, next_err] = call_plugin (fn, 1, valid.(fn));
    if (! isempty (next_err) || ! isequal (m{1}, answers.(fn)))
      failures{end + 1} = sprintf ("%s %s: the next valid call failed", fn, what);
    endif
  endfunction

  for fn = {"corbisk", "skelvane"}
    fn = fn{1};
    good = valid.(fn);
    inputs = numel (good);

    ## Argument counts.
    for n = [0:inputs - 1, inputs + 1, inputs + 2]
      args = [good, repmat({1}, 1, max (0, n - inputs))];
      expect_error (fn, 1, args(1:n), "inputCount", sprintf ("with %d inputs", n), 0);
    endfor
    for nout = [3 4]
      expect_error (fn, nout, good, "outputCount", sprintf ("with %d outputs", nout), 0);
    endfor

    ## Anything but a real full double, in every position.
    for position = 1:inputs
      for k = 1:numel (not_real_double)
        args = good;
        ## At the right size, so that only the class is wrong.
        args{position} = resize_like (not_real_double{k}, good{position});
        what = sprintf ("input %d %s", position, class_names{k});
        err = expect_error (fn, 1, args, "notRealDouble", what, position);
        if (! isempty (err) && isempty (strfind (err.message, "; convert it with double(x)")) == converts(k))
          failures{end + 1} = sprintf ("%s %s: \"%s\" %s how to convert it", fn, what, err.message,
                                       {"tells", "does not tell"}{1 + converts(k)});
        endif
      endfor
    endfor

    ## Point sets with fewer than three columns, or more than two dimensions.
    for bad = {zeros(2, 2), zeros(2, 1), zeros(2, 0), [], zeros(0, 2), 1, zeros(2, 3, 2), zeros(2, 1, 3)}
      args = good;
      args{1} = bad{1};
      expect_error (fn, 1, args, "pointColumns", sprintf ("points %s", size_text (bad{1})), 1);
    endfor

    ## Poses (and the plane pose) that are neither 4-by-4 nor, for pose A
    ## and pose B, 4-by-4-by-K.
    poses = 2:3;
    if (strcmp (fn, "skelvane"))
      poses = 2:4;
    endif
    for position = poses
      bads = {I(1:3, :), I(:, 1:3), I(:), I(:).', eye(5), [], 1, zeros(2, 8), zeros(4, 8), ...
              zeros(4, 2, 2), zeros(4, 4, 1, 2), zeros(4, 4, 2, 2), zeros(3, 4, 2)};
      if (position == 4)
        bads(end + 1:end + 2) = {zeros(4, 4, 2), zeros(4, 4, 0)};
      endif
      for bad = bads
        args = good;
        args{position} = bad{1};
        expect_error (fn, 1, args, "poseSize", sprintf ("input %d %s", position, size_text (bad{1})),
                      position);
      endfor
    endfor

    ## Two stacks of different counts; the first broken rule of the later
    ## input is the one named.
    for counts = [2 3; 5 0; 0 2]'
      args = good;
      args{2} = zeros (4, 4, counts(1));
      args{3} = zeros (4, 4, counts(2));
      expect_error (fn, 1, args, "poseCount", sprintf ("stacks of %d and %d", counts), 3);
    endfor
  endfor

  ## Empty source coordinates.
  for position = 5:7
    for bad = {[], zeros(1, 0), zeros(0, 3)}
      args = valid.skelvane;
      args{position} = bad{1};
      expect_error ("skelvane", 1, args, "emptySource", sprintf ("input %d %s", position,
                                                                 size_text (bad{1})), position);
    endfor
  endfor

  ## The exact words, alike in every form. (Octave's MEX error call puts the
  ## function's name in front by itself, so a MEX gateway must not.)
  s = valid.skelvane;
  points_rule = "points (input 1) must be an N-by-3 real double matrix (columns after the third are ignored)";
  pose_rule = "must be a 4-by-4 real double matrix or a 4-by-4-by-K stack of them";
  exact = {
    "corbisk", 1, {P, I}, "corbisk: expected 3 inputs (points, pose A, pose B), got 2"
    "skelvane", 3, s, "skelvane: at most 2 outputs (mean, distances), 3 requested"
    "corbisk", 1, {single(P), I, I}, ["corbisk: " points_rule ", got a non-double array of size 2-by-3; convert it with double(x)"]
    "corbisk", 1, {{P}, I, I}, ["corbisk: " points_rule ", got a non-double array of size 1-by-1"]
    "skelvane", 1, [{P(:, 1:2)}, s(2:end)], ["skelvane: " points_rule ", got an array of size 2-by-2"]
    "corbisk", 1, {cat(3, P, P), I, I}, ["corbisk: " points_rule ", got an array of size 2-by-3-by-2"]
    "corbisk", 1, {P, I(1:3, :), I}, ["corbisk: pose A (input 2) " pose_rule ", got an array of size 3-by-4"]
    "corbisk", 1, {P, reshape(I, 4, 2, 2), I}, ...
      ["corbisk: pose A (input 2) " pose_rule ", got an array of size 4-by-2-by-2"]
    "corbisk", 1, {P, I, zeros(4, 4, 1, 2)}, ...
      ["corbisk: pose B (input 3) " pose_rule ", got an array of size 4-by-4-by-1-by-2"]
    "skelvane", 1, [s(1:2), {complex(I)}, s(4:7)], ...
      ["skelvane: pose B (input 3) " pose_rule ", got a complex array of size 4-by-4"]
    "skelvane", 1, [s(1:3), {zeros(4, 4, 2)}, s(5:7)], ...
      "skelvane: plane pose (input 4) must be a 4-by-4 real double matrix, got an array of size 4-by-4-by-2"
    "skelvane", 1, [s(1:3), {sparse(I)}, s(5:7)], ...
      "skelvane: plane pose (input 4) must be a 4-by-4 real double matrix, got a sparse array of size 4-by-4"
    "corbisk", 1, {P, zeros(4, 4, 2), zeros(4, 4, 3)}, ...
      "corbisk: pose B (input 3) must be a stack of 2 poses, as pose A (input 2) is, got 3 poses (an array of size 4-by-4-by-3)"
    "skelvane", 1, [s(1:6), {[]}], "skelvane: source z (input 7) must be a real double scalar, got an array of size 0-by-0"
  };
  for k = 1:rows (exact)
    [fn, nout, args, message] = exact{k, :};
    calls++;
    [~, err] = call_plugin (fn, nout, args);
    if (isempty (err) || ! strcmp (err.message, message))
      failures{end + 1} = sprintf ("%s: the message is \"%s\", expected \"%s\"", fn,
                                   message_of (err), message);
    endif
  endfor

  printf ("rejections: %d calls, %d failed\n", calls, numel (failures));
  if (! isempty (failures))
    error ("run_rejections:failed", "%s", strjoin (failures, "\n"));
  endif
endfunction

## VALUE's class (and complexity, sparsity) at the size of LIKE.
function r = resize_like (value, like)
  if (iscell (value))
    r = repmat (value, size (like));
  elseif (isstruct (value))
    r = repmat (value, size (like));
  elseif (issparse (value))
    r = sparse (like);
  elseif (isnumeric (value) && iscomplex (value))
    r = complex (like, zeros (size (like)));
  elseif (ischar (value))
    r = repmat ("a", size (like));
  elseif (islogical (value))
    r = like != 0;
  else
    r = cast (like, class (value));
  endif
endfunction

function text = size_text (value)
  text = strjoin (arrayfun (@num2str, size (value), "UniformOutput", false), "x");
endfunction

function text = message_of (err)
  if (isempty (err))
    text = "(no error)";
  else
    text = err.message;
  endif
endfunction
