% Prints the thread tables of one kernel_bench run of the threads/
% benchmarks from its JSON output (medians of the repetitions):
%   thread_ratios(jsonFile)
%   thread_ratios(jsonFile, "min")   the fastest repetitions instead
% For each kernel and point count: nanoseconds per point on the run's path
% (the fastest, or BENCH_THREADS_PATH's) with 1, 2, 4, 8 and all threads and
% as the host calls it ("default": the threshold and the default count), as
% ratios to the in-order sum floor and to the one-thread call; then where
% threads start to pay (the crossover each threshold is meant to sit at),
% and the goals against this run.
function thread_ratios(jsonFile, aggregate)
  if (nargin < 2)
    aggregate = "median";
  end
  [ns, context] = benchmark_times(jsonFile, aggregate);
  path = context.fastest_path;
  if (isfield(context, "threads_path"))
    path = context.threads_path;
  end
  all = str2double(context.all_threads);
  counts = {"1", "2", "4", "8", "all", "default"};
  labels = {"1", "2", "4", "8", sprintf("all (%d)", all), "default"};
  sizes = [1e3 3e3 1e4 3e4 1e5 3e5 1e6 1e7];

  for kernel = {"corbisk", "skelvane"}
    k = kernel{1};
    printf("%s, %s path, with distances, %s of the repetitions: ns per point (/ sum floor, / one thread)\n\n", ...
           k, path, aggregate);
    printf("| N | sum floor |");
    printf(" %s threads |", labels{:});
    printf(" mean only, default |\n|---|---|%s---|\n", repmat("---|", 1, numel(counts)));
    crossover = NaN;
    worst = 0;
    for n = sizes
      floor = lookup(ns, sprintf("threads/floor/sum/%d", n));
      one = lookup(ns, sprintf("threads/%s/1/%d", k, n));
      printf("| %d | %.2f |", n, floor);
      for c = counts
        t = lookup(ns, sprintf("threads/%s/%s/%d", k, c{1}, n));
        if (isnan(t))
          printf(" - |");  % a count of at least all the CPUs
        else
          printf(" %.2f (%.2f, %.2f) |", t, t / floor, t / one);
        end
      end
      worst = max(worst, lookup(ns, sprintf("threads/%s/default/%d", k, n)) / one);
      meanOnly = lookup(ns, sprintf("threads/%s_mean_only/default/%d", k, n));
      printf(" %.2f (%.2f) |\n", meanOnly, meanOnly / floor);
      % The smallest N from which the fastest thread count beats one
      % thread at every larger N of the sweep.
      best = min(cellfun(@(c) lookup(ns, sprintf("threads/%s/%s/%d", k, c, n)), {"2", "4", "8", "all"}));
      if (best < one)
        if (isnan(crossover)) crossover = n; end
      else
        crossover = NaN;
      end
    end
    printf("\nThreads are faster from N = %d of this sweep on (%s).\n", crossover, k);
    default = @(n) lookup(ns, sprintf("threads/%s/default/%d", k, n)) / lookup(ns, sprintf("threads/floor/sum/%d", n));
    printf("Goals for %s, default threads: N = 1e6 %.2f times the sum floor (at most 1.15), N = 1e5 %.2f (at most %.1f), the worst N %.2f times one thread (at most 1.02).\n\n", ...
           k, default(1e6), default(1e5), goal_at_1e5(k), worst);
  end
end

% The goal at N = 1e5: corbisk within 1.3 times the sum floor, skelvane 1.5.
function g = goal_at_1e5(kernel)
  if (strcmp(kernel, "corbisk"))
    g = 1.3;
  else
    g = 1.5;
  end
end

function t = lookup(ns, key)
  if (isKey(ns, key))
    t = ns(key);
  else
    t = NaN;
  end
end
