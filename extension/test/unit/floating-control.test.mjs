import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createFloatingControl, IDS, popupPlacement } from '../../src/content/features/floating-control.js';
import { createBus } from '../../src/content/core/bus.js';
import { EVENTS } from '../../src/content/core/events.js';
import { captureConsole } from '../support/page.mjs';
import { sitePage } from '../support/layout.mjs';

// A control on a page with a pinned root box (jsdom lays nothing out).
function setup({ rootBox = '100 500 160 32', runtime = null, session = null } = {}) {
  const win = sitePage('https://claude.ai/chat/one', '<main><p id="text">page</p></main>').dom.window;
  const bus = createBus();
  const calls = [];
  const voiceMode = { session: () => session, hfEnd: (r) => calls.push(`hfEnd:${r}`) };
  const client = { stopVoice: (r) => calls.push(`stop:${r}`) };
  const readAloud = { markManualReadStopped: () => calls.push('manual stopped') };
  const control = createFloatingControl({ window: win, bus, client, readAloud, voiceMode, runtime });
  const out = captureConsole();
  const controller = new win.AbortController();
  const installed = control.installLocalDictationButton(controller.signal);
  out.restore();
  const $ = (id) => win.document.getElementById(id);
  $(IDS.root).setAttribute('data-box', rootBox);
  return { win, bus, control, calls, $, installed, lines: out.lines, controller };
}

test('the element tree: ids, order, labels, and one build per page', () => {
  const t = setup();
  assert.equal(t.installed, true);
  assert.deepEqual(t.lines, ['[AI Sayvo] Floating Mic | Repeat menu | Stop | About control installed.']);
  const root = t.$(IDS.root);
  assert.equal(root.parentElement, t.win.document.documentElement, 'on the html element, not body');
  assert.deepEqual([...root.children].map((c) => c.id), [IDS.strip, IDS.about, IDS.menu, IDS.hint, IDS.panel]);
  assert.deepEqual([...t.$(IDS.strip).children].map((c) => c.id), [IDS.mic, IDS.handle, IDS.repeat, IDS.stop, IDS.voice]);
  const attrs = (id, names) => Object.fromEntries(names.map((n) => [n, t.$(id).getAttribute(n)]));
  const cases = [
    [IDS.root, { role: 'group', 'aria-label': 'Tovik AI Sayvo controls', title: 'Tovik AI Sayvo' }],
    [IDS.mic, { type: 'button', tabindex: '0', title: 'Start Dictation — Ctrl+Shift+V', 'aria-label': 'Start Dictation' }],
    [IDS.handle, {
      title: 'Drag to move · Double-click to reset position. Keys: arrows move, Shift+arrows move further, Home docks it again.',
      'aria-label': 'Drag handle', 'aria-hidden': null, role: 'button', tabindex: '0',
    }],
    [IDS.repeat, { title: 'Repeat options', 'aria-label': 'Repeat options', 'aria-haspopup': 'menu', 'aria-expanded': 'false', 'aria-controls': IDS.menu }],
    [IDS.stop, { title: 'Stop current read-aloud. Same as Esc.', 'aria-label': 'Stop read aloud' }],
    [IDS.voice, { title: 'Start Voice Mode', 'aria-label': 'Start Voice Mode', 'aria-pressed': 'false' }],
    [IDS.about, { title: 'About Tovik AI Sayvo', 'aria-label': 'About Tovik AI Sayvo', 'aria-haspopup': 'dialog', 'aria-expanded': 'false', 'aria-controls': IDS.panel }],
    [IDS.menu, { role: 'menu', 'aria-label': 'Repeat options' }],
    [IDS.hint, { role: 'status' }],
    [IDS.panel, { role: 'dialog', 'aria-label': 'About Tovik AI Sayvo', title: '' }],
  ];
  for (const [id, want] of cases) assert.deepEqual(attrs(id, Object.keys(want)), want, id);
  assert.deepEqual([...t.$(IDS.menu).querySelectorAll('[role="menuitem"]')].map((b) => b.textContent), ['↻Re-read entire response', '⌖Re-read from here...']);
  assert.ok(t.$(IDS.panel).querySelector(`#${IDS.languageSection} #${IDS.silenceSection}`), 'the containers the language and silence-delay sections fill');
  assert.match(t.$(IDS.panel).textContent, /v3\.3\.0-beta/, 'no manifest: the fallback version');
  assert.match(t.$(IDS.panel).textContent, /Built by Tovik$/);
  assert.ok(t.win.document.getElementById(IDS.cursorStyle));
  assert.equal(t.control.installLocalDictationButton(), false);
  assert.equal(t.win.document.querySelectorAll(`#${IDS.root}`).length, 1);
});

