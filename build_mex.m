function output_folder = build_mex(output_folder)
%BUILD_MEX  Build the corbisk and skelvane plug-ins with this host's mex.
%
%   build_mex              builds both plug-ins into the folder "mex" next to
%                          this file
%   build_mex(folder)      builds them into folder (created if missing)
%   folder = build_mex(...) returns the folder, ready for addpath(folder)
%
%   Runs in GNU Octave (mex calls mkoctfile) and in MATLAB (with a GCC-family
%   compiler selected in "mex -setup C++": GCC on Linux, MinGW-w64 on
%   Windows, Clang on macOS), from any current folder. The help texts and
%   Contents.m are written next to the plug-ins, with the version, so
%   "help corbisk" and "ver" work once the folder is on the path.
%
%   The source lists and the per-path flags are read from
%   cmake/plugin_sources.mk, the same description the CMake build reads.

root = fileparts(mfilename('fullpath'));
if nargin < 1 || isempty(output_folder)
    output_folder = fullfile(root, 'mex');
end
if ~exist(output_folder, 'dir')
    mkdir(output_folder);
end
output_folder = absolute_folder(output_folder);

sources = read_description(fullfile(root, 'cmake', 'plugin_sources.mk'));
version = project_version(root);
in_octave = exist('OCTAVE_VERSION', 'builtin') ~= 0;
if ~in_octave
    refuse_msvc();
end

% mkoctfile quotes the names in its compile commands but not in its link
% command, which the shell splits at a space (C:\Users\First Last\...), and
% what it makes on its way to a link it names there by a place under
% TMPDIR. So every source is compiled on its own into a folder inside the
% output folder, and each plug-in is linked in the output folder from names
% relative to it, with that folder for TMPDIR. (MATLAB's mex quotes its
% commands; it is run the same way, but compiles the gateway in its link.)
previous_folder = pwd();
go_back = onCleanup(@() cd(previous_folder));
cd(output_folder);
[~, object_folder] = fileparts(tempname(output_folder));
mkdir(object_folder);
remove_objects = onCleanup(@() rmdir(fullfile(output_folder, object_folder), 's'));

plugins = words(sources.PLUGINS);
built = cell(size(plugins));
for k = 1:numel(plugins)
    name = plugins{k};
    objects = compile_kernel_paths(root, sources, name, object_folder, in_octave);
    gateway_sources = [words(sources.([name '_MEX_GATEWAY'])), words(sources.MEX_GATEWAY_COMMON), ...
                       words(sources.([name '_KERNEL'])), words(sources.KERNEL_COMMON)];
    gateway_sources = strcat([root '/'], gateway_sources);
    built{k} = link_plugin(root, sources, name, gateway_sources, objects, ...
                           object_folder, output_folder, in_octave);
    write_help(root, name, output_folder, version);
end
write_help(root, 'Contents', output_folder, version);

fprintf('Built into %s:\n', output_folder);
fprintf('  %s\n', built{:});
fprintf('Add them to the path with:\n  addpath(''%s'')\n', output_folder);
if nargout == 0
    clear output_folder;
end
end


