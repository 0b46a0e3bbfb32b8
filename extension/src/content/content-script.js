// The composition root of the content script: it builds the services, then the features,
// in dependency order, and starts them with one abort signal. This is the one place that
// shows who uses whom; a call that would run backwards in this order is an event on the
// bus (core/events.js lists them).
//
// Order: install-once marker; log, bus, helper transport and the language state with its
// synchronisation (every tab of a chat host, with a site or not); the site lookup (no site:
// stop here); the voice session record; prompt discovery; the site's page reader (before the
// control, which docks to the composer); voice submission; dictation (the microphone) and
// Voice Mode, which call each other: the recorder is built first and bound to Voice Mode
// once that exists; read-aloud; Repeat; then the features: Voice Mode's listeners, the
// dictation keys, Repeat's pointing mode, the Escape stop, the floating control with its
// placement, the language choice inside it, and the reply connector last, once everything
// it calls exists.
import { createBus } from './core/bus.js';
import { createAnnouncer } from './core/announcer.js';
import { createReadFromHereCommand } from './features/read-from-here-command.js';
import { createHelperFetch } from './helper/helper-fetch.js';
import { createHelperClient } from './helper/helper-client.js';
import { createLanguageState, pageStorage } from './language/language-state.js';
import { createPromptInput } from './prompt/prompt-input.js';
import { createSubmission } from './prompt/submission.js';
import { createFloatingControl } from './features/floating-control.js';
import { createPlacement } from './features/placement.js';
import { createReadAloud } from './read-aloud/read-aloud.js';
import { createHardEscStop } from './features/escape-stop.js';
import { createVoiceMode, createVoiceSession } from './features/voice-mode.js';
import { createRepeat } from './features/repeat.js';
import { createReadAlong } from './features/read-along.js';
import { createLanguageUi } from './features/language-ui.js';
import { createLanguageRequest } from './language/reply-language.js';
import { createDictation } from './features/dictation.js';
import { createDictationIndicator } from './features/dictation-indicator.js';
import { createContextWatch } from './features/context-watch.js';
import { createVoicePhase } from './features/voice-phase.js';
import { createHelperOffline } from './features/helper-offline.js';
import { createPageReader, createReplyConnector } from './connectors/start.js';
import { findSite, SITES } from './sites/registry.js';
import { createReadingControls, createShortcutWatch } from './features/reading-controls.js';
import { createSettingsStore } from '../shared/settings.js';

// The synchronised settings, where the browser has them (tests without them get the
// defaults: every reply read at normal speed with the helper's voice).
function browserSettingsArea() {
  const storage = typeof chrome !== 'undefined' && chrome && chrome.storage ? chrome.storage : null;
  if (!storage || !storage.sync) return null;
  return { area: storage.sync, onChanged: storage.onChanged };
}

export const INSTALL_MARKER = '__aiSayvoV31StopRepeatStripInstalled';

