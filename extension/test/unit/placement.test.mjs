import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  clampPosition, createPlacement, getDictationFallbackLeft, floatingPositionKey, parseStoredPosition,
} from '../../src/content/features/placement.js';
import { pageStorage } from '../../src/content/language/language-state.js';
import { createPromptInput } from '../../src/content/prompt/prompt-input.js';
import { findSite, SITE_BY_ID } from '../../src/content/sites/registry.js';
import { sitePage } from '../support/layout.mjs';
import { fakeClock } from '../support/clock.mjs';

function setup(url, body, { width = 1280, height = 720, control = '0 0 160 32' } = {}) {
  const win = sitePage(url, `<!doctype html><html><body>${body}</body></html>`).dom.window;
  Object.defineProperty(win, 'innerWidth', { configurable: true, value: width });
  Object.defineProperty(win, 'innerHeight', { configurable: true, value: height });
  const doc = win.document;
  const root = doc.createElement('div');
  root.id = 'tovik-local-voice-control';
  root.setAttribute('data-box', control);
  const handle = doc.createElement('div');
  root.append(handle);
  doc.documentElement.append(root);
  const site = findSite(new URL(url).hostname);
  const prompt = createPromptInput({ window: win, site, alert: () => {} });
  const frames = [];
  const placement = createPlacement({
    window: win, site, prompt, storage: pageStorage(win), root, handle, requestFrame: (fn) => frames.push(fn),
  });
  return { win, doc, root, handle, placement, frames, site, storage: win.localStorage };
}

const at = (root) => [root.style.left, root.style.top, root.style.bottom];

test('stored positions: bad values are none, a good one is clamped on show and kept as stored', () => {
  const cases = [['not json', null], ['{"left":"10","top":5}', null], ['{"left":1,"top":null}', null], ['[]', null],
    ['{"left":5000,"top":5000}', { left: 5000, top: 5000 }], [null, null]];
  for (const [text, want] of cases) assert.deepEqual(parseStoredPosition(text), want, String(text));
  assert.deepEqual(clampPosition(5000, 5000, { width: 160, height: 32 }, { width: 1280, height: 720 }), { left: 1110, top: 678 });
  assert.deepEqual(clampPosition(-40, 3.6, { width: 160, height: 32 }, { width: 1280, height: 720 }), { left: 10, top: 10 });

  const t = setup('https://claude.ai/chat/one', '<main></main>');
  const key = floatingPositionKey(t.site, 'claude.ai');
  assert.equal(key, 'tovik_sayvo_floating_button_claude_claude.ai');
  t.storage.setItem(key, '{"left":5000,"top":5000}');
  assert.equal(t.placement.positionDictationButton(), 'pinned');
  assert.deepEqual(at(t.root), ['1110px', '678px', 'auto']);
  assert.equal(t.storage.getItem(key), '{"left":5000,"top":5000}', 'the stored value is untouched');
  t.storage.setItem(key, 'garbage');
  assert.notEqual(t.placement.positionDictationButton(), 'pinned');
});

test('docking: 8 px above the composer, 10 px in; clamped at the top', () => {
  const body = (top) => `<main></main><footer><div class="rounded-composer" data-box="300 ${top} 700 100">`
    + `<div data-testid="chat-input"><div class="ProseMirror" contenteditable="true" data-box="320 ${top + 14} 660 30"></div></div></div></footer>`;
  const t = setup('https://claude.ai/chat/one', body(560));
  assert.equal(t.placement.positionDictationButton(), 'docked');
  assert.deepEqual(at(t.root), ['310px', '520px', 'auto']);
  const high = setup('https://claude.ai/chat/one', body(20));
  high.placement.positionDictationButton();
  assert.deepEqual(at(high.root), ['310px', '10px', 'auto']);
});

