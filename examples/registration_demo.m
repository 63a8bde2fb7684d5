function picture = registration_demo(output_folder)
%REGISTRATION_DEMO  corbisk and skelvane on a 2D/3D registration of a ring.
%
%   registration_demo(folder) builds a synthetic X-ray set-up: a ring-shaped
%   object (a torus sampled at 1,800 surface points, in mm), its true pose,
%   an estimate of that pose that is off by a few degrees and millimetres,
%   an X-ray source and a detector plane. It measures the estimate against
%   the truth with both plug-ins, prints the mean distances and saves
%   folder/registration_demo.png (1200 x 560 pixels): the points coloured by
%   their distance, with the source, the detector and a few rays drawn.
%   Returns the picture's path.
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
picture_size = [1200 560];

% The object: a torus of radius 40 mm with a 12 mm tube, in its own frame.
[u, v] = meshgrid(linspace(0, 2 * pi, 61)(1:end - 1), linspace(0, 2 * pi, 31)(1:end - 1));
ring_radius = 40;
tube_radius = 12;
points = [(ring_radius + tube_radius * cos(v(:))) .* cos(u(:)), ...
          (ring_radius + tube_radius * cos(v(:))) .* sin(u(:)), ...
          tube_radius * sin(v(:))];

% True pose: tilted by 30 degrees about x, lifted 20 mm towards the source.
truth = pose(rotation_x(30), [0; 0; 20]);
% The estimate: 4 degrees off about y and (3, -2, 6) mm off.
estimate = truth * pose(rotation_y(4), [3; -2; 6]);

% The X-ray source on the z axis, the detector plane 150 mm below the
% origin; the plane pose's first two columns span the detector, its fourth
% column is a point on it.
source = [0 0 400];
detector = pose(eye(3), [0; 0; -150]);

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
                       'defaultaxesfontsize', 6, 'defaulttextfontsize', 6);
draw_panel(subplot(1, 2, 1), placed, corbisk_distances, source, detector, ...
           sprintf('corbisk (3D distance): mean %.2f mm', corbisk_mean));
draw_panel(subplot(1, 2, 2), placed, skelvane_distances, source, detector, ...
           sprintf('skelvane (line distance): mean %.2f mm', skelvane_mean));

picture = fullfile(output_folder, 'registration_demo.png');
print(figure_handle, '-dpngcairo', sprintf('-S%d,%d', picture_size), picture);
close(figure_handle);
fprintf('Picture (%d x %d pixels): %s\n', picture_size, picture);
end


function draw_panel(axes_handle, placed, distances, source, detector, heading)
axes(axes_handle);
hold on;
scatter3(placed(:, 1), placed(:, 2), placed(:, 3), 10, distances, 'filled');
colormap(jet(64));
colorbar();

% The detector: a 240 mm square in the plane.
corner = detector(1:3, 4);
across = detector(1:3, 1) * 120;
down = detector(1:3, 2) * 120;
square = [corner - across - down, corner + across - down, ...
          corner + across + down, corner - across + down];
% Two triangles: gnuplot fills no other 3D polygons.
patch('vertices', square.', 'faces', [1 2 3; 1 3 4], 'facecolor', [0.85 0.88 0.95], ...
      'edgecolor', 'none');

% The source, and rays through the ring's outermost points to the detector.
plot3(source(1), source(2), source(3), 'rp', 'markersize', 14, 'markerfacecolor', 'r');
[~, outer] = max(placed(:, 1:2) * [cos(0:pi/3:5*pi/3); sin(0:pi/3:5*pi/3)]);
for k = outer
    ray = placed(k, :) - source;
    hit = source + ray * ((corner(3) - source(3)) / ray(3));
    plot3([source(1) hit(1)], [source(2) hit(2)], [source(3) hit(3)], '--', ...
          'color', [0.9 0.5 0.1]);
end
hold off;
axis equal;
axis([-130 130 -130 130 -160 410]);
view(-40, 18);
xlabel('x (mm)');
ylabel('y (mm)');
zlabel('z (mm)');
title(heading);
end


function matrix = pose(rotation, translation)
matrix = [rotation, translation; 0 0 0 1];
end


function rotation = rotation_x(degrees)
c = cosd(degrees);
s = sind(degrees);
rotation = [1 0 0; 0 c -s; 0 s c];
end


function rotation = rotation_y(degrees)
c = cosd(degrees);
s = sind(degrees);
rotation = [c 0 s; 0 1 0; -s 0 c];
end


function placed = apply(matrix, points)
placed = (matrix(1:3, 1:3) * points.' + matrix(1:3, 4)).';
end
