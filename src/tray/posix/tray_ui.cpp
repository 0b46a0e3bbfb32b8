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
#include <optional>
#include <unistd.h>

namespace tovik::tray {

namespace {

// Where a desktop shows StatusNotifierItems: without this name on the session bus (stock
// GNOME, for one) the icon appears nowhere.
constexpr const char *kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char *kNoIconHostText =
    "The tray icon is missing because this desktop shows no StatusNotifierItem icons; on GNOME, install and enable "
    "the AppIndicator extension (package gnome-shell-extension-appindicator).";

// The menu's texts with a keyboard key each (Alt + the underlined letter in the window).
std::string withMnemonic(const MenuEntry &entry) {
  char key = 0;
  switch (entry.id) {
  case kCheckUpdatesItem:
    key = 'U';
    break;
  case kRestartItem:
    key = 'R';
    break;
  case kUserManualItem:
    key = 'M';
    break;
  case kUninstallItem:
    key = 'n';
    break;
  case kQuitItem:
    key = 'Q';
    break;
  default:
    key = entry.label.empty() ? 0 : entry.label.front();
    break;
  }
  const std::string &label = entry.label;
  const auto at = key != 0 ? label.find(key) : std::string::npos;
  if (at == std::string::npos) {
    return label;
  }
  // Built piece by piece: GCC 12's -O3 reports a false overlap for insert() into a copy
  // (ref: https://gcc.gnu.org/bugzilla/show_bug.cgi?id=105329).
  std::string text;
  text.reserve(label.size() + 1);
  text.append(label, 0, at);
  text.push_back('_');
  text.append(label, at, std::string::npos);
  return text;
}

// A StatusNotifierItem (through libayatana-appindicator) whose menu the desktop shows
// over the dbusmenu interface. The menu is rebuilt whenever what it shows changes.
class IndicatorUi final : public TrayUi {
public:
  IndicatorUi(TrayController &controller, const TrayPaths &paths) : controller_(controller) {
    const std::string assets = pathToUtf8(paths.assets());
    // No GtkStatusIcon stand-in where no watcher exists: it shows nothing on today's desktops,
    // and in this library it reads freed memory (SEGV seen on a bus without a watcher). The
    // window below stands in instead. The class is this process's own copy.
    auto *indicatorClass = static_cast<AppIndicatorClass *>(g_type_class_ref(APP_INDICATOR_TYPE));
    indicatorClass->fallback = nullptr;
    indicatorClass->unfallback = nullptr;
    g_type_class_unref(indicatorClass);
    indicator_ = app_indicator_new_with_path(std::string(kIndicatorId).c_str(), "app-icon",
                                             APP_INDICATOR_CATEGORY_APPLICATION_STATUS, assets.c_str());
    app_indicator_set_icon_full(indicator_, "app-icon", trayTooltip().c_str());
    app_indicator_set_title(indicator_, trayTooltip().c_str());
    rebuildMenu(controller_.menuState());
    app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
    iconFile_ = pathToUtf8(paths.assets() / "app-icon.png");
    // The product's icon on every window of the tray (its boxes and the update download's window).
    gtk_window_set_default_icon_from_file(iconFile_.c_str(), nullptr);
  }
  IndicatorUi(const IndicatorUi &) = delete;
  IndicatorUi &operator=(const IndicatorUi &) = delete;
  ~IndicatorUi() override {
    if (watch_ != 0) {
      g_bus_unwatch_name(watch_);
    }
    if (app_ != nullptr) {
      g_object_unref(app_);
    }
    if (window_ != nullptr) {
      gtk_widget_destroy(window_);
    }
    if (menu_ != nullptr) {
      g_object_unref(menu_);
    }
    g_object_unref(indicator_);
  }

  // Takes the application id on the session bus, so that a later start reaches this tray
  // (its window, the launcher's actions), and watches for a desktop that shows the icon.
  void connectSession(ControllerLog &log) {
    log_ = &log;
    app_ = g_application_new(std::string(kApplicationId).c_str(), G_APPLICATION_DEFAULT_FLAGS);
    g_signal_connect(app_, "activate", G_CALLBACK(&IndicatorUi::onAppActivate), this);
    for (const auto &[name, id] :
         {std::pair{"restart-helper", int{kRestartItem}}, std::pair{"check-updates", int{kCheckUpdatesItem}}}) {
      GSimpleAction *action = g_simple_action_new(name, nullptr);
      g_object_set_data(G_OBJECT(action), "tovik-id", GINT_TO_POINTER(id));
      g_signal_connect(action, "activate", G_CALLBACK(&IndicatorUi::onAppAction), this);
      g_action_map_add_action(G_ACTION_MAP(app_), G_ACTION(action));
      g_object_unref(action);
    }
    GError *error = nullptr;
    if (g_application_register(app_, nullptr, &error) == FALSE) {
      log.line(std::string("Could not register on the session bus (a later start cannot reach this tray): ") +
               error->message);
      g_error_free(error);
    } else if (g_application_get_is_remote(app_) != FALSE) {
      log.line("Another process holds " + std::string(kApplicationId) + " on the session bus");
    }
    watch_ = g_bus_watch_name(G_BUS_TYPE_SESSION, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                              &IndicatorUi::onWatcherAppeared, &IndicatorUi::onWatcherVanished, this, nullptr);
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
    if (window_ != nullptr && !(state == windowShown_)) {
      fillWindow(state);
    }
  }

