function scene = ring_scene()
%RING_SCENE  The X-ray set-up of the demos, and the pose arithmetic they share.
%
%   scene = ring_scene() returns a struct:
%     points    a ring-shaped object, a torus of radius 40 mm with a 12 mm
%               tube sampled at 1,800 surface points, N-by-3, in its own frame
%     truth     its true pose: tilted by 30 degrees about x, lifted 20 mm
%               towards the source
%     source    the X-ray source, [0 0 400] (mm)
%     detector  the plane pose of the detector, 150 mm below the origin:
%               its first two columns span the plane, its fourth column is
%               a point on it
%   and the functions that make poses from it:
%     pose(rotation, translation)            a 4-by-4 pose
%     compose(a, b)                          the pose product a * b
%     rotation_x(d), rotation_y(d), rotation_z(d)
%                                            rotations by d degrees
%
%   Every number of the scene is a product, quotient or sum of doubles in a
%   fixed order, or a cosine or sine of one, so that the Python examples
%   make the same scene to the bit and print the same means.

[u, v] = meshgrid((0:59) * (2 * pi / 60), (0:29) * (2 * pi / 30));
ring_radius = 40;
tube_radius = 12;
scene.points = [(ring_radius + tube_radius * cos(v(:))) .* cos(u(:)), ...
                (ring_radius + tube_radius * cos(v(:))) .* sin(u(:)), ...
                tube_radius * sin(v(:))];
scene.truth = pose(rotation_x(30), [0; 0; 20]);
scene.source = [0 0 400];
scene.detector = pose(eye(3), [0; 0; -150]);
scene.pose = @pose;
scene.compose = @compose;
scene.rotation_x = @rotation_x;
scene.rotation_y = @rotation_y;
scene.rotation_z = @rotation_z;
end


function matrix = pose(rotation, translation)
matrix = [rotation, translation; 0 0 0 1];
end


% The product a * b of two poses, each sum in a fixed order (a BLAS product
% may choose its own).
function product = compose(a, b)
product = zeros(4);
for r = 1:4
    for k = 1:4
        product(r, k) = ((a(r, 1) * b(1, k) + a(r, 2) * b(2, k)) + a(r, 3) * b(3, k)) + a(r, 4) * b(4, k);
    end
end
end


function rotation = rotation_x(degrees)
c = cos(degrees * pi / 180);
s = sin(degrees * pi / 180);
rotation = [1 0 0; 0 c -s; 0 s c];
end


function rotation = rotation_y(degrees)
c = cos(degrees * pi / 180);
s = sin(degrees * pi / 180);
rotation = [c 0 s; 0 1 0; -s 0 c];
end


function rotation = rotation_z(degrees)
c = cos(degrees * pi / 180);
s = sin(degrees * pi / 180);
rotation = [c -s 0; s c 0; 0 0 1];
end
