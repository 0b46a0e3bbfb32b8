#include "platform/message_box.hpp"

#include "platform/win32/wide.hpp"

namespace tovik::platform {

namespace {

UINT iconFlag(MessageIcon icon) {
  switch (icon) {
  case MessageIcon::error:
    return MB_ICONERROR;
  case MessageIcon::warning:
    return MB_ICONWARNING;
  case MessageIcon::information:
    break;
  }
  return MB_ICONINFORMATION;
}

} // namespace

MessageAnswer showMessageBox(std::string_view title, std::string_view text, MessageBoxStyle style, void *owner) {
  // A NUL inside would cut the text short unseen: such a text is not shown in part.
  const std::wstring body = text.find('\0') == std::string_view::npos ? win32::toWide(text) : std::wstring();
  UINT flags = iconFlag(style.icon) | MB_SETFOREGROUND;
  if (style.buttons == MessageButtons::yesNo) {
    flags |= MB_YESNO | (style.defaultNo ? MB_DEFBUTTON2 : 0U);
  }
  switch (::MessageBoxW(static_cast<HWND>(owner), body.c_str(), win32::toWide(title).c_str(), flags)) {
  case IDYES:
    return MessageAnswer::yes;
  case IDNO:
    return MessageAnswer::no;
  case IDOK:
    return MessageAnswer::ok;
  default:
    return MessageAnswer::none;
  }
}

} // namespace tovik::platform
