function octave_package_test(archive, work, compile_log, description_file)
% The Octave package installs from its archive alone (no network, no
% dependencies fetched), builds both plug-ins with the described flags (seen
% through a logging compiler, $CXX), loads, answers the known cases
% with its help texts found, and uninstalls without a trace. Everything pkg
% records goes under work, never into the user's own package lists.
empty_folder(work);
pkg('prefix', fullfile(work, 'share'), fullfile(work, 'lib'));
pkg('local_list', fullfile(work, 'octave_packages'));
pkg('global_list', fullfile(work, 'global_packages'));

pkg('install', '-local', '-nodeps', archive);
check_compile_log(compile_log, description_file, 'OCT_GATEWAY');
installed = pkg('list');
assert(numel(installed) == 1 && strcmp(installed{1}.name, 'corbisk-skelvane'));
[~, archive_name] = fileparts(archive);
assert(strcmp(['corbisk-skelvane-' installed{1}.version '.tar'], archive_name));

pkg('load', 'corbisk-skelvane');
check_known_cases(installed{1}.archprefix, '.oct');
pkg('unload', 'corbisk-skelvane');
assert(isempty(which('corbisk')));

pkg('uninstall', '-local', 'corbisk-skelvane');
installed = pkg('list');
assert(isempty(installed));
for kind = {'share', 'lib'}
  assert(isempty(dir(fullfile(work, kind{1}, 'corbisk-skelvane*'))), 'left in %s', kind{1});
end
end
