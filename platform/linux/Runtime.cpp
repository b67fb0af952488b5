// Sockets in the user's runtime folder: the session bus's and the Wayland
// compositor's. Without the heap, since the display's measurement asks for
// them under the trap guard.

#include <sys/stat.h>

#include <cstring>

#include "platform/linux/Linux.h"

namespace Platform::Linux {

bool SocketPath(const char* name, const char* runtimeDir, char (&path)[SocketPathSize]) {
  path[0] = '\0';
  if (name == nullptr || name[0] == '\0') return false;
  const bool absolute = name[0] == '/';
  if (!absolute && (runtimeDir == nullptr || runtimeDir[0] == '\0')) return false;
  const std::size_t folder = absolute ? 0 : std::strlen(runtimeDir) + 1;
  const std::size_t length = folder + std::strlen(name);
  if (length >= SocketPathSize) return false;
  if (!absolute) {
    std::memcpy(path, runtimeDir, folder - 1);
    path[folder - 1] = '/';
  }
  std::memcpy(path + folder, name, length - folder + 1);
  return true;
}

bool IsSocket(const char* path) {
  struct stat info {};
  return stat(path, &info) == 0 && S_ISSOCK(info.st_mode);
}

}  // namespace Platform::Linux
