function demo_test(demo_folder, work)
% The demo runs headless into a folder of its own, prints both means and the
% picture's path, leaves a valid PNG of the size it states, and ends with
% the addpath line and a call that work as printed.
empty_folder(work);
addpath(demo_folder);
printed = evalc('picture = registration_demo(work);');

assert(strcmp(picture, fullfile(work, 'registration_demo.png')));
assert(~isempty(regexp(printed, 'corbisk +mean [^\n]*\d', 'once')), printed);
assert(~isempty(regexp(printed, 'skelvane +mean [^\n]*\d', 'once')), printed);
stated = regexp(printed, 'Picture \((\d+) x (\d+) pixels\): ([^\n]+)', 'tokens', 'once');
assert(numel(stated) == 3, printed);
assert(strcmp(strtrim(stated{3}), picture), printed);

fid = fopen(picture, 'r');
assert(fid >= 0, 'no picture at %s', picture);
header = fread(fid, 33, 'uint8=>uint8')';
fclose(fid);
assert(numel(header) == 33, 'picture too short');
% The PNG signature, then the IHDR chunk of length 13 with width and height
% as big-endian 32-bit integers.
assert(header(1:8), uint8([137 80 78 71 13 10 26 10]));
assert(char(header(13:16)), 'IHDR');
big_endian = @(bytes) sum(double(bytes) .* 256 .^ (3:-1:0));
assert(big_endian(header(9:12)), 13);
assert(big_endian(header(17:20)), str2double(stated{1}));
assert(big_endian(header(21:24)), str2double(stated{2}));

% The closing lines: the folder the plug-ins were loaded from, and a call
% that gives the result its comment states.
folder = regexp(printed, 'addpath\(''([^'']+)''\);', 'tokens', 'once');
assert(numel(folder) == 1, printed);
assert(strcmp(folder{1}, fileparts(which('corbisk'))), printed);
call = regexp(printed, '\n +(T = [^\n%]+)% m = 5\n', 'tokens', 'once');
assert(numel(call) == 1, printed);
assert(printed_call_mean(call{1}), 5, 1e-12);
end


function m = printed_call_mean(call)
% The call draws its points with rand: seeded here, so every run checks the
% same points (any points give m = 5 to within rounding).
rand('twister', 20261222);
eval([call ';']);
end
