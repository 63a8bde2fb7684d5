function check_compile_log(compile_log, description_file, gateway)
% Every compilation in compile_log (written by logging_cxx.sh) has the no-FMA
% flags and the standard, and each per-path one exactly its path's lane
% type, kernel flags and instruction set from the description; nothing else
% has an instruction-set flag. gateway names the gateway's entries in the
% description: 'MEX_GATEWAY' for the MEX files (<plugin>_MEX_GATEWAY,
% MEX_GATEWAY_COMMON), 'OCT_GATEWAY' for the .oct files.
description = struct();
for entry = regexp(fileread(description_file), '(?m)^(\w+)[ \t]*=[ \t]*([^\n]*?)[ \t]*$', 'tokens')
  description.(entry{1}{1}) = entry{1}{2};
end
commands = strsplit(strtrim(fileread(compile_log)), "\n");
compiles = commands(~cellfun(@isempty, regexp(commands, '(^| )-c( |$)')));
% The paths of this machine's CPU family (Octave's computer() names it).
if ~isempty(regexp(computer(), '^(x86_64|amd64)', 'once'))
  family = 'x86_64';
elseif ~isempty(regexp(computer(), '^(aarch64|arm64)', 'once'))
  family = 'aarch64';
else
  family = 'other';
end
% Per plug-in: its gateway, what every gateway of its kind shares, the
% kernel's dispatch, the path choice, and each per-path source once per path.
paths = strsplit(description.(['KERNEL_PATHS_' family]));
count = @(name) numel(strsplit(strtrim(description.(name))));
expected = 0;
plugins = strsplit(description.PLUGINS);
for k = 1:numel(plugins)
  p = plugins{k};
  expected = expected + count([p '_' gateway]) + count([gateway '_COMMON']) + count([p '_KERNEL']) ...
             + count('KERNEL_COMMON') + numel(paths) * count([p '_PATHS']);
end
assert(numel(compiles) == expected, 'compilations: %d, expected %d', numel(compiles), expected);
per_path = 0;
for k = 1:numel(compiles)
  command = [' ' compiles{k} ' '];
  assert(~isempty(strfind(command, ' -ffp-contract=off ')), 'FMA allowed in: %s', command);
  assert(~isempty(strfind(command, [' ' description.STANDARD_FLAGS ' '])), 'no standard asked for in: %s', command);
  assert(isempty(strfind(command, ' -ffast-math ')), command);
  suffix = regexp(command, ' -DKERNEL_SUFFIX=(\w+) ', 'tokens', 'once');
  if isempty(suffix)
    assert(isempty(regexp(command, ' -mavx', 'once')), 'instruction-set flag outside a path: %s', command);
    continue;
  end
  per_path = per_path + 1;
  path = suffix{1};
  assert(any(strcmp(paths, path)), command);
  lane = description.(['KERNEL_LANE_' path]);
  assert(~isempty(strfind(command, [' -DLANE_TYPE=' lane ' '])), command);
  for flag = strsplit([description.KERNEL_FLAGS ' ' description.(['KERNEL_ISA_FLAGS_' path])])
    assert(isempty(flag{1}) || ~isempty(strfind(command, [' ' flag{1} ' '])), command);
  end
  % No other path's instruction set.
  allowed = strsplit(description.(['KERNEL_ISA_FLAGS_' path]));
  for flag = regexp(command, ' (-m(avx|sse|fma)\w*)', 'tokens')
    assert(any(strcmp(allowed, flag{1}{1})), command);
  end
end
assert(per_path, sum(cellfun(@(p) numel(paths) * count([p '_PATHS']), plugins)));
end
