#include "tray/download_window.hpp"

#include <gtk/gtk.h>

namespace tovik::tray {

namespace {

class GtkDownloadWindow final : public DownloadWindow {
public:
  GtkDownloadWindow(const std::string &text, std::function<void()> onCancel) : onCancel_(std::move(onCancel)) {
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window_), std::string(kDownloadWindowTitle).c_str());
    gtk_window_set_role(GTK_WINDOW(window_), std::string(kDownloadWindowRole).c_str());
    gtk_window_set_resizable(GTK_WINDOW(window_), FALSE);
    gtk_window_set_type_hint(GTK_WINDOW(window_), GDK_WINDOW_TYPE_HINT_DIALOG);
    gtk_window_set_keep_above(GTK_WINDOW(window_), TRUE);
    gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);
    gtk_container_set_border_width(GTK_CONTAINER(window_), 12);
    g_signal_connect(window_, "delete-event", G_CALLBACK(&GtkDownloadWindow::onDelete), this);
    g_signal_connect(window_, "key-press-event", G_CALLBACK(&GtkDownloadWindow::onKey), this);

    GtkWidget *box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 10);
    gtk_container_add(GTK_CONTAINER(window_), box);
    label_ = gtk_label_new(text.c_str());
    gtk_label_set_xalign(GTK_LABEL(label_), 0);
    // Wide enough for the longest line, so the window does not change size as the figures grow.
    gtk_label_set_width_chars(GTK_LABEL(label_), 56);
    gtk_box_pack_start(GTK_BOX(box), label_, FALSE, FALSE, 0);
    bar_ = gtk_progress_bar_new();
    gtk_box_pack_start(GTK_BOX(box), bar_, FALSE, FALSE, 0);
    GtkWidget *buttons = gtk_button_box_new(GTK_ORIENTATION_HORIZONTAL);
    gtk_button_box_set_layout(GTK_BUTTON_BOX(buttons), GTK_BUTTONBOX_END);
    GtkWidget *cancel = gtk_button_new_with_mnemonic("_Cancel");
    g_signal_connect(cancel, "clicked", G_CALLBACK(&GtkDownloadWindow::onCancelClicked), this);
    gtk_container_add(GTK_CONTAINER(buttons), cancel);
    gtk_box_pack_start(GTK_BOX(box), buttons, FALSE, FALSE, 0);
    gtk_widget_show_all(window_);
    gtk_widget_grab_focus(cancel);
    gtk_window_present(GTK_WINDOW(window_));
  }
  GtkDownloadWindow(const GtkDownloadWindow &) = delete;
  GtkDownloadWindow &operator=(const GtkDownloadWindow &) = delete;
  ~GtkDownloadWindow() override { gtk_widget_destroy(window_); }

  void show(const std::string &text, double fraction) override {
    gtk_label_set_text(GTK_LABEL(label_), text.c_str());
    if (fraction < 0) {
      gtk_progress_bar_pulse(GTK_PROGRESS_BAR(bar_));
    } else {
      gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(bar_), fraction);
    }
  }

private:
  void cancel() {
    if (cancelled_) {
      return;
    }
    cancelled_ = true;
    gtk_widget_hide(window_);
    onCancel_();
  }

  static void onCancelClicked(GtkButton * /*button*/, gpointer self) {
    static_cast<GtkDownloadWindow *>(self)->cancel();
  }

  static gboolean onDelete(GtkWidget * /*window*/, GdkEvent * /*event*/, gpointer self) {
    static_cast<GtkDownloadWindow *>(self)->cancel();
    return TRUE;
  }

  static gboolean onKey(GtkWidget * /*window*/, GdkEventKey *event, gpointer self) {
    if (event->keyval == GDK_KEY_Escape) {
      static_cast<GtkDownloadWindow *>(self)->cancel();
      return TRUE;
    }
    return FALSE;
  }

  std::function<void()> onCancel_;
  GtkWidget *window_ = nullptr;
  GtkWidget *label_ = nullptr;
  GtkWidget *bar_ = nullptr;
  bool cancelled_ = false;
};

} // namespace

std::unique_ptr<DownloadWindow> openDownloadWindow(const std::string &text, std::function<void()> onCancel) {
  return std::make_unique<GtkDownloadWindow>(text, std::move(onCancel));
}

} // namespace tovik::tray
