% Times both plug-ins in Octave: the octave form (.oct) against the MEX
% files build_mex.m makes and against the same formulas written as
% vectorised Octave code, at N points; and a one-point call of each form
% against a call of an empty .oct and an empty MEX file; and, for K = 64
% poses on min(N, 1e5) points, mean only, one call with a 4-by-4-by-K stack
% against the loop of K calls and against the loop of the vectorised Octave
% code. Every figure is a
% ratio of two timings taken in this run, alternating between the two sides,
% median of the repetitions.
%
%   octave_bench(octDir, mexDir, emptyDir, n, repetitions, memory, baselineDir)
%
% memory "warm" (the default): the calls at N come back to back, so the
%   allocator hands each call the pages the one before freed.
% memory "fresh": before each timed call (outside the timed region) the last
%   outputs are freed and other large arrays made and freed, as in a user's
%   script. Whether that leaves the allocator new pages to hand out depends
%   on its history, so run-benchmarks.sh starts this Octave with glibc's mmap
%   threshold fixed (GLIBC_TUNABLES=glibc.malloc.mmap_threshold=131072):
%   then every array from 16384 doubles up gets new pages. The table shows
%   the page faults of one call of each form, which say whether it did.
% baselineDir (optional, calls back to back only): the .oct files of another
%   build, say of an older commit; the one-point calls of octDir's are timed
%   against its own in this process, the path switched between them.
function octave_bench(octDir, mexDir, emptyDir, n, repetitions, memory, baselineDir)
  if nargin < 6
    memory = "warm";
  end
  if nargin < 7
    baselineDir = "";
  end
  fresh = strcmp(memory, "fresh");
  addpath(octDir);
  addpath(emptyDir);
  % Octave names a MEX function after its file, so the MEX files can sit on
  % the path beside the .oct files under other names.
  renamed = tempname();
  mkdir(renamed);
  cleanup = onCleanup(@() removeFolder(renamed));
  for name = {"corbisk", "skelvane"}
    copyfile(fullfile(mexDir, [name{1} ".mex"]), fullfile(renamed, [name{1} "_mex.mex"]));
  end
  addpath(renamed);

  rand("seed", 42);
  points = rand(n, 3) * 2 - 1;
  A = [0.99 -0.1 0.05 0.1; 0.1 0.99 -0.02 -0.2; -0.05 0.02 0.99 0.3; 0 0 0 1];
  B = [0.98 -0.12 0.04 0.12; 0.12 0.98 -0.03 -0.18; -0.04 0.03 0.98 0.33; 0 0 0 1];
  D = [1 0 0 0; 0 1 0 0; 0.1 0.05 1 -5; 0 0 0 1];
  S = [0.2 -0.1 20];
  c = {points, A, B};
  s = {points, A, B, D, S(1), S(2), S(3)};

  % The results must agree before their timings mean anything: the two
  % forms to the bit, the Octave code within its rounding.
  [m1, d1] = corbisk(c{:});
  [m2, d2] = corbisk_mex(c{:});
  assert(sameBits([m1; d1], [m2; d2]));
  [m2, d2] = corbisk_vectorised(c{:});
  assert(max(abs(d1 - d2)) <= 1e-12 * max(1, max(abs(d2))));
  [m1, d1] = skelvane(s{:});
  [m2, d2] = skelvane_mex(s{:});
  assert(sameBits([m1; d1], [m2; d2]));
  [m2, d2] = skelvane_vectorised(s{:});
  assert(max(abs(d1 - d2)) <= 1e-9 * max(1, max(abs(d2))));
  clear m1 d1 m2 d2

  printf("Memory: %s. N = %d, both outputs taken.\n\n", memory, n);
  printf("| measure | ratio | time of the first (ms) | time of the second (ms) |\n|---|---|---|---|\n");
  large = {
    "corbisk: vectorised Octave / .oct", @() corbisk_vectorised(c{:}), @() corbisk(c{:})
    "corbisk: .mex / .oct", @() corbisk_mex(c{:}), @() corbisk(c{:})
    "skelvane: vectorised Octave / .oct", @() skelvane_vectorised(s{:}), @() skelvane(s{:})
    "skelvane: .mex / .oct", @() skelvane_mex(s{:}), @() skelvane(s{:})
  };
  for k = 1:rows(large)
    [r, tSlow, tFast] = ratio(@() timeLarge(large{k, 2}, fresh, n), ...
                              @() timeLarge(large{k, 3}, fresh, n), repetitions);
    printf("| %s | %.2f | %.2f | %.2f |\n", large{k, 1}, r, tSlow * 1e3, tFast * 1e3);
  end
  % The .oct form on one thread (CORBISK_SKELVANE_THREADS=1: the loop as it
  % was before the workers) against its default thread count.
  for k = 1:2
    f = {@() corbisk(c{:}), @() skelvane(s{:})}{k};
    [r, tOne, tDefault] = ratio(@() onOneThread(@() timeLarge(f, fresh, n)), ...
                                @() timeLarge(f, fresh, n), repetitions);
    printf("| %s: .oct on one thread / .oct | %.2f | %.2f | %.2f |\n", {"corbisk", "skelvane"}{k}, ...
           r, tOne * 1e3, tDefault * 1e3);
  end
  printf("\nPage faults of one call: corbisk .oct %d, .mex %d; skelvane .oct %d, .mex %d\n", ...
         faultsOf(@() corbisk(c{:}), fresh, n), faultsOf(@() corbisk_mex(c{:}), fresh, n), ...
         faultsOf(@() skelvane(s{:}), fresh, n), faultsOf(@() skelvane_mex(s{:}), fresh, n));
  if fresh
    return;
  end
  stackTable(points(1:min(n, 1e5), :), A, B, D, S, repetitions);

  % One point, both outputs taken, as a user's loop over poses calls them
  % (and once the mean alone); the empty functions are called with no
  % output.
  one = points(1, :);
  c1 = {one, A, B};
  s1 = {one, A, B, D, S(1), S(2), S(3)};
  calls = 2000;
  small = {
    "corbisk 1 point: .oct / empty .oct", @() repeatCorbisk(c1, calls), @() repeatEmptyOct(c1, calls)
    "corbisk 1 point: .oct / .mex", @() repeatCorbisk(c1, calls), @() repeatCorbiskMex(c1, calls)
    "corbisk 1 point, mean only: .oct / empty .oct", @() repeatCorbiskMean(c1, calls), @() repeatEmptyOct(c1, calls)
    "skelvane 1 point: .oct / empty .oct", @() repeatSkelvane(s1, calls), @() repeatEmptyOct(s1, calls)
    "skelvane 1 point: .oct / .mex", @() repeatSkelvane(s1, calls), @() repeatSkelvaneMex(s1, calls)
    "empty MEX / empty .oct (3 inputs)", @() repeatEmptyMex(c1, calls), @() repeatEmptyOct(c1, calls)
  };
  printf("\n| measure | ratio | time of the first (us) | time of the second (us) |\n|---|---|---|---|\n");
  for k = 1:rows(small)
    [r, tFirst, tSecond] = ratio(small{k, 2}, small{k, 3}, repetitions);
    printf("| %s | %.2f | %.2f | %.2f |\n", small{k, 1}, r, tFirst / calls * 1e6, tSecond / calls * 1e6);
  end
  if !isempty(baselineDir)
    baselineTable(octDir, baselineDir, c1, s1, calls, repetitions);
  end
