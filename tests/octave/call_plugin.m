## [OUTPUTS, ERR] = call_plugin (FN, NOUT, ARGS)
##
## Calls plug-in FN with the inputs ARGS, asking for NOUT outputs. With NOUT
## 0 the call is a bare statement and OUTPUTS holds what it left in ans.
## ERR is the error raised, or [] if none was.

function [outputs, err] = call_plugin (fn, nout, args)
  outputs = {};
  err = [];
  try
    if (nout == 0)
      feval (fn, args{:});
      outputs = {ans};
    else
      outputs = cell (1, nout);
      [outputs{:}] = feval (fn, args{:});
    endif
  catch caught
    err = caught;
  end_try_catch
endfunction
