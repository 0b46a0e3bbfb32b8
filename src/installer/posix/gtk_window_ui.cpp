// The installer's windows on a Linux desktop (GTK 3), built as a module that the
// installer loads when a display is present.
#include "common/product.hpp"
#include "installer/installer_ui.hpp"

#include <gtk/gtk.h>

#include <algorithm>
#include <string>
#include <thread>

namespace tovik::installer {

namespace {

const std::string kTitle(kProductName);

void pumpEvents() {
  while (gtk_events_pending() != FALSE) {
    gtk_main_iteration();
  }
}

void applyIcon(GtkWindow *window, const std::string &icon) {
  if (!icon.empty()) {
    gtk_window_set_icon_from_file(window, icon.c_str(), nullptr); // failure leaves the default icon
  }
}

struct StatusUpdate {
  GtkWidget *label;
  GtkWidget *bar;
  int percent;
  std::string text;
};

class GtkUi final : public InstallerUi {
public:
  explicit GtkUi(std::string icon) : icon_(std::move(icon)) {}
  ~GtkUi() override { closeProgress(); }
  GtkUi(const GtkUi &) = delete;
  GtkUi &operator=(const GtkUi &) = delete;

  bool ask(const Prompt &prompt) override {
    const std::string accept = "_" + prompt.accept;
    GtkWidget *dialog = gtk_dialog_new_with_buttons(kTitle.c_str(), nullptr, GTK_DIALOG_MODAL, "_Cancel",
                                                    GTK_RESPONSE_CANCEL, accept.c_str(), GTK_RESPONSE_ACCEPT, nullptr);
    prepare(GTK_WINDOW(dialog), 500, 200);
    const gint preferred = prompt.acceptIsDefault ? GTK_RESPONSE_ACCEPT : GTK_RESPONSE_CANCEL;
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), preferred);
    const std::string &text = prompt.text;
    GtkWidget *label = gtk_label_new(text.c_str());
    gtk_label_set_xalign(GTK_LABEL(label), 0.0F);
    gtk_widget_set_margin_start(label, 28);
    gtk_widget_set_margin_end(label, 28);
    gtk_widget_set_margin_top(label, 30);
    gtk_widget_set_vexpand(label, TRUE);
    gtk_widget_set_valign(label, GTK_ALIGN_START);
    gtk_box_pack_start(GTK_BOX(gtk_dialog_get_content_area(GTK_DIALOG(dialog))), label, TRUE, TRUE, 0);
    gtk_widget_show_all(dialog);
    // Enter answers the preferred button: Install or Update, or Cancel before going back to an older version.
    gtk_widget_grab_focus(gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), preferred));
    const gint answer = gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
    pumpEvents();
    return answer == GTK_RESPONSE_ACCEPT;
  }

  void openProgress(const std::string &title, const std::string &text) override {
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window_), title.c_str());
    prepare(GTK_WINDOW(window_), 520, 190);
    gtk_window_set_deletable(GTK_WINDOW(window_), FALSE);
    // Closing it would not stop the work; the run ends with its own box.
    g_signal_connect(window_, "delete-event", G_CALLBACK(gtk_true), nullptr);
    GtkWidget *box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
    gtk_container_set_border_width(GTK_CONTAINER(box), 20);
    label_ = gtk_label_new(text.c_str());
    gtk_label_set_xalign(GTK_LABEL(label_), 0.0F);
    gtk_label_set_yalign(GTK_LABEL(label_), 0.0F);
    gtk_label_set_line_wrap(GTK_LABEL(label_), TRUE);
    gtk_widget_set_size_request(label_, 470, 55);
    bar_ = gtk_progress_bar_new();
    gtk_widget_set_size_request(bar_, 470, 22);
    gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(bar_), 0.01);
    gtk_box_pack_start(GTK_BOX(box), label_, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), bar_, FALSE, FALSE, 0);
    gtk_container_add(GTK_CONTAINER(window_), box);
    gtk_widget_show_all(window_);
    pumpEvents();
  }

  void status(int percent, const std::string &text) override {
    if (window_ == nullptr) {
      return;
    }
    // GTK belongs to the main thread: the change is handed to its loop.
    auto *update = new StatusUpdate{label_, bar_, percent, text};
    g_idle_add(
        +[](gpointer data) -> gboolean {
          auto *u = static_cast<StatusUpdate *>(data);
          gtk_label_set_text(GTK_LABEL(u->label), u->text.c_str());
          gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(u->bar), std::clamp(u->percent, 0, 100) / 100.0);
          delete u;
          return G_SOURCE_REMOVE;
        },
        update);
  }

  void runWhileShowing(const std::function<void()> &work) override {
    std::thread worker([&work] {
      work();
      g_idle_add(
          +[](gpointer) -> gboolean {
            gtk_main_quit();
            return G_SOURCE_REMOVE;
          },
          nullptr);
    });
    gtk_main();
    worker.join();
    pumpEvents(); // the last status updates
  }

  void closeProgress() override {
    if (window_ != nullptr) {
      gtk_widget_destroy(window_);
      window_ = nullptr;
      pumpEvents();
    }
  }

  void showMessage(const std::string &title, const std::string &text, bool error) override {
    GtkWidget *dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, error ? GTK_MESSAGE_ERROR : GTK_MESSAGE_INFO,
                                               GTK_BUTTONS_OK, "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    prepare(GTK_WINDOW(dialog), -1, -1);
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
    pumpEvents();
  }

private:
  // Centred, above other windows (Chrome must not cover it), fixed size, with the icon.
  void prepare(GtkWindow *window, int width, int height) const {
    gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    gtk_window_set_keep_above(window, TRUE);
    gtk_window_set_resizable(window, FALSE);
    gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_DIALOG); // no minimise or maximise box
    if (width > 0) {
      gtk_window_set_default_size(window, width, height);
    }
    applyIcon(window, icon_);
  }

  std::string icon_;
  GtkWidget *window_ = nullptr;
  GtkWidget *label_ = nullptr;
  GtkWidget *bar_ = nullptr;
};

} // namespace

} // namespace tovik::installer

extern "C" __attribute__((visibility("default"))) tovik::installer::InstallerUi *tovikMakeWindowUi(const char *icon) {
  if (gtk_init_check(nullptr, nullptr) == FALSE) {
    return nullptr; // the display cannot be opened
  }
  return new tovik::installer::GtkUi(icon != nullptr ? icon : "");
}
