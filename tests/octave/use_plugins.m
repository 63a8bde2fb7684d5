## use_plugins (FOLDER, EXTENSION)
##
## Puts FOLDER first on Octave's path and fails unless corbisk and skelvane
## then resolve to the plug-ins with EXTENSION (".oct" or ".mex") in FOLDER
## or a folder inside it, so that no other copy on the path can stand in
## for the form under test.

function use_plugins (folder, extension)
  addpath (folder);
  expected = [canonicalize_file_name(folder) filesep];
  for name = {"corbisk", "skelvane"}
    found = which (name{1});
    [where, ~, ext] = fileparts (found);
    if (! strcmp (ext, extension)
        || ! strncmp ([canonicalize_file_name(where) filesep], expected, numel (expected)))
      error ("use_plugins:where", "%s resolves to \"%s\", not a %s file in %s", name{1}, found,
             extension, folder);
    endif
  endfor
endfunction
