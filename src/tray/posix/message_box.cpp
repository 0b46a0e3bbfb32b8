#include "tray/tray_identity.hpp"
#include "tray/tray_ui.hpp"

#include <gtk/gtk.h>

#include <iostream>

namespace tovik::tray {

namespace {
constexpr unsigned kYesNoStyle = 0x4; // MB_YESNO
constexpr unsigned kIconMask = 0xF0;
constexpr unsigned kDefaultSecondButton = 0x100; // MB_DEFBUTTON2

// Windows texts use CR LF; GTK labels want LF.
std::string withLineFeeds(const std::string &text) {
  std::string out;
  for (char c : text) {
    if (c != '\r') {
      out += c;
    }
  }
  return out;
}

GtkMessageType messageType(unsigned flags) {
  switch (flags & kIconMask) {
  case kBoxError:
    return GTK_MESSAGE_ERROR;
  case kBoxWarning:
    return GTK_MESSAGE_WARNING;
  default:
    return GTK_MESSAGE_INFO;
  }
}
} // namespace

int showMessageBox(const std::string &text, unsigned flags) {
  const std::string body = withLineFeeds(text);
  const bool question = (flags & kYesNoStyle) != 0;
  if (gtk_init_check(nullptr, nullptr) == FALSE) {
    // No display: the text still reaches whoever started the program.
    std::cerr << kBoxTitle << ": " << body << '\n';
    return 0;
  }
  GtkWidget *dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, messageType(flags),
                                             question ? GTK_BUTTONS_YES_NO : GTK_BUTTONS_OK, "%s", body.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), std::string(kBoxTitle).c_str());
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  if (question && (flags & kDefaultSecondButton) != 0) {
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_NO);
  }
  gtk_window_present(GTK_WINDOW(dialog));
  const gint response = gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  switch (response) {
  case GTK_RESPONSE_YES:
    return kBoxAnswerYes;
  case GTK_RESPONSE_NO:
    return 7; // IDNO
  case GTK_RESPONSE_OK:
    return 1; // IDOK
  default:
    return 0;
  }
}

} // namespace tovik::tray
