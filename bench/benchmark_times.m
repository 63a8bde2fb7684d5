% Reads one kernel_bench JSON output: ns maps each benchmark's run name to
% its median nanoseconds per point, or per pose and point for the stacked
% calls (names without the "/real_time" of the
% benchmarks timed by the wall clock), or to another aggregate of the
% repetitions ("min" where the run computed it); context is the run's
% context.
%   [ns, context] = benchmark_times(jsonFile)
%   [ns, context] = benchmark_times(jsonFile, aggregate)
function [ns, context] = benchmark_times(jsonFile, aggregate)
  if (nargin < 2)
    aggregate = "median";
  end
  data = jsondecode(fileread(jsonFile));
  context = data.context;
  runs = data.benchmarks;
  if (! iscell(runs))
    runs = num2cell(runs);
  end
  ns = containers.Map();
  for k = 1:numel(runs)
    r = runs{k};
    if (isfield(r, "aggregate_name") && ! strcmp(r.aggregate_name, aggregate))
      continue;
    end
    if (isfield(r, "ns_per_point"))
      ns(strrep(r.run_name, "/real_time", "")) = r.ns_per_point;
    elseif (isfield(r, "ns_per_pose_point"))
      ns(strrep(r.run_name, "/real_time", "")) = r.ns_per_pose_point;
    end
  end
end
