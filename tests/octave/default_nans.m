## [WORDS, HEX] = default_nans ()
##
## The case table's words for a NaN the arithmetic makes (see the table's
## header), and the bits each stands for on this CPU: its default NaN, which
## is what 0/0 gives here, and that NaN negated.

function [words, hex] = default_nans ()
  words = {"default_nan"; "-default_nan"};
  zero = zeros (1);
  made = zero / zero;
  hex = cellstr (num2hex ([made; -made]));
endfunction
