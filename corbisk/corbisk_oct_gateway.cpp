// corbisk as a native Octave function (corbisk.oct). Its help text is
// generated from help/corbisk.m (cmake/OctaveHelp.cmake).
#include "hosts/oct_gateway.h"
#include "corbisk/corbisk_help.h"
#include "corbisk/corbisk_plugin.h"

DEFUN_DLD(corbisk, args, nargout, CORBISK_HELP_TEXT) {
    return runOctaveCall(kCorbisk, args, nargout);
}
