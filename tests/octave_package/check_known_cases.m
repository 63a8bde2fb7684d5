function check_known_cases(expected_folder, extension)
% Calls corbisk and skelvane on cases whose answers are known exactly, and
% fails unless they are the plug-ins with extension (".oct" or ".mex") from
% expected_folder or a folder inside it (so a stale copy elsewhere on the
% path cannot pass for the one under test).
use_plugins(expected_folder, extension);

shifted = eye(4);
shifted(1:3, 4) = [3; 4; 0];
[mean_distance, distances] = corbisk([1 2 3], eye(4), shifted);
assert(mean_distance, 5);
assert(distances, 5);

moved = eye(4);
moved(1, 4) = 1;
[mean_distance, distances] = skelvane([1 1 5; 1 1 5], eye(4), moved, eye(4), 0, 0, 10);
assert(mean_distance, 1);
assert(distances, [1; 1]);

% The help text travels with the plug-in, its version filled in, and the
% folder's Contents.m (for a package, in its folder of .m files) shows the same version to "help <folder>" and MATLAB's "ver".
version = regexp(get_help_text('corbisk'), 'corbisk-skelvane version (\d+\.\d+\.\d+)\n', 'tokens', 'once');
assert(~isempty(version), 'no version in the first lines of help corbisk');
for name = {'corbisk', 'skelvane'}
  text = get_help_text(name{1});
  assert(~isempty(strfind(lower(text), name{1})) && ~isempty(strfind(text, ['version ' version{1}])), ...
         'no help text of version %s for %s', version{1}, name{1});
end
folder = package_folder(fileparts(which('corbisk')));
shown = evalc('help (folder)');
assert(~isempty(strfind(shown, ['Version ' version{1} "\n"])), ...
       'help %s does not show Version %s: %s', folder, version{1}, shown);
end


% The folder of the plug-ins, or where they are a loaded package's compiled
% files, the package's folder of .m files.
function folder = package_folder(folder)
if exist(fullfile(folder, 'Contents.m'), 'file')
  return;
end
loaded = pkg('list');
for k = 1:numel(loaded)
  if strncmp(folder, loaded{k}.archprefix, numel(loaded{k}.archprefix))
    folder = loaded{k}.dir;
  end
end
end
