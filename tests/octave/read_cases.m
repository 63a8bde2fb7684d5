## CASES = read_cases (FILE)
##
## Reads the shared case table (format in its header) into a struct array
## with fields name, line, fn, nargout, args, warnings, outputs and error.
## Each of args is a struct (class, rows, cols, complex, sparse,
## unallocated, hex) and each of outputs a struct (rows, cols, hex); hex is
## a cell of 16-digit strings, warnings a cell of identifiers. A malformed line is an error naming the line, so that no case is
## dropped unnoticed.

function cases = read_cases (file)
  text = fileread (file);
  lines = strsplit (text, "\n");
  cases = struct ("name", {}, "line", {}, "fn", {}, "nargout", {}, "args", {}, ...
                  "warnings", {}, "outputs", {}, "error", {});
  current = [];
  for n = 1:numel (lines)
    line = lines{n};
    hash = find (line == "#", 1);
    if (! isempty (hash))
      line = line(1:hash - 1);
    endif
    w = strsplit (strtrim (line));
    if (isempty (w) || isempty (w{1}))
      continue;
    endif
    bad = @() error ("read_cases:malformed", "%s:%d: malformed line", file, n);
    switch (w{1})
      case "case"
        if (! isempty (current) || numel (w) != 2)
          bad ();
        endif
        current = struct ("name", w{2}, "line", n, "fn", "", "nargout", NaN, ...
                          "args", {{}}, "warnings", {{}}, "outputs", {{}}, "error", "");
      case "call"
        if (isempty (current) || numel (w) != 3)
          bad ();
        endif
        current.fn = w{2};
        current.nargout = str2double (w{3});
      case "arg"
        if (isempty (current) || numel (w) < 4)
          bad ();
        endif
        a = struct ("class", w{2}, "rows", str2double (w{3}), "cols", str2double (w{4}), ...
                    "complex", false, "sparse", false, "unallocated", false, "hex", {{}});
        k = 5;
        while (k <= numel (w) && any (strcmp (w{k}, {"complex", "sparse", "unallocated"})))
          a.(w{k}) = true;
          k++;
        endwhile
        a.hex = w(k:end);
        if (! isempty (a.hex) && numel (a.hex) != a.rows * a.cols)
          bad ();
        endif
        current.args{end + 1} = a;
      case "warn"
        if (isempty (current) || numel (w) != 2)
          bad ();
        endif
        current.warnings{end + 1} = w{2};
      case "expect"
        if (isempty (current) || numel (w) < 3)
          bad ();
        endif
        o = struct ("rows", str2double (w{2}), "cols", str2double (w{3}), "hex", {w(4:end)});
        if (numel (o.hex) != o.rows * o.cols)
          bad ();
        endif
        current.outputs{end + 1} = o;
      case "error"
        if (isempty (current) || numel (w) != 2)
          bad ();
        endif
        current.error = w{2};
      case "end"
        if (isempty (current) || isempty (current.fn) || isempty (current.error) == isempty (current.outputs))
          bad ();
        endif
        cases(end + 1) = current;
        current = [];
      otherwise
        bad ();
    endswitch
  endfor
  if (! isempty (current))
    error ("read_cases:malformed", "%s: case %s has no end", file, current.name);
  endif
endfunction
