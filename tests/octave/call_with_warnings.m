## [OUTPUTS, ERR, WARNED, PROBLEM, MESSAGES] = call_with_warnings (FN, NOUT, ARGS)
##
## call_plugin, and the identifiers of the warnings the call gave, in the
## order given (a cell of strings, empty if none), and their MESSAGES. Octave tells only the
## last warning's identifier, so the call is made again with that warning
## turned off, until a call gives none: each call must give one warning
## fewer than the one before, the same error or none, and the bits of the
## first, or PROBLEM says what went wrong ("" if nothing did). So every
## warning found is also one that warning ("off", id) silences, with the
## results unchanged. The warnings' states are restored afterwards.

function [outputs, err, warned, problem, messages] = call_with_warnings (fn, nout, args)
  ## Each state changed is put back as it was queried (warning (warning ())
  ## would leave an identifier not set before as it is now), once the calls
  ## are made: call_plugin catches what they raise.
  changed = {warning("query", "backtrace")};
  ## Only the warnings' own lines: no "called from" lines to count.
  warning ("off", "backtrace");
  warned = {};
  messages = {};
  problem = "";
  [outputs, err, count, last, message] = counted_call (fn, nout, args);
  while (count > 0 && isempty (problem))
    warned = [{last}, warned];
    messages = [{message}, messages];
    changed{end + 1} = warning ("query", last);
    warning ("off", last);
    [again, again_err, left, last, message] = counted_call (fn, nout, args);
    if (left != count - 1)
      problem = sprintf ("%d warning(s) with %s turned off, after %d", left, warned{1}, count);
    elseif (! isequal (identifier_of (again_err), identifier_of (err)))
      problem = sprintf ("with %s turned off: error '%s', before '%s'", warned{1},
                         identifier_of (again_err), identifier_of (err));
    elseif (! same_bits (again, outputs))
      problem = sprintf ("with %s turned off, the outputs' bits change", warned{1});
    endif
    count = left;
  endwhile
  for k = numel (changed):-1:1
    warning (changed{k}.state, changed{k}.identifier);
  endfor
endfunction

## The call, how many warnings it showed, and the identifier and message of
## the last.
function [outputs, err, count, last, message] = counted_call (fn, nout, args)
  lastwarn ("", "");
  shown = evalc ("[outputs, err] = call_plugin (fn, nout, args);");
  count = numel (regexp (shown, '^warning: ', "start", "lineanchors"));
  [message, last] = lastwarn ();
endfunction

function id = identifier_of (err)
  id = "";
  if (! isempty (err))
    id = err.identifier;
  endif
endfunction

function r = same_bits (x, y)
  r = numel (x) == numel (y);
  for k = 1:numel (x)
    r = r && isequal (size (x{k}), size (y{k})) && isequal (num2hex (x{k}(:)), num2hex (y{k}(:)));
  endfor
endfunction
