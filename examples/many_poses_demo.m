function [picture, corbisk_means, skelvane_means, estimates] = many_poses_demo(output_folder)
%MANY_POSES_DEMO  corbisk and skelvane on 400 estimates of the ring's pose at once.
%
%   many_poses_demo(folder) takes the X-ray set-up of registration_demo
%   (ring_scene) and 400 estimates of the ring's pose scattered around the
%   true one, each off by up to 3 degrees about each axis and 6 mm along
%   each, as a registration run from many starting positions gives them.
%   One call of each plug-in, with the estimates as a 4-by-4-by-400 stack,
%   gives every estimate's mean distance. It prints what they span and
%   saves folder/many_poses_demo.png: one dot per estimate, its mean 3D
%   distance (corbisk) against its mean line distance (skelvane), coloured
%   by how much of its shift lies along the X-rays. Returns the picture's
%   path, the two means of each estimate (1-by-400 each) and the estimates.
%
%   A dot far below the diagonal is an estimate whose error the X-ray
%   image cannot show: moved along the rays, the ring casts nearly the same
%   shadow.
%
%   Needs corbisk and skelvane on the path. Runs without a display (gnuplot).

if nargin < 1
    output_folder = pwd();
end
picture_size = [900 640];

scene = ring_scene();
[estimates, shifts] = scattered_estimates(scene, 400);
count = size(estimates, 3);

% One call each: every estimate's mean, the points read once per call.
tic;
corbisk_means = corbisk(scene.points, scene.truth, estimates);
skelvane_means = skelvane(scene.points, scene.truth, estimates, scene.detector, ...
                          scene.source(1), scene.source(2), scene.source(3));
seconds = toc;

% How much of each estimate's shift of the ring's centre lies along the ray
% from the source through it.
centre = scene.truth(1:3, 4).';
ray = (centre - scene.source) / norm(centre - scene.source);
along = abs(shifts * ray.') ./ sqrt(sum(shifts .^ 2, 2));

fprintf('%d estimates of the ring''s pose (%d points), off by up to 3 degrees and 6 mm per axis\n', ...
        count, size(scene.points, 1));
fprintf('one call of each plug-in with a 4-by-4-by-%d stack: %.1f ms for both\n', count, 1e3 * seconds);
fprintf('corbisk  mean 3D distance:   from %7.4f to %7.4f mm\n', min(corbisk_means), max(corbisk_means));
fprintf('skelvane mean line distance: from %7.4f to %7.4f mm\n', min(skelvane_means), max(skelvane_means));
ratio = skelvane_means ./ corbisk_means;
fprintf('line distance / 3D distance: from %.3f to %.3f\n', min(ratio), max(ratio));
fprintf('means of estimates 1, 2 and %d: corbisk %.17g %.17g %.17g\n', count, corbisk_means([1 2 end]));
fprintf('                              skelvane %.17g %.17g %.17g\n', skelvane_means([1 2 end]));

warning('off', 'Octave:gnuplot-graphics', 'local');
warning('off', 'print:nogs', 'local');
graphics_toolkit('gnuplot');
figure_handle = figure('visible', 'off', 'position', [0 0 picture_size], ...
                       'defaultaxesfontsize', 6, 'defaulttextfontsize', 6);
colormap(viridis(64));
axes('position', [0.10 0.12 0.66 0.78]);
hold on;
largest = ceil(max(corbisk_means));
plot([0 largest], [0 largest], '--', 'color', [0.55 0.55 0.55], 'linewidth', 1);
scatter(corbisk_means, skelvane_means, 30, along, 'filled');
% In the empty corner above the diagonal: no line distance exceeds the 3D
% distance it is part of.
notes = {'dashed: line distance = 3D distance,', 'an error the X-ray image shows whole;', ...
         'below it, part of the error lies', 'along the X-rays, where the image', 'cannot see it'};
for k = 1:numel(notes)
    text(0.04 * largest, (0.96 - 0.05 * k) * largest, notes{k}, 'color', [0.3 0.3 0.3]);
end
hold off;
caxis([0 1]);
axis([0 largest 0 largest]);
axis('square');
bar_handle = colorbar();
ylabel(bar_handle, 'share of the shift along the X-rays');
xlabel('corbisk: mean 3D distance (mm)');
ylabel('skelvane: mean line distance (mm)');
title(sprintf('%d estimates of the ring''s pose, one dot each', count));

picture = fullfile(output_folder, 'many_poses_demo.png');
print(figure_handle, '-dpngcairo', sprintf('-S%d,%d', picture_size), picture);
close(figure_handle);
fprintf('Picture (%d x %d pixels): %s\n', picture_size, picture);

fprintf('\nA stack of poses in one call, from your own Octave code:\n');
fprintf('    m = corbisk(points, truePose, estimates)   %% estimates 4-by-4-by-K, m 1-by-K\n');
end


% `count` poses around the truth, each off by rotations about x, y and z and
% a shift in the ring's own frame, from Weyl sequences (k times the square
% root of a prime, less its whole part): spread evenly, and the same to the
% bit in any language. Returns the poses, 4-by-4-by-count, and each one's
% shift of the ring's centre in the world frame, count-by-3.
function [estimates, shifts] = scattered_estimates(scene, count)
estimates = zeros(4, 4, count);
shifts = zeros(count, 3);
primes = [2 3 5 7 11 13];
for k = 1:count
    spread = k * sqrt(primes);
    spread = spread - floor(spread) - 0.5;
    degrees = 6 * spread(1:3);
    shift = 12 * spread(4:6).';
    error_pose = scene.compose(scene.compose(scene.pose(scene.rotation_x(degrees(1)), [0; 0; 0]), ...
                                             scene.pose(scene.rotation_y(degrees(2)), [0; 0; 0])), ...
                               scene.pose(scene.rotation_z(degrees(3)), shift));
    estimates(:, :, k) = scene.compose(scene.truth, error_pose);
    shifts(k, :) = (estimates(1:3, 4, k) - scene.truth(1:3, 4)).';
end
end
