## make_cases (FILE, HEADER_FROM)
##
## Writes the shared case table FILE (default: tests/cases.txt beside this
## folder) from the plug-ins on Octave's path, keeping the comment header at
## the top of HEADER_FROM (default: FILE itself). Every expected value is what the plug-in
## returns, and is accepted only after it agrees with the plain Octave
## formulas of reference_distances within their error bound (and with the
## exact answer, where one is known); every rejected call must raise the
## identifier the case names. The warnings a call gives are written too,
## once they are the ones the plain rules of expected_warnings name; a
## rejected call must give none. The generator's random numbers come from
## fixed seeds, so running it again gives the same table.
##
##   octave-cli --eval "addpath('<build>/octave'); addpath('tests/octave'); make_cases"

function make_cases (file, header_from)
  if (nargin < 1)
    file = fullfile (fileparts (mfilename ("fullpath")), "..", "cases.txt");
  endif
  if (nargin < 2)
    header_from = file;
  endif
  header = read_header (header_from);
  SEED = 20240611;
  rand ("twister", SEED);
  printf ("make_cases: random cases from rand twister seed %d\n", SEED);
  cases = [corbisk_cases(), skelvane_cases(), warning_cases(), rejected_cases()];
  names = cellfun (@(c) c.name, cases, "UniformOutput", false);
  if (numel (unique (names)) != numel (names))
    error ("make_cases: case names repeat");
  endif
  write_table (file, header, cases);
  printf ("make_cases: wrote %d cases to %s\n", numel (cases), file);
endfunction

## ---------------------------------------------------------------- corbisk

function cases = corbisk_cases ()
  I = eye (4);
  shift = translation (3, 4, 0);
  cases = {};

  P = 6 * rand (5, 3) - 3;
  A = random_pose ("rigid");
  B = random_pose ("scaled");
  cases{end + 1} = valid ("corbisk_5x3_sizes", "corbisk", 2, {P, A, B});
  cases{end + 1} = valid ("corbisk_0x3_gives_nan", "corbisk", 2, {zeros(0, 3), A, B}, NaN, zeros (0, 1));
  cases{end + 1} = valid ("corbisk_translation_345_gives_5", "corbisk", 2, {[1 2 3], I, shift}, 5, 5);
  cases{end + 1} = valid ("corbisk_translation_345_everywhere", "corbisk", 2,
                          {[0 0 0; -7 11 2; 1e6 -3e5 42; 0.5 0.25 -0.125], I, shift}, 5, [5; 5; 5; 5]);
  cases{end + 1} = valid ("corbisk_equal_poses_give_0", "corbisk", 2, {P, A, A}, 0, zeros (5, 1));

  ## Extra point columns and row 4 of the poses are never read.
  P7 = 6 * rand (7, 3) - 3;
  plain = valid ("corbisk_7_points", "corbisk", 2, {P7, A, B});
  wide = valid ("corbisk_fourth_column_unread", "corbisk", 2, {[P7, NaN(7, 1)], A, B});
  A4 = A; A4(4, :) = [7 8 9 10];
  B4 = B; B4(4, :) = NaN;
  bottom = valid ("corbisk_row_4_unread", "corbisk", 2, {P7, A4, B4});
  swapped = valid ("corbisk_swapped_poses", "corbisk", 2, {P7, B, A});
  require_same (plain, wide);
  require_same (plain, bottom);
  require_same (plain, swapped);
  cases(end + 1:end + 4) = {plain, wide, bottom, swapped};

  cases{end + 1} = valid ("corbisk_nan_and_inf_points", "corbisk", 2,
                          {[1 2 3; NaN 0 0; 4 5 6; 0 Inf 0], I, shift}, NaN, [5; NaN; 5; NaN]);
  ## A made NaN (inf - inf) meeting NaNs carried from the points (NA, -NaN)
  ## in the sum, in both orders: the sum's NaN comes from the earlier point
  ## on every CPU family.
  made_first = [0 Inf 0; NA 0 0; 1 2 3; -NaN 0 0];
  cases{end + 1} = valid ("corbisk_made_nan_before_carried_nans", "corbisk", 2, {made_first, I, shift},
                          NaN, [NaN; NaN; 5; NaN]);
  cases{end + 1} = valid ("corbisk_carried_nans_before_made_nan", "corbisk", 2,
                          {made_first([2 4 3 1], :), I, shift}, NaN, [NaN; NaN; 5; NaN]);
  A_nan = A; A_nan(2, 3) = NaN;
  cases{end + 1} = valid ("corbisk_nan_in_pose", "corbisk", 2, {P, A_nan, B}, NaN, NaN (5, 1));

  ## Random poses and points; lengths around the vector widths.
  for n = [1 3 13 29 39]
    A = random_pose ("rigid");
    if (mod (n, 2))
      B = random_pose ("near", A);
    else
      B = random_pose ("scaled");
    endif
    cases{end + 1} = valid (sprintf ("corbisk_random_%d", n), "corbisk", 2, {6 * rand(n, 3) - 3, A, B});
  endfor

  ## Output 1 alone is the same with nargout 0, 1 and 2.
  args = {6 * rand(11, 3) - 3, random_pose("rigid"), random_pose("scaled")};
  both = valid ("corbisk_nargout_2", "corbisk", 2, args);
  one = valid ("corbisk_nargout_1", "corbisk", 1, args);
  none = valid ("corbisk_nargout_0", "corbisk", 0, args);
  require_same_mean (both, one);
  require_same_mean (both, none);
  cases(end + 1:end + 3) = {both, one, none};
