// The message box: a modal GtkMessageDialog; a fault report goes to stderr
// as well.

#include <pthread.h>
#include <signal.h>

#include <array>
#include <cstdio>
#include <string>

#include "platform/Platform.h"
#include "platform/linux/Linux.h"
#include "platform/linux/Toolkit.h"

namespace Platform {

namespace {

// The program shows two boxes: the fault report and, for any other style,
// information.
bool IsFaultReport(std::uint32_t style) { return style == ErrorBoxStyle; }

// Writes with SIGPIPE held back, so that a stderr whose reader has gone
// cannot end the process: the write fails, and the signal it raised is
// taken back unless one was pending already.
class PipeSignalHeld {
 public:
  PipeSignalHeld() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    wasPending_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe_, &previous_);
  }
  ~PipeSignalHeld() {
    sigset_t pending;
    sigpending(&pending);
    if (!wasPending_ && sigismember(&pending, SIGPIPE) == 1) {
      const timespec now{};
      sigtimedwait(&pipe_, nullptr, &now);
    }
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }
  PipeSignalHeld(const PipeSignalHeld&) = delete;
  PipeSignalHeld& operator=(const PipeSignalHeld&) = delete;

 private:
  sigset_t pipe_;
  sigset_t previous_;
  bool wasPending_ = false;
};

// A box's text as a terminal or a log expects it: UTF-8, lines ending in LF
// alone. Written through a small buffer of its own, without the heap, since
// this is where a fault report goes when memory may be exhausted.
void WriteToStandardError(const char16_t* text) {
  const PipeSignalHeld held;
  char chunk[256];
  std::size_t used = 0;
  const auto flush = [&] {
    std::fwrite(chunk, 1, used, stderr);
    used = 0;
  };
  std::size_t left = std::char_traits<char16_t>::length(text);
  for (const char16_t* p = text; left > 0;) {
    if (p[0] == u'\r' && left > 1 && p[1] == u'\n') {
      ++p, --left;
      continue;
    }
    char32_t c = 0;
    const std::size_t units = Linux::DecodeUtf16(p, left, c);
    p += units, left -= units;
    if (used + 4 > sizeof chunk) flush();
    used += Linux::EncodeUtf8(c, chunk + used);
  }
  flush();
  std::fflush(stderr);
}

// The first icon name the theme knows, so that a box never shows the
// "missing image" placeholder in place of its symbol.
const char* IconName(bool error) {
  static constexpr std::array<const char*, 3> informationNames = {
      "dialog-information", "dialog-information-symbolic", "help-about"};
  static constexpr std::array<const char*, 3> errorNames = {
      "dialog-error", "dialog-error-symbolic", "dialog-warning"};
  const auto& names = error ? errorNames : informationNames;
  GtkIconTheme* theme = gtk_icon_theme_get_default();
  for (const char* name : names) {
    if (gtk_icon_theme_has_icon(theme, name)) return name;
  }
  return names[0];
}

// The label GtkMessageDialog shows its primary text in.
GtkLabel* MessageLabel(GtkMessageDialog* dialog) {
  GtkLabel* label = nullptr;
  GList* children = gtk_container_get_children(
      GTK_CONTAINER(gtk_message_dialog_get_message_area(dialog)));
  if (children != nullptr && GTK_IS_LABEL(children->data)) label = GTK_LABEL(children->data);
  g_list_free(children);
  return label;
}

}  // namespace

int ShowMessageBox(WindowHandle, const char16_t* text, const char16_t* caption,
                   std::uint32_t style) {
  const bool error = IsFaultReport(style);
  // A fault report must reach someone even without a display, or when the
  // display goes before its box is seen: stderr has it first.
  if (error) WriteToStandardError(text);
  GdkDisplay* display = Linux::OpenDisplay();
  if (display == nullptr) return 0;
  const std::string message = Linux::ToUtf8(text);
  const std::string title = Linux::ToUtf8(caption);

  // The program has no window of its own, so the box has no parent.
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL,
                                             error ? GTK_MESSAGE_ERROR : GTK_MESSAGE_INFO,
                                             GTK_BUTTONS_OK, "%s", message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  // A message dialog names itself after its kind ("Information"); a screen
  // reader should announce the box by its caption, as it is shown.
  atk_object_set_name(gtk_widget_get_accessible(dialog), title.c_str());
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  if (GtkLabel* label = MessageLabel(GTK_MESSAGE_DIALOG(dialog))) {
    gtk_label_set_selectable(label, TRUE);
  }
  // GTK 3.24 message dialogs draw no symbol of their own; the image property
  // is deprecated but is still the dialog's own place for one.
  GtkWidget* image = gtk_image_new_from_icon_name(IconName(error), GTK_ICON_SIZE_DIALOG);
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gtk_message_dialog_set_image(GTK_MESSAGE_DIALOG(dialog), image);
  G_GNUC_END_IGNORE_DEPRECATIONS
  gtk_widget_show(image);
  // Focus on the button rather than the selectable text, which would
  // otherwise start out fully selected; Enter then presses OK.
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  if (GtkWidget* ok = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK)) {
    gtk_widget_grab_focus(ok);
  }
  // Any response ends the run: OK, Escape and closing the window alike.
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  // Let the window system see the box go before the process ends.
  gdk_display_flush(display);
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
  return 1;
}

}  // namespace Platform