function objects = compile_kernel_paths(root, sources, name, object_folder, in_octave)
% Each per-path source is compiled once per kernel path of this CPU family
% (nothing of another family's instruction sets is compiled), with that
% path's lane type, suffix and instruction-set flags.
paths = words(sources.(['KERNEL_PATHS_' cpu_family()]));
path_sources = strcat([root '/'], words(sources.([name '_PATHS'])));
objects = {};
for p = 1:numel(paths)
    path = paths{p};
    lane = sources.(['KERNEL_LANE_' path]);
    isa_flags = sources.(['KERNEL_ISA_FLAGS_' path]);
    if ~in_octave && ispc() && any(strcmp(path, words(sources.KERNEL_WIDE_PATHS)))
        isa_flags = [isa_flags ' ' sources.KERNEL_WINDOWS_GCC_WIDE_FLAGS];
    end
    defines = {['-DLANE_TYPE=' lane], ['-DKERNEL_SUFFIX=' path]};
    path_folder = [object_folder '/' name '_' path];
    mkdir(path_folder);
    for s = 1:numel(path_sources)
        objects{end + 1} = compile_object(root, sources, path_sources{s}, defines, ...
                                          isa_flags, path_folder, in_octave); %#ok<AGROW>
    end
end
end


function object = compile_object(root, sources, source, defines, isa_flags, folder, in_octave)
project_flags = project_cxxflags(sources);
kernel_flags = sources.KERNEL_FLAGS;
if in_octave
    object = octave_object(root, strjoin({project_flags, kernel_flags, isa_flags}, ' '), ...
                           defines, source, folder);
else
    % MATLAB's mex takes compiler flags as NAME=value arguments. It puts
    % CXXOPTIMFLAGS (-O2 ...) after CXXFLAGS, so the kernel's -O3 goes there
    % to take effect. -compatibleArrayDims: the 32-bit-dimension interface,
    % as the shipped plug-ins use (mxCreateDoubleMatrix_700). On macOS the
    % compiler is Apple's clang, which fuses a*b + c into one multiply-add
    % unless told -ffp-contract=off: NUMBER_FLAGS carry it, through the
    % CXXFLAGS that MATLAB's clang++ options (maci64, maca64) hand to clang.
    mex('-c', '-compatibleArrayDims', ['-I' root], defines{:}, ...
        ['CXXFLAGS=$CXXFLAGS ' project_flags ' ' isa_flags], ...
        ['CXXOPTIMFLAGS=$CXXOPTIMFLAGS ' kernel_flags], ...
        '-outdir', folder, source);
    [~, base] = fileparts(source);
    found = dir([folder '/' base '.o*']);
    object = [folder '/' found(1).name];
end
end


function plugin = link_plugin(root, sources, name, gateway_sources, objects, object_folder, ...
                              output_folder, in_octave)
% The gateway includes the host's own mex.h. Octave's error call puts the
% function's name before the message itself, so the gateway must not.
project_flags = project_cxxflags(sources);
if in_octave
    gateway_flags = ['-O2 ' project_flags];
    gateway_folder = [object_folder '/' name];
    mkdir(gateway_folder);
    gateway_objects = cellfun(@(source) octave_object(root, gateway_flags, ...
                                  {'-DMEX_HOST_HEADER', '-DMEX_HOST_NAMES_FUNCTION'}, ...
                                  source, gateway_folder), ...
                              gateway_sources, 'UniformOutput', false);
    in_mkoctfile_settings(gateway_flags, object_folder, ...
                          @() mex(gateway_objects{:}, objects{:}, '-o', [name '.mex']));
    plugin = fullfile(output_folder, [name '.mex']);
else
    mex('-compatibleArrayDims', ['-I' root], '-DMEX_HOST_HEADER', ...
        ['CXXFLAGS=$CXXFLAGS ' project_flags], ...
        '-output', name, gateway_sources{:}, objects{:});
    plugin = fullfile(output_folder, [name '.' mexext()]);
end
end


function object = octave_object(root, cxxflags, defines, source, folder)
% mkoctfile compiles with $CXXFLAGS from the environment in place of
% Octave's own (-g -O2 ...); it has no option that passes -f or -m flags.
[~, base] = fileparts(source);
object = [folder '/' base '.o'];
in_mkoctfile_settings(cxxflags, folder, @() mex('-c', ['-I' root], defines{:}, source, '-o', object));
end


function flags = project_cxxflags(sources)
% The standard and the no-FMA flags, for every compilation. They come after
% whatever the host's settings name, so that theirs count for nothing
% (MATLAB's settings for GCC may ask for an older standard, and GCC 10
% starts from C++14).
flags = [sources.STANDARD_FLAGS ' ' sources.NUMBER_FLAGS];
end


function in_mkoctfile_settings(cxxflags, scratch_folder, build)
% One mkoctfile run with CXXFLAGS set to cxxflags and TMPDIR to
% scratch_folder, a relative name without a space: what mkoctfile makes for
% itself on its way to a link (Octave 10's MEX version symbol) goes under
% TMPDIR and is named unquoted in its link command. Puts the caller's values
% back, even when the build fails.
previous_flags = getenv('CXXFLAGS');
previous_temporary = getenv('TMPDIR');
restore = onCleanup(@() restore_settings(previous_flags, previous_temporary));
setenv('CXXFLAGS', cxxflags);
setenv('TMPDIR', scratch_folder);
build();
end


function restore_settings(cxxflags, temporary)
setenv('CXXFLAGS', cxxflags);
if isempty(temporary)
    unsetenv('TMPDIR');
else
    setenv('TMPDIR', temporary);
end
end


function refuse_msvc()
% The kernels' vector lanes use the GCC/Clang vector extensions, which
% Microsoft's compiler does not have. (Were they ported, MSVC would need
% COMPFLAGS="$COMPFLAGS /fp:precise" and never /fp:fast, which contracts
% and reorders; /arch:AVX2 and /arch:AVX512 in place of -mavx2 and
% -mavx512f for the per-path files; and nothing for -ffp-contract=off,
% since /fp:precise does not contract on x64.)
compiler = mex.getCompilerConfigurations('C++', 'Selected');
if ~isempty(compiler) && strncmpi(compiler(1).ShortName, 'MSVC', 4)
    error('build_mex:compiler', ...
          ['The selected C++ compiler is %s; these plug-ins need GCC or Clang ' ...
           '(on Windows: MinGW-w64). Choose one with "mex -setup C++".'], ...
          compiler(1).Name);
end
end


function family = cpu_family()
% The CPU family the plug-ins are built for, as cmake/plugin_sources.mk
% names it: x86_64, aarch64 (Apple silicon, ARM Linux) or other.
if exist('OCTAVE_VERSION', 'builtin') ~= 0
    machine = computer();
else
    machine = computer('arch');
end
if ~isempty(regexp(machine, '^(x86_64|amd64)|^(glnxa64|win64|maci64)$', 'once'))
    family = 'x86_64';
elseif ~isempty(regexp(machine, '^(aarch64|arm64)|^maca64$', 'once'))
    family = 'aarch64';
else
    family = 'other';
end
end


function version = project_version(root)
% The version, from its one home: the project() line of CMakeLists.txt.
text = fileread(fullfile(root, 'CMakeLists.txt'));
found = regexp(text, 'project\(corbisk_skelvane\s+VERSION\s+([0-9.]+)', 'tokens', 'once');
version = found{1};
end


function write_help(root, name, output_folder, version)
% help/<name>.m.in with the version filled in, as cmake/HelpTexts.cmake
% writes it for the other forms.
text = strrep(fileread(fullfile(root, 'help', [name '.m.in'])), '@PROJECT_VERSION@', version);
file = fopen(fullfile(output_folder, [name '.m']), 'w');
fwrite(file, text);
fclose(file);
end


function description = read_description(file)
% NAME = words lines; comments and blank lines are skipped.
text = fileread(file);
lines = regexp(text, '\r?\n', 'split');
description = struct();
for k = 1:numel(lines)
    tokens = regexp(lines{k}, '^\s*(\w+)\s*=\s*(.*?)\s*$', 'tokens', 'once');
    if ~isempty(tokens)
        description.(tokens{1}) = tokens{2};
    end
end
end


function list = words(text)
list = regexp(strtrim(text), '\s+', 'split');
if isempty(list{1})
    list = {};
end
end


function folder = absolute_folder(folder)
previous = pwd();
cd(folder);
folder = pwd();
cd(previous);
end
