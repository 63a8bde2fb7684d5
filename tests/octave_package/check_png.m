function check_png(picture, printed)
% The demo printed "Picture (W x H pixels): <picture>", and left there a PNG
% of that size.
stated = regexp(printed, 'Picture \((\d+) x (\d+) pixels\): ([^\n]+)', 'tokens', 'once');
assert(numel(stated) == 3, printed);
assert(strcmp(strtrim(stated{3}), picture), printed);
fid = fopen(picture, 'r');
assert(fid >= 0, 'no picture at %s', picture);
header = fread(fid, 33, 'uint8=>uint8')';
fclose(fid);
assert(numel(header) == 33, 'picture too short');
% The PNG signature, then the IHDR chunk of length 13 with width and height
% as big-endian 32-bit integers.
assert(header(1:8), uint8([137 80 78 71 13 10 26 10]));
assert(char(header(13:16)), 'IHDR');
big_endian = @(bytes) sum(double(bytes) .* 256 .^ (3:-1:0));
assert(big_endian(header(9:12)), 13);
assert(big_endian(header(17:20)), str2double(stated{1}));
assert(big_endian(header(21:24)), str2double(stated{2}));
end