test('painted states: Mic, Repeat and Voice Mode', () => {
  const t = setup();
  const look = (id) => [t.$(id).style.background, t.$(id).getAttribute('title'), t.$(id).getAttribute('aria-label')];
  const mic = [
    [false, ['rgb(37, 99, 235)', 'Start Dictation — Ctrl+Shift+V', 'Start Dictation']],
    ['recording', ['rgb(220, 38, 38)', 'Stop Dictation — press Enter to finish.', 'Stop Dictation']],
    [true, ['rgb(220, 38, 38)', 'Stop Dictation — press Enter to finish.', 'Stop Dictation']],
    ['transcribing', ['rgb(245, 158, 11)', 'Transcribing Dictation...', 'Transcribing Dictation']],
  ];
  for (const [mode, want] of mic) {
    t.control.updateDictationButton('', mode);
    assert.deepEqual(look(IDS.mic), want, String(mode));
    assert.ok(t.$(IDS.mic).querySelector('svg'));
  }
  const single = setup({ session: { single: true } });
  single.control.updateDictationButton('', true);
  assert.equal(single.$(IDS.mic).getAttribute('title'), 'Stop Dictation — pause or click to finish; Esc cancels.');

  const repeat = [
    [['ready'], ['↻', 'rgb(22, 163, 74)', 'Repeat options']],
    [['reading'], ['↻', 'rgb(21, 128, 61)', 'Repeat options - read-aloud active']],
    [['notice'], ['!', 'rgb(146, 64, 14)', 'Repeat options']],
    [['notice', 'No reply'], ['No reply', 'rgb(146, 64, 14)', 'Repeat options']],
    [['ready', '…'], ['…', 'rgb(22, 163, 74)', 'Repeat options']],
  ];
  for (const [args, [text, bg, title]] of repeat) {
    t.control.updateReadButtonState(...args);
    assert.deepEqual([t.$(IDS.repeat).textContent, t.$(IDS.repeat).style.background, t.$(IDS.repeat).getAttribute('aria-label')], [text, bg, title], args.join());
  }

  const voice = [
    [{ single: false }, 'listening', ['rgb(147, 51, 234)', 'Exit Voice Mode — listening', 'true']],
    [{ single: true }, 'listening', ['rgb(109, 40, 217)', 'Start Voice Mode', 'false']],
    [null, 'off', ['rgb(109, 40, 217)', 'Start Voice Mode', 'false']],
  ];
  for (const [session, label, [bg, title, pressed]] of voice) {
    t.bus.emit(EVENTS.voiceChanged, { label, session });
    assert.deepEqual([t.$(IDS.voice).style.background, t.$(IDS.voice).getAttribute('title'), t.$(IDS.voice).getAttribute('aria-pressed')], [bg, title, pressed]);
  }
});

test('popup placement thresholds', () => {
  const cases = [
    // control left, top, viewport width, popup width, height estimate, gap, expected
    [[100, 100], 1280, 214, 92, 10, { horizontal: 'left', vertical: 'below' }],
    [[100, 104], 1280, 214, 92, 10, { horizontal: 'left', vertical: 'above' }],
    [[1056, 400], 1280, 214, 92, 10, { horizontal: 'left', vertical: 'above' }],
    [[1057, 400], 1280, 214, 92, 10, { horizontal: 'right', vertical: 'above' }],
    [[100, 239], 1280, 272, 228, 12, { horizontal: 'left', vertical: 'below' }],
    [[100, 240], 1280, 272, 228, 12, { horizontal: 'left', vertical: 'above' }],
  ];
  for (const [[left, top], vw, w, h, gap, want] of cases) {
    assert.deepEqual(popupPlacement({ left, top }, vw, w, h, gap), want, `${left},${top}`);
  }
  const t = setup({ rootBox: '100 100 160 32' });
  t.control.openReadMenu();
  assert.equal(t.$(IDS.menu).style.top, 'calc(100% + 10px)');
  t.$(IDS.root).setAttribute('data-box', '1100 600 160 32');
  t.control.openAboutPanel();
  assert.equal(t.$(IDS.menu).style.display, 'none', 'the panel closes the menu');
  assert.deepEqual([t.$(IDS.panel).style.right, t.$(IDS.panel).style.bottom], ['0px', 'calc(100% + 12px)']);
});

