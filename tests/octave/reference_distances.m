## [MEAN, DISTANCES, MEAN_BOUND, DISTANCE_BOUNDS] = reference_distances ("corbisk", POINTS, A, B)
## [...] = reference_distances ("skelvane", POINTS, A, B, D, SX, SY, SZ)
##
## What corbisk and skelvane compute, written out in plain vectorised Octave
## in the documented order of operations, together with a bound on how far
## each result can lie from the exact value of the same formulas.
##
## The bound is a running forward error bound: the inputs are exact, and each
## double operation z = fl(x op y) on values known to within ex and ey adds
##   x +- y   ex + ey                                   + u|z|
##   x .* y   |x| ey + |y| ex + ex ey                   + u|z|
##   x ./ y   (ex + |z| ey) / (|y| - ey)  if ey < |y|,  + u|z|   else Inf
##   sqrt(x)  min(sqrt(ex), ex / sqrt(x))               + u|z|
## with u = 2^-53 (round to nearest). A plug-in that performs the same
## operations lies within the same bound of the exact value, so a plug-in
## and this reference may differ by twice the bound; an Inf bound means the
## geometry is degenerate enough (a line parallel to the plane) that nothing
## can be said.

function [mean_value, distances, mean_bound, distance_bounds] = reference_distances (fn, points, A, B, D, sx, sy, sz)
  p = {exact(points(:, 1)), exact(points(:, 2)), exact(points(:, 3))};
  a = place (A, p);
  b = place (B, p);
  switch (fn)
    case "corbisk"
      delta = vminus (a, b);
      distance = bsqrt (dot3 (delta, delta));
    case "skelvane"
      q = project (D, [sx(1), sy(1), sz(1)], a);
      d = vminus (q, b);
      w = vminus (b, a);
      k = bneg (bdivide (dot3 (w, d), dot3 (d, d)));
      v = cell (1, 3);
      for c = 1:3
        v{c} = bplus (btimes (k, d{c}), w{c});
      endfor
      distance = bsqrt (dot3 (v, v));
    otherwise
      error ("reference_distances: unknown function %s", fn);
  endswitch
  distances = distance.v;
  distance_bounds = distance.e;
  ## The sum in point order: cumsum's partial sums are exactly those.
  partial = cumsum (distances);
  if (isempty (partial))
    total = exact (0);
  else
    total = struct ("v", partial(end),
                    "e", sum (distance_bounds) + u () * sum (abs (partial)));
  endif
  mean = bdivide (total, exact (rows (points)));
  mean_value = mean.v;
  mean_bound = mean.e;
endfunction

function r = u ()
  r = 2^-53;
endfunction

function x = exact (v)
  x = struct ("v", v, "e", zeros (size (v)));
endfunction

function z = rounded (v, propagated)
  z = struct ("v", v, "e", propagated + u () * abs (v));
endfunction

function z = bplus (x, y)
  z = rounded (x.v + y.v, x.e + y.e);
endfunction

function z = bminus (x, y)
  z = rounded (x.v - y.v, x.e + y.e);
endfunction

function z = bneg (x)
  z = struct ("v", -x.v, "e", x.e);
endfunction

function z = btimes (x, y)
  z = rounded (x.v .* y.v, abs (x.v) .* y.e + abs (y.v) .* x.e + x.e .* y.e);
endfunction

function z = bdivide (x, y)
  q = x.v ./ y.v;
  e = (x.e + abs (q) .* y.e) ./ (abs (y.v) - y.e);
  e(! (y.e < abs (y.v))) = Inf;
  z = rounded (q, e);
endfunction

function z = bsqrt (x)
  r = sqrt (x.v);
  e = sqrt (x.e);
  positive = r > 0;
  e(positive) = min (e(positive), x.e(positive) ./ r(positive));
  z = rounded (r, e);
endfunction

function r = vminus (x, y)
  r = {bminus(x{1}, y{1}), bminus(x{2}, y{2}), bminus(x{3}, y{3})};
endfunction

## Products added x, y, z in this order.
function r = dot3 (x, y)
  r = bplus (bplus (btimes (x{1}, y{1}), btimes (x{2}, y{2})), btimes (x{3}, y{3}));
endfunction

## Row r of the placement: ((m(r,1) x + m(r,2) y) + m(r,3) z) + m(r,4).
## Row 4 of the pose is never read.
function r = place (M, p)
  r = cell (1, 3);
  for row = 1:3
    m = @(c) exact (M(row, c));
    r{row} = bplus (bplus (bplus (btimes (m(1), p{1}), btimes (m(2), p{2})),
                           btimes (m(3), p{3})), m(4));
  endfor
endfunction

## [a b c], the 3-by-3 determinant of the columns a, b, c, as its six
## products with the factors in column order, added left to right.
function r = det3 (a, b, c)
  term = @(i, j, k) btimes (btimes (a{i}, b{j}), c{k});
  r = bplus (term (1, 2, 3), term (2, 3, 1));
  r = bplus (r, term (3, 1, 2));
  r = bminus (r, term (3, 2, 1));
  r = bminus (r, term (2, 1, 3));
  r = bminus (r, term (1, 3, 2));
endfunction

## The central projection of the points `a` from the source onto the plane
## of the plane pose D: Q1 = origin (column 4), Q2 = Q1 + column 1, Q3 = Q1 +
## column 2; t = -(numerator / denominator) from two 4-by-4 determinants.
function q = project (D, source, a)
  q1 = {exact(D(1, 4)), exact(D(2, 4)), exact(D(3, 4))};
  q2 = {bplus(q1{1}, exact (D(1, 1))), bplus(q1{2}, exact (D(2, 1))), bplus(q1{3}, exact (D(3, 1)))};
  q3 = {bplus(q1{1}, exact (D(1, 2))), bplus(q1{2}, exact (D(2, 2))), bplus(q1{3}, exact (D(3, 2)))};
  s = {exact(source(1)), exact(source(2)), exact(source(3))};
  numerator = bminus (bplus (bminus (det3 (q2, q3, s), det3 (q1, q3, s)), det3 (q1, q2, s)),
                      det3 (q1, q2, q3));
  e = vminus (a, s);
  denominator = bplus (bminus (det3 (q2, q3, e), det3 (q1, q3, e)), det3 (q1, q2, e));
  t = bneg (bdivide (numerator, denominator));
  q = cell (1, 3);
  for c = 1:3
    q{c} = bplus (btimes (e{c}, t), s{c});
  endfor
endfunction
