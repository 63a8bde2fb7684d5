## kb = status_kb (FIELD)
##
## The process's FIELD of /proc/self/status (VmRSS, VmHWM, RssAnon...), in
## kB. Linux only.

function kb = status_kb (field)
  status = fileread ("/proc/self/status");
  kb = str2double (regexp (status, [field ':\s*(\d+)'], "tokens", "once"){1});
endfunction
