import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createFloatingControl } from '../../src/content/features/floating-control.js';
import { AUTO_READ_TOGGLE_ID, createReadingControls, createShortcutWatch } from '../../src/content/features/reading-controls.js';
import { createReadAloud } from '../../src/content/read-aloud/read-aloud.js';
import { routeCommand } from '../../src/background/commands.js';
import { buildManifest } from '../../src/shared/manifest.js';
import { COMMANDS, DICTATION_SHORTCUT, RUN_COMMAND } from '../../src/shared/messages.js';
import { createSettingsStore, SETTINGS_KEY } from '../../src/shared/settings.js';
import { createBus } from '../../src/content/core/bus.js';
import { captureConsole } from '../support/page.mjs';
import { sitePage } from '../support/layout.mjs';

function memorySync(initial) {
  let stored = initial;
  const listeners = [];
  return {
    area: {
      async get() { return stored === undefined ? {} : { [SETTINGS_KEY]: structuredClone(stored) }; },
      async set(items) {
        stored = structuredClone(items[SETTINGS_KEY]);
        for (const fn of listeners) fn({ [SETTINGS_KEY]: { newValue: structuredClone(stored) } }, 'sync');
      },
    },
    onChanged: { addListener: (fn) => listeners.push(fn) },
    stored: () => stored,
  };
}

const settle = () => new Promise((r) => setTimeout(r, 0));

function setup(stored) {
  const win = sitePage('https://claude.ai/chat/one', '<main><p>page</p></main>').dom.window;
  const sync = memorySync(stored);
  const settings = createSettingsStore(sync);
  const calls = [];
  const voiceMode = {
    session: () => null, hfEnd: (r) => calls.push(`hfEnd:${r}`), hfToggle: () => calls.push('voice mode'),
    getSilenceDelay: () => 2500, setSilenceDelay: (ms) => calls.push(`silence:${ms}`),
  };
  const site = { id: 'claude', label: 'Claude' };
  const out = captureConsole();
  const control = createFloatingControl({
    window: win, bus: createBus(), client: { stopVoice: () => {} }, readAloud: { markManualReadStopped: () => {} }, voiceMode,
  });
  const controller = new win.AbortController();
  control.installLocalDictationButton(controller.signal);
  const reading = createReadingControls({
    window: win, settings, site, control, voiceMode,
    dictation: { toggleLocalDictation: (why) => calls.push(`dictation:${why}`) },
    repeat: { readLastResponseAloud: () => calls.push('repeat'), stopManualReadback: (r) => calls.push(`stop:${r}`) },
  });
  reading.start(controller.signal);
  out.restore();
  return { win, sync, settings, calls, reading, toggle: () => win.document.getElementById(AUTO_READ_TOGGLE_ID) };
}

test('the switch shows this site\'s automatic read-aloud and turns it off for this site only', async () => {
  const t = setup({ autoRead: true, autoReadSites: { gemini: false } });
  await settle();
  assert.equal(t.toggle().getAttribute('role'), 'switch');
  assert.equal(t.toggle().getAttribute('aria-checked'), 'true');
  assert.match(t.toggle().textContent, /ON/);
  t.toggle().dispatchEvent(new t.win.MouseEvent('click', { bubbles: true }));
  await settle();
  assert.equal(t.toggle().getAttribute('aria-checked'), 'false');
  assert.match(t.toggle().getAttribute('title'), /off/);
  assert.deepEqual(t.sync.stored().autoReadSites, { gemini: false, claude: false });
  // A change made elsewhere (the settings page) repaints it.
  await t.settings.update({ autoReadSites: {} });
  assert.equal(t.toggle().getAttribute('aria-checked'), 'true');
});

test('the silence delay follows the synchronised settings', async () => {
  const t = setup({ silenceDelayMs: 4000 });
  await settle();
  assert.ok(t.calls.includes('silence:4000'));
});

test('commands from the background run the feature they name; others are ignored', () => {
  const t = setup();
  const cases = [
    [COMMANDS.dictation, ['dictation:hotkey']],
    [COMMANDS.voiceMode, ['voice mode']],
    [COMMANDS.repeat, ['hfEnd:manual replay', 'repeat']],
    [COMMANDS.stop, ['hfEnd:stop command', 'stop:stop command']],
    ['something-else', []],
  ];
  for (const [command, want] of cases) {
    t.calls.length = 0;
    const out = captureConsole();
    t.reading.onMessage({ type: RUN_COMMAND, command });
    out.restore();
    assert.deepEqual(t.calls.filter((c) => !c.startsWith('silence:')), want, command);
  }
});

test('the background routes only its commands, to the tab they were pressed in', () => {
  const sent = [];
  const send = (id, message) => { sent.push([id, message]); return Promise.reject(new Error('no receiver')); };
  assert.equal(routeCommand(COMMANDS.stop, { id: 7 }, send), true);
  assert.equal(routeCommand('other', { id: 7 }, send), false);
  assert.equal(routeCommand(COMMANDS.stop, undefined, send), false);
  assert.deepEqual(sent, [[7, { type: RUN_COMMAND, command: COMMANDS.stop }]]);
  const { commands } = buildManifest();
  // Beside these, the read-from-here command, which has a route of its own.
  assert.deepEqual(Object.keys(commands), [...Object.values(COMMANDS), 'read-from-here']);
  assert.equal(commands[COMMANDS.dictation].suggested_key.default, 'Ctrl+Shift+V');
});

