function build_mex_test(root, cmake_folder, work, output, compile_log)
% build_mex, run from an unrelated current folder, builds both plug-ins and
% their help texts into the folder it is given (output, inside work) and
% leaves nothing else there or anywhere. Every compilation gets the no-FMA flags and each kernel path
% its own lane type and instruction set (as seen through a logging compiler,
% $CXX), and the MEX files give the same bits, messages and help as the
% CMake-built octave form in cmake_folder. The MEX files stay in output for
% the host tests that run on them.
empty_folder(work);
elsewhere = fullfile(work, 'elsewhere');
mkdir(elsewhere);
addpath(root);
cd(elsewhere);
reported = build_mex(output);

assert(strcmp(canonicalize_file_name(reported), canonicalize_file_name(output)));
assert(isempty(dir(fullfile(elsewhere, '*'))(3:end)), 'build_mex wrote into the current folder');
assert(~exist(fullfile(root, 'mex'), 'dir'), 'build_mex wrote into the source tree');
made = setdiff({dir(output).name}, {'.', '..'});
assert(isequal(sort(made), {'Contents.m', 'corbisk.m', 'corbisk.mex', 'skelvane.m', 'skelvane.mex'}), ...
       'build_mex left in its folder: %s', strjoin(made, ', '));
check_compile_log(compile_log, fullfile(root, 'cmake', 'plugin_sources.mk'), 'MEX_GATEWAY');

check_known_cases(output, '.mex');

% Enough points for every lane width and a remainder; poses with rotation,
% scale and shear so that products and sums do not round away.
rand('seed', 7);
points = (rand(1003, 3) - 0.5) * 200;
poseA = [rand(3, 4) - 0.5; 0 0 0 1] * 3;
poseB = [rand(3, 4) - 0.5; 0 0 0 1] * 3;
plane = [orth(rand(3)), [1; -2; 40]; 0 0 0 1];
source = [3.5, -1.25, -600];
mex_bits = results(points, poseA, poseB, plane, source);
mex_help = help_shown();

% The same calls and help on the octave form, once the MEX files are off the
% path.
rmpath(output);
use_plugins(cmake_folder, '.oct');
assert(isequal(results(points, poseA, poseB, plane, source), mex_bits), ...
       'the two forms differ (points and poses from rand(''seed'', 7))');
assert(~isempty(strfind(mex_help, 'CORBISK')) && strcmp(help_shown(), mex_help), ...
       'help differs between the .oct and the .mex form');
rmpath(cmake_folder);
use_plugins(output, '.mex');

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


function bits = results(points, poseA, poseB, plane, source)
[mean_corbisk, d_corbisk] = corbisk(points, poseA, poseB);
[mean_skelvane, d_skelvane] = skelvane(points, poseA, poseB, plane, source(1), source(2), source(3));
bits = num2hex([mean_corbisk; d_corbisk; mean_skelvane; d_skelvane]);
end

% What "help" prints for both plug-ins, without the line naming the file.
function shown = help_shown()
shown = '';
for name = {'corbisk', 'skelvane'}
  text = evalc(['help ' name{1}]);
  shown = [shown regexprep(text, '^[^\n]*is a function from the file[^\n]*\n', '')];
end
end
