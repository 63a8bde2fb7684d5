% Prints the ratio table of one kernel_bench run from its JSON output
% (medians of the repetitions):
%   kernel_ratios(jsonFile)
function kernel_ratios(jsonFile)
  runs = jsondecode(fileread(jsonFile)).benchmarks;
  if (! iscell(runs))
    runs = num2cell(runs);
  end
  ns = containers.Map();
  for k = 1:numel(runs)
    r = runs{k};
    if (isfield(r, "aggregate_name") && ! strcmp(r.aggregate_name, "median"))
      continue;
    end
    if (isfield(r, "ns_per_point"))
      ns(r.run_name) = r.ns_per_point;
    end
  end
  paths = {"scalar", "sse2", "avx2", "avx512"};
  sizes = [1000 100000 10000000];
  printf("Nanoseconds per point (median):\n\n");
  printf("| kernel | N | %s | -O2 loop | memory floor | sum floor |\n", strjoin(paths, " | "));
  printf("|---|---|%s---|---|---|\n", repmat("---|", 1, numel(paths)));
  for kernel = {"corbisk", "skelvane"}
    for n = sizes
      printf("| %s | %d |", kernel{1}, n);
      for p = paths
        printf(" %s |", value(ns, sprintf("%s/%s/%d", kernel{1}, p{1}, n)));
      end
      printf(" %s | %s | %s |\n", value(ns, sprintf("%s/baseline_O2/%d", kernel{1}, n)), ...
             value(ns, sprintf("floor/memory/%d", n)), value(ns, sprintf("floor/sum/%d", n)));
    end
  end
  printf("\nRatios (fastest path = the one the dispatch picks on this CPU):\n\n");
  printf("| kernel | N | -O2 loop / fastest path (goal >= 6 at 1e5) | fastest path / larger floor (goal <= 1.3) | mean only / with distances |\n");
  printf("|---|---|---|---|---|\n");
  for kernel = {"corbisk", "skelvane"}
    for n = sizes
      best = Inf;
      for p = paths
        key = sprintf("%s/%s/%d", kernel{1}, p{1}, n);
        if (isKey(ns, key)) best = min(best, ns(key)); end
      end
      baseline = ns(sprintf("%s/baseline_O2/%d", kernel{1}, n));
      floor = max(ns(sprintf("floor/memory/%d", n)), ns(sprintf("floor/sum/%d", n)));
      meanOnly = ns(sprintf("%s_mean_only/best/%d", kernel{1}, n));
      printf("| %s | %d | %.1f | %.2f | %.2f |\n", kernel{1}, n, baseline / best, best / floor, meanOnly / best);
    end
  end
end

function s = value(ns, key)
  if (isKey(ns, key))
    s = sprintf("%.2f", ns(key));
  else
    s = "-";
  end
end
