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
check_png(picture, printed);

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
