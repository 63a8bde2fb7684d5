## POSE = random_pose (KIND, BASE)
##
## A 4-by-4 pose for the tests, from Octave's random generators (seed them
## first for reproducible poses). KIND is
##   "rigid"   a rotation (from a random unit quaternion) and a translation
##             within +-3;
##   "scaled"  the same with its linear part times an upper triangular
##             scale-and-shear (scales 0.5 to 2, shears within +-0.5);
##   "near"    BASE moved slightly: its linear part by up to 1e-3 and its
##             translation by up to 1e-2 per element, like two close
##             estimates of one pose.
## Row 4 is (0 0 0 1).

function pose = random_pose (kind, base)
  pose = eye (4);
  switch (kind)
    case {"rigid", "scaled"}
      q = randn (4, 1);
      q /= norm (q);
      w = q(1); x = q(2); y = q(3); z = q(4);
      pose(1:3, 1:3) = [1 - 2 * (y^2 + z^2), 2 * (x * y - w * z), 2 * (x * z + w * y);
                        2 * (x * y + w * z), 1 - 2 * (x^2 + z^2), 2 * (y * z - w * x);
                        2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x^2 + y^2)];
      pose(1:3, 4) = 6 * rand (3, 1) - 3;
      if (strcmp (kind, "scaled"))
        shear = triu (rand (3) - 0.5, 1) + diag (0.5 + 1.5 * rand (3, 1));
        pose(1:3, 1:3) *= shear;
      endif
    case "near"
      pose = base;
      pose(1:3, 1:3) += 2e-3 * rand (3) - 1e-3;
      pose(1:3, 4) += 2e-2 * rand (3, 1) - 1e-2;
    otherwise
      error ("random_pose: unknown kind %s", kind);
  endswitch
endfunction
