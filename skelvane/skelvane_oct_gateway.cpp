// skelvane as a native Octave function (skelvane.oct). Its help text is
// generated from help/skelvane.m (cmake/OctaveHelp.cmake).
#include "hosts/oct_gateway.h"
#include "skelvane/skelvane_help.h"
#include "skelvane/skelvane_plugin.h"

DEFUN_DLD(skelvane, args, nargout, SKELVANE_HELP_TEXT) {
    return runOctaveCall(kSkelvane, args, nargout);
}
