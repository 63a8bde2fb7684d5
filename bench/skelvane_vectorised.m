% skelvane as a user would write it in vectorised Octave (or MATLAB) code,
% in the plug-in's order of operations: the figure the benchmarks beat.
%   [m, d] = skelvane_vectorised(points, poseA, poseB, planePose, sx, sy, sz)
function [m, d] = skelvane_vectorised(p, A, B, D, sx, sy, sz)
  S = [sx sy sz];
  a = placed_by(A, p);
  b = placed_by(B, p);
  O = D(1:3, 4)';
  Q = [O; O + D(1:3, 1)'; O + D(1:3, 2)'];
  e = a - S;
  num = det([1 1 1 1; Q' S']);
  den = det3(Q(2, :), Q(3, :), e) - det3(Q(1, :), Q(3, :), e) + det3(Q(1, :), Q(2, :), e);
  t = -(num ./ den);
  q = e .* t + S;
  dd = q - b;
  w = b - a;
  k = -(sum(w .* dd, 2) ./ sum(dd .* dd, 2));
  v = k .* dd + w;
  d = sqrt(sum(v .^ 2, 2));
  m = sum(d) / rows(p);
end

% [a b c] for fixed columns a, b and one column per point in c.
function v = det3(a, b, c)
  v = a(1) * b(2) * c(:, 3) + a(2) * b(3) * c(:, 1) + a(3) * b(1) * c(:, 2) ...
      - a(3) * b(2) * c(:, 1) - a(2) * b(1) * c(:, 3) - a(1) * b(3) * c(:, 2);
end
