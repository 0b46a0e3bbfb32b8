#pragma once

#include <string>
#include <string_view>

// A modal message box: MessageBoxW on Windows; on Linux a GTK dialog when a display is
// present, else the text on standard error. Its own target (tovik_message_box), so that
// programs without windows (the helper, the speech worker) never load a toolkit.
namespace tovik::platform {

enum class MessageIcon { information, warning, error };
enum class MessageButtons { ok, yesNo };
enum class MessageAnswer { none, ok, yes, no };

struct MessageBoxStyle {
  MessageIcon icon = MessageIcon::information;
  MessageButtons buttons = MessageButtons::ok;
  // For a question whose Yes does something lasting: Enter alone never says Yes.
  bool defaultNo = false;

  friend bool operator==(const MessageBoxStyle &, const MessageBoxStyle &) = default;
};

// Shows `text` (lines end in CR LF or LF) under `title`, brought to the foreground. `owner`
// is the window the box belongs to (an HWND on Windows; unused elsewhere), null for none.
// Returns the button that closed it; none when no box could be shown.
MessageAnswer showMessageBox(std::string_view title, std::string_view text, MessageBoxStyle style,
                             void *owner = nullptr);

} // namespace tovik::platform
