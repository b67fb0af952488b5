#pragma once
// The primary monitor of an X11 desktop, in device pixels, as RandR tells
// it, and whether the X server is Xwayland. GDK's monitor geometry is in
// units of its integer scale, rounded down, and so loses pixels. Not part of
// the platform interface.

#include <X11/extensions/Xrandr.h>

#include <string_view>
#include <vector>

#include "platform/linux/Linux.h"

typedef struct _GdkDisplay GdkDisplay;

namespace Platform::X11 {

// RandR 1.5's primary monitor, else its first; null when there is none. A
// monitor without width or height is not believed, and not chosen.
const XRRMonitorInfo* ChooseMonitor(const XRRMonitorInfo* monitors, int count);

// Every monitor RandR 1.5 lists that has a width and a height, in its order.
std::vector<Linux::Rect> MonitorRects(const XRRMonitorInfo* monitors, int count);

// Whether a RandR output bears the name Xwayland gives its outputs:
// XWAYLAND and a number.
bool IsXwaylandOutputName(std::string_view name);

// Whether GDK's display is an X11 one.
bool IsX11Display(GdkDisplay* display);

// Whether the X server is Xwayland: it offers the XWAYLAND extension, or its
// outputs bear Xwayland's names.
bool IsXwayland(GdkDisplay* display);

// RandR 1.5's monitors, as MonitorRects gives them; none without RandR 1.5.
std::vector<Linux::Rect> MonitorRects(GdkDisplay* display);

// The primary monitor's size: RandR 1.5's primary (or first) monitor, else
// the CRTC of RandR's primary output, else the screen's size. Rotation is
// already in each of them. A zero size where RandR lists monitors but none
// of some size, or gives the primary output a CRTC of no size: the server
// answers strangely, and the measurement has failed.
Linux::Size PrimaryMonitorSize(GdkDisplay* display);

}  // namespace Platform::X11
