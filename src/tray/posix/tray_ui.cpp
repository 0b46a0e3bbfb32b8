#include "tray/tray_ui.hpp"

#include "common/paths.hpp"
#include "tray/tray_controller.hpp"
#include "tray/tray_identity.hpp"
#include "tray/tray_markers.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <csignal>
#include <deque>
#include <mutex>
#include <unistd.h>

namespace tovik::tray {

namespace {

// A StatusNotifierItem (through libayatana-appindicator) whose menu the desktop shows
// over the dbusmenu interface. The menu is rebuilt whenever what it shows changes.
class IndicatorUi final : public TrayUi {
public:
  IndicatorUi(TrayController &controller, const TrayPaths &paths) : controller_(controller) {
    const std::string assets = pathToUtf8(paths.assets());
    indicator_ = app_indicator_new_with_path(std::string(kIndicatorId).c_str(), "app-icon",
                                             APP_INDICATOR_CATEGORY_APPLICATION_STATUS, assets.c_str());
    app_indicator_set_icon_full(indicator_, "app-icon", std::string(kTooltip).c_str());
    app_indicator_set_title(indicator_, std::string(kTooltip).c_str());
    rebuildMenu(controller_.menuState());
    app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
  }
  IndicatorUi(const IndicatorUi &) = delete;
  IndicatorUi &operator=(const IndicatorUi &) = delete;
  ~IndicatorUi() override {
    if (menu_ != nullptr) {
      g_object_unref(menu_);
    }
    g_object_unref(indicator_);
  }

  void runOnUiThread(std::function<void()> task) override {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(task));
    }
    g_idle_add(&IndicatorUi::runQueued, this);
  }

  void menuStateChanged() override {
    MenuState state = controller_.menuState();
    if (!(state == shown_)) {
      rebuildMenu(state);
    }
  }

  void endLoop() override {
    app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_PASSIVE);
    ending_ = true;
    gtk_main_quit();
  }

  void removeIcon() override { app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_PASSIVE); }

  [[nodiscard]] bool ending() const { return ending_; }

private:
  static gboolean runQueued(gpointer self) {
    auto *ui = static_cast<IndicatorUi *>(self);
    std::deque<std::function<void()>> tasks;
    {
      std::lock_guard lock(ui->mutex_);
      tasks.swap(ui->queue_);
    }
    for (auto &task : tasks) {
      if (!ui->ending_) {
        task();
      }
    }
    return G_SOURCE_REMOVE;
  }

  static void onActivate(GtkMenuItem *item, gpointer self) {
    auto *ui = static_cast<IndicatorUi *>(self);
    const int id = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(item), "tovik-id"));
    // Leave the signal handler before the command runs: it may replace this very menu.
    ui->runOnUiThread([ui, id] { ui->controller_.handleCommand(id); });
  }

  static void onShow(GtkWidget * /*menu*/, gpointer self) {
    static_cast<IndicatorUi *>(self)->controller_.menuOpened();
  }

  GtkWidget *buildMenu(const std::vector<MenuEntry> &entries, bool checkItems) {
    GtkWidget *menu = gtk_menu_new();
    for (const auto &entry : entries) {
      GtkWidget *item = nullptr;
      switch (entry.kind) {
      case MenuEntry::Kind::Separator:
        item = gtk_separator_menu_item_new();
        break;
      case MenuEntry::Kind::Submenu:
        item = gtk_menu_item_new_with_label(entry.label.c_str());
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), buildMenu(entry.children, true));
        break;
      case MenuEntry::Kind::Item:
        if (checkItems) {
          item = gtk_check_menu_item_new_with_label(entry.label.c_str());
          // Set before the handler is connected: setting it activates the item.
          gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), entry.checked ? TRUE : FALSE);
        } else {
          item = gtk_menu_item_new_with_label(entry.label.c_str());
        }
        gtk_widget_set_sensitive(item, entry.enabled ? TRUE : FALSE);
        g_object_set_data(G_OBJECT(item), "tovik-id", GINT_TO_POINTER(entry.id));
        g_signal_connect(item, "activate", G_CALLBACK(&IndicatorUi::onActivate), this);
        break;
      }
      gtk_widget_show(item);
      gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
    }
    return menu;
  }

  void rebuildMenu(const MenuState &state) {
    GtkWidget *menu = buildMenu(buildTrayMenu(state), false);
    g_object_ref_sink(menu);
    g_signal_connect(menu, "show", G_CALLBACK(&IndicatorUi::onShow), this);
    app_indicator_set_menu(indicator_, GTK_MENU(menu));
    if (menu_ != nullptr) {
      g_object_unref(menu_);
    }
    menu_ = menu;
    shown_ = state;
  }

  TrayController &controller_;
  AppIndicator *indicator_ = nullptr;
  GtkWidget *menu_ = nullptr;
  MenuState shown_;
  std::mutex mutex_;
  std::deque<std::function<void()>> queue_;
  bool ending_ = false;
};

gboolean onQuitSignal(gpointer controller) {
  static_cast<TrayController *>(controller)->quit();
  return G_SOURCE_REMOVE;
}

} // namespace

Status runTrayUi(TrayController &controller, const TrayPaths &paths, ControllerLog &log) {
  if (gtk_init_check(nullptr, nullptr) == FALSE) {
    return Error{"could not open the graphical display"};
  }
  IndicatorUi ui(controller, paths);
  controller.attach(&ui);
  // --request-quit and the session's own end arrive as signals.
  const guint terminate = g_unix_signal_add(SIGTERM, &onQuitSignal, &controller);
  const guint interrupt = g_unix_signal_add(SIGINT, &onQuitSignal, &controller);

  writeTrayMarkers(paths);
  log.line("Tray READY pid=" + std::to_string(::getpid()) + " indicator=" + std::string(kIndicatorId));
  controller.trayReady();
  gtk_main();
  log.line("Tray message loop ended cleanly");

  for (guint source : {terminate, interrupt}) {
    // A signal source that fired has removed itself already.
    if (g_main_context_find_source_by_id(nullptr, source) != nullptr) {
      g_source_remove(source);
    }
  }
  controller.attach(nullptr);
  removeTrayMarkers(paths);
  return {};
}

} // namespace tovik::tray
