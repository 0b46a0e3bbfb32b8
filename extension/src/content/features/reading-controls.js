// The reader's own controls on the page: the automatic read-aloud switch in the floating
// control (for this site), the About panel's link to the settings page, the silence delay
// kept in the synchronised settings, and the extension's keyboard commands, which the
// background hands to the tab they were pressed in.
import { autoReadOn } from '../../shared/settings.js';
import {
  COMMANDS, DICTATION_SHORTCUT, OPEN_OPTIONS, RUN_COMMAND,
} from '../../shared/messages.js';
import { log } from '../../shared/log.js';
import { EVENTS } from '../core/events.js';
import { estimateOffset, resumeFrom, sentenceIndexAt } from '../read-aloud/reading-position.js';

export const AUTO_READ_TOGGLE_ID = 'tovik-auto-read-toggle';
export const PAUSE_BUTTON_ID = 'tovik-pause-resume-button';
const POSITION_TICK_MS = 500;

export const PAUSE_LOOKS = Object.freeze({
  idle: { text: '⏸', title: 'Pause reading (nothing is being read)', opacity: '.55' },
  playing: { text: '⏸', title: 'Pause reading', opacity: '1' },
  paused: { text: '▶', title: 'Resume reading from the paused sentence', opacity: '1' },
});

const SPEAKER_ON = '<svg viewBox="0 0 24 24" width="15" height="15" fill="none" stroke="currentColor" stroke-width="2.2" '
  + 'stroke-linecap="round" stroke-linejoin="round" style="display:block" aria-hidden="true">'
  + '<path d="M4 9v6h4l5 4V5L8 9z"></path><path d="M16.5 8.5a5 5 0 0 1 0 7"></path></svg>';
const SPEAKER_OFF = '<svg viewBox="0 0 24 24" width="15" height="15" fill="none" stroke="currentColor" stroke-width="2.2" '
  + 'stroke-linecap="round" stroke-linejoin="round" style="display:block" aria-hidden="true">'
  + '<path d="M4 9v6h4l5 4V5L8 9z"></path><path d="M16 9l5 6"></path><path d="M21 9l-5 6"></path></svg>';

export const TOGGLE_LOOKS = Object.freeze({
  on: { background: '#115e59', color: '#ffffff', word: 'ON', icon: SPEAKER_ON, title: 'Automatic read-aloud on this site: on. Click to turn it off.' },
  off: { background: '#374151', color: '#d1d5db', word: 'OFF', icon: SPEAKER_OFF, title: 'Automatic read-aloud on this site: off. Click to turn it on.' },
});

export const DEFAULT_DICTATION_KEY = 'Ctrl+Shift+V';

// Whether the page itself should still take Ctrl+Shift+V for dictation: while the
// dictation command keeps that key the browser delivers it as the command, and once the
// user moves it on Chrome's shortcuts page the key is the site's paste as plain text again.
// The worker knows the command's key; it is asked at start and whenever the tab gains
// focus (the shortcuts page is another tab). Unknown (an older worker, no answer): taken.
export function createShortcutWatch({ window: win, runtime }) {
  let pageTakesKey = true;

  function refresh() {
    try {
      const answer = runtime && runtime.sendMessage({ type: DICTATION_SHORTCUT });
      if (answer && typeof answer.then === 'function') {
        answer.then((reply) => {
          if (reply && typeof reply.shortcut === 'string') {
            pageTakesKey = reply.shortcut.replace(/\s+/g, '').toLowerCase() === DEFAULT_DICTATION_KEY.toLowerCase();
          }
        }, () => {});
      }
    } catch {
      // the extension was reloaded
    }
  }

  return {
    pageTakesKey: () => pageTakesKey,
    start(signal) {
      refresh();
      win.addEventListener('focus', refresh, { signal });
    },
  };
}

