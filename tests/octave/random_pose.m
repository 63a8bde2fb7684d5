## POSE = random_pose (KIND, BASE)
##
## A 4-by-4 pose for the tests, from Octave's uniform generator rand (seed it
## first for reproducible poses). KIND is
##   "rigid"   a rotation (from a random unit quaternion) and a translation
##             within +-3;
##   "scaled"  the same with its linear part times an upper triangular
##             scale-and-shear (scales 0.5 to 2, shears within +-0.5);
##   "near"    BASE moved slightly: its linear part by up to 1e-3 and its
##             translation by up to 1e-2 per element, like two close
##             estimates of one pose.
## Row 4 is (0 0 0 1).
##
## Every value is made by single + - * / and sqrt, each correctly rounded,
## in an order written out here: no norm, no matrix product, nothing that
## BLAS, LAPACK or the maths library computes its own way. So a seed gives
## the same poses, bit for bit, whichever of them the host has.

function pose = random_pose (kind, base)
  pose = eye (4);
  switch (kind)
    case {"rigid", "scaled"}
      [w, x, y, z] = random_unit_quaternion ();
      pose(1:3, 1:3) = [1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y);
                        2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x);
                        2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)];
      pose(1:3, 4) = 6 * rand (3, 1) - 3;
      if (strcmp (kind, "scaled"))
        shear = triu (rand (3) - 0.5, 1) + diag (0.5 + 1.5 * rand (3, 1));
        pose(1:3, 1:3) = product3 (pose(1:3, 1:3), shear);
      endif
    case "near"
      pose = base;
      pose(1:3, 1:3) += 2e-3 * rand (3) - 1e-3;
      pose(1:3, 4) += 2e-2 * rand (3, 1) - 1e-2;
    otherwise
      error ("random_pose: unknown kind %s", kind);
  endswitch
endfunction

## Uniform on the unit sphere of quaternions: a point uniform in the cube
## [-1, 1]^4, drawn again until it lies inside the unit ball (and not so
## near its centre that scaling it up would magnify its rounding), then
## scaled to length 1.
function [w, x, y, z] = random_unit_quaternion ()
  squared = 0;
  while (squared > 1 || squared < 1e-4)
    q = 2 * rand (4, 1) - 1;
    squared = ((q(1) * q(1) + q(2) * q(2)) + q(3) * q(3)) + q(4) * q(4);
  endwhile
  q = q / sqrt (squared);
  w = q(1); x = q(2); y = q(3); z = q(4);
endfunction

## The 3-by-3 product M * N, each element summed over k = 1, 2, 3 in order.
function P = product3 (M, N)
  P = zeros (3);
  for r = 1:3
    for c = 1:3
      P(r, c) = (M(r, 1) * N(1, c) + M(r, 2) * N(2, c)) + M(r, 3) * N(3, c);
    endfor
  endfor
endfunction
