% SKELVANE  Distance of each point's first placement from its measuring line
%           under a central projection, and their mean.
%
%   [MEANDIST, DIST] = skelvane(POINTS, POSEA, POSEB, PLANEPOSE, SX, SY, SZ)
%   MEANDIST = skelvane(POINTS, POSEA, POSEB, PLANEPOSE, SX, SY, SZ)
%
%   For every point p, with a = the placement of p by POSEA, b = the
%   placement of p by POSEB and S = (SX, SY, SZ) the source:
%     q       = where the straight line from S through a meets the plane
%               (the central projection of a onto the plane);
%     DIST(i) = the distance from a to the line through b and q.
%   The line runs through b and q; it does not pass through S and, in
%   general, not through a. A shift of b along the projection ray through
%   S and a does not count (the distance is 0), so DIST measures the part of
%   the pose difference that a projection image can see. Which pose is
%   projected is fixed: a (from POSEA) is projected and measured, b (from
%   POSEB) anchors the line, so swapping the poses changes the result.
%
%                    S (source)
%                   / \
%                  /   \
%                 a     b          DIST(i) = distance from a to the
%                /       \                   line through b and q
%   ------------q---------------   plane
%
%   Inputs (all real, full double matrices):
%     POINTS     N-by-3, one point per row: x, y, z in columns 1 to 3.
%                Columns after the third are ignored. N may be 0.
%     POSEA      4-by-4 poses acting on column vectors: p is placed at
%     POSEB      POSE(1:3,1:3)*p + POSE(1:3,4). Row 4 is never read.
%                Either may be a 4-by-4-by-K stack of poses instead, pose
%                k being POSE(:,:,k); a 4-by-4 matrix serves every k, and
%                where both are stacks their K must agree. K may be 0.
%     PLANEPOSE  4-by-4: the plane through O = PLANEPOSE(1:3,4) spanned by
%                u = PLANEPOSE(1:3,1) and v = PLANEPOSE(1:3,2). u and v need
%                be neither unit length nor orthogonal; column 3 and row 4
%                are never read. One plane for every pose: no stack.
%     SX, SY, SZ the source coordinates; of each only the first element is
%                used.
%
%   Outputs, for K poses (K = 1 for two 4-by-4 matrices):
%     MEANDIST  1-by-K: MEANDIST(k) is the mean of DIST(:,k), summed in
%               point order.
%     DIST      N-by-K: DIST(i,k) is the line distance of point i by pose
%               k, in the units of the poses' translations.
%   Pose k's results are those of the call with pose k alone, to the bit.
%
%   The projection line is unbounded: q may lie beyond a or behind the
%   source. Nothing is guarded, so degenerate geometry gives NaN or Inf
%   rather than an error: b at q (no line), a ray parallel to the plane, a
%   at the source, u and v parallel; NaN in any distance makes MEANDIST NaN.
%   With no points, DIST is 0-by-K and every MEANDIST(k) is NaN. Arguments of the
%   wrong number, class, size, complexity or sparsity raise an error with
%   identifier skelvane:<reason>: POINTS must be a 2-D matrix, POSEA and
%   POSEB 4-by-4 or 4-by-4-by-K and nothing else, PLANEPOSE 4-by-4, and
%   two stacks of different K are refused with skelvane:poseCount.
%
%   Threads: a call with many points computes the distances on several
%   threads at once; every thread count gives the same bits. By default it
%   uses the CPUs that MATLAB or Octave may run on, at most 13 on a CPU
%   with AVX-512 and 16 with AVX2. The
%   environment variable CORBISK_SKELVANE_THREADS, read at each call, sets
%   the count; 1 runs on the calling thread alone, and a count above the
%   CPUs that MATLAB or Octave may run on uses those CPUs (in MATLAB and
%   Octave alike):
%     setenv('CORBISK_SKELVANE_THREADS', '4')   % four threads
%     setenv('CORBISK_SKELVANE_THREADS', '1')   % one thread
%     setenv('CORBISK_SKELVANE_THREADS', '')    % the default again
%   Where many worker processes share the machine, give each one thread,
%   or together they run many more threads than there are CPUs. MATLAB's
%   parallel pools: once the pool is open,
%     parfevalOnAll(@setenv, 0, 'CORBISK_SKELVANE_THREADS', '1');
%   or set the variable in the shell before MATLAB starts. Octave's
%   parallel package: setenv before parcellfun or pararrayfun, whose
%   workers inherit it; on other workers, setenv in each one.
%
%   Example: the plane z = 0, the source 10 above it, and a second pose
%   shifted by 1 along x:
%     B = eye(4);  B(1,4) = 1;
%     [m, d] = skelvane([1 1 5; 1 1 5], eye(4), B, eye(4), 0, 0, 10)
%     % m = 1, d = [1; 1]
%
%   See also corbisk.
