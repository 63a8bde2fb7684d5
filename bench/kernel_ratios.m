% Prints the ratio table of one kernel_bench run from its JSON output
% (medians of the repetitions):
%   kernel_ratios(jsonFile)
function kernel_ratios(jsonFile)
  [ns, context] = benchmark_times(jsonFile);
  paths = {"scalar", "sse2", "avx2", "avx512"};
  kernels = {"corbisk", "skelvane"};
  sizes = [1000 100000 10000000];
  % The arithmetic bound (see arithmeticBound in kernel_bench.cpp), in
  % cycles per point, turned into nanoseconds with the measured clock: the
  % add chain takes one addition's latency per step.
  latency = str2double(context.add_latency_cycles);
  bound = @(kernel, n) str2double(context.(["bound_cycles_" kernel])) ...
                       * ns(sprintf("floor/add_chain/%d", n)) / latency;

  printf("Nanoseconds per point (median):\n\n");
  printf("| kernel | N | %s | -O2 loop | memory floor | sum floor | arithmetic bound |\n", strjoin(paths, " | "));
  printf("|---|---|%s---|---|---|---|\n", repmat("---|", 1, numel(paths)));
  path_table(kernels, sizes, paths, @(kernel, p, n) value(ns, sprintf("%s/%s/%d", kernel, p, n)), ...
             @(kernel, n) sprintf(" %s | %s | %s | %.2f |", value(ns, sprintf("%s/baseline_O2/%d", kernel, n)), ...
                                  value(ns, sprintf("floor/memory/%d", n)), ...
                                  value(ns, sprintf("floor/sum/%d", n)), bound(kernel, n)));
  printf("\nThe clock from the add chain: %.2f GHz. Arithmetic bound: corbisk %s cycles per point (%s), skelvane %s (%s).\n", ...
         latency / ns("floor/add_chain/100000"), context.bound_cycles_corbisk, ...
         context.bound_by_corbisk, context.bound_cycles_skelvane, context.bound_by_skelvane);

  printf("\nInterleaved rows (NumPy's C order) / columns (MATLAB's layout, NumPy's Fortran order), per path:\n\n");
  printf("| kernel | N | %s |\n", strjoin(paths, " | "));
  printf("|---|---|%s\n", repmat("---|", 1, numel(paths)));
  path_table(kernels, sizes, paths, @(kernel, p, n) quotient(ns, sprintf("%s_rows/%s/%d", kernel, p, n), ...
                                                        sprintf("%s/%s/%d", kernel, p, n)), ...
             @(kernel, n) "");

  printf("\nRatios (fastest path = the fastest of the paths this CPU runs):\n\n");
  printf("| kernel | N | -O2 loop / fastest path | fastest path / sum floor | fastest path / larger floor | fastest path / arithmetic bound | mean only / with distances |\n");
  printf("|---|---|---|---|---|---|---|\n");
  for kernel = kernels
    for n = sizes
      best = Inf;
      for p = paths
        key = sprintf("%s/%s/%d", kernel{1}, p{1}, n);
        if (isKey(ns, key)) best = min(best, ns(key)); end
      end
      baseline = ns(sprintf("%s/baseline_O2/%d", kernel{1}, n));
      sumFloor = ns(sprintf("floor/sum/%d", n));
      floor = max(ns(sprintf("floor/memory/%d", n)), sumFloor);
      meanOnly = ns(sprintf("%s_mean_only/best/%d", kernel{1}, n));
      printf("| %s | %d | %.1f | %.2f | %.2f | %.2f | %.2f |\n", kernel{1}, n, baseline / best, ...
             best / sumFloor, best / floor, best / bound(kernel{1}, n), meanOnly / best);
    end
  end
  printf("\nGoals: -O2 loop / fastest path >= 6 at N = 1e5 for both kernels; corbisk <= 1.3 times the sum floor at 1e5 and the larger floor at 1e7; skelvane <= 3 times the sum floor at 1e5; rows <= 1.2 times columns.\n");
end

function s = value(ns, key)
  if (isKey(ns, key))
    s = sprintf("%.2f", ns(key));
  else
    s = "-";
  end
end


% One row per kernel and size: a cell per path, then the rest of the row.
function path_table(kernels, sizes, paths, cell, rest)
  for kernel = kernels
    for n = sizes
      printf("| %s | %d |", kernel{1}, n);
      for p = paths
        printf(" %s |", cell(kernel{1}, p{1}, n));
      end
      printf("%s\n", rest(kernel{1}, n));
    end
  end
end

function s = quotient(ns, numerator, denominator)
  if (isKey(ns, numerator) && isKey(ns, denominator))
    s = sprintf("%.2f", ns(numerator) / ns(denominator));
  else
    s = "-";
  end
end
