## [D, SOURCE] = random_scene ()
##
## A random plane pose D for skelvane (axes neither unit nor orthogonal,
## origin within +-5) and a source standing 20 to 40 units off the plane
## along its normal, so that points near the origin project without the
## line nearing the plane's direction. Column 3 of D is the unit normal.

function [D, source] = random_scene ()
  D = random_pose ("rigid");
  D(1:3, 4) = 10 * rand (3, 1) - 5;
  normal = D(1:3, 3);
  axis1 = D(1:3, 1);
  D(1:3, 1) = (0.5 + 1.5 * rand ()) * axis1;
  D(1:3, 2) = (0.5 + 1.5 * rand ()) * D(1:3, 2) + (rand () - 0.5) * axis1;
  source = (D(1:3, 4) + (20 + 20 * rand ()) * normal + (10 * rand () - 5) * D(1:3, 1)).';
endfunction