// deps: settings (the store), site, control (the floating control), voiceMode, dictation,
// repeat, client, readAloud, runtime (chrome.runtime), progress (read-along: the voice's
// reported offset, when the helper reports one).
export function createReadingControls({
  window: win, settings, site, control, voiceMode = null, dictation = null, repeat = null, client = null,
  readAloud = null, runtime = null, storage = null, bus = null, now = () => Date.now(), progress = null,
}) {
  const doc = win.document;
  let toggle = null;
  let pauseButton = null;
  // The utterance being read ({ text, startedAt, speed }) and the paused remainder.
  let reading = null;
  let paused = null;
  let pausing = false;
  let ticker = null;

  function send(message) {
    try {
      const sent = runtime && runtime.sendMessage(message);
      if (sent && typeof sent.catch === 'function') sent.catch(() => {});
    } catch {
      // the extension was reloaded: the page must be refreshed first
    }
  }

  function paintToggle() {
    if (!toggle) return;
    const on = autoReadOn(settings.get(), site.id);
    const look = on ? TOGGLE_LOOKS.on : TOGGLE_LOOKS.off;
    toggle.innerHTML = `${look.icon}<span style="font-size:9.5px;font-weight:850;letter-spacing:.02em">${look.word}</span>`;
    for (const [k, v] of Object.entries({ background: look.background, color: look.color })) toggle.style.setProperty(k, v);
    toggle.setAttribute('aria-checked', on ? 'true' : 'false');
    toggle.setAttribute('title', look.title);
    toggle.setAttribute('data-state', on ? 'on' : 'off');
  }

  function buildToggle() {
    const strip = control.elements.strip;
    if (!strip || doc.getElementById(AUTO_READ_TOGGLE_ID)) return;
    toggle = doc.createElement('button');
    toggle.id = AUTO_READ_TOGGLE_ID;
    toggle.type = 'button';
    toggle.setAttribute('role', 'switch');
    toggle.setAttribute('aria-label', 'Automatic read-aloud on this site');
    for (const [k, v] of Object.entries({
      'min-width': '44px', height: '30px', display: 'inline-flex', 'align-items': 'center', 'justify-content': 'center',
      gap: '3px', border: '0', 'border-left': '1px solid rgba(255,255,255,.14)', padding: '0 5px', margin: '0',
      cursor: 'pointer', appearance: 'none', 'font-family': 'system-ui, sans-serif',
    })) toggle.style.setProperty(k, v);
    strip.append(toggle);
    control.registerAction(toggle, () => {
      const current = settings.get();
      const on = !autoReadOn(current, site.id);
      settings.update({ autoReadSites: { ...current.autoReadSites, [site.id]: on } }).catch(() => {});
      log(`Automatic read-aloud ${on ? 'on' : 'off'} for`, site.label);
      paintToggle();
    });
    paintToggle();
  }

  // ---- pause and resume ----

  // The worker's own progress where the helper reports it; else the estimate.
  function positionOf(current) {
    const reported = progress ? progress.offsetFor(current.text) : null;
    return reported ?? estimateOffset(current.text, now() - current.startedAt, current.speed);
  }

  function paintPause() {
    if (!pauseButton) return;
    const state = paused ? 'paused' : reading ? 'playing' : 'idle';
    const look = PAUSE_LOOKS[state];
    pauseButton.textContent = look.text;
    pauseButton.style.setProperty('opacity', look.opacity);
    pauseButton.setAttribute('title', look.title);
    pauseButton.setAttribute('aria-label', look.title);
    pauseButton.setAttribute('data-state', state);
    const current = paused || reading;
    pauseButton.setAttribute('data-sentence', current ? String(sentenceIndexAt(current.text, paused ? paused.offset : positionOf(current)) + 1) : '');
  }

  function stopTicker() {
    if (ticker !== null) win.clearInterval(ticker);
    ticker = null;
  }

  function tick() {
    // Past the estimated end the reply has been read: nothing is left to pause.
    if (reading && positionOf(reading) >= reading.text.length) reading = null;
    if (!reading) stopTicker();
    paintPause();
  }

  function clearReading() {
    if (pausing) return;
    reading = null;
    paused = null;
    stopTicker();
    paintPause();
  }

  function pause() {
    if (!reading) return;
    const offset = positionOf(reading);
    paused = { text: reading.text, offset };
    reading = null;
    stopTicker();
    pausing = true;
    try {
      if (client) client.stopVoice('pause');
      if (readAloud) readAloud.markManualReadStopped();
    } finally {
      pausing = false;
    }
    log('Reading paused at sentence', sentenceIndexAt(paused.text, offset) + 1);
    paintPause();
  }

  function resume() {
    if (!paused || !readAloud) return;
    const rest = resumeFrom(paused.text, paused.offset);
    paused = null;
    paintPause();
    if (rest) readAloud.speakText(rest, { remember: false });
  }

  function buildPauseButton() {
    const strip = control.elements.strip;
    if (!strip || doc.getElementById(PAUSE_BUTTON_ID)) return;
    pauseButton = doc.createElement('button');
    pauseButton.id = PAUSE_BUTTON_ID;
    pauseButton.type = 'button';
    for (const [k, v] of Object.entries({
      width: '34px', 'min-width': '34px', height: '30px', display: 'inline-flex', 'align-items': 'center',
      'justify-content': 'center', color: '#fff', background: '#b45309', border: '0',
      'border-left': '1px solid rgba(255,255,255,.14)', padding: '0', margin: '0', cursor: 'pointer',
      appearance: 'none', 'font-weight': '850', 'font-size': '14px', 'font-family': 'system-ui, sans-serif',
    })) pauseButton.style.setProperty(k, v);
    const stop = control.elements.stop;
    if (stop && stop.parentElement === strip) stop.after(pauseButton);
    else strip.append(pauseButton);
    control.registerAction(pauseButton, () => (paused ? resume() : pause()));
    paintPause();
  }

  function onPlaybackStarted({ text, handsFree }) {
    // Voice Mode's replies belong to its session; it has its own way to stop them.
    if (handsFree || !text) return;
    reading = { text: String(text), startedAt: now(), speed: settings.get().speed };
    paused = null;
    stopTicker();
    ticker = win.setInterval(tick, POSITION_TICK_MS);
    paintPause();
  }

  function buildSettingsLink() {
    const links = control.elements.manual && control.elements.manual.parentElement;
    if (!links || typeof control.createAboutLink !== 'function') return;
    const link = control.createAboutLink('Settings', '#', '#374151', '#ffffff');
    link.id = 'tovik-about-settings-link';
    links.append(link);
    // The settings page is the extension's own: the worker opens it.
    control.registerAction(link, () => send({ type: OPEN_OPTIONS }));
  }

  function applySilenceDelay() {
    const ms = settings.get().silenceDelayMs;
    if (voiceMode && typeof voiceMode.setSilenceDelay === 'function' && voiceMode.getSilenceDelay() !== ms) {
      voiceMode.setSilenceDelay(ms);
    }
    if (control.elements.silenceSelect) control.elements.silenceSelect.value = String(ms);
  }

  function stopEverything() {
    if (voiceMode) voiceMode.hfEnd('stop command');
    if (repeat && typeof repeat.stopManualReadback === 'function') repeat.stopManualReadback('stop command');
    else if (client) {
      client.stopVoice('stop command');
      if (readAloud) readAloud.markManualReadStopped();
    }
  }

  const commandActions = {
    [COMMANDS.dictation]: () => dictation && dictation.toggleLocalDictation('hotkey'),
    [COMMANDS.voiceMode]: () => voiceMode && typeof voiceMode.hfToggle === 'function' && voiceMode.hfToggle(),
    [COMMANDS.repeat]: () => {
      if (voiceMode) voiceMode.hfEnd('manual replay');
      if (repeat) repeat.readLastResponseAloud();
    },
    [COMMANDS.stop]: stopEverything,
  };

  function onMessage(message) {
    if (!message || message.type !== RUN_COMMAND || !Object.hasOwn(commandActions, message.command)) return undefined;
    log('Command:', message.command);
    try {
      commandActions[message.command]();
    } catch (err) {
      log('Command failed:', err && err.message ? err.message : String(err));
    }
    return undefined;
  }

  function start(signal) {
    buildPauseButton();
    buildToggle();
    if (bus) {
      bus.on(EVENTS.playbackStarted, 'reading controls', onPlaybackStarted, signal);
      bus.on(EVENTS.manualReadChanged, 'reading controls', ({ stopped }) => {
        if (stopped) clearReading();
      }, signal);
      bus.on(EVENTS.stopAll, 'reading controls', clearReading, signal);
      if (signal) signal.addEventListener('abort', stopTicker, { once: true });
    }
    buildSettingsLink();
    if (control.elements.silenceSelect) {
      control.elements.silenceSelect.addEventListener('change', () => {
        settings.update({ silenceDelayMs: Number(control.elements.silenceSelect.value) }).catch(() => {});
      }, { signal });
    }
    const unsubscribe = settings.onChange(() => {
      paintToggle();
      applySilenceDelay();
    });
    if (storage) settings.migrateSilenceDelay(storage).catch(() => {}).finally(applySilenceDelay);
    settings.load().then(() => {
      paintToggle();
      applySilenceDelay();
    });
    if (runtime && runtime.onMessage) runtime.onMessage.addListener(onMessage);
    if (signal) {
      signal.addEventListener('abort', () => {
        unsubscribe();
        if (runtime && runtime.onMessage) runtime.onMessage.removeListener(onMessage);
      }, { once: true });
    }
  }

  return {
    start, onMessage, paintToggle, pause, resume, get toggle() { return toggle; }, get pauseButton() { return pauseButton; },
  };
}
