#include "platform/message_box.hpp"

#include <gtk/gtk.h>

#include <iostream>

namespace tovik::platform {

namespace {

// GTK labels want LF alone.
std::string withLineFeeds(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c != '\r') {
      out += c;
    }
  }
  return out;
}

GtkMessageType messageType(MessageIcon icon) {
  switch (icon) {
  case MessageIcon::error:
    return GTK_MESSAGE_ERROR;
  case MessageIcon::warning:
    return GTK_MESSAGE_WARNING;
  case MessageIcon::information:
    break;
  }
  return GTK_MESSAGE_INFO;
}

} // namespace

MessageAnswer showMessageBox(std::string_view title, std::string_view text, MessageBoxStyle style, void * /*owner*/) {
  const std::string body = withLineFeeds(text);
  const bool question = style.buttons == MessageButtons::yesNo;
  if (gtk_init_check(nullptr, nullptr) == FALSE) {
    // No display: the text still reaches whoever started the program.
    std::cerr << title << ": " << body << '\n';
    return MessageAnswer::none;
  }
  GtkWidget *dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, messageType(style.icon),
                                             question ? GTK_BUTTONS_YES_NO : GTK_BUTTONS_OK, "%s", body.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), std::string(title).c_str());
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  if (question && style.defaultNo) {
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_NO);
  }
  gtk_window_present(GTK_WINDOW(dialog));
  const gint response = gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  switch (response) {
  case GTK_RESPONSE_YES:
    return MessageAnswer::yes;
  case GTK_RESPONSE_NO:
    return MessageAnswer::no;
  case GTK_RESPONSE_OK:
    return MessageAnswer::ok;
  default:
    return MessageAnswer::none;
  }
}

} // namespace tovik::platform
