function demo_picture_test(demo_folder, stand_in_folder, work)
% Each ring of the demo's picture shows its own plug-in's distances: the
% colour at every pixel where a point can be seen, read back from the PNG
% through the colour scale, lies in the band that holds that point's
% distance in that panel, or in a band next to it.
%
% Where each point can be seen comes from three more pictures of the same
% demo, drawn with stand-ins for the plug-ins that give every point a code
% as its distance: a point's codes name it, so that the pixels of each
% point in view are known without modelling gnuplot's projection.
empty_folder(work);
addpath(demo_folder);
[picture, corbisk_distances, skelvane_distances] = draw(work);
count = numel(corbisk_distances);

palette = round(255 * viridis(64));
levels = rows(palette);
% A point's first two codes name it, its third confirms the name: a pixel
% where dots' edges blend can come within rounding of palette colours in
% two pictures, and so name a point it does not show, but seldom in three.
% The first code runs through the levels in steps of 37, so that points
% next to each other on the ring get colours far apart; the others add 1
% and 2 times 1 + floor(k / levels) for point k, never 0, so that the
% colour bar, the same in every picture, names no point.
point = (0:count - 1).';
shift = floor(point / levels) + 1;
assert(2 * max(shift) < levels, 'the codes name at most %d points', levels * floor((levels - 1) / 2));
codes = mod(37 * point + [0, 1, 2] .* shift, levels);
point_named = -ones(levels);
point_named(sub2ind(size(point_named), codes(:, 1) + 1, codes(:, 2) + 1)) = point;
seen = cell(1, 3);
for picture_number = 1:3
  seen{picture_number} = palette_levels(imread(coded_picture(stand_in_folder, ...
      fullfile(work, sprintf('coded_%d', picture_number)), codes(:, picture_number))), palette);
end
shown = palette_levels(imread(picture), palette);
% A pixel counts where it and a pixel beside, above or below it show one
% palette colour each in all four pictures: a pixel alone in its colour is
% more likely a blend of dots' edges that happens to come near one.
solid = steady_somewhere([seen, {shown}]);
seen_point = -ones(size(shown));
in_all = solid & seen{1} >= 0 & seen{2} >= 0 & seen{3} >= 0 & shown >= 0;
seen_point(in_all) = point_named(sub2ind(size(point_named), seen{1}(in_all) + 1, seen{2}(in_all) + 1));
named = seen_point >= 0;
named(named) = seen{3}(named) == codes(seen_point(named) + 1, 3);

% One colour scale for both panels, whole millimetres around all distances.
all_distances = [corbisk_distances; skelvane_distances];
scale = [floor(min(all_distances)), ceil(max(all_distances))];
band = (scale(2) - scale(1)) / levels;
% The rings stand side by side, corbisk's in the picture's left half.
[height, width] = size(shown);
left = repmat((1:width) <= width / 2, height, 1);
panels = {corbisk_distances, skelvane_distances; left, ~left; 'corbisk', 'skelvane'};
checked = cell(1, 2);
for panel = 1:2
  [distances, in_panel, name] = panels{:, panel};
  at = find(named & in_panel);
  points = seen_point(at) + 1;
  level = shown(at);
  % Where a dot's edge blends a little with a neighbour's, rounding to
  % 8 bits can give the next level up or down; a distance on a band's edge
  % may take either band.
  low = scale(1) + (level - 1) * band;
  high = scale(1) + (level + 2) * band;
  fits = distances(points) >= low - 1e-9 * band & distances(points) <= high + 1e-9 * band;
  bad = find(~fits, 1);
  if ~isempty(bad)
    error('%s panel: %d of %d pixels in view show another colour than their point''s distance; first: point %d (%.4f mm) shows level %d at row %d, column %d', ...
          name, sum(~fits), numel(fits), points(bad), distances(points(bad)), level(bad), ...
          mod(at(bad) - 1, height) + 1, floor((at(bad) - 1) / height) + 1);
  end
  checked{panel} = unique(points);
  printf('%s panel: %d pixels of %d points in view, each within a band of its distance\n', ...
         name, numel(at), numel(checked{panel}));
  % Enough of the ring is in view that a wrong colouring could not hide.
  % (The coded pictures name few points where colours do not follow the
  % distances given, as where gnuplot colours the dots by their height.)
  assert(numel(checked{panel}) >= count / 5, ...
         '%s panel: only %d of %d points found in view in the colours of their distances', ...
         name, numel(checked{panel}), count);
end

% The check tells the panels apart: at most points in view in both, the
% two distances lie further apart than the check allows a colour to stray,
% so that either panel showing the other's distances would fail it.
both = intersect(checked{1}, checked{2});
apart = abs(corbisk_distances(both) - skelvane_distances(both)) > 3 * band;
printf('%d of %d points in view in both panels tell the panels apart\n', sum(apart), numel(both));
assert(sum(apart) >= numel(both) / 2, 'only %d of %d points in view in both panels tell the panels apart', ...
       sum(apart), numel(both));
end


function [picture, corbisk_distances, skelvane_distances] = draw(folder)
if ~exist(folder, "dir")
  mkdir(folder);
end
evalc('[picture, corbisk_distances, skelvane_distances] = registration_demo(folder);');
end


function picture = coded_picture(stand_in_folder, folder, codes)
% The demo drawn with the stand-ins: the distance code + 1/2 sits in the
% middle of the band of colour level code on a scale from 0 to the number
% of levels, which the codes span.
global demo_stand_in_distances
demo_stand_in_distances = codes + 0.5;
addpath(stand_in_folder);
unwind_protect
  assert(strcmp(fileparts(which('corbisk')), stand_in_folder), 'the stand-ins are not in use');
  [picture, corbisk_distances, skelvane_distances] = draw(folder);
unwind_protect_cleanup
  rmpath(stand_in_folder);
end_unwind_protect
assert(isequal(corbisk_distances, codes + 0.5) && isequal(skelvane_distances, codes + 0.5), ...
       'the demo did not draw the stand-ins'' distances');
end


function levels = palette_levels(image, palette)
% Each pixel's colour level (0 for the palette's first row), -1 where it
% shows no palette colour: within 1 of 255 per channel, for the rounding
% of a colour to 8 bits (the palette's rows lie further apart).
pixels = double(reshape(image, [], 3));
levels = -ones(rows(image), columns(image));
for level = 1:rows(palette)
  levels(max(abs(pixels - palette(level, :)), [], 2) <= 1) = level - 1;
end
end


function steady = steady_somewhere(pictures)
% Where, in some direction, the next pixel has the same level as this one
% in every picture.
[height, width] = size(pictures{1});
steady = false(height, width);
for step = [-1 0; 1 0; 0 -1; 0 1].'
  rows_there = min(max((1:height) + step(1), 1), height);
  columns_there = min(max((1:width) + step(2), 1), width);
  same = true(height, width);
  for k = 1:numel(pictures)
    same = same & pictures{k}(rows_there, columns_there) == pictures{k};
  end
  steady = steady | same;
end
end
