#include "tray/forward_request.hpp"

#include "tray/tray_identity.hpp"

#include <gio/gio.h>

#include <memory>

namespace tovik::tray {

namespace {
struct ObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
} // namespace

// The running tray holds the application id on the session bus (tray_ui.cpp); a later copy
// registered under the same id finds itself remote and passes the request on, as a second
// start of any GApplication does.
bool forwardToRunningTray(TrayRequest request, ControllerLog &log) {
  std::unique_ptr<GApplication, ObjectUnref> app(
      g_application_new(std::string(kApplicationId).c_str(), G_APPLICATION_DEFAULT_FLAGS));
  GError *error = nullptr;
  if (g_application_register(app.get(), nullptr, &error) == FALSE) {
    log.line(std::string("Could not reach the running tray on the session bus: ") + error->message);
    g_error_free(error);
    return false;
  }
  if (g_application_get_is_remote(app.get()) == FALSE) {
    // The name was free: the running tray is not on this session bus.
    return false;
  }
  switch (request) {
  case TrayRequest::showWindow:
    g_application_activate(app.get());
    break;
  case TrayRequest::restartHelper:
    g_action_group_activate_action(G_ACTION_GROUP(app.get()), "restart-helper", nullptr);
    break;
  case TrayRequest::checkUpdates:
    g_action_group_activate_action(G_ACTION_GROUP(app.get()), "check-updates", nullptr);
    break;
  }
  // The calls are sent without waiting for an answer: out before this copy ends.
  if (GDBusConnection *bus = g_application_get_dbus_connection(app.get())) {
    g_dbus_connection_flush_sync(bus, nullptr, nullptr);
  }
  return true;
}

} // namespace tovik::tray
