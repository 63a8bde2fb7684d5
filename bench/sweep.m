% Time per point of each plug-in's .oct form and of the same formulas as
% vectorised Octave code, over N = 1 to 1e7 points, both outputs taken, the
% calls back to back: the lines "sweep <form> <kernel> <N> <ns per point>"
% that run-benchmarks.sh plots (bench/headline.py). Medians of `repetitions`,
% the two forms alternating; a repetition of few points makes as many calls
% as keep it well above the clock's resolution.
%   sweep(octDir, repetitions)
function sweep(octDir, repetitions)
  addpath(octDir);
  rand("seed", 42);
  A = [0.99 -0.1 0.05 0.1; 0.1 0.99 -0.02 -0.2; -0.05 0.02 0.99 0.3; 0 0 0 1];
  B = [0.98 -0.12 0.04 0.12; 0.12 0.98 -0.03 -0.18; -0.04 0.03 0.98 0.33; 0 0 0 1];
  D = [1 0 0 0; 0 1 0 0; 0.1 0.05 1 -5; 0 0 0 1];
  S = [0.2 -0.1 20];
  for n = 10 .^ (0:7)
    points = rand(n, 3) * 2 - 1;
    calls = max(1, ceil(1e4 / n));
    kernels = {
      "corbisk", @() repeat(@corbisk, {points, A, B}, calls), ...
                 @() repeat(@corbisk_vectorised, {points, A, B}, calls)
      "skelvane", @() repeat(@skelvane, {points, A, B, D, S(1), S(2), S(3)}, calls), ...
                  @() repeat(@skelvane_vectorised, {points, A, B, D, S(1), S(2), S(3)}, calls)
    };
    for k = 1:rows(kernels)
      plugin = zeros(repetitions, 1);
      vectorised = zeros(repetitions, 1);
      kernels{k, 2}();
      kernels{k, 3}();
      for r = 1:repetitions
        plugin(r) = kernels{k, 2}();
        vectorised(r) = kernels{k, 3}();
      end
      printf("sweep oct %s %d %.4g\n", kernels{k, 1}, n, median(plugin) / (calls * n) * 1e9);
      printf("sweep vectorised-octave %s %d %.4g\n", kernels{k, 1}, n, median(vectorised) / (calls * n) * 1e9);
    end
  end
end

function t = repeat(f, args, calls)
  t0 = tic;
  for c = 1:calls
    [m, d] = f(args{:});
  end
  t = toc(t0);
end