endfunction

## ---------------------------------------------------------------- skelvane

function cases = skelvane_cases ()
  I = eye (4);
  p = [1 1 5];
  cases = {};

  cases{end + 1} = valid ("skelvane_two_points_give_1", "skelvane", 2,
                          {[p; p], I, translation(1, 0, 0), I, 0, 0, 10}, 1, [1; 1]);
  cases{end + 1} = valid ("skelvane_0x3_gives_nan", "skelvane", 2,
                          {zeros(0, 3), I, translation(1, 0, 0), I, 0, 0, 10}, NaN, zeros (0, 1));
  cases{end + 1} = valid ("skelvane_shift_along_projection_line", "skelvane", 2,
                          {p, I, translation(0.5, 0.5, -2.5), I, 0, 0, 10}, 0, 0);
  upward = valid ("skelvane_upward_shift", "skelvane", 2, {p, I, translation(0, 0, 1), I, 0, 0, 10});
  if (abs (upward.outputs{1} - 1 / sqrt (19)) > 4 * eps (1 / sqrt (19)))
    error ("make_cases: the upward shift does not give 1/sqrt(19)");
  endif
  cases{end + 1} = upward;
  cases{end + 1} = valid ("skelvane_second_placement_at_projection", "skelvane", 2,
                          {p, I, translation(1, 1, -5), I, 0, 0, 10}, NaN, NaN);
  cases{end + 1} = valid ("skelvane_line_parallel_to_plane", "skelvane", 2,
                          {[1 0 10], I, translation(1, 0, 0), I, 0, 0, 10}, NaN, NaN);

  ## A random scene, then the same with what must never be read spoiled.
  [D, S] = random_scene ();
  A = random_pose ("scaled");
  B = random_pose ("near", A);
  P = 6 * rand (9, 3) - 3;
  plain = valid ("skelvane_9_points", "skelvane", 2, {P, A, B, D, S(1), S(2), S(3)});
  wide = valid ("skelvane_fourth_column_unread", "skelvane", 2, {[P, NaN(9, 2)], A, B, D, S(1), S(2), S(3)});
  A4 = A; A4(4, :) = [7 8 9 10];
  B4 = B; B4(4, :) = NaN;
  D4 = D; D4(:, 3) = NaN; D4(4, :) = NaN;
  unread = valid ("skelvane_row_4_and_plane_column_3_unread", "skelvane", 2, {P, A4, B4, D4, S(1), S(2), S(3)});
  ## Input 5 as a vector: its first element is x; y and z still come from
  ## inputs 6 and 7.
  vector = valid ("skelvane_source_x_as_vector", "skelvane", 2, {P, A, B, D, [S(1), 99, -99], S(2), S(3)});
  require_same (plain, wide);
  require_same (plain, unread);
  require_same (plain, vector);
  cases(end + 1:end + 4) = {plain, wide, unread, vector};

  cases{end + 1} = valid ("skelvane_nan_point", "skelvane", 2,
                          {[p; NaN 1 5; p], I, translation(1, 0, 0), I, 0, 0, 10}, NaN, [1; NaN; 1]);
  ## b at q makes 0/0 for the first point; the second carries NA.
  cases{end + 1} = valid ("skelvane_made_nan_before_na", "skelvane", 2,
                          {[p; NA 1 5], I, translation(1, 1, -5), I, 0, 0, 10}, NaN, [NaN; NaN]);
  cases{end + 1} = valid ("skelvane_nan_source", "skelvane", 2, {P, A, B, D, S(1), NaN, S(3)}, NaN, NaN (9, 1));

  for n = [1 5 11 23 37]
    [D, S] = random_scene ();
    if (mod (n, 3) == 2)
      A = random_pose ("scaled");
    else
      A = random_pose ("rigid");
    endif
    if (n < 20)
      B = random_pose ("near", A);
    else
      B = random_pose ("rigid");
    endif
    cases{end + 1} = valid (sprintf ("skelvane_random_%d", n), "skelvane", 2,
                            {6 * rand(n, 3) - 3, A, B, D, S(1), S(2), S(3)});
  endfor

  [D, S] = random_scene ();
  A = random_pose ("rigid");
  args = {6 * rand(13, 3) - 3, A, random_pose("near", A), D, S(1), S(2), S(3)};
  both = valid ("skelvane_nargout_2", "skelvane", 2, args);
  one = valid ("skelvane_nargout_1", "skelvane", 1, args);
  none = valid ("skelvane_nargout_0", "skelvane", 0, args);
  require_same_mean (both, one);
  require_same_mean (both, none);
  cases(end + 1:end + 3) = {both, one, none};
