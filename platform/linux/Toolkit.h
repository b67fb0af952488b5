#pragma once
// The toolkit as the Linux platform files share it; not part of the platform
// interface.

#include <gtk/gtk.h>

namespace Platform::Linux {

// The default display, opened once; null for the rest of the run when no
// display can be opened.
GdkDisplay* OpenDisplay();

}  // namespace Platform::Linux