export function startContentScript({ window: win, getRuntime, settingsArea = browserSettingsArea() }) {
  if (win[INSTALL_MARKER] === true) return null;
  win[INSTALL_MARKER] = true;

  // Aborted by tests, and by the context watch once an extension update has cut this tab off.
  const lifetime = typeof win.AbortController === 'function' ? new win.AbortController() : new AbortController();
  const { signal } = lifetime;

  const bus = createBus();
  const site = findSite(win.location.hostname);
  const workerFetch = createHelperFetch(getRuntime);
  // On a chat site, a worker call that fails because the extension was reloaded ends the
  // features (the watch is built below, with the indicator it speaks through).
  let watch = null;
  const helperFetch = async (url, options) => {
    try {
      return await workerFetch(url, options);
    } catch (err) {
      if (watch) watch.report(err);
      throw err;
    }
  };
  const language = createLanguageState({ window: win, helperFetch, bus });
  language.startTovikLanguageSync(signal);

  if (!site) return { site: null, language, bus, stop: () => lifetime.abort() };

  const client = createHelperClient({ window: win, helperFetch, runtime: getRuntime() });
  const runtime = getRuntime();
  const voiceSession = createVoiceSession();
  const prompt = createPromptInput({ window: win, site });
  const page = createPageReader({ window: win, site, voiceSession, findPromptInput: prompt.findPromptInput });
  // Voice Mode and the language request send through it.
  const submission = createSubmission({ window: win, site, prompt, page, bus });
  const storage = pageStorage(win);
  // The page's one live region: the indicator's texts, dictated text inserted, Voice Mode's
  // phase and Repeat's notices are read out from it.
  const announcer = createAnnouncer({ window: win });
  const indicator = announcer.speakingIndicator(createDictationIndicator({ window: win }));
  let voiceMode = null;
  watch = createContextWatch({
    window: win, getRuntime, lifetime, indicator, onLost: () => voiceMode && voiceMode.hfEnd('extension updated'),
  });
  const shortcuts = createShortcutWatch({ window: win, runtime });
  const dictation = createDictation({
    window: win, client, prompt, runtime, indicator, getLanguage: () => language.getTovikSpeechLanguage(),
    contextAlive: watch.alive, onContextLost: watch.contextLost, helperOffline: language.isHelperOffline,
    pageHotkey: shortcuts.pageTakesKey,
  });
  voiceMode = createVoiceMode({
    window: win, bus, voiceSession, site, prompt: announcer.speakingPrompt(prompt), page, submission, client,
    recorder: dictation, storage,
  });
  dictation.bindVoiceMode(voiceMode);
  const settings = settingsArea ? createSettingsStore(settingsArea) : null;
  const readAloud = createReadAloud({ window: win, client, site, bus, voice: voiceMode, settings });
  const repeat = createRepeat({ window: win, site, page, client, readAloud, bus });
  const readAlong = createReadAlong({ window: win, bus, repeat, helperFetch });
  let control = null;
  const popupOpen = () => Boolean(control) && [control.elements.menu, control.elements.panel]
    .some((node) => Boolean(node) && node.isConnected && node.style.display !== 'none');
  const escape = createHardEscStop({
    window: win,
    bus,
    stopVoice: client.stopVoice,
    readAloud,
    isActive: () => Boolean(voiceSession.current()) || dictation.isBusy() || readAloud.isManualReadbackActive()
      || repeat.isReadFromHereActive() || popupOpen(),
  });
  control = createFloatingControl({
    window: win,
    bus,
    client,
    readAloud,
    voiceMode,
    repeat,
    dictation,
    runtime,
    createPlacement: ({ root, handle, closePopups }) => createPlacement({
      window: win, site, prompt, storage, root, handle, closePopups,
    }),
  });
  const languageUi = createLanguageUi({
    window: win, site, language, control, request: createLanguageRequest({ window: win, prompt, submission }), bus,
    announce: announcer.announce,
  });
  const readFromHereCommand = createReadFromHereCommand({ runtime, repeat, voiceMode });
  const connector = createReplyConnector({
    window: win, site, page, client, readAloud, bus, voice: voiceMode,
  });

  const readingControls = settings ? createReadingControls({
    window: win, settings, site, control, voiceMode, dictation, repeat, client, readAloud, runtime, storage, bus,
    progress: readAlong,
  }) : null;

  dictation.setMicPainter((mode) => control.updateDictationButton('', mode));
  announcer.start(signal, bus);
  const voicePhase = createVoicePhase({ window: win, bus });
  // After the control, which it marks.
  const offline = createHelperOffline({ window: win, bus, isOffline: language.isHelperOffline });
  for (const feature of [
    voiceMode, voicePhase, dictation, repeat, readAlong, escape, control, offline, languageUi, readFromHereCommand,
    connector,
  ]) {
    feature.start(signal);
  }
  if (readingControls) readingControls.start(signal);
  shortcuts.start(signal);

  return {
    SITES,
    SITE: site,
    site,
    bus,
    language,
    client,
    page,
    prompt,
    submission,
    control,
    voiceMode,
    dictation,
    readAloud,
    repeat,
    readAlong,
    languageUi,
    announcer,
    connector,
    watch,
    settings,
    readingControls,
    stop: () => lifetime.abort(),
  };
}