endfunction

## ---------------------------------------------------------------- warned

## Likely mistakes, which warn and give what they always gave: points held
## as columns (3 rows, more columns) are read as 3 points, a pose in the
## row-vector convention loses its translation, of a source coordinate
## only the first element counts. Each kind warns once a call, however
## many inputs show it, in the order of the inputs (the plane pose is a
## pose). Their random numbers come after the other cases' own.
function cases = warning_cases ()
  I = eye (4);
  shift = translation (3, 4, 0);
  A = random_pose ("rigid");
  B = random_pose ("scaled");
  [D, S] = random_scene ();
  P = 6 * rand (6, 3) - 3;
  columns = 6 * rand (3, 4) - 3;
  cases = {
    valid("corbisk_points_3x4_as_columns", "corbisk", 2, {columns, A, B})
    valid("corbisk_row_vector_convention_pose", "corbisk", 2, {[1 2 3], I, shift.'}, 0, 0)
    valid("skelvane_plane_pose_transposed", "skelvane", 2, {P, A, B, D.', S(1), S(2), S(3)})
    valid("skelvane_every_source_a_vector", "skelvane", 2, {P, A, B, D, S(1) * [1 1], S(2) * [1; 1], S(:)})
    valid("skelvane_every_warning", "skelvane", 2, {[columns, columns], A, B.', D, S(1), S(2), S(:)})
  }.';
endfunction

## ---------------------------------------------------------------- rejected

function cases = rejected_cases ()
  P = [1 2 3; 4 5 6];
  I = eye (4);
  c = {P, I, I};
  s = {P, I, I, I, 0, 0, 10};
  huge = struct ("unallocated_rows", 2^31, "unallocated_cols", 3);
  cases = {
    rejected("corbisk_no_inputs", "corbisk", 1, {}, "inputCount")
    rejected("corbisk_two_inputs", "corbisk", 1, c(1:2), "inputCount")
    rejected("corbisk_four_inputs", "corbisk", 1, [c, {I}], "inputCount")
    rejected("skelvane_six_inputs", "skelvane", 1, s(1:6), "inputCount")
    rejected("skelvane_eight_inputs", "skelvane", 1, [s, {1}], "inputCount")
    rejected("corbisk_three_outputs", "corbisk", 3, c, "outputCount")
    rejected("skelvane_three_outputs", "skelvane", 3, s, "outputCount")
    rejected("corbisk_single_points", "corbisk", 1, with (c, 1, single (P)), "notRealDouble")
    rejected("corbisk_int32_pose_a", "corbisk", 1, with (c, 2, int32 (I)), "notRealDouble")
    rejected("corbisk_logical_pose_b", "corbisk", 1, with (c, 3, true (4)), "notRealDouble")
    rejected("corbisk_complex_points", "corbisk", 1, with (c, 1, complex (P)), "notRealDouble")
    rejected("corbisk_sparse_pose_a", "corbisk", 1, with (c, 2, sparse (I)), "notRealDouble")
    rejected("skelvane_char_points", "skelvane", 1, with (s, 1, char (zeros (2, 3))), "notRealDouble")
    rejected("skelvane_cell_plane_pose", "skelvane", 1, with (s, 4, cell (4, 4)), "notRealDouble")
    rejected("skelvane_struct_source_z", "skelvane", 1, with (s, 7, struct ()), "notRealDouble")
    rejected("skelvane_single_pose_b", "skelvane", 1, with (s, 3, single (I)), "notRealDouble")
    rejected("skelvane_complex_source_y", "skelvane", 1, with (s, 6, complex (0)), "notRealDouble")
    rejected("skelvane_sparse_points", "skelvane", 1, with (s, 1, sparse (P)), "notRealDouble")
    rejected("corbisk_points_two_columns", "corbisk", 1, with (c, 1, P(:, 1:2)), "pointColumns")
    rejected("corbisk_points_0x0", "corbisk", 1, with (c, 1, []), "pointColumns")
    rejected("skelvane_points_one_column", "skelvane", 1, with (s, 1, P(:, 1)), "pointColumns")
    rejected("corbisk_too_many_points", "corbisk", 1, with (c, 1, huge), "tooManyPoints")
    rejected("skelvane_too_many_points", "skelvane", 1, with (s, 1, huge), "tooManyPoints")
    rejected("corbisk_pose_a_3x4", "corbisk", 1, with (c, 2, I(1:3, :)), "poseSize")
    rejected("corbisk_pose_b_4x3", "corbisk", 1, with (c, 3, I(:, 1:3)), "poseSize")
    rejected("skelvane_plane_pose_16x1", "skelvane", 1, with (s, 4, I(:)), "poseSize")
    rejected("skelvane_pose_a_5x5", "skelvane", 1, with (s, 2, eye (5)), "poseSize")
    rejected("skelvane_empty_source_x", "skelvane", 1, with (s, 5, []), "emptySource")
    rejected("skelvane_empty_source_z", "skelvane", 1, with (s, 7, zeros (1, 0)), "emptySource")
    ## A refused call gives its error alone, whatever else it holds.
    rejected("corbisk_points_as_columns_with_3x4_pose", "corbisk", 1, {reshape(1:15, 3, 5), I, I(1:3, :)}, "poseSize")
  }.';
endfunction

## ---------------------------------------------------------------- helpers

function pose = translation (x, y, z)
  pose = eye (4);
  pose(1:3, 4) = [x; y; z];
endfunction

function args = with (args, position, value)
  args{position} = value;
endfunction

## A call that must succeed: runs it, checks the outputs' sizes, checks them
## against the reference formulas and, if given, against the exact answer.
function c = valid (name, fn, nout, args, mean_value, distances)
  [outputs, err, warned, problem] = call_with_warnings (fn, nout, args);
  if (! isempty (err))
    error ("make_cases: %s raised %s: %s", name, err.identifier, err.message);
  endif
  if (! isempty (problem) || ! isequal (warned, expected_warnings (fn, args)))
    error ("make_cases: %s warned of [%s], not of [%s] %s", name, strjoin (warned, " "),
           strjoin (expected_warnings (fn, args), " "), problem);
  endif
  n = rows (args{1});
  if (numel (outputs) != max (nout, 1) || ! isequal (size (outputs{1}), [1 1])
      || (nout == 2 && ! isequal (size (outputs{2}), [n 1])))
    error ("make_cases: %s returned outputs of the wrong number or size", name);
  endif
  [ref_mean, ref_distances, mean_bound, distance_bounds] = reference_distances (fn, args{:});
  check_within (name, outputs{1}, ref_mean, mean_bound);
  if (nout == 2)
    check_within (name, outputs{2}, ref_distances, distance_bounds);
  endif
  if (nargin > 4)
    if (! same_values (outputs{1}, mean_value) || (nout == 2 && ! same_values (outputs{2}, distances)))
      error ("make_cases: %s does not give the known answer", name);
    endif
  endif
  c = struct ("name", name, "fn", fn, "nargout", nout, "args", {args}, "outputs", {outputs},
              "made", {made_nans(name, fn, nout, args, outputs)}, "warned", {warned}, "error", "");
endfunction

## The warnings a call of FN with ARGS must give, in their order: points of
## 3 rows and more columns, a pose whose last row is not 0 0 0 1, a source
## coordinate of more than one element.
function ids = expected_warnings (fn, args)
  ids = {};
  if (rows (args{1}) == 3 && columns (args{1}) > 3)
    ids{end + 1} = [fn ":pointsTransposed"];
  endif
  last_rows = cellfun (@(pose) reshape (pose(4, :, :), 4, []), args(2:min (4, end)), "UniformOutput", false);
  if (any (any ([last_rows{:}] != [0; 0; 0; 1])))
    ids{end + 1} = [fn ":poseBottomRow"];
  endif
  if (numel (args) == 7 && any (cellfun (@numel, args(5:7)) > 1))
    ids{end + 1} = [fn ":sourceNotScalar"];
  endif
endfunction

## Which output NaNs the arithmetic made rather than carried from an input:
## the case is called again with the payload of every input NaN changed. A
## carried NaN comes out changed with it (nothing in the kernels depends on a
## NaN's payload, and the operand order that picks which NaN wins depends
## only on which operands are NaN). A made one stays this CPU's default NaN,
## negated where the formula negates it. MADE holds one logical array per
## output.
function made = made_nans (name, fn, nout, args, outputs)
  [again, err] = call_with_warnings (fn, nout, cellfun (@other_nan_payloads, args, "UniformOutput", false));
  if (! isempty (err))
    error ("make_cases: %s raised %s with other NaN payloads", name, err.identifier);
  endif
  [~, made_hex] = default_nans ();
  made = cell (size (outputs));
  for k = 1:numel (outputs)
    nan_here = isnan (outputs{k});
    if (! isequal (nan_here, isnan (again{k})))
      error ("make_cases: %s: a NaN's payload changed which outputs are NaN", name);
    endif
    made{k} = nan_here & strcmp (cellstr (num2hex (outputs{k})), cellstr (num2hex (again{k})));
    if (any (made{k}(:)) && ! all (ismember (cellstr (num2hex (outputs{k}(made{k}))), made_hex)))
      error ("make_cases: %s: a made NaN is not this CPU's default NaN or its negation", name);
    endif
  endfor
endfunction

## VALUE with the lowest payload bit of every NaN flipped (the next one up
## where that would leave no payload, an infinity).
function value = other_nan_payloads (value)
  if (! isa (value, "double") || ! isreal (value) || issparse (value))
    return;
  endif
  at = find (isnan (value));
  bits = typecast (value(at), "uint64");
  changed = typecast (bitxor (bits, uint64 (1)), "double");
  no_payload = ! isnan (changed);
  changed(no_payload) = typecast (bitxor (bits(no_payload), uint64 (2)), "double");
  value(at) = changed;
endfunction

## A call that must be rejected with <fn>:<reason>. Calls with an argument
## too large to make in Octave are written unchecked.
function c = rejected (name, fn, nout, args, reason)
  identifier = [fn ":" reason];
  if (! any (cellfun (@is_unallocated, args)))
    [~, err, warned] = call_with_warnings (fn, nout, args);
    if (isempty (err) || ! strcmp (err.identifier, identifier) || ! isempty (warned))
      error ("make_cases: %s was not rejected with %s alone", name, identifier);
    endif
  endif
  c = struct ("name", name, "fn", fn, "nargout", nout, "args", {args}, "outputs", {{}}, "made", {{}},
              "warned", {{}}, "error", identifier);
endfunction

function r = is_unallocated (value)
  r = isstruct (value) && isfield (value, "unallocated_rows");
endfunction

## The plug-in and the reference perform the same operations, each within
## the reference's running error bound of the exact value, so they may differ
## by twice that bound (plus 2^-40 of it for the bound's own rounding).
## Where either is NaN both must be.
function check_within (name, actual, expected, bound)
  both_nan = isnan (actual) & isnan (expected);
  ok = both_nan | actual == expected | abs (actual - expected) <= 2 * bound * (1 + 2^-40);
  if (! all (ok(:)))
    error ("make_cases: %s differs from the reference formulas beyond their bound", name);
  endif
endfunction

## Same size and bits; NaN matches NaN (which NaN is the plug-ins' own).
function r = same_values (x, y)
  r = isequal (size (x), size (y)) && all ((isnan (x(:)) & isnan (y(:)))
                                            | strcmp (cellstr (num2hex (x(:))), cellstr (num2hex (y(:)))));
endfunction

function r = same_bits (x, y)
  r = isequal (size (x), size (y)) && isequal (num2hex (x(:)), num2hex (y(:)));
endfunction

function require_same (a, b)
  for k = 1:numel (a.outputs)
    if (! same_bits (a.outputs{k}, b.outputs{k}))
      error ("make_cases: %s and %s differ in output %d", a.name, b.name, k);
    endif
  endfor
endfunction

function require_same_mean (a, b)
  if (! same_bits (a.outputs{1}, b.outputs{1}))
    error ("make_cases: %s and %s differ in output 1", a.name, b.name);
  endif
endfunction

## ---------------------------------------------------------------- writing

function header = read_header (file)
  header = {};
  if (! exist (file, "file"))
    return;
  endif
  lines = strsplit (fileread (file), "\n");
  for k = 1:numel (lines)
    if (isempty (lines{k}) || lines{k}(1) != "#" || strncmp (lines{k}, "# Generated by", 14))
      break;
    endif
    header{end + 1} = lines{k};
  endfor
endfunction

function write_table (file, header, cases)
  out = [header, {"# Generated by tests/octave/make_cases.m from the Octave plug-ins; run it again", ...
                  "# rather than editing the cases by hand.", ""}];
  for k = 1:numel (cases)
    c = cases{k};
    out{end + 1} = sprintf ("case %s", c.name);
    out{end + 1} = sprintf ("call %s %d", c.fn, c.nargout);
    for a = 1:numel (c.args)
      out{end + 1} = ["arg " describe(c.args{a})];
    endfor
    for w = 1:numel (c.warned)
      out{end + 1} = ["warn " c.warned{w}];
    endfor
    if (isempty (c.error))
      for o = 1:numel (c.outputs)
        value = c.outputs{o};
        out{end + 1} = strtrim (sprintf ("expect %d %d %s", rows (value), columns (value),
                                         hex_words (value, c.made{o})));
      endfor
    else
      out{end + 1} = sprintf ("error %s", c.error);
    endif
    out{end + 1} = "end";
    out{end + 1} = "";
  endfor
  fid = fopen (file, "w");
  if (fid < 0)
    error ("make_cases: cannot write %s", file);
  endif
  fputs (fid, strjoin (out, "\n"));
  fclose (fid);
endfunction

function text = describe (value)
  if (is_unallocated (value))
    text = sprintf ("double %d %d unallocated", value.unallocated_rows, value.unallocated_cols);
    return;
  endif
  if (ndims (value) != 2)
    error ("make_cases: the table holds two-dimensional arguments only");
  endif
  flags = "";
  if (isnumeric (value) && iscomplex (value))
    flags = [flags " complex"];
  endif
  if (issparse (value))
    flags = [flags " sparse"];
  endif
  text = sprintf ("%s %d %d%s", class (value), rows (value), columns (value), flags);
  if (isa (value, "double") && isempty (flags) && ! isempty (value))
    text = [text " " hex_words(value)];
  endif
endfunction

## The table's words for VALUE: the hex of each element, or for those MADE
## marks (default: none) default_nan or -default_nan.
function text = hex_words (value, made)
  text = "";
  if (isempty (value))
    return;
  endif
  words = cellstr (num2hex (value(:)));
  if (nargin > 1)
    [made_words, made_hex] = default_nans ();
    [~, which] = ismember (words(made(:)), made_hex);
    words(made(:)) = made_words(which);
  endif
  text = strjoin (words.', " ");
endfunction
