## run_cross_check ()
##
## Both plug-ins on random poses, planes and points against the plain
## vectorised Octave formulas of reference_distances. The plug-in and the
## reference evaluate the same operations in the same order, each within the
## reference's running error bound of the exact value, so they may differ by
## at most twice that bound (plus 2^-40 of it for the rounding of the bound
## itself); where one is NaN both must be. Prints how many values agreed to
## the bit and the worst difference as a fraction of its tolerance.

function run_cross_check ()
  SEED = 77;
  rand ("twister", SEED);
  failures = {};
  stats = struct ("values", 0, "identical", 0, "worst", 0, "unbounded", 0, "loose", 0);
  kinds = {"rigid", "scaled"};
  for trial = 1:60
    n = 1 + mod (trial * 13, 97);
    if (trial == 60)
      n = 20011;
    endif
    P = 6 * rand (n, 3) - 3;
    if (mod (trial, 10) == 0)
      P(randi (n), randi (3)) = NaN;
    endif
    A = random_pose (kinds{1 + mod (trial, 2)});
    if (mod (trial, 3) == 0)
      B = random_pose ("rigid");
    else
      B = random_pose ("near", A);
    endif
    [D, S] = random_scene ();
    calls = {{"corbisk", P, A, B}, {"skelvane", P, A, B, D, S(1), S(2), S(3)}};
    for k = 1:2
      args = calls{k};
      [m, d] = feval (args{:});
      [rm, rd, mb, db] = reference_distances (args{:});
      [ok, stats] = compare ([d; m], [rd; rm], [db; mb], stats);
      if (! ok)
        failures{end + 1} = sprintf ("%s, trial %d (%d points)", args{1}, trial, n);
      endif
    endfor
  endfor
  printf (["cross-check: %d values, %d identical to the bit, worst difference %.3g of its tolerance, " ...
           "%d unbounded, %d with a tolerance above 2^-30\n"],
          stats.values, stats.identical, stats.worst, stats.unbounded, stats.loose);
  ## A tolerance that is infinite or large proves little; the scenes keep
  ## such values rare.
  if (stats.unbounded + stats.loose > stats.values / 100)
    failures{end + 1} = "too many values with a useless tolerance";
  endif
  if (! isempty (failures))
    error ("run_cross_check:failed", "beyond tolerance (rand twister seed %d): %s", ...
           SEED, strjoin (failures, "; "));
  endif
endfunction

function [ok, stats] = compare (actual, expected, bound, stats)
  tolerance = 2 * bound * (1 + 2^-40);
  both_nan = isnan (actual) & isnan (expected);
  equal = actual == expected;
  within = abs (actual - expected) <= tolerance;
  ok = all (both_nan | equal | within);
  stats.values += numel (actual);
  stats.identical += sum (both_nan | equal);
  stats.unbounded += sum (isinf (tolerance) & ! both_nan);
  stats.loose += sum (isfinite (tolerance) & tolerance > 2^-30 * max (1, abs (expected)));
  finite = isfinite (tolerance) & tolerance > 0 & ! both_nan;
  if (any (finite))
    stats.worst = max (stats.worst, max (abs (actual(finite) - expected(finite)) ./ tolerance(finite)));
  endif
endfunction
