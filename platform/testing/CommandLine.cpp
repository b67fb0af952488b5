// The double's command line, by its hook.

#include "platform/testing/Double.h"

namespace Platform {

using Double::Record;

CommandLine ProcessCommandLine() { return Record("ProcessCommandLine").Hook.ProcessCommandLine(); }

}  // namespace Platform
