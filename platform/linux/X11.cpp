// The primary monitor of an X11 desktop from RandR, on GDK's own connection,
// and the recognition of Xwayland.

#include "platform/linux/X11.h"

#include <gdk/gdkx.h>

#include <cstdint>
#include <optional>

namespace Platform::X11 {

namespace {

using Linux::Owned;

// An X error is GDK's to catch while the trap is pushed; without it, GDK's
// handler would end the process. Errors come back as null answers here.
struct ErrorTrap {
  explicit ErrorTrap(GdkDisplay* display) : display(display) {
    gdk_x11_display_error_trap_push(display);
  }
  ~ErrorTrap() { gdk_x11_display_error_trap_pop_ignored(display); }
  ErrorTrap(const ErrorTrap&) = delete;
  ErrorTrap& operator=(const ErrorTrap&) = delete;
  GdkDisplay* const display;
};

// What one query holds; the trap is popped after the answers are freed.
struct Session {
  std::optional<ErrorTrap> trap;
  Owned<XRRMonitorInfo, XRRFreeMonitors> monitors;
  Owned<XRRScreenResources, XRRFreeScreenResources> resources;
  Owned<XRROutputInfo, XRRFreeOutputInfo> output;
  Owned<XRRCrtcInfo, XRRFreeCrtcInfo> crtc;
};

std::optional<Session> current;

// Whether the server speaks RandR major.minor or later; the version is
// asked once per connection, and GDK has asked already.
bool HasRandR(Display* x, int major, int minor) {
  int event = 0;
  int error = 0;
  int serverMajor = 0;
  int serverMinor = 0;
  if (!XRRQueryExtension(x, &event, &error) || !XRRQueryVersion(x, &serverMajor, &serverMinor)) {
    return false;
  }
  return serverMajor > major || (serverMajor == major && serverMinor >= minor);
}

bool Sized(const XRRMonitorInfo& monitor) { return monitor.width > 0 && monitor.height > 0; }

// The monitors RandR 1.5 lists; count is 0 without RandR 1.5.
const XRRMonitorInfo* ListMonitors(Session& session, Display* x, Window root, int& count) {
  count = 0;
  if (!HasRandR(x, 1, 5)) return nullptr;
  session.monitors.reset(XRRGetMonitors(x, root, True, &count));
  if (!session.monitors) count = 0;
  return session.monitors.get();
}

// Nothing when RandR names no primary output with a CRTC; a zero size for a
// CRTC of no size.
std::optional<Linux::Size> PrimaryCrtcSize(Session& session, Display* x, Window root) {
  if (!HasRandR(x, 1, 3)) return std::nullopt;
  const RROutput primary = XRRGetOutputPrimary(x, root);
  if (primary == None) return std::nullopt;
  session.resources.reset(XRRGetScreenResourcesCurrent(x, root));
  if (!session.resources) return std::nullopt;
  session.output.reset(XRRGetOutputInfo(x, session.resources.get(), primary));
  if (!session.output || session.output->crtc == None) return std::nullopt;
  session.crtc.reset(XRRGetCrtcInfo(x, session.resources.get(), session.output->crtc));
  if (!session.crtc) return std::nullopt;
  if (session.crtc->width == 0 || session.crtc->height == 0) return Linux::Size{};
  return Linux::Size{static_cast<std::int32_t>(session.crtc->width),
                     static_cast<std::int32_t>(session.crtc->height)};
}

// Xwayland before 23.1 offers no extension of its own, but names its outputs.
bool HasXwaylandOutputs(Session& session, Display* x, Window root) {
  if (!HasRandR(x, 1, 3)) return false;
  session.resources.reset(XRRGetScreenResourcesCurrent(x, root));
  if (!session.resources) return false;
  for (int i = 0; i < session.resources->noutput; ++i) {
    session.output.reset(XRRGetOutputInfo(x, session.resources.get(), session.resources->outputs[i]));
    if (session.output && IsXwaylandOutputName({session.output->name,
                                                static_cast<std::size_t>(session.output->nameLen)})) {
      return true;
    }
  }
  return false;
}

}  // namespace

const XRRMonitorInfo* ChooseMonitor(const XRRMonitorInfo* monitors, int count) {
  if (monitors == nullptr || count <= 0) return nullptr;
  const XRRMonitorInfo* first = nullptr;
  for (int i = 0; i < count; ++i) {
    if (!Sized(monitors[i])) continue;
    if (monitors[i].primary) return &monitors[i];
    if (first == nullptr) first = &monitors[i];
  }
  return first;
}

std::vector<Linux::Rect> MonitorRects(const XRRMonitorInfo* monitors, int count) {
  std::vector<Linux::Rect> rects;
  for (int i = 0; monitors != nullptr && i < count; ++i) {
    if (Sized(monitors[i])) {
      rects.push_back({monitors[i].x, monitors[i].y, monitors[i].width, monitors[i].height});
    }
  }
  return rects;
}

bool IsXwaylandOutputName(std::string_view name) {
  constexpr std::string_view prefix = "XWAYLAND";
  if (name.size() <= prefix.size() || name.substr(0, prefix.size()) != prefix) return false;
  for (const char c : name.substr(prefix.size())) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

bool IsX11Display(GdkDisplay* display) { return GDK_IS_X11_DISPLAY(display); }

bool IsXwayland(GdkDisplay* display) {
  Display* x = gdk_x11_display_get_xdisplay(display);
  int opcode = 0;
  int event = 0;
  int error = 0;
  if (XQueryExtension(x, "XWAYLAND", &opcode, &event, &error)) return true;
  Linux::SessionScope session(current);
  session->trap.emplace(display);
  return HasXwaylandOutputs(*session, x, DefaultRootWindow(x));
}

std::vector<Linux::Rect> MonitorRects(GdkDisplay* display) {
  Display* x = gdk_x11_display_get_xdisplay(display);
  Linux::SessionScope session(current);
  session->trap.emplace(display);
  int count = 0;
  const XRRMonitorInfo* monitors = ListMonitors(*session, x, DefaultRootWindow(x), count);
  return MonitorRects(monitors, count);
}

Linux::Size PrimaryMonitorSize(GdkDisplay* display) {
  Display* x = gdk_x11_display_get_xdisplay(display);
  const Window root = DefaultRootWindow(x);
  Linux::SessionScope session(current);
  session->trap.emplace(display);
  int count = 0;
  const XRRMonitorInfo* monitors = ListMonitors(*session, x, root, count);
  if (count > 0) {
    const XRRMonitorInfo* chosen = ChooseMonitor(monitors, count);
    return chosen == nullptr ? Linux::Size{} : Linux::Size{chosen->width, chosen->height};
  }
  if (const auto size = PrimaryCrtcSize(*session, x, root)) return *size;
  Screen* screen = DefaultScreenOfDisplay(x);
  return {WidthOfScreen(screen), HeightOfScreen(screen)};
}

}  // namespace Platform::X11
