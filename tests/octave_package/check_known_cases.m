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

% The help text travels with the plug-in.
for name = {'corbisk', 'skelvane'}
  assert(~isempty(strfind(lower(get_help_text(name{1})), name{1})), ...
         'no help text for %s', name{1});
end
end
