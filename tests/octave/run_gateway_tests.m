## run_gateway_tests ()
##
## corbisk and skelvane called from Octave the way users call them: output
## sizes and classes, the known answers, empty point sets, NaN passing
## through, the elements that are never read, the source given as a vector,
## nargout 0, 1 and 2, inputs left untouched, a valid call right after an
## error, and the help texts, which must be those of help_dir (the build's,
## cmake/HelpTexts.cmake) and show version. Raises an error listing every
## failed check.

function run_gateway_tests (help_dir, version)
  failures = {};
  function check (ok, what)
    if (! ok)
      failures{end + 1} = what;
    endif
  endfunction

  I = eye (4);
  shift = I;
  shift(1:3, 4) = [3; 4; 0];
  sideways = I;
  sideways(1, 4) = 1;
  SEED = 5;
  rand ("twister", SEED);
  P = 6 * rand (5, 3) - 3;
  A = random_pose ("rigid");
  B = random_pose ("scaled");
  [D, S] = random_scene ();
  s = {A, B, D, S(1), S(2), S(3)};

  ## Sizes and classes.
  [m, d] = corbisk (P, A, B);
  check (isequal (size (m), [1 1]) && isequal (size (d), [5 1]), "corbisk 5-by-3: outputs 1-by-1 and 5-by-1");
  check (isa (m, "double") && isreal (m) && isa (d, "double") && isreal (d) && ! issparse (d),
         "corbisk outputs are real full doubles");
  [m, d] = skelvane (P, s{:});
  check (isequal (size (m), [1 1]) && isequal (size (d), [5 1]), "skelvane 5-by-3: outputs 1-by-1 and 5-by-1");
  check (all (isfinite (d)) && m == sum (d) / 5, "skelvane's mean is the mean of its distances");

  ## The known answers.
  [m, d] = corbisk ([1 2 3], I, shift);
  check (m == 5 && isequal (d, 5), "corbisk (1,2,3) moved by (3,4,0) gives 5");
  [m, d] = skelvane ([1 1 5; 1 1 5], I, sideways, I, 0, 0, 10);
  check (m == 1 && isequal (d, [1; 1]), "skelvane two points give 1 and [1; 1]");

  ## No points: an empty 0-by-1 output 2 and NaN in output 1.
  [m, d] = corbisk (zeros (0, 3), A, B);
  check (isnan (m) && isequal (size (d), [0 1]), "corbisk 0-by-3 gives NaN and 0-by-1");
  [m, d] = skelvane (zeros (0, 3), s{:});
  check (isnan (m) && isequal (size (d), [0 1]), "skelvane 0-by-3 gives NaN and 0-by-1");
  [m, d] = corbisk (zeros (0, 5), A, B);
  check (isnan (m) && isequal (size (d), [0 1]), "corbisk 0-by-5 gives NaN and 0-by-1");

  ## Values are never checked: NaN and Inf pass through to their own point
  ## and the mean, without an error.
  Q = P;
  Q(2, 1) = NaN;
  Q(4, 3) = Inf;
  [m, d] = corbisk (Q, A, B);
  check (isnan (m) && isequal (isnan (d), [0; 1; 0; 1; 0] == 1) && all (isfinite (d([1 3 5]))),
         "corbisk: NaN and Inf reach only their point and the mean");
  [m, d] = skelvane (Q, s{:});
  check (isnan (m) && all (isnan (d([2 4]))) && all (isfinite (d([1 3 5]))),
         "skelvane: NaN and Inf reach only their point and the mean");
  [m, d] = skelvane (P, A, B, D, S(1), NaN, S(3));
  check (isnan (m) && all (isnan (d)), "skelvane: a NaN source gives NaN everywhere");

  ## Columns past the third, row 4 of every pose and column 3 of the plane
  ## pose are never read.
  [m0, d0] = corbisk (P, A, B);
  A4 = A; A4(4, :) = NaN;
  B4 = B; B4(4, :) = [7 8 9 10];
  [m1, d1] = corbisk ([P, NaN(5, 2)], A4, B4);
  check (same_bits (m0, m1) && same_bits (d0, d1), "corbisk reads no extra column and no row 4");
  [m0, d0] = skelvane (P, s{:});
  D4 = D; D4(:, 3) = NaN; D4(4, :) = NaN;
  [m1, d1] = skelvane ([P, NaN(5, 1)], A4, B4, D4, S(1), S(2), S(3));
  check (same_bits (m0, m1) && same_bits (d0, d1), "skelvane reads no extra column, no row 4, no plane column 3");

  ## The source comes from three inputs; of a vector only the first element
  ## counts, and y and z still come from inputs 6 and 7.
  [m1, d1] = skelvane (P, A, B, D, [S(1), 99, 98], S(2), S(3));
  check (same_bits (m0, m1) && same_bits (d0, d1), "skelvane source x as a vector uses its first element");
  [m1, d1] = skelvane (P, A, B, D, S(:), [S(2); -1], S(3) * [1 1]);
  check (same_bits (m0, m1) && same_bits (d0, d1), "skelvane takes y and z from inputs 6 and 7");

  ## nargout 0, 1 and 2 give the same output 1.
  for fn = {"corbisk", "skelvane"}
    if (strcmp (fn{1}, "corbisk"))
      args = {P, A, B};
    else
      args = {P, s{:}};
    endif
    [both, err2] = call_plugin (fn{1}, 2, args);
    [one, err1] = call_plugin (fn{1}, 1, args);
    [none, err0] = call_plugin (fn{1}, 0, args);
    check (isempty (err0) && isempty (err1) && isempty (err2), [fn{1} ": nargout 0, 1, 2 succeed"]);
    check (numel (none) == 1 && same_bits (none{1}, both{1}) && same_bits (one{1}, both{1}),
           [fn{1} ": output 1 is the same with nargout 0, 1 and 2"]);
  endfor

  ## The inputs are only read.
  inputs = {P, A, B, D, [S(1) 2], S(2), S(3)};
  copies = cellfun (@(x) x + 0, inputs, "UniformOutput", false);
  corbisk (inputs{1:3});
  skelvane (inputs{:});
  check (all (cellfun (@same_bits, inputs, copies)), "the inputs are unchanged after the calls");

  ## An error leaves the plug-in ready for the next call.
  for fn = {"corbisk", "skelvane"}
    try
      feval (fn{1}, single (P), A, B);
    catch
    end_try_catch
  endfor
  [m, d] = corbisk ([1 2 3], I, shift);
  check (m == 5 && d == 5, "corbisk works right after an error");
  [m, d] = skelvane ([1 1 5; 1 1 5], I, sideways, I, 0, 0, 10);
  check (m == 1 && isequal (d, [1; 1]), "skelvane works right after an error");

  ## A large point set in one call, against the reference formulas.
  big = 6 * rand (100003, 3) - 3;
  [m, d] = corbisk (big, A, B);
  [rm, rd, mb, db] = reference_distances ("corbisk", big, A, B);
  check (all (abs (d - rd) <= 2 * db) && abs (m - rm) <= 2 * mb, "corbisk on 100003 points");

  ## Help: every form shows the text of <help_dir>/<name>.m, as Octave
  ## reads it from that file (a .oct file carries it built in, a MEX file has
  ## the .m file beside it), and it shows the version and how to call the
  ## function on its first lines; the folder's Contents.m shows the version.
  for fn = {"corbisk", "skelvane"}
    [text, format] = get_help_text (fn{1});
    check (strcmp (format, "plain text")
           && strcmp (text, get_help_text_from_file (fullfile (help_dir, [fn{1} ".m"]))),
           ["help " fn{1} " is the text of " help_dir "/" fn{1} ".m"]);
    first = strjoin (strsplit (evalc (["help " fn{1}]), "\n")(1:8), "\n");
    check (! isempty (strfind (first, [upper(fn{1}) "  "])) && ! isempty (strfind (first, [fn{1} "(POINTS"]))
           && ! isempty (strfind (first, ["corbisk-skelvane version " version "\n"])),
           ["help " fn{1} " shows the version and the calling form first"]);
  endfor
  folder = fileparts (which ("corbisk"));
  check (! isempty (strfind (evalc ("help (folder)"), ["Version " version "\n"])),
         ["help " folder " shows Contents.m with the version"]);

  printf ("gateway tests: %d failed\n", numel (failures));
  if (! isempty (failures))
    error ("run_gateway_tests:failed", "%s\n(random inputs from rand twister seed %d)", ...
           strjoin (failures, "\n"), SEED);
  endif
endfunction

function r = same_bits (x, y)
  r = isequal (size (x), size (y)) && isequal (num2hex (x(:)), num2hex (y(:)));
endfunction
