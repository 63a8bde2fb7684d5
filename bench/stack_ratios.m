% Prints the tables of the stacked calls from one run of kernel_bench's
% one-core benchmarks and one of its threaded ones (their JSON outputs),
% medians of the repetitions:
%   stack_ratios(oneCoreJson, threadsJson)
%   stack_ratios(oneCoreJson, threadsJson, "min")   the fastest repetitions
% Nanoseconds per pose and point of one stacked call of K poses, mean only,
% against the loop of K one-pose calls (K times the one-pose call, the same
% per pose and point at every K: timed at K = 8 and 64) and against the
% bound the arithmetic sets on the core's pipes (stackBoundCycles in
% kernel_bench.cpp, turned into nanoseconds with the clock of the add
% chain). A stack is A (pose A K poses, pose B one matrix), B (the other
% way round) or both.
function stack_ratios(oneCoreJson, threadsJson, aggregate)
  if (nargin < 3)
    aggregate = "median";
  end
  [one, context] = benchmark_times(oneCoreJson, aggregate);
  [threads, threadsContext] = benchmark_times(threadsJson, aggregate);
  best = context.fastest_path;
  nsPerCycle = NaN;
  if (isKey(one, "floor/add_chain/100000"))
    nsPerCycle = one("floor/add_chain/100000") / str2double(context.stack_add_latency_cycles);
  end
  kernels = {"corbisk", "skelvane"};
  stacks = {"a", "b", "both"};
  loopOf = @(k) ifelse(k <= 8, 8, 64);

  printf("One core, %s path, mean only, %s of the repetitions: ns per pose and point (clock %.2f GHz)\n\n", ...
         best, aggregate, 1 / nsPerCycle);
  printf("| kernel | stack | K | N | stacked | loop of K calls | stacked / loop | bound | stacked / bound | bound by |\n");
  printf("|---|---|---|---|---|---|---|---|---|---|\n");
  for kernel = kernels
    for stack = stacks
      for k = [1 8 64 1000]
        for n = [1e3 1e5 1e6]
          key = sprintf("stacks/%s/%s/best/%d/%d", kernel{1}, stack{1}, k, n);
          if (! isKey(one, key))
            continue;
          end
          t = one(key);
          loop = lookup(one, sprintf("stack_loop/%s/best/%d/%d", kernel{1}, loopOf(k), n));
          [cycles, limit] = bound(context, kernel{1}, stack{1}, best, k);
          printf("| %s | %s | %d | %d | %.3f | %.3f | %.2f | %.3f | %.2f | %s |\n", kernel{1}, stack{1}, k, n, ...
                 t, loop, t / loop, cycles * nsPerCycle, t / (cycles * nsPerCycle), limit);
        end
      end
    end
  end

  printf("\nOne core, every path, K = 64, N = 1e5, mean only: ns per pose and point (/ the path's bound)\n\n");
  paths = {"scalar", "sse2", "avx2", "avx512", "neon"};
  printf("| kernel | stack |%s\n", sprintf(" %s |", paths{:}));
  printf("|---|---|%s\n", repmat("---|", 1, numel(paths)));
  for kernel = kernels
    for stack = {"a", "both"}
      printf("| %s | %s |", kernel{1}, stack{1});
      for p = paths
        name = ifelse(strcmp(p{1}, best), "best", p{1});
        key = sprintf("stacks/%s/%s/%s/64/100000", kernel{1}, stack{1}, name);
        if (isKey(one, key))
          cycles = bound(context, kernel{1}, stack{1}, p{1}, 64);
          printf(" %.3f (%.2f) |", one(key), one(key) / (cycles * nsPerCycle));
        else
          printf(" - |");
        end
      end
      printf("\n");
    end
  end
  for kernel = kernels
    key = sprintf("stacks/%s_distances/a/best/64/100000", kernel{1});
    printf("\n%s, A stacked, K = 64, N = 1e5 with the distances (N K doubles written): %.3f ns per pose and point, %.2f times mean only", ...
           kernel{1}, lookup(one, key), lookup(one, key) / lookup(one, sprintf("stacks/%s/a/best/64/100000", kernel{1})));
  end
  printf("\n\nAll cores (%s threads), as a host calls it (by size, default threads), mean only: ns per pose and point\n\n", ...
         threadsContext.all_threads);
  printf("| kernel | stack | K | N | stacked | loop of K calls | loop / stacked |\n|---|---|---|---|---|---|---|\n");
  for kernel = kernels
    for stack = stacks
      for k = [1 8 64 1000]
        for n = [1e3 1e5 1e6]
          key = sprintf("threads/stacks/%s/%s/host/%d/%d", kernel{1}, stack{1}, k, n);
          if (! isKey(threads, key))
            continue;
          end
          loop = lookup(threads, sprintf("threads/stack_loop/%s/host/%d/%d", kernel{1}, loopOf(k), n));
          printf("| %s | %s | %d | %d | %.3f | %.3f | %.1f |\n", kernel{1}, stack{1}, k, n, threads(key), loop, ...
                 loop / threads(key));
        end
      end
    end
  end

  printf("\nFewer poses than threads: each pose by chunks in turn, or the stack's tiles (ns per pose and point)\n\n");
  printf("| kernel | K | N | chunks | tiles | tiles / chunks |\n|---|---|---|---|---|---|\n");
  for kernel = kernels
    for k = [2 3 4]
      for n = [1e5 1e6]
        c = lookup(threads, sprintf("threads/stack_modes/%s/chunks/%d/%d", kernel{1}, k, n));
        w = lookup(threads, sprintf("threads/stack_modes/%s/tiles/%d/%d", kernel{1}, k, n));
        printf("| %s | %d | %d | %.3f | %.3f | %.2f |\n", kernel{1}, k, n, c, w, w / c);
      end
    end
  end
  printf("\nGoals (K = 64, N = 1e5, mean only): all cores, loop / stacked at least 10 (corbisk) and 6 (skelvane); one core, stacked / loop at most 0.6; K = 1 within 1.02 times the one-pose call.\n");
end

function [cycles, limit] = bound(context, kernel, stack, path, k)
  key = sprintf("stack_bound_%s_%s_%s_%d", kernel, stack, path, k);
  cycles = NaN;
  limit = "-";
  if (isfield(context, key))
    parts = strsplit(context.(key), " ");
    cycles = str2double(parts{1});
    limit = parts{2};
  end
end

function v = lookup(ns, key)
  if (isKey(ns, key))
    v = ns(key);
  else
    v = NaN;
  end
end