test('fallbacks: right of a left sidebar, else the site default', () => {
  const vp = { width: 1280, height: 720 };
  assert.equal(getDictationFallbackLeft(SITE_BY_ID.claude.dock, [{ left: 0, right: 260 }], 160, vp), 278);
  assert.equal(getDictationFallbackLeft(SITE_BY_ID.claude.dock, [], 160, vp), 14);
  assert.equal(getDictationFallbackLeft(SITE_BY_ID.gemini.dock, [], 160, vp), 92);
  assert.equal(getDictationFallbackLeft(SITE_BY_ID.deepseek.dock, [{ left: 0, right: 260 }], 160, vp), 14, 'no sidebar rule on DeepSeek');
  const t = setup('https://claude.ai/chat/one', '<nav class="sidebar" data-box="0 0 260 720"></nav><main></main>');
  assert.equal(t.placement.positionDictationButton(), 'fallback');
  assert.deepEqual(at(t.root), ['278px', 'auto', '14px']);
});

test('the composer is searched again only when it left the page or the route changed', () => {
  const t = setup('https://claude.ai/chat/one', '<main></main><footer><div class="rounded-composer" data-box="300 560 700 100">'
    + '<div data-testid="chat-input"><div class="ProseMirror" contenteditable="true" id="box" data-box="320 574 660 30"></div></div></div></footer>');
  for (let i = 0; i < 5; i += 1) t.placement.positionDictationButton();
  assert.equal(t.placement.stats.composerSearches, 1);
  t.win.history.pushState({}, '', '/chat/two');
  t.placement.positionDictationButton();
  assert.equal(t.placement.stats.composerSearches, 2);
  t.doc.getElementById('box').remove();
  t.placement.positionDictationButton();
  assert.equal(t.placement.stats.composerSearches, 3);
});

test('repositioning waits for a frame, one at a time, never while hidden', () => {
  const t = setup('https://claude.ai/chat/one', '<main></main>');
  t.placement.requestPosition();
  t.placement.requestPosition();
  assert.equal(t.frames.length, 1);
  const before = t.placement.stats.placements;
  t.frames.shift()();
  assert.equal(t.placement.stats.placements, before + 1);
  Object.defineProperty(t.doc, 'hidden', { configurable: true, get: () => true });
  t.placement.requestPosition();
  assert.equal(t.frames.length, 0);
});

test('drag pins where it ends, even without movement; a double-click docks again', () => {
  const t = setup('https://claude.ai/chat/one', '<main></main>', { control: '200 300 160 32' });
  const key = floatingPositionKey(t.site, 'claude.ai');
  const pointer = (type, x, y) => Object.assign(new t.win.Event(type, { bubbles: true, cancelable: true }), { pointerId: 1, button: 0, clientX: x, clientY: y });
  t.placement.onPointerDown(pointer('pointerdown', 210, 310));
  t.placement.onPointerMove(pointer('pointermove', 260, 250));
  assert.deepEqual([t.root.style.left, t.root.style.top], ['250px', '240px']);
  assert.equal(t.storage.getItem(key), null, 'not stored while moving');
  t.root.setAttribute('data-box', '250 240 160 32');
  t.placement.onPointerUp(pointer('pointerup', 260, 250));
  assert.equal(t.storage.getItem(key), '{"left":250,"top":240}');
  t.placement.onPointerDown(pointer('pointerdown', 260, 250));
  t.placement.onPointerUp(pointer('pointerup', 260, 250));
  assert.equal(t.storage.getItem(key), '{"left":250,"top":240}', 'press and release pins in place');
  t.placement.onDoubleClick(pointer('dblclick', 260, 250));
  assert.equal(t.storage.getItem(key), null);
});

