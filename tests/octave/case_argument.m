## VALUE = case_argument (ARG)
##
## The Octave value of one argument of the case table, ARG as read_cases
## returns it (fields class, rows, cols, complex, sparse, unallocated, hex).
## Real full doubles take their values from hex (column-major) or are zero;
## every other argument is zero-filled. An unallocated argument has no Octave
## value; callers skip its case.

function value = case_argument (arg)
  r = arg.rows;
  c = arg.cols;
  switch (arg.class)
    case "double"
      if (arg.complex)
        value = complex (zeros (r, c), zeros (r, c));
      elseif (arg.sparse)
        value = sparse (r, c);
      elseif (isempty (arg.hex))
        value = zeros (r, c);
      else
        value = reshape (hex2num (arg.hex(:)), r, c);
      endif
    case {"single", "int32"}
      value = zeros (r, c, arg.class);
    case "logical"
      value = false (r, c);
    case "char"
      value = char (zeros (r, c));
    case "cell"
      value = cell (r, c);
    case "struct"
      value = repmat (struct (), r, c);
    otherwise
      error ("case_argument: unknown class '%s'", arg.class);
  endswitch
endfunction
