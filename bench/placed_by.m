% The N-by-3 placements of the points p by the pose M, vectorised, each
% coordinate ((m1*x + m2*y) + m3*z) + m4 as the plug-ins compute it.
function x = placed_by(M, p)
  x = [((M(1, 1) * p(:, 1) + M(1, 2) * p(:, 2)) + M(1, 3) * p(:, 3)) + M(1, 4), ...
       ((M(2, 1) * p(:, 1) + M(2, 2) * p(:, 2)) + M(2, 3) * p(:, 3)) + M(2, 4), ...
       ((M(3, 1) * p(:, 1) + M(3, 2) * p(:, 2)) + M(3, 3) * p(:, 3)) + M(3, 4)];
end
