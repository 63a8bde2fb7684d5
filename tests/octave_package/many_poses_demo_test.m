function many_poses_demo_test(demo_folder, work)
% The stack demo runs headless into a folder of its own, prints what the
% means span and the picture's path, and leaves a valid PNG of the size it
% states. Its means, from one call of each plug-in, are those of the calls
% with each estimate alone, and no line distance exceeds its 3D distance.
empty_folder(work);
addpath(demo_folder);
printed = evalc('[picture, corbisk_means, skelvane_means, estimates] = many_poses_demo(work);');
assert(strcmp(picture, fullfile(work, 'many_poses_demo.png')));
assert(~isempty(regexp(printed, 'corbisk +mean 3D distance: +from +[\d.]+ to +[\d.]+ mm', 'once')), printed);
assert(~isempty(regexp(printed, 'skelvane +mean line distance: +from +[\d.]+ to +[\d.]+ mm', 'once')), printed);
check_png(picture, printed);

count = numel(corbisk_means);
assert(count >= 100 && isequal(size(corbisk_means), [1 count]) && isequal(size(skelvane_means), [1 count]));
assert(all(skelvane_means <= corbisk_means));
assert(isequal(size(estimates), [4 4 count]));
scene = ring_scene();
for k = [1 2 count]
    assert(isequal(num2hex(corbisk(scene.points, scene.truth, estimates(:, :, k))), num2hex(corbisk_means(k))));
    assert(isequal(num2hex(skelvane(scene.points, scene.truth, estimates(:, :, k), scene.detector, ...
                                    scene.source(1), scene.source(2), scene.source(3))), ...
                   num2hex(skelvane_means(k))));
end
end
