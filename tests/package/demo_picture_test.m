function demo_picture_test(demo_folder, stand_in_folder, work)
% Each ring of the demo's picture shows its own plug-in's distances: the
% colour at every point that can be seen, read back from the PNG through
% the colour scale, lies in the scale's band that holds that point's
% distance in that panel.
%
% Where each point can be seen comes from two more pictures of the same
% demo, drawn with stand-ins for the plug-ins that give every point a code
% as its distance: the two codes of a point name it, so that the pixels of
% each point in view are known without modelling gnuplot's projection.
if exist(work, 'dir')
  confirm_recursive_rmdir(false, 'local');
  rmdir(work, 's');
end
mkdir(work);
addpath(demo_folder);
[picture, corbisk_distances, skelvane_distances] = draw(work);
count = numel(corbisk_distances);

palette = round(255 * viridis(64));
levels = rows(palette);
% The first code runs through every level, the second is the first moved
% on by 1 + floor(k / levels) for point k, never by 0: the two codes name
% the point, and the colour bar, the same in both pictures, names none.
point = (0:count - 1).';
first_code = mod(point, levels);
shift = floor(point / levels) + 1;
assert(max(shift) < levels, 'the codes name at most %d points', levels * (levels - 1));
second_code = mod(first_code + shift, levels);
first_seen = palette_levels(imread(coded_picture(stand_in_folder, fullfile(work, 'first'), first_code)), palette);
second_seen = palette_levels(imread(coded_picture(stand_in_folder, fullfile(work, 'second'), second_code)), palette);
named = first_seen >= 0 & second_seen >= 0 & first_seen ~= second_seen;
seen_point = first_seen + levels * (mod(second_seen - first_seen, levels) - 1);
named = named & seen_point < count;

% One colour scale for both panels, whole millimetres around all distances.
all_distances = [corbisk_distances; skelvane_distances];
scale = [floor(min(all_distances)), ceil(max(all_distances))];
band = (scale(2) - scale(1)) / levels;
shown = palette_levels(imread(picture), palette);
[height, width] = size(shown);
left = repmat((1:width) <= width / 2, height, 1);
panels = {corbisk_distances, skelvane_distances; left, ~left; 'corbisk', 'skelvane'};
checked = cell(1, 2);
for panel = 1:2
  [distances, in_panel, name] = panels{:, panel};
  at = find(named & in_panel & shown >= 0);
  points = seen_point(at) + 1;
  level = shown(at);
  low = scale(1) + level * band;
  % A distance on a band's edge may take either band.
  fits = distances(points) >= low - 1e-9 * band & distances(points) <= low + band + 1e-9 * band;
  % A pixel where dots' edges blend can come within rounding of a palette
  % colour in a picture and so name the wrong point: a few per hundred.
  % Another panel's distances or another colouring leave most unfitted.
  printf('%s panel: %d of %d pixels in view fit\n', name, sum(fits), numel(fits));
  if sum(fits) < 0.97 * numel(fits)
    bad = find(~fits, 1);
    error('%s panel: %d of %d pixels in view show another colour than their point''s distance; first: point %d (%.4f mm) shows level %d at row %d, column %d', ...
          name, sum(~fits), numel(fits), points(bad), distances(points(bad)), level(bad), ...
          mod(at(bad) - 1, height) + 1, floor((at(bad) - 1) / height) + 1);
  end
  points = points(fits);
  checked{panel} = unique(points);
  % Enough of the ring is in view that a wrong colouring could not hide.
  assert(numel(checked{panel}) >= count / 4, '%s panel: only %d of %d points in view', ...
         name, numel(checked{panel}), count);
end

% The panels differ wherever their distances do: at points in view in
% both whose distances fall in other bands, the colours shown differ.
both = intersect(checked{1}, checked{2});
other_band = floor((corbisk_distances(both) - scale(1)) / band) ~= floor((skelvane_distances(both) - scale(1)) / band);
assert(sum(other_band) >= numel(both) / 2, 'only %d of %d points in view in both panels differ in band', ...
       sum(other_band), numel(both));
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
% Each pixel's colour level (0 for the palette's first row) where it shows
% a palette colour, -1 elsewhere: within 1 of 255 per channel, for the
% rounding of a colour to 8 bits (the palette's rows lie further apart).
[height, width, ~] = size(image);
pixels = double(reshape(image, [], 3));
levels = -ones(height, width);
for level = 1:rows(palette)
  levels(max(abs(pixels - palette(level, :)), [], 2) <= 1) = level - 1;
end
end