test('the page takes Ctrl+Shift+V only while the dictation command has that key', async () => {
  const cases = [[{ shortcut: 'Ctrl+Shift+V' }, true], [{ shortcut: 'Alt+Shift+D' }, false], [{ shortcut: '' }, false], [undefined, true]];
  for (const [reply, takes] of cases) {
    const win = sitePage('https://claude.ai/chat/one', '<p></p>').dom.window;
    const asked = [];
    const watch = createShortcutWatch({ window: win, runtime: { sendMessage: async (m) => { asked.push(m.type); return reply; } } });
    watch.start(new win.AbortController().signal);
    await settle();
    assert.deepEqual(asked, [DICTATION_SHORTCUT]);
    assert.equal(watch.pageTakesKey(), takes, JSON.stringify(reply));
  }
});

test('read-aloud: an automatic reply on a site that is off is kept for Repeat, not sent; speed and voice go with /speak', async () => {
  const win = sitePage('https://claude.ai/chat/one', '<p></p>').dom.window;
  const sync = memorySync({ autoReadSites: { claude: false }, speed: 1.5, voices: { en: 'Test Voice English' } });
  const settings = createSettingsStore(sync);
  await settings.load();
  const posted = [];
  const client = { isBridgeTabBackgrounded: () => false, postSpeech: async (body) => { posted.push(body); return { ok: true }; } };
  const out = captureConsole();
  const claude = createReadAloud({ window: win, client, site: { id: 'claude', label: 'Claude' }, bus: createBus(), settings });
  const automatic = await claude.speakText('The reply is here and it is long enough.', { handsFreeAuto: true, automatic: true });
  assert.deepEqual(automatic, { ok: false, reason: 'automatic read-aloud is off' });
  assert.equal(claude.getLastReadableText(), 'The reply is here and it is long enough.');
  assert.deepEqual(posted, []);
  // Repeat still reads it, with the chosen speed and voice.
  assert.deepEqual(await claude.speakText('The reply is here and it is long enough.'), { ok: true });
  const other = createReadAloud({ window: win, client, site: { id: 'chatgpt', label: 'ChatGPT' }, bus: createBus(), settings });
  assert.deepEqual(await other.speakText('Another reply that is read aloud.', { handsFreeAuto: true, automatic: true }), { ok: true });
  out.restore();
  assert.equal(posted.length, 2);
  for (const body of posted) {
    assert.equal(body.tovik_rate, 1.5);
    assert.equal(body.tovik_voice, 'Test Voice English');
  }
});

test('pause keeps the sentence being read; resume speaks the rest from its start', async () => {
  const win = sitePage('https://claude.ai/chat/one', '<p></p>').dom.window;
  const settings = createSettingsStore(memorySync({ speed: 2 }));
  await settings.load();
  const bus = createBus();
  const calls = [];
  let clock = 1000;
  const out = captureConsole();
  const control = createFloatingControl({
    window: win, bus, client: { stopVoice: () => {} }, readAloud: { markManualReadStopped: () => {} }, voiceMode: null,
  });
  const controller = new win.AbortController();
  control.installLocalDictationButton(controller.signal);
  const readAloud = {
    markManualReadStopped: () => { calls.push('manual stopped'); bus.emit('manual-read-changed', { active: false, stopped: true }); },
    speakText: async (text, options) => { calls.push(['speak', text, options]); return { ok: true }; },
  };
  const reading = createReadingControls({
    window: win, settings, site: { id: 'claude', label: 'Claude' }, control, readAloud, bus,
    client: { stopVoice: (why) => calls.push(`stop:${why}`) }, now: () => clock,
  });
  reading.start(controller.signal);
  const button = reading.pauseButton;
  assert.equal(button.getAttribute('data-state'), 'idle');

  const reply = 'Here is the answer. It has a second paragraph. And a closing line.';
  bus.emit('playback-started', { text: reply, handsFree: false });
  assert.equal(button.getAttribute('data-state'), 'playing');
  clock += (60000 / 175) * 6 / 2; // six words at twice the normal speed: inside the second sentence
  reading.pause();
  assert.equal(button.getAttribute('data-state'), 'paused');
  assert.equal(button.getAttribute('data-sentence'), '2');
  assert.deepEqual(calls, ['stop:pause', 'manual stopped'], 'the stop event of the pause itself keeps the position');
  reading.resume();
  out.restore();
  assert.deepEqual(calls.at(-1), ['speak', 'It has a second paragraph. And a closing line.', { remember: false }]);
  // A Voice Mode reply is not the control's to pause.
  bus.emit('playback-started', { text: reply, handsFree: true });
  assert.equal(button.getAttribute('data-state'), 'idle');
  controller.abort();
});