  void endLoop() override {
    app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_PASSIVE);
    if (window_ != nullptr) {
      gtk_widget_hide(window_);
    }
    ending_ = true;
    gtk_main_quit();
  }

  void removeIcon() override {
    app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_PASSIVE);
    if (window_ != nullptr) {
      gtk_widget_hide(window_);
    }
  }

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

  static void onActivate(GtkMenuItem *item, gpointer self) { runCommandOf(G_OBJECT(item), self); }

  static void runCommandOf(GObject *source, gpointer self) {
    auto *ui = static_cast<IndicatorUi *>(self);
    const int id = GPOINTER_TO_INT(g_object_get_data(source, "tovik-id"));
    // Leave the signal handler before the command runs: it may replace this very menu.
    ui->runOnUiThread([ui, id] { ui->controller_.handleCommand(id); });
  }

  static void onShow(GtkWidget * /*menu*/, gpointer self) {
    static_cast<IndicatorUi *>(self)->controller_.menuOpened();
  }

  static void onButton(GtkButton *button, gpointer self) { runCommandOf(G_OBJECT(button), self); }

  static void onAppActivate(GApplication * /*app*/, gpointer self) {
    auto *ui = static_cast<IndicatorUi *>(self);
    ui->log_->line("Showing the Tovik AI Sayvo window (a later start asked for it)");
    ui->showWindow();
  }