end

% The one-point calls of the .oct files in octDir against those of another
% build's in baselineDir, alternating: each side puts its folder first on
% the path (Octave loads that folder's file at the next call) and makes one
% call before its timed ones. Then one point with a stack of poses as pose A.
function baselineTable(octDir, baselineDir, c1, s1, calls, repetitions)
  K = 1e5;
  stack = repmat(c1{2}, [1 1 K]);
  withStack = {c1{1}, stack, c1{3}};
  stackCalls = max(1, round(calls / 100));
  measures = {
    "corbisk 1 point", @() corbisk(c1{:}), @() repeatCorbisk(c1, calls), calls
    "corbisk 1 point, mean only", @() corbisk(c1{:}), @() repeatCorbiskMean(c1, calls), calls
    "skelvane 1 point", @() skelvane(s1{:}), @() repeatSkelvane(s1, calls), calls
    sprintf("corbisk 1 point, a stack of %d poses, mean only", K), @() corbisk(withStack{:}), ...
      @() repeatCorbiskMean(withStack, stackCalls), stackCalls
  };
  printf("\nThis build (%s) against the one in %s:\n\n", octDir, baselineDir);
  printf("| measure | ratio | this build (us a call) | the other (us a call) |\n|---|---|---|---|\n");
  for k = 1:rows(measures)
    [warm, timed, count] = measures{k, 2:4};
    [r, tThis, tOther] = ratio(@() onPathFirst(octDir, warm, timed), @() onPathFirst(baselineDir, warm, timed), ...
                               repetitions);
    printf("| %s | %.3f | %.3f | %.3f |\n", measures{k, 1}, r, tThis / count * 1e6, tOther / count * 1e6);
  end
  addpath(octDir);
end

function t = onPathFirst(folder, warm, timed)
  addpath(folder);
  warm();
  t = timed();
end

% K poses compared with one true pose on the same points, mean only: one
% stacked call (.oct and .mex) against the loop of K single calls and
% against the loop of the vectorised Octave code, in ns per pose and point.
function stackTable(p, A, B, D, S, repetitions)
  K = 64;
  n = rows(p);
  poses = zeros(4, 4, K);
  for k = 1:K
    poses(:, :, k) = A;
    poses(1:3, 4, k) = A(1:3, 4) + 0.01 * [cos(k); sin(k); k / K];
  end
  s = {D, S(1), S(2), S(3)};
  loopMeans = zeros(1, K);
  for k = 1:K
    loopMeans(k) = corbisk(p, poses(:, :, k), B);
  end
  assert(sameBits(corbisk(p, poses, B), loopMeans));
  assert(sameBits(corbisk_mex(p, poses, B), loopMeans));
  assert(max(abs(corbiskLoopOctave(p, poses, B) - loopMeans)) <= 1e-12 * max(1, max(abs(loopMeans))));
  for k = 1:K
    loopMeans(k) = skelvane(p, poses(:, :, k), B, s{:});
  end
  assert(sameBits(skelvane(p, poses, B, s{:}), loopMeans));
  assert(sameBits(skelvane_mex(p, poses, B, s{:}), loopMeans));
  assert(max(abs(skelvaneLoopOctave(p, poses, B, s{:}) - loopMeans)) <= 1e-9 * max(1, max(abs(loopMeans))));

  printf("\nK = %d poses (a 4-by-4-by-K stack as pose A), N = %d, mean only.\n\n", K, n);
  printf("| measure | ratio | ns per pose and point, first | second |\n|---|---|---|---|\n");
  perPoint = 1e9 / (K * n);
  stacked = {
    "corbisk: loop of K .oct calls / one stacked .oct call", @() corbiskLoop(p, poses, B), ...
      @() timeStacked(@corbisk, {p, poses, B})
    "corbisk: loop of vectorised Octave / one stacked .oct call", @() timeOf(@corbiskLoopOctave, {p, poses, B}), ...
      @() timeStacked(@corbisk, {p, poses, B})
    "corbisk: one stacked .mex call / one stacked .oct call", @() timeStacked(@corbisk_mex, {p, poses, B}), ...
      @() timeStacked(@corbisk, {p, poses, B})
    "skelvane: loop of K .oct calls / one stacked .oct call", @() skelvaneLoop(p, poses, B, s), ...
      @() timeStacked(@skelvane, [{p, poses, B}, s])
    "skelvane: loop of vectorised Octave / one stacked .oct call", ...
      @() timeOf(@skelvaneLoopOctave, [{p, poses, B}, s]), @() timeStacked(@skelvane, [{p, poses, B}, s])
    "skelvane: one stacked .mex call / one stacked .oct call", ...
      @() timeStacked(@skelvane_mex, [{p, poses, B}, s]), @() timeStacked(@skelvane, [{p, poses, B}, s])
  };
  for k = 1:rows(stacked)
    [r, tFirst, tSecond] = ratio(stacked{k, 2}, stacked{k, 3}, repetitions);
    printf("| %s | %.2f | %.3f | %.3f |\n", stacked{k, 1}, r, tFirst * perPoint, tSecond * perPoint);
  end
end

% The mean of each pose of a stack (a call through a handle costs a
% microsecond, nothing beside K * N points).
function t = timeStacked(f, args)
  t0 = tic;
  m = f(args{:});
  t = toc(t0);
end

function t = timeOf(f, args)
  t0 = tic;
  m = f(args{:});
  t = toc(t0);
end

function t = corbiskLoop(p, poses, B)
  t0 = tic;
  for k = 1:size(poses, 3)
    m = corbisk(p, poses(:, :, k), B);
  end
  t = toc(t0);
end

function t = skelvaneLoop(p, poses, B, s)
  t0 = tic;
  for k = 1:size(poses, 3)
    m = skelvane(p, poses(:, :, k), B, s{:});
  end
  t = toc(t0);
end

function m = corbiskLoopOctave(p, poses, B)
  m = zeros(1, size(poses, 3));
  for k = 1:size(poses, 3)
    m(k) = corbisk_vectorised(p, poses(:, :, k), B);
  end
end

function m = skelvaneLoopOctave(p, poses, B, D, sx, sy, sz)
  m = zeros(1, size(poses, 3));
  for k = 1:size(poses, 3)
    m(k) = skelvane_vectorised(p, poses(:, :, k), B, D, sx, sy, sz);
  end
end

% Compared as integers: no text per value, whose million small strings
% would leave the allocator a heap of used pages to hand out.
function same = sameBits(x, y)
  same = isequal(typecast(x, "uint64"), typecast(y, "uint64"));
end

function removeFolder(folder)
  confirm_recursive_rmdir(false, "local");
  rmdir(folder, "s");
end

% Median over the repetitions of time(first) / time(second), the two timed
% alternately so that a busy machine slows both alike; and the median times.
% Each side returns its own time.
function [r, tFirst, tSecond] = ratio(first, second, repetitions)
  first(); second();
  firstTimes = zeros(repetitions, 1);
  secondTimes = zeros(repetitions, 1);
  for k = 1:repetitions
    firstTimes(k) = first();
    secondTimes(k) = second();
  end
  r = median(firstTimes ./ secondTimes);
  tFirst = median(firstTimes);
  tSecond = median(secondTimes);
end

% One call asking for both outputs; they are freed when this returns, after
% the timed region. With fresh memory, other large arrays are made and freed
% first, as a user's script does between calls.
function t = timeLarge(f, fresh, n)
  if fresh
    makeOtherArrays(n);
  end
  t0 = tic;
  [m, d] = f();
  t = toc(t0);
end

% f() with the plug-ins held to one thread, the variable restored after.
function t = onOneThread(f)
  name = "CORBISK_SKELVANE_THREADS";
  before = getenv(name);
  setenv(name, "1");
  t = f();
  if isempty(before)
    unsetenv(name);
  else
    setenv(name, before);
  end
end

function makeOtherArrays(n)
  other = ones(n, 3);
  other = other * 2 + 1;
  more = other(:, 1) .* other(:, 2);
end

function faults = faultsOf(f, fresh, n)
  if fresh
    makeOtherArrays(n);
  end
  before = minorFaults();
  [m, d] = f();
  faults = minorFaults() - before;
end

% The process's minor page faults so far (field 10 of /proc/self/stat).
function count = minorFaults()
  stat = fileread("/proc/self/stat");
  fields = strsplit(stat(find(stat == ")", 1, "last") + 2:end), " ");
  count = str2double(fields{8});
end

% The calls as a user writes them, both outputs taken; each returns its time.
% Each callee is called by name: a call through a function handle costs
% about another microsecond, which would hide what is measured here.
function t = repeatCorbisk(args, calls)
  t0 = tic;
  for k = 1:calls
    [m, d] = corbisk(args{:});
  end
  t = toc(t0);
end

function t = repeatCorbiskMean(args, calls)
  t0 = tic;
  for k = 1:calls
    m = corbisk(args{:});
  end
  t = toc(t0);
end

function t = repeatCorbiskMex(args, calls)
  t0 = tic;
  for k = 1:calls
    [m, d] = corbisk_mex(args{:});
  end
  t = toc(t0);
end

function t = repeatSkelvane(args, calls)
  t0 = tic;
  for k = 1:calls
    [m, d] = skelvane(args{:});
  end
  t = toc(t0);
end

function t = repeatSkelvaneMex(args, calls)
  t0 = tic;
  for k = 1:calls
    [m, d] = skelvane_mex(args{:});
  end
  t = toc(t0);
end

function t = repeatEmptyOct(args, calls)
  t0 = tic;
  for k = 1:calls
    empty_oct(args{:});
  end
  t = toc(t0);
end

function t = repeatEmptyMex(args, calls)
  t0 = tic;
  for k = 1:calls
    empty_mex(args{:});
  end
  t = toc(t0);
end
