#include "tray/tray_controller.hpp"

#include "common/paths.hpp"
#include "common/product.hpp"
#include "platform/shell_open.hpp"
#include "speech_worker/voice_list.hpp"
#include "tray/desktop_locale.hpp"
#include "tray/helper_client.hpp"
#include "tray/language_menu.hpp"
#include "tray/message_box.hpp"
#include "tray/model_status.hpp"
#include "tray/tray_ui.hpp"
#include "tray/uninstaller.hpp"
#include "tray/voice_selection.hpp"

#include <exception>
#include <utility>

namespace tovik::tray {

namespace {
// How often the helper's health and the shared language file are looked at again.
constexpr std::chrono::milliseconds kMonitorPeriod{1000};
} // namespace

TrayController::TrayController(TrayPaths paths, ControllerLog &log)
    : paths_(std::move(paths)), log_(log),
      supervisor_(paths_, log_, kHelperPort,
                  HelperSupervisor::Hooks{
                      [this](const Error &error) {
                        if (TrayUi *ui = ui_.load()) {
                          ui->runOnUiThread([text = error.message] {
                            showMessageBox("Tovik could not restart the local helper:\r\n\r\n" + text, kBoxError);
                          });
                        }
                      },
                      [this] { notifyChanged(); }}),
      updater_(paths_, log_, defaultUpdaterSettings(),
               Updater::Hooks{
                   [this](std::function<void()> task) {
                     if (TrayUi *ui = ui_.load()) {
                       ui->runOnUiThread(std::move(task));
                     }
                   },
                   [](const std::string &text, platform::MessageBoxStyle style) { return showMessageBox(text, style); },
                   [](const std::string &text, std::function<void()> onCancel) {
                     return openDownloadWindow(text, std::move(onCancel));
                   }}),
      voices_(speech::listEnabledVoices,
              [this](Result<std::vector<speech::VoiceInfo>> voices) { voicesListed(voices); }) {}

TrayController::~TrayController() {
  stopMonitor();
}

void TrayController::start() {
  supervisor_.startInBackground();
  monitor_ = std::thread([this] { monitorLoop(); });
}

void TrayController::attach(TrayUi *ui) {
  ui_ = ui;
}

void TrayController::stopMonitor() {
  {
    std::lock_guard lock(monitorMutex_);
    monitorStop_ = true;
  }
  monitorWake_.notify_all();
  if (monitor_.joinable()) {
    monitor_.join();
  }
}

void TrayController::notifyChanged() {
  {
    std::lock_guard lock(monitorMutex_);
    refreshWanted_ = true;
  }
  monitorWake_.notify_all();
}

MenuState TrayController::menuState() {
  MenuState state;
  {
    std::lock_guard lock(stateMutex_);
    state.helperRunning = helperRunning_;
    state.modelStatus = modelStatus_;
    state.voiceChoices = voiceChoices_;
  }
  state.voiceSelection = currentVoiceSelection(paths_.voiceSelection());
  state.language = currentLanguageSelection(paths_.languageSelection());
  state.offerUpdates = true;
  state.offerUninstall = true;
  return state;
}

void TrayController::menuOpened() {
  {
    std::lock_guard lock(monitorMutex_);
    voicesWanted_ = true;
    refreshWanted_ = true;
  }
  monitorWake_.notify_all();
}

void TrayController::publishMenuState() {
  MenuState now = menuState();
  bool changed = false;
  {
    std::lock_guard state(stateMutex_);
    changed = !(now == published_);
    published_ = now;
  }
  if (changed) {
    if (TrayUi *ui = ui_.load()) {
      ui->runOnUiThread([ui] { ui->menuStateChanged(); });
    }
  }
}

void TrayController::monitorLoop() {
  std::unique_lock lock(monitorMutex_);
  while (!monitorStop_) {
    const bool listVoices = voicesWanted_;
    voicesWanted_ = false;
    refreshWanted_ = false;
    lock.unlock();

    const HelperHealth health = helperHealth(kHelperPort);
    {
      std::lock_guard state(stateMutex_);
      helperRunning_ = health.running;
      modelStatus_ = health.modelStatus;
    }
    publishMenuState();
    if (listVoices) {
      // On the listing's own thread: a speech service that is slow to answer, or never does,
      // must not hold back this loop's later refreshes of the helper's state.
      voices_.request();
    }

    lock.lock();
    monitorWake_.wait_for(lock, kMonitorPeriod, [&] { return monitorStop_ || refreshWanted_ || voicesWanted_; });
  }
}

void TrayController::voicesListed(const Result<std::vector<speech::VoiceInfo>> &voices) {
  std::vector<std::string> choices;
  if (voices) {
    choices = chooseVoiceChoices(
        voices.value(), voiceMenuLanguage(currentLanguageSelection(paths_.languageSelection()), desktopLocaleName()));
  } else {
    log_.line("Could not enumerate system voices: " + voices.error().message);
  }
  {
    std::lock_guard state(stateMutex_);
    voiceChoices_ = std::move(choices);
  }
  publishMenuState();
}

void TrayController::handleCommand(int id) {
  log_.line("Tray command selected: " + std::to_string(id));
  try {
    if (id == kCheckUpdatesItem) {
      updater_.checkUpdates(true);
    } else if (id == kRestartItem) {
      if (supervisor_.requestRestart()) {
        log_.line("Restart requested from tray");
      } else {
        log_.line("Restart ignored: a helper start or restart is still running");
      }
    } else if (id == kUserManualItem) {
      (void)platform::shellOpen(pathToUtf8(paths_.manual()));
    } else if (id == kQuitItem) {
      quit();
    } else if (id == kUninstallItem) {
      uninstall();
    } else if (id == kSystemDefaultVoiceItem) {
      selectVoice({});
    } else if (id >= kFirstVoiceItem && id < kFirstVoiceItem + static_cast<int>(kVoiceChoiceLimit)) {
      std::string name;
      {
        std::lock_guard lock(stateMutex_);
        const auto index = static_cast<std::size_t>(id - kFirstVoiceItem);
        if (index < voiceChoices_.size()) {
          name = voiceChoices_[index];
        }
      }
      if (!name.empty()) {
        selectVoice(name);
      }
    } else if (id >= kFirstLanguageItem && id < kFirstLanguageItem + static_cast<int>(kLanguageTable.size())) {
      selectLanguage(kLanguageTable[static_cast<std::size_t>(id - kFirstLanguageItem)].code);
    }
  } catch (const std::exception &failure) {
    log_.line("Command " + std::to_string(id) + " exception recovered: " + failure.what());
    showMessageBox("Tovik recovered from an unexpected tray command error.\r\n\r\n" + std::string(kSeeLogText),
                   kBoxError);
  }
}

void TrayController::trayReady() {
  updater_.maybeAutoUpdate();
  if (const int id = std::exchange(commandWhenReady_, 0); id != 0) {
    if (TrayUi *ui = ui_.load()) {
      ui->runOnUiThread([this, id] { handleCommand(id); });
    }
  }
}

void TrayController::updateCheckTimer() {
  updater_.checkWhenDue();
}

void TrayController::updateAvailable() {
  updater_.checkUpdates(false);
}

void TrayController::selectLanguage(std::string_view code) {
  Status saved = saveLanguageSelection(paths_.languageSelection(), code);
  if (!saved) {
    log_.line("Could not save language selection: " + saved.error().message);
    showMessageBox("Could not save the selected language:\r\n" + saved.error().message, kBoxError);
    return;
  }
  log_.line("Speech language selected: " + std::string(code));
  {
    // The Voice menu offers the new language's voices first.
    std::lock_guard lock(monitorMutex_);
    voicesWanted_ = true;
  }
  notifyChanged();
}

void TrayController::selectVoice(const std::string &name) {
  Status saved = saveVoiceSelection(paths_.voiceSelection(), name);
  if (!saved) {
    log_.line("Could not save voice selection " + quotedLiteral(name) + ": " + saved.error().message);
    showMessageBox("Tovik could not save the selected voice:\r\n\r\n" + saved.error().message, kBoxError);
    return;
  }
  log_.line("Voice selected: " + quotedLiteral(name));
  log_.line("Restart requested from tray");
  supervisor_.requestRestartForNewVoice();
  notifyChanged();
}

void TrayController::quit() {
  log_.line("Quit requested");
  updater_.stop();
  stopMonitor();
  supervisor_.stopForQuit();
  if (TrayUi *ui = ui_.load()) {
    ui->endLoop();
  }
}

void TrayController::uninstall() {
  tray::uninstall(paths_, log_,
                  UninstallSteps{[this] {
                                   updater_.stop();
                                   stopMonitor();
                                   supervisor_.stopForQuit();
                                 },
                                 [this] {
                                   if (TrayUi *ui = ui_.load()) {
                                     ui->removeIcon();
                                   }
                                 }});
}

void TrayController::trayFailed() {
  stopMonitor();
  supervisor_.abandonStart();
}

} // namespace tovik::tray
