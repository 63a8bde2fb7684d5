% Times both plug-ins in Octave against the same formulas written as
% vectorised Octave code, and a one-point call against a call of a MEX file
% that does nothing. Every figure is a ratio of two timings taken in this
% run, alternating between the two sides, median of the repetitions.
%
%   octave_bench(pluginDir, emptyMexDir, n, repetitions)
function octave_bench(pluginDir, emptyMexDir, n, repetitions)
  addpath(pluginDir);
  addpath(emptyMexDir);
  rand("seed", 42);
  points = rand(n, 3) * 2 - 1;
  A = [0.99 -0.1 0.05 0.1; 0.1 0.99 -0.02 -0.2; -0.05 0.02 0.99 0.3; 0 0 0 1];
  B = [0.98 -0.12 0.04 0.12; 0.12 0.98 -0.03 -0.18; -0.04 0.03 0.98 0.33; 0 0 0 1];
  D = [1 0 0 0; 0 1 0 0; 0.1 0.05 1 -5; 0 0 0 1];
  S = [0.2 -0.1 20];

  % The results must agree before their timings mean anything.
  [m1, d1] = corbisk(points, A, B);
  [m2, d2] = corbiskOctave(points, A, B);
  assert(max(abs(d1 - d2)) <= 1e-12 * max(1, max(abs(d2))));
  [m1, d1] = skelvane(points, A, B, D, S(1), S(2), S(3));
  [m2, d2] = skelvaneOctave(points, A, B, D, S);
  assert(max(abs(d1 - d2)) <= 1e-9 * max(1, max(abs(d2))));

  one = points(1, :);
  calls = 2000;
  printf("| measure | value | goal |\n|---|---|---|\n");
  r = ratio(@() corbiskOctave(points, A, B), @() corbisk(points, A, B), repetitions);
  printf("| corbisk N=%d: vectorised Octave time / plug-in time | %.1f | >= 8 |\n", n, r);
  r = ratio(@() skelvaneOctave(points, A, B, D, S), ...
            @() skelvane(points, A, B, D, S(1), S(2), S(3)), repetitions);
  printf("| skelvane N=%d: vectorised Octave time / plug-in time | %.1f | >= 15 |\n", n, r);
  [r, tEmpty] = ratio(@() repeatCall(@() empty_mex(one, A, B), calls), ...
                      @() repeatCorbisk(one, A, B, calls), repetitions);
  printf("| corbisk 1 point: call time / empty MEX call time | %.2f | <= 1.3 |\n", 1 / r);
  r = ratio(@() repeatCall(@() empty_mex(one, A, B, D, S(1), S(2), S(3)), calls), ...
            @() repeatSkelvane(one, A, B, D, S, calls), repetitions);
  printf("| skelvane 1 point: call time / empty MEX call time | %.2f | <= 1.3 |\n", 1 / r);
  printf("(empty MEX call: %.2f us)\n", tEmpty / calls * 1e6);
end

% Median over the repetitions of time(slow) / time(fast), the two timed
% alternately so that a busy machine slows both alike.
function [r, tSlow] = ratio(slow, fast, repetitions)
  slow(); fast();
  ratios = zeros(repetitions, 1);
  slowTimes = zeros(repetitions, 1);
  for k = 1:repetitions
    t0 = tic; slow(); slowTimes(k) = toc(t0);
    t0 = tic; fast(); tFast = toc(t0);
    ratios(k) = slowTimes(k) / tFast;
  end
  r = median(ratios);
  tSlow = median(slowTimes);
end

function repeatCall(f, calls)
  for k = 1:calls
    f();
  end
end

% The plug-in calls as a user writes them, both outputs taken.
function repeatCorbisk(p, A, B, calls)
  for k = 1:calls
    [m, d] = corbisk(p, A, B);
  end
end

function repeatSkelvane(p, A, B, D, S, calls)
  for k = 1:calls
    [m, d] = skelvane(p, A, B, D, S(1), S(2), S(3));
  end
end

% The formulas as vectorised Octave code, in the same order of operations.
function [m, d] = corbiskOctave(p, A, B)
  a = place(A, p);
  b = place(B, p);
  e = a - b;
  d = sqrt((e(:, 1) .^ 2 + e(:, 2) .^ 2) + e(:, 3) .^ 2);
  m = sum(d) / rows(p);
end

function [m, d] = skelvaneOctave(p, A, B, D, S)
  a = place(A, p);
  b = place(B, p);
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

function x = place(M, p)
  x = [((M(1, 1) * p(:, 1) + M(1, 2) * p(:, 2)) + M(1, 3) * p(:, 3)) + M(1, 4), ...
       ((M(2, 1) * p(:, 1) + M(2, 2) * p(:, 2)) + M(2, 3) * p(:, 3)) + M(2, 4), ...
       ((M(3, 1) * p(:, 1) + M(3, 2) * p(:, 2)) + M(3, 3) * p(:, 3)) + M(3, 4)];
end

% [a b c] for fixed columns a, b and one column per point in c.
function v = det3(a, b, c)
  v = a(1) * b(2) * c(:, 3) + a(2) * b(3) * c(:, 1) + a(3) * b(1) * c(:, 2) ...
      - a(3) * b(2) * c(:, 1) - a(2) * b(1) * c(:, 3) - a(1) * b(3) * c(:, 2);
end
