function build_mex_test(root, cmake_folder, work, compile_log)
% build_mex, run from an unrelated current folder, builds both plug-ins into
% the folder it is given and leaves nothing behind anywhere else. Every
% compilation gets the no-FMA flags and each kernel path its own lane type and
% instruction set (as seen through a logging compiler, $CXX), and the
% plug-ins give the same bits and messages as the CMake-built ones.
if exist(work, 'dir')
  confirm_recursive_rmdir(false, 'local');
  rmdir(work, 's');
end
mkdir(work);
elsewhere = fullfile(work, 'elsewhere');
mkdir(elsewhere);
output = fullfile(work, 'mex');
addpath(root);
cd(elsewhere);
reported = build_mex(output);

assert(strcmp(canonicalize_file_name(reported), canonicalize_file_name(output)));
assert(isempty(dir(fullfile(elsewhere, '*'))(3:end)), 'build_mex wrote into the current folder');
assert(~exist(fullfile(root, 'mex'), 'dir'), 'build_mex wrote into the source tree');
check_compile_log(compile_log, fullfile(root, 'cmake', 'plugin_sources.mk'));

addpath(output);
check_known_cases(output);

% The CMake-built plug-ins under other names: Octave names a MEX function
% after its file.
reference = fullfile(work, 'reference');
mkdir(reference);
copyfile(fullfile(cmake_folder, 'corbisk.mex'), fullfile(reference, 'cmake_corbisk.mex'));
copyfile(fullfile(cmake_folder, 'skelvane.mex'), fullfile(reference, 'cmake_skelvane.mex'));
addpath(reference);

% Enough points for every lane width and a remainder; poses with rotation,
% scale and shear so that products and sums do not round away.
rand('seed', 7);
points = (rand(1003, 3) - 0.5) * 200;
poseA = [rand(3, 4) - 0.5; 0 0 0 1] * 3;
poseB = [rand(3, 4) - 0.5; 0 0 0 1] * 3;
plane = [orth(rand(3)), [1; -2; 40]; 0 0 0 1];
source = [3.5, -1.25, -600];

[mean_built, d_built] = corbisk(points, poseA, poseB);
[mean_cmake, d_cmake] = cmake_corbisk(points, poseA, poseB);
assert(num2hex([mean_built; d_built]), num2hex([mean_cmake; d_cmake]));

[mean_built, d_built] = skelvane(points, poseA, poseB, plane, source(1), source(2), source(3));
[mean_cmake, d_cmake] = cmake_skelvane(points, poseA, poseB, plane, source(1), source(2), source(3));
assert(num2hex([mean_built; d_built]), num2hex([mean_cmake; d_cmake]));

% Octave names the function in front of the message itself; a gateway built
% without being told so would name it twice.
try
  corbisk(1);
  error('corbisk accepted one input');
catch failure
  assert(failure.identifier, 'corbisk:inputCount');
  assert(strncmp(failure.message, 'corbisk: expected', 17), failure.message);
end
end