test('presses: actions in the capture phase, outside presses close, Escape closes', () => {
  const t = setup();
  const click = (id) => t.$(id).dispatchEvent(new t.win.MouseEvent('click', { bubbles: true, cancelable: true }));
  const pageSaw = [];
  t.win.document.addEventListener('click', () => pageSaw.push('click'), true);
  click(IDS.repeat);
  assert.equal(t.$(IDS.menu).style.display, 'block');
  // A press inside the control keeps the menu; one elsewhere closes it.
  t.$(IDS.repeat).dispatchEvent(new t.win.Event('pointerdown', { bubbles: true }));
  assert.equal(t.$(IDS.menu).style.display, 'block');
  t.$('text').dispatchEvent(new t.win.Event('pointerdown', { bubbles: true }));
  assert.equal(t.$(IDS.menu).style.display, 'none');
  click(IDS.about);
  assert.equal(t.$(IDS.panel).style.display, 'block');
  t.bus.emit(EVENTS.stopAll, { reason: 'escape' });
  assert.equal(t.$(IDS.panel).style.display, 'none');
  click(IDS.stop);
  assert.deepEqual(t.calls, ['hfEnd:red stop button', 'stop:strip stop button', 'manual stopped']);
  assert.deepEqual(pageSaw, [], 'the page never sees a press on the control');
  t.controller.abort();
  click(IDS.repeat);
  assert.equal(t.$(IDS.menu).style.display, 'none', 'stopped with its signal');
});

test('keys: the menu button, the menu, the About dialog; focus returns to the owning button', () => {
  const reads = [];
  const win = sitePage('https://claude.ai/chat/one', '<main><p id="text">page</p></main>').dom.window;
  const bus = createBus();
  const repeat = {
    cancelReadFromHereMode() {},
    readLastResponseAloud: () => reads.push('all'),
    beginReadFromHereMode: () => reads.push('pointing'),
    readFromHereAtSelection: () => reads.push('caret'),
  };
  const control = createFloatingControl({
    window: win, bus, client: { stopVoice() {} }, readAloud: { markManualReadStopped() {} }, voiceMode: null, repeat,
  });
  const out = captureConsole();
  control.installLocalDictationButton(new win.AbortController().signal);
  out.restore();
  const doc = win.document;
  const $ = (id) => doc.getElementById(id);
  const [all, from] = $(IDS.menu).querySelectorAll('[role="menuitem"]');
  const pageKeys = [];
  doc.addEventListener('keydown', (e) => pageKeys.push(e.key));
  const key = (node, k) => node.dispatchEvent(new win.KeyboardEvent('keydown', { key: k, bubbles: true, cancelable: true }));
  // A key's click has detail 0; a pointer's has 1.
  const click = (node, detail = 0) => node.dispatchEvent(new win.MouseEvent('click', { bubbles: true, cancelable: true, detail }));
  const open = () => $(IDS.menu).style.display === 'block';

  assert.deepEqual([all.getAttribute('tabindex'), all.title, from.title], ['-1', 'Re-read entire response', 'Re-read from here...']);
  $(IDS.repeat).focus();
  key($(IDS.repeat), 'ArrowDown');
  assert.equal(open(), true);
  assert.equal(doc.activeElement, all, 'Down opens on the first item');
  const moves = [['ArrowDown', from], ['ArrowDown', all], ['ArrowUp', from], ['Home', all], ['End', from]];
  for (const [k, want] of moves) {
    key(doc.activeElement, k);
    assert.equal(doc.activeElement, want, k);
  }
  assert.deepEqual(pageKeys, [], 'the page never sees the keys the menu takes');
  bus.emit(EVENTS.stopAll, { reason: 'escape' });
  assert.equal(open(), false);
  assert.equal(doc.activeElement, $(IDS.repeat), 'Escape gives the focus back to the button');
  key($(IDS.repeat), 'ArrowUp');
  assert.equal(doc.activeElement, from, 'Up opens on the last item');
  bus.emit(EVENTS.stopAll, { reason: 'escape' });

  // Enter on the button (its click) opens on the first item; choosing one closes and returns.
  click($(IDS.repeat));
  assert.equal(doc.activeElement, all);
  click(all);
  assert.deepEqual([open(), doc.activeElement, reads], [false, $(IDS.repeat), ['all']]);
  click($(IDS.repeat));
  click(from);
  assert.deepEqual(reads, ['all', 'caret'], 'chosen with a key: read from the caret, no pointing');
  click($(IDS.repeat), 1);
  click(from, 1);
  assert.deepEqual(reads, ['all', 'caret', 'pointing'], 'chosen with the pointer: pointing mode');

  click($(IDS.about));
  assert.equal($(IDS.panel).style.display, 'block');
  const close = $(IDS.panelClose);
  assert.equal(doc.activeElement, close, 'the dialog takes the focus on its close button');
  assert.deepEqual([close.getAttribute('aria-label'), close.title], ['Close About Tovik AI Sayvo', 'Close']);
  click(close);
  assert.deepEqual([$(IDS.panel).style.display, doc.activeElement], ['none', $(IDS.about)]);
  assert.ok(doc.getElementById(IDS.focusStyle).textContent.includes(':focus-visible'));
  // Every button of the control has a name and a tooltip.
  for (const b of $(IDS.root).querySelectorAll('button, [role="button"]')) {
    const name = b.getAttribute('aria-label') || b.textContent.trim();
    assert.ok(name && b.getAttribute('title'), `${b.id || b.textContent}: name and tooltip`);
  }
});