test('repositioning triggers: the heartbeat, resize and scroll, one placement per frame, none while hidden', () => {
  const win = sitePage('https://claude.ai/chat/one', '<main></main>').dom.window;
  const doc = win.document;
  const root = doc.createElement('div');
  root.setAttribute('data-box', '0 0 160 32');
  const handle = doc.createElement('div');
  root.append(handle);
  doc.documentElement.append(root);
  const clock = fakeClock();
  const site = findSite('claude.ai');
  const placement = createPlacement({
    window: win, site, prompt: createPromptInput({ window: win, site, alert: () => {} }), storage: pageStorage(win), root, handle,
    requestFrame: clock.requestAnimationFrame, timers: clock, now: clock.now,
  });
  const controller = new win.AbortController();
  placement.install(controller.signal);
  assert.equal(placement.stats.placements, 1, 'once at installation');
  clock.advance(1500 + 16);
  assert.equal(placement.stats.placements, 2, 'the heartbeat');
  win.dispatchEvent(new win.Event('resize'));
  win.dispatchEvent(new win.Event('scroll'));
  doc.body.dispatchEvent(new win.Event('scroll'));
  clock.advance(16);
  assert.equal(placement.stats.placements, 3, 'resize and scrolls in one frame: one placement');
  let hidden = true;
  Object.defineProperty(doc, 'hidden', { configurable: true, get: () => hidden });
  clock.advance(3000);
  win.dispatchEvent(new win.Event('resize'));
  clock.advance(100);
  assert.equal(placement.stats.placements, 3, 'nothing while hidden');
  hidden = false;
  doc.dispatchEvent(new win.Event('visibilitychange'));
  clock.advance(16);
  assert.equal(placement.stats.placements, 4, 'shown again');
  controller.abort();
  clock.advance(6000);
  assert.equal(placement.stats.placements, 4, 'stopped with its signal');
});

test("Claude's shell by score: one whose left edge is within 12 px of the prompt's is not used", () => {
  const page = (formLeft) => setup('https://claude.ai/chat/one', `<main></main><footer><form data-box="${formLeft} 560 700 100">`
    + '<div data-testid="chat-input"><div class="ProseMirror" contenteditable="true" data-box="310 574 660 30"></div></div></form></footer>');
  const near = page(305);
  near.placement.positionDictationButton();
  assert.deepEqual(at(near.root), ['320px', '534px', 'auto'], 'docked to the prompt itself');
  const wider = page(290);
  wider.placement.positionDictationButton();
  assert.deepEqual(at(wider.root), ['300px', '520px', 'auto'], 'docked to the shell');
});

test('keys on the handle: arrows pin and store (Shift further, clamped), Home docks again, other keys pass', () => {
  const body = '<main></main><footer><div class="rounded-composer" data-box="300 560 700 100">'
    + '<div data-testid="chat-input"><div class="ProseMirror" contenteditable="true" data-box="320 574 660 30"></div></div></div></footer>';
  const t = setup('https://claude.ai/chat/one', body, { control: '310 520 160 32' });
  const key = floatingPositionKey(t.site, 'claude.ai');
  const press = (k, extra = {}) => {
    const event = new t.win.KeyboardEvent('keydown', { key: k, bubbles: true, cancelable: true, ...extra });
    return [t.placement.onKeyDown(event), event.defaultPrevented];
  };
  const cases = [
    // key, modifiers, what it did, stored afterwards
    ['ArrowLeft', {}, 'moved 300 520', { left: 300, top: 520 }],
    ['ArrowUp', { shiftKey: true }, 'moved 310 470', { left: 310, top: 470 }],
    ['ArrowDown', {}, 'moved 310 530', { left: 310, top: 530 }],
    ['ArrowRight', { shiftKey: true }, 'moved 360 520', { left: 360, top: 520 }],
  ];
  for (const [k, extra, did, stored] of cases) {
    assert.deepEqual(press(k, extra), [did, true], k);
    assert.deepEqual(JSON.parse(t.storage.getItem(key)), stored, k);
  }
  t.root.setAttribute('data-box', '1115 680 160 32');
  assert.deepEqual(press('ArrowRight', { shiftKey: true }), ['moved 1110 678', true], 'kept 10 px inside the viewport');
  assert.deepEqual(press('ArrowLeft', { ctrlKey: true }), ['', false], 'a chord is left to the browser');
  assert.deepEqual(press('Tab'), ['', false]);
  assert.deepEqual(press('Home'), ['docked', true]);
  assert.equal(t.storage.getItem(key), null);
  assert.deepEqual(at(t.root), ['310px', '520px', 'auto']);
});
