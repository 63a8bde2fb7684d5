function post_install(desc)
% Run by pkg install once the files are in place. Octave finds the help text
% of a MEX function only in an .m file in the plug-in's own folder, but pkg
% puts the .m files of inst/ in the package folder and the plug-ins in an
% architecture folder elsewhere; so the help texts move next to the
% plug-ins (moved, not copied, so that no comment-only .m file can ever be
% called in a plug-in's place).
plugins = {'corbisk', 'skelvane'};
for k = 1:numel(plugins)
  found = dir(fullfile(desc.archprefix, '**', [plugins{k} '.mex']));
  if numel(found) ~= 1
    error('post_install: expected one %s.mex under %s, found %d', ...
          plugins{k}, desc.archprefix, numel(found));
  end
  [status, message] = movefile(fullfile(desc.dir, [plugins{k} '.m']), found(1).folder);
  if ~status
    error('post_install: could not move the help text of %s: %s', plugins{k}, message);
  end
end
end
