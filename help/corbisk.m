% CORBISK  Distance between two placements of each point, and their mean.
%
%   [MEANDIST, DIST] = corbisk(POINTS, POSEA, POSEB)
%   MEANDIST = corbisk(POINTS, POSEA, POSEB)
%
%   Places every point by two poses and measures how far apart the two
%   placements are; with a stack of poses, for every pose of the stack at
%   once.
%
%   Inputs (all real, full double matrices):
%     POINTS  N-by-3, one point per row: column 1 holds x, column 2 y and
%             column 3 z. Columns after the third are ignored. N may be 0.
%     POSEA   4-by-4 pose acting on column vectors: the point p is placed
%     POSEB   at POSE(1:3,1:3)*p + POSE(1:3,4). Row 4 is never read (no
%             homogeneous division takes place), and the 3-by-3 part is
%             used as given, so scaling and shear act in full.
%             Either may be a 4-by-4-by-K stack of poses instead (as
%             trvec2tform and the like return them), pose k being
%             POSE(:,:,k); a 4-by-4 matrix serves every k, and where both
%             are stacks their K must agree. K may be 0.
%
%   Outputs, for K poses (K = 1 for two 4-by-4 matrices):
%     MEANDIST  1-by-K: MEANDIST(k) is the mean of DIST(:,k), summed in
%               point order.
%     DIST      N-by-K: DIST(i,k) is the Euclidean distance between the two
%               placements of point i by pose k, in the units of the
%               translations. DIST is the same for POSEA and POSEB swapped.
%   Pose k's results are those of the call with pose k alone, to the bit.
%
%   Nothing is checked about the values: NaN or Inf in a point, or in an
%   element of a pose that the point uses, gives NaN or Inf in that point's
%   distance and so in MEANDIST. With no points (a 0-by-3 POINTS), DIST is
%   0-by-K and every MEANDIST(k) is NaN. Arguments of the wrong number, class, size,
%   complexity or sparsity raise an error with identifier corbisk:<reason>:
%   POINTS must be a 2-D matrix (an N-by-3-by-2 array is refused), each
%   pose 4-by-4 or 4-by-4-by-K and nothing else (not 4-by-2-by-2), and two
%   stacks of different K are refused with corbisk:poseCount.
%
%   Threads: a call with many points computes the distances on several
%   threads at once; every thread count gives the same bits. By default it
%   uses the CPUs that MATLAB or Octave may run on, at most 8 on a CPU with
%   AVX-512 and 9 with AVX2 (and one thread on fewer than 4 CPUs, where
%   more are slower). The environment
%   variable CORBISK_SKELVANE_THREADS, read at each call, sets the count; 1
%   runs on the calling thread alone, and a count above the CPUs that
%   MATLAB or Octave may run on uses those CPUs (in MATLAB and Octave
%   alike):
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
%   Example:
%     T = eye(4);  T(1:3,4) = [3; 4; 0];    % a shift by (3, 4, 0)
%     [m, d] = corbisk([1 2 3; -7 0 2], eye(4), T)
%     % m = 5, d = [5; 5]: a pure shift moves every point by its length.
%     T(:,:,2) = eye(4);                    % a stack of two poses
%     m = corbisk([1 2 3; -7 0 2], eye(4), T)
%     % m = [5 0]: one mean per pose of the stack
%
%   See also skelvane.
