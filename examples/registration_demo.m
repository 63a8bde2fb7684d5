function [picture, corbisk_distances, skelvane_distances] = registration_demo(output_folder)
%REGISTRATION_DEMO  corbisk and skelvane on a 2D/3D registration of a ring.
%
%   registration_demo(folder) builds a synthetic X-ray set-up: a ring-shaped
%   object (a torus sampled at 1,800 surface points, in mm), its true pose,
%   an estimate of that pose that is off by a few degrees and millimetres,
%   an X-ray source and a detector plane. It measures the estimate against
%   the truth with both plug-ins, prints the mean distances and saves
%   folder/registration_demo.png: the ring coloured by each plug-in's
%   distance on one colour scale, with a few X-ray rays through it, and the
%   distribution of both distances over the points with their means. It
%   ends by printing how to call the plug-ins from Octave. Returns the
%   picture's path and the two distances of each point, in the order of
%   the points.
%
%   corbisk gives each point's 3D distance between its true and estimated
%   placement. skelvane gives the distance from its true placement to the
%   line through its estimated placement and the true placement's shadow
%   on the detector: how far the estimate is from explaining the X-ray
%   image, blind to errors along the rays.
%
%   Needs corbisk and skelvane on the path. Runs without a display (gnuplot).

if nargin < 1
    output_folder = pwd();
end
% About the width a README shows a picture at, so that it shows 1:1.
picture_size = [900 720];

% The object, its true pose, the source and the detector (ring_scene).
scene = ring_scene();
points = scene.points;
truth = scene.truth;
% The estimate: 4 degrees off about y and (3, -2, 6) mm off.
estimate = scene.compose(truth, scene.pose(scene.rotation_y(4), [3; -2; 6]));
source = scene.source;
detector = scene.detector;

[corbisk_mean, corbisk_distances] = corbisk(points, truth, estimate);
[skelvane_mean, skelvane_distances] = skelvane(points, truth, estimate, detector, ...
                                               source(1), source(2), source(3));

fprintf('%d points, estimate off by 4 degrees and (3, -2, 6) mm\n', size(points, 1));
fprintf('corbisk  mean 3D distance:           %8.4f mm\n', corbisk_mean);
fprintf('skelvane mean line distance:         %8.4f mm\n', skelvane_mean);

placed = apply(truth, points);
% gnuplot draws without a display; pngcairo makes gnuplot write the PNG
% itself, so the warnings about the toolkit's age and a missing Ghostscript
% do not apply.
warning('off', 'Octave:gnuplot-graphics', 'local');
warning('off', 'print:nogs', 'local');
graphics_toolkit('gnuplot');
figure_handle = figure('visible', 'off', 'position', [0 0 picture_size], ...
                       'defaultaxesfontsize', 5, 'defaulttextfontsize', 5);
colormap(viridis(64));
% One colour scale for both rings, so that equal colours are equal distances.
all_distances = [corbisk_distances; skelvane_distances];
distance_range = [floor(min(all_distances)), ceil(max(all_distances))];

ring_panels = {[0.08 0.47 0.36 0.47], [0.50 0.47 0.36 0.47]};
draw_ring(axes('position', ring_panels{1}), placed, corbisk_distances, distance_range, source, ...
          sprintf('corbisk: 3D distance, mean %.2f mm', corbisk_mean));
right = axes('position', ring_panels{2});
draw_ring(right, placed, skelvane_distances, distance_range, source, ...
          sprintf('skelvane: line distance, mean %.2f mm', skelvane_mean));
% The colour bar would shrink its panel: both rings keep one size, the bar
% goes in the margin.
bar_handle = colorbar('peer', right);
ylabel(bar_handle, 'distance (mm)');
set(right, 'position', ring_panels{2});
set(bar_handle, 'position', [0.91 0.52 0.02 0.38]);

distribution_panel = [0.09 0.075 0.80 0.25];
distribution = axes('position', distribution_panel);
draw_distribution(distribution, distance_range, ...
                  {corbisk_distances, skelvane_distances}, [corbisk_mean, skelvane_mean], ...
                  {'corbisk', 'skelvane'});
% The caption belongs to the whole figure but is placed through the
% distribution's axes: an axes of its own would hold no data, and gnuplot
% is then sent an empty inline plot, which gnuplot 6 warns about inside a
% multiplot.
caption_at = ([0.5 0.42] - distribution_panel(1:2)) ./ distribution_panel(3:4);
text(distribution, caption_at(1), caption_at(2), ...
     sprintf(['Each point coloured by its distance, one colour scale for both; ' ...
              'dashed: X-ray rays from the source, %.0f mm above the ring'], ...
             source(3) - mean(placed(:, 3))), ...
     'units', 'normalized', 'horizontalalignment', 'center');

