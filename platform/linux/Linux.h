#pragma once
// Shared by the Linux platform files; not part of the platform interface.

#include <locale.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace Platform::Linux {

// Keeps main's arguments for ProcessCommandLine, exactly as received.
void KeepArguments(int argc, char** argv);

// One code point at a time, without the heap, for the conversions below and
// for the fault report, which must not allocate:
// - the UTF-8 sequence at the start of bytes[0, count), count >= 1: sets c
//   and returns its length; a byte that starts no valid sequence gives
//   U+FFFD and 1;
// - the UTF-16 at the start of text[0, count), count >= 1: a pair whole, an
//   unpaired surrogate as U+FFFD; returns the units taken;
// - c's UTF-8 (at most 4 bytes) and UTF-16 (at most 2 units) into out;
//   each returns the count written.
std::size_t DecodeUtf8(const char* bytes, std::size_t count, char32_t& c);
std::size_t DecodeUtf16(const char16_t* text, std::size_t count, char32_t& c);
std::size_t EncodeUtf8(char32_t c, char* out);
std::size_t EncodeUtf16(char32_t c, char16_t* out);

// UTF-16 to UTF-8, for the toolkit; unpaired surrogates become U+FFFD.
std::string ToUtf8(const std::u16string& text);
// UTF-8 to UTF-16; every byte that does not decode becomes U+FFFD.
std::u16string FromUtf8(std::string_view bytes);
// Bytes in the character set of a locale's LC_CTYPE; every byte that does
// not decode becomes U+FFFD.
std::u16string DecodeInCharacterSet(std::string_view bytes, locale_t ctype);

// A display's size in device pixels, as measured.
struct Size {
  std::int32_t width = 0;
  std::int32_t height = 0;
};

// A monitor's or an output's place and size on the desktop.
struct Rect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

// Owns one object of a C library and hands it to Free in the end.
template <auto Free>
struct Releaser {
  template <typename T>
  void operator()(T* object) const noexcept {
    Free(object);
  }
};
template <typename T, auto Free>
using Owned = std::unique_ptr<T, Releaser<Free>>;

// The display is measured under the trap guard, and a trap leaves the
// measuring frames without unwinding them. So what a measurement holds lives
// in a session in static storage: opened afresh here (releasing whatever a
// trapped measurement left), closed when the scope ends, also when an
// exception passes. The scope itself owns nothing: should a trap skip its
// end, the next session or the end of the process releases the old one.
template <typename Session>
class SessionScope {
 public:
  explicit SessionScope(std::optional<Session>& place) : place_(place) { place_.emplace(); }
  ~SessionScope() { place_.reset(); }
  SessionScope(const SessionScope&) = delete;
  SessionScope& operator=(const SessionScope&) = delete;
  Session& operator*() const { return *place_; }
  Session* operator->() const { return &*place_; }

 private:
  std::optional<Session>& place_;
};

// Room for a socket's path, as a local socket address holds it.
inline constexpr std::size_t SocketPathSize = 108;

// The path of the socket named name: name itself when it is absolute, else
// name in the runtime folder runtimeDir. False, path empty, when there is no
// name, a relative one has no runtime folder, or the path does not fit.
bool SocketPath(const char* name, const char* runtimeDir, char (&path)[SocketPathSize]);

// Whether a socket, of any owner, is at path.
bool IsSocket(const char* path);

}  // namespace Platform::Linux
