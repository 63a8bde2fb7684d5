% corbisk as a user would write it in vectorised Octave (or MATLAB) code,
% in the plug-in's order of operations: the figure the benchmarks beat.
%   [m, d] = corbisk_vectorised(points, poseA, poseB)
function [m, d] = corbisk_vectorised(p, A, B)
  a = placed_by(A, p);
  b = placed_by(B, p);
  e = a - b;
  d = sqrt((e(:, 1) .^ 2 + e(:, 2) .^ 2) + e(:, 3) .^ 2);
  m = sum(d) / rows(p);
end
