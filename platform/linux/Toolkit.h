#pragma once
// The toolkit as the Linux platform files share it; not part of the platform
// interface.

#include <gtk/gtk.h>

namespace Platform::Linux {

// The default display, opened once; null for the rest of the run when no
// display can be opened.
GdkDisplay* OpenDisplay();

// Whether a session bus is configured: an address, or the socket in the
// runtime folder. Connecting where none is would autolaunch one, with
// daemons that outlive this one-shot program.
bool SessionBusConfigured();

}  // namespace Platform::Linux
