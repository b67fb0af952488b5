// bare_dialog: a GTK 3 message dialog and nothing more, the toolkit's own
// cost of showing a box, against which scripts/bench.sh weighs velkor's.
//
//   bare_dialog [--icon NAME] TITLE TEXT
//
// Shows TEXT under TITLE with one OK button, as velkor's box does, and exits
// 0 once the box is dismissed in any way. With --icon, the box also shows the
// theme's icon NAME, as velkor's does: the icon theme is then loaded, which a
// plain message dialog never needs.

#include <gtk/gtk.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  const char* icon = nullptr;
  if (argc == 5 && std::strcmp(argv[1], "--icon") == 0) {
    icon = argv[2];
    argv += 2;
    argc -= 2;
  }
  if (argc != 3) {
    std::fprintf(stderr, "usage: bare_dialog [--icon NAME] TITLE TEXT\n");
    return 2;
  }
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "bare_dialog: cannot open the display\n");
    return 1;
  }
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_INFO,
                                             GTK_BUTTONS_OK, "%s", argv[2]);
  gtk_window_set_title(GTK_WINDOW(dialog), argv[1]);
  if (icon != nullptr) {
    GtkWidget* image = gtk_image_new_from_icon_name(icon, GTK_ICON_SIZE_DIALOG);
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_message_dialog_set_image(GTK_MESSAGE_DIALOG(dialog), image);
    G_GNUC_END_IGNORE_DEPRECATIONS
    gtk_widget_show(image);
  }
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  return 0;
}