  static void onAppAction(GSimpleAction *action, GVariant * /*parameter*/, gpointer self) {
    auto *ui = static_cast<IndicatorUi *>(self);
    const int id = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(action), "tovik-id"));
    ui->runOnUiThread([ui, id] { ui->controller_.handleCommand(id); });
  }

  static void onWatcherAppeared(GDBusConnection * /*bus*/, const gchar * /*name*/, const gchar * /*owner*/,
                                gpointer self) {
    auto *ui = static_cast<IndicatorUi *>(self);
    if (ui->iconHost_ != true) {
      ui->log_->line("StatusNotifierWatcher present: the desktop shows the tray icon");
    }
    ui->iconHost_ = true;
    if (ui->note_ != nullptr) {
      gtk_widget_hide(ui->note_);
    }
  }

  static void onWatcherVanished(GDBusConnection * /*bus*/, const gchar * /*name*/, gpointer self) {
    auto *ui = static_cast<IndicatorUi *>(self);
    if (ui->iconHost_ == false || ui->ending_) {
      return;
    }
    ui->log_->line(ui->iconHost_ == true
                       ? "StatusNotifierWatcher went away: the tray icon is gone; showing the window"
                       : "No StatusNotifierWatcher on the session bus: the tray icon cannot be shown; "
                         "showing the window");
    ui->iconHost_ = false;
    ui->showWindow();
  }

  static gboolean onWindowKey(GtkWidget *window, GdkEventKey *event, gpointer /*self*/) {
    if (event->keyval == GDK_KEY_Escape) {
      gtk_widget_hide(window);
      return TRUE;
    }
    return FALSE;
  }

  // The menu where no icon can be shown: the status line and the same items, as a small window.
  // Closing it only hides it; a later start from the applications menu shows it again.
  void showWindow() {
    if (ending_) {
      return;
    }
    if (window_ == nullptr) {
      window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
      gtk_window_set_title(GTK_WINDOW(window_), std::string(kWindowName).c_str());
      gtk_window_set_role(GTK_WINDOW(window_), std::string(kControlWindowRole).c_str());
      gtk_window_set_resizable(GTK_WINDOW(window_), FALSE);
      gtk_window_set_icon_from_file(GTK_WINDOW(window_), iconFile_.c_str(), nullptr);
      gtk_container_set_border_width(GTK_CONTAINER(window_), 12);
      g_signal_connect(window_, "delete-event", G_CALLBACK(gtk_widget_hide_on_delete), nullptr);
      g_signal_connect(window_, "key-press-event", G_CALLBACK(&IndicatorUi::onWindowKey), this);
      GtkWidget *box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
      gtk_container_add(GTK_CONTAINER(window_), box);
      note_ = gtk_label_new(kNoIconHostText);
      gtk_label_set_line_wrap(GTK_LABEL(note_), TRUE);
      gtk_label_set_max_width_chars(GTK_LABEL(note_), 52);
      gtk_label_set_xalign(GTK_LABEL(note_), 0);
      gtk_box_pack_start(GTK_BOX(box), note_, FALSE, FALSE, 0);
      content_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
      gtk_box_pack_start(GTK_BOX(box), content_, FALSE, FALSE, 0);
      gtk_widget_show_all(box);
      fillWindow(controller_.menuState());
    }
    gtk_widget_set_visible(note_, iconHost_ == true ? FALSE : TRUE);
    controller_.menuOpened();
    gtk_window_present(GTK_WINDOW(window_));
  }

  void fillWindow(const MenuState &state) {
    const std::vector<MenuEntry> entries = buildTrayMenu(state);
    // Built once; later only the status text and the lists change, so that the buttons (and
    // the keyboard focus on one of them) stay while the window is in use.
    if (status_ != nullptr) {
      gtk_label_set_text(GTK_LABEL(status_), statusLine(state.helperRunning, state.modelStatus).c_str());
      // A list that is open stays open while only the status changes (a download's percentage
      // moves it every second).
      MenuState listsOnly = state;
      listsOnly.helperRunning = windowShown_.helperRunning;
      listsOnly.modelStatus = windowShown_.modelStatus;
      const bool listsChanged = !(listsOnly == windowShown_);
      std::size_t next = 0;
      for (const auto &entry : entries) {
        if (listsChanged && entry.kind == MenuEntry::Kind::submenu && next < listButtons_.size()) {
          GtkWidget *popup = buildMenu(entry.children, true);
          g_signal_connect(popup, "show", G_CALLBACK(&IndicatorUi::onShow), this);
          gtk_menu_button_set_popup(GTK_MENU_BUTTON(listButtons_[next++]), popup);
        }
      }
      windowShown_ = state;
      return;
    }
    for (const auto &entry : entries) {
      GtkWidget *widget = nullptr;
      if (entry.kind == MenuEntry::Kind::separator) {
        widget = gtk_separator_new(GTK_ORIENTATION_HORIZONTAL);
      } else if (entry.kind == MenuEntry::Kind::submenu) {
        widget = gtk_menu_button_new();
        GtkWidget *inside = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
        GtkWidget *label = gtk_label_new_with_mnemonic(withMnemonic(entry).c_str());
        gtk_label_set_mnemonic_widget(GTK_LABEL(label), widget);
        gtk_box_pack_start(GTK_BOX(inside), label, TRUE, TRUE, 0);
        gtk_label_set_xalign(GTK_LABEL(label), 0);
        gtk_box_pack_end(GTK_BOX(inside), gtk_image_new_from_icon_name("pan-down-symbolic", GTK_ICON_SIZE_BUTTON),
                         FALSE, FALSE, 0);
        gtk_container_add(GTK_CONTAINER(widget), inside);
        GtkWidget *popup = buildMenu(entry.children, true);
        g_signal_connect(popup, "show", G_CALLBACK(&IndicatorUi::onShow), this);
        gtk_menu_button_set_popup(GTK_MENU_BUTTON(widget), popup);
        listButtons_.push_back(widget);
      } else if (entry.id == kStatusItem) {
        widget = gtk_label_new(entry.label.c_str());
        gtk_label_set_xalign(GTK_LABEL(widget), 0);
        status_ = widget;
      } else {
        widget = gtk_button_new_with_mnemonic(withMnemonic(entry).c_str());
        gtk_widget_set_sensitive(widget, entry.enabled ? TRUE : FALSE);
        g_object_set_data(G_OBJECT(widget), "tovik-id", GINT_TO_POINTER(entry.id));
        g_signal_connect(widget, "clicked", G_CALLBACK(&IndicatorUi::onButton), this);
      }
      gtk_box_pack_start(GTK_BOX(content_), widget, FALSE, FALSE, 0);
      gtk_widget_show_all(widget);
    }
    windowShown_ = state;
  }

  GtkWidget *buildMenu(const std::vector<MenuEntry> &entries, bool checkItems) {
    GtkWidget *menu = gtk_menu_new();
    for (const auto &entry : entries) {
      GtkWidget *item = nullptr;
      switch (entry.kind) {
      case MenuEntry::Kind::separator:
        item = gtk_separator_menu_item_new();
        break;
      case MenuEntry::Kind::submenu:
        item = gtk_menu_item_new_with_label(entry.label.c_str());
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), buildMenu(entry.children, true));
        break;
      case MenuEntry::Kind::item:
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
  ControllerLog *log_ = nullptr;
  std::string iconFile_;
  GApplication *app_ = nullptr;
  guint watch_ = 0;
  // Unknown until the bus answers; false: no icon host, the window stands in.
  std::optional<bool> iconHost_;
  GtkWidget *window_ = nullptr;
  GtkWidget *note_ = nullptr;
  GtkWidget *content_ = nullptr;
  GtkWidget *status_ = nullptr;
  std::vector<GtkWidget *> listButtons_;
  MenuState windowShown_;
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

gboolean onUpdateCheckTimer(gpointer controller) {
  static_cast<TrayController *>(controller)->updateCheckTimer();
  return G_SOURCE_CONTINUE;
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
  ui.connectSession(log);
  controller.trayReady();
  // The daily check also while the tray runs on (a machine that only sleeps never starts it again).
  const guint updateTimer = g_timeout_add_seconds(static_cast<guint>(controller.updateCheckPeriod().count()),
                                                  &onUpdateCheckTimer, &controller);
  gtk_main();
  log.line("Tray message loop ended cleanly");
  g_source_remove(updateTimer);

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
