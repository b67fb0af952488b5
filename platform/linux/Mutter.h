#pragma once
// GNOME's primary monitor, as mutter names it over the session bus, asked
// only of the mutter that serves Velkor's own Wayland connection. Not part
// of the platform interface.

#include <optional>

#include "platform/linux/Wayland.h"

typedef struct _GVariant GVariant;

namespace Platform::Mutter {

// The primary named in a reply to org.gnome.Mutter.DisplayConfig's
// GetCurrentState; nothing when the reply is not shaped so or names none.
std::optional<Wayland::Primary> PrimaryOfState(GVariant* state);

// The primary of the mutter whose process is compositor: asked of the owner
// of DisplayConfig on the session bus only once the bus daemon names that
// owner's process as the compositor's. Nothing when there is no such owner,
// no session bus, or no answer within a short wait.
std::optional<Wayland::Primary> AskPrimary(int compositor);

}  // namespace Platform::Mutter
