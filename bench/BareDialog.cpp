// bare_dialog: a GTK 3 message dialog and nothing more, the toolkit's own
// cost of showing a box, against which scripts/bench.sh weighs velkor's.
//
//   bare_dialog TITLE TEXT
//
// Shows TEXT under TITLE with one OK button, as velkor's box does, and exits
// 0 once the box is dismissed in any way.

#include <gtk/gtk.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: bare_dialog TITLE TEXT\n");
    return 2;
  }
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "bare_dialog: cannot open the display\n");
    return 1;
  }
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_INFO,
                                             GTK_BUTTONS_OK, "%s", argv[2]);
  gtk_window_set_title(GTK_WINDOW(dialog), argv[1]);
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  return 0;
}
