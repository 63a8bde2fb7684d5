## run_case_table (FILE)
##
## Runs every case of the shared case table FILE against the plug-ins on
## Octave's path: each output's class, size and bits (a NaN the table marks
## as made by the arithmetic as this CPU's default NaN), or the identifier of
## the error raised; and the warnings given, each of which must be one that
## warning ("off", id) silences with the bits unchanged. Cases with an argument Octave cannot make (a row count
## past 2^31-1) are skipped. Raises an error listing every failed case.

function run_case_table (file)
  cases = read_cases (file);
  failures = {};
  passed = 0;
  skipped = 0;
  for c = cases
    if (any (cellfun (@(a) a.unallocated, c.args)))
      skipped++;
      continue;
    endif
    args = cellfun (@case_argument, c.args, "UniformOutput", false);
    [outputs, err, warned, problem] = call_with_warnings (c.fn, c.nargout, args);
    if (isempty (problem) && ! isequal (warned, c.warnings))
      problem = sprintf ("warned of [%s], expected [%s]", strjoin (warned, " "), strjoin (c.warnings, " "));
    endif
    if (isempty (problem))
      problem = check_case (c, outputs, err);
    endif
    if (isempty (problem))
      passed++;
    else
      failures{end + 1} = sprintf ("%s (line %d): %s", c.name, c.line, problem);
    endif
  endfor
  printf ("case table: %d passed, %d skipped, %d failed\n", passed, skipped, numel (failures));
  if (! isempty (failures) || passed == 0)
    error ("run_case_table:failed", "%s", strjoin (failures, "\n"));
  endif
endfunction

function problem = check_case (c, outputs, err)
  problem = "";
  if (! isempty (c.error))
    if (isempty (err))
      problem = ["returned normally, expected error " c.error];
    elseif (! strcmp (err.identifier, c.error))
      problem = sprintf ("raised %s (%s), expected %s", err.identifier, err.message, c.error);
    elseif (isempty (err.message))
      problem = "raised an empty message";
    endif
    return;
  endif
  if (! isempty (err))
    problem = sprintf ("raised %s: %s", err.identifier, err.message);
    return;
  endif
  if (numel (outputs) != numel (c.outputs))
    problem = sprintf ("returned %d outputs, expected %d", numel (outputs), numel (c.outputs));
    return;
  endif
  [made_words, made_hex] = default_nans ();
  for k = 1:numel (outputs)
    value = outputs{k};
    expected = c.outputs{k};
    if (! isa (value, "double") || ! isreal (value) || issparse (value))
      problem = sprintf ("output %d is not a real full double", k);
    elseif (! isequal (size (value), [expected.rows, expected.cols]))
      problem = sprintf ("output %d is %d-by-%d, expected %d-by-%d", k, rows (value),
                         columns (value), expected.rows, expected.cols);
    else
      actual = cellstr (num2hex (value(:)));
      expected_hex = expected.hex(:);
      [made, which] = ismember (expected_hex, made_words);
      expected_hex(made) = made_hex(which(made));
      wrong = find (! strcmpi (actual(:), expected_hex), 1);
      if (! isempty (wrong))
        problem = sprintf ("output %d element %d is %s, expected %s (%s)", k, wrong, actual{wrong},
                           expected_hex{wrong}, expected.hex{wrong});
      endif
    endif
    if (! isempty (problem))
      return;
    endif
  endfor
endfunction