picture = fullfile(output_folder, 'registration_demo.png');
print(figure_handle, '-dpngcairo', sprintf('-S%d,%d', picture_size), picture);
close(figure_handle);
fprintf('Picture (%d x %d pixels): %s\n', picture_size, picture);

fprintf('\nTo call the plug-ins from your own Octave code:\n');
fprintf('    addpath(''%s'');\n', fileparts(which('corbisk')));
fprintf('    T = eye(4); T(1:3,4) = [3; 4; 0]; [m, d] = corbisk(rand(5, 3), eye(4), T)   %% m = 5\n');
end


function draw_ring(axes_handle, placed, distances, distance_range, source, heading)
axes(axes_handle);
hold on;
azimuth = -35;
elevation = 22;
% Nearer points last, so that the front of the ring covers its back.
towards_viewer = [sind(azimuth) * cosd(elevation), -cosd(azimuth) * cosd(elevation), sind(elevation)];
[~, order] = sort(placed * towards_viewer.');
% Each point is a dot: a small octagon drawn with a line thick enough to
% fill it. gnuplot 6.0.2 colours 3D points by their height whatever
% colour-scale value comes with them, but it colours 3D lines by the value
% given.
sides = 8;
loop_angles = (0:sides).' * 2 * pi / sides;
[across, up] = screen_directions(azimuth, elevation);
loop = 0.6 * (cos(loop_angles) * across + sin(loop_angles) * up);
% A surface's first column holds each dot's loop, then a NaN that ends its
% line; its second column, since a surface needs two, holds nothing to draw.
dot_column = @(values, offsets) [reshape([values(order).' + offsets; NaN(1, numel(order))], [], 1), ...
                                 NaN((sides + 2) * numel(order), 1)];
surface('xdata', dot_column(placed(:, 1), loop(:, 1)), 'ydata', dot_column(placed(:, 2), loop(:, 2)), ...
        'zdata', dot_column(placed(:, 3), loop(:, 3)), 'cdata', dot_column(distances, zeros(sides + 1, 1)), ...
        'facecolor', 'none', 'edgecolor', 'flat', 'meshstyle', 'column', 'linewidth', 4);
caxis(distance_range);

% Rays from the source through the ring's outermost points, inside the box.
box = [-60 60 -60 60 -25 65];
[~, outer] = max(placed(:, 1:2) * [cos(0:pi/2:3*pi/2); sin(0:pi/2:3*pi/2)]);
for k = outer
    ray = placed(k, :) - source;
    ends = source + ray .* ((box(5:6).' - source(3)) / ray(3));
    plot3(ends(:, 1), ends(:, 2), ends(:, 3), '--', 'color', [0.45 0.45 0.45], 'linewidth', 1);
end
hold off;
axis(box);
view(azimuth, elevation);
xlabel('x (mm)');
ylabel('y (mm)');
zlabel('z (mm)');
title(heading);
end


function draw_distribution(axes_handle, distance_range, distances, means, names)
axes(axes_handle);
hold on;
colours = [0.85 0.35 0.10; 0.10 0.45 0.80];
edges = distance_range(1):0.25:distance_range(2);
tallest = 0;
for k = 1:numel(distances)
    counts = histc(distances{k}, edges);
    stairs(edges, counts, 'color', colours(k, :), 'linewidth', 2);
    tallest = max(tallest, max(counts));
end
% The smaller mean is labelled to the left of its line, the larger to the
% right, so that close means keep their labels apart.
[~, order] = sort(means);
sides = {'right', 'left'};
for rank = 1:numel(order)
    k = order(rank);
    plot([means(k) means(k)], [0 1.15 * tallest], '--', 'color', colours(k, :), 'linewidth', 1.5);
    text(means(k), 1.1 * tallest, sprintf('  %s mean %.2f mm  ', names{k}, means(k)), ...
         'color', colours(k, :), 'horizontalalignment', sides{rank});
end
hold off;
xlim(distance_range);
ylim([0 1.35 * tallest]);
xlabel('distance (mm)');
ylabel('points per 0.25 mm');
legend(names, 'location', 'northeast');
title(sprintf('Both distances over the %d points', numel(distances{1})));
end


function [across, up] = screen_directions(azimuth, elevation)
% Unit vectors along the picture's horizontal and vertical for view(azimuth, elevation).
across = [cosd(azimuth), sind(azimuth), 0];
up = [-sind(azimuth) * sind(elevation), cosd(azimuth) * sind(elevation), cosd(elevation)];
end


function placed = apply(matrix, points)
placed = (matrix(1:3, 1:3) * points.' + matrix(1:3, 4)).';
end
