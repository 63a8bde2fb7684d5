function empty_folder(folder)
% Makes `folder` anew and empty, so that nothing an earlier run left there
% can pass for this run's output.
if exist(folder, 'dir')
  confirm_recursive_rmdir(false, 'local');
  rmdir(folder, 's');
end
mkdir(folder);
