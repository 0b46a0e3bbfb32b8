#pragma once

#include "tray/controller_log.hpp"
#include "tray/helper_supervisor.hpp"
#include "tray/tray_menu.hpp"
#include "tray/tray_paths.hpp"
#include "tray/tray_ui.hpp"
#include "tray/updater.hpp"
#include "tray/voice_listing.hpp"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace tovik::tray {

// The tray's behaviour, shared by both desktops: what the menu shows and what its
// commands do. Menu commands arrive on the UI thread; anything slow (helper starts and
// restarts, health checks, voice listing) runs on background threads and reaches the
// UI through TrayUi::runOnUiThread.
class TrayController {
public:
  TrayController(TrayPaths paths, ControllerLog &log);
  TrayController(const TrayController &) = delete;
  TrayController &operator=(const TrayController &) = delete;
  ~TrayController();

  // Starts the helper in the background and begins watching its health and the voices.
  void start();
  // Once the UI exists; before that, results wait in the state.
  void attach(TrayUi *ui);

  // The menu as it should look now (UI thread; reads only small files).
  [[nodiscard]] MenuState menuState();
  // The menu was opened: refresh the slow parts for next time.
  void menuOpened();
  void handleCommand(int id);
  // The icon is shown and the markers written: the daily update check may start.
  void trayReady();
  // A menu command to run once the tray is ready (a launcher action that started the tray).
  void commandWhenReady(int id) { commandWhenReady_ = id; }
  // The tray's update timer fired (UI thread, every updateCheckPeriod()): the daily check runs
  // when it is due, also in a tray that has been running for days.
  void updateCheckTimer();
  [[nodiscard]] std::chrono::seconds updateCheckPeriod() const { return updater_.checkTimerPeriod(); }
  // An automatic check found a newer build (Windows: the update-available message).
  void updateAvailable();
  // "Quit Tovik AI Sayvo" and a request to close from another copy.
  void quit();
  // The tray could not start: the helper this controller started is ended.
  void trayFailed();
  // "Uninstall Tovik AI Sayvo...": returns only when nothing was removed or the removal could
  // not be handed over (the tray then runs on without helper and icon).
  void uninstall();

  [[nodiscard]] ControllerLog &log() { return log_; }
  [[nodiscard]] const TrayPaths &paths() const { return paths_; }

private:
  void selectVoice(const std::string &name);
  void selectLanguage(std::string_view code);
  // Tells the UI when the menu's state differs from what it last showed.
  void publishMenuState();
  void monitorLoop();
  void voicesListed(const Result<std::vector<speech::VoiceInfo>> &voices);
  void notifyChanged();
  void stopMonitor();

  TrayPaths paths_;
  ControllerLog &log_;
  std::atomic<TrayUi *> ui_{nullptr};
  HelperSupervisor supervisor_;
  Updater updater_;

  std::mutex stateMutex_;
  bool helperRunning_ = false;
  std::string modelStatus_;
  std::vector<std::string> voiceChoices_;
  MenuState published_;
  int commandWhenReady_ = 0;

  std::mutex monitorMutex_;
  std::condition_variable monitorWake_;
  bool monitorStop_ = false;
  bool voicesWanted_ = true;
  bool refreshWanted_ = false;
  std::thread monitor_;
  // Last: its thread ends before the state its results go into.
  VoiceListing voices_;
};

} // namespace tovik::tray
