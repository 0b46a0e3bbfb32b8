import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  compareElementsInDomOrder, getDeepActiveElement, getLabel, isVisible, querySelectorAllDeep, uniqueElements,
} from '../../src/content/dom.js';
import { extensionReloadedMessage, getErrorMessage, isExtensionContextInvalidated } from '../../src/content/errors.js';
import { createHardEscStop } from '../../src/content/features/escape-stop.js';
import { createBus } from '../../src/content/core/bus.js';
import { EVENTS } from '../../src/content/core/events.js';
import { INSTALL_MARKER, startContentScript } from '../../src/content/content-script.js';
import { captureConsole, makePage } from '../support/page.mjs';

test('getLabel takes the first non-empty of the attributes and the text', () => {
  const page = makePage({
    html: `<body>
      <button id="a" aria-label=" Send Prompt " title="t">x</button>
      <button id="b" aria-label="  " title="Copy">x</button>
      <div id="c" data-testid="stop-button"></div>
      <span id="d">  Read ALOUD </span>
      <span id="e"></span></body>`,
  });
  const cases = [['a', 'send prompt'], ['b', 'copy'], ['c', 'stop-button'], ['d', 'read aloud'], ['e', '']];
  for (const [id, label] of cases) assert.equal(getLabel(page.document.getElementById(id)), label, id);
  assert.equal(getLabel(null), '');
});

test('isVisible looks at the element itself only', () => {
  const page = makePage({
    html: `<body><div id="shown">x</div><div id="none" style="display:none">x</div>
      <div id="hidden" style="visibility:hidden">x</div><div id="clear" style="opacity:0">x</div>
      <div id="flat">x</div><div style="display:none"><p id="child">x</p></div></body>`,
  });
  const box = (w, h) => () => ({ width: w, height: h, top: 0, left: 0, right: w, bottom: h });
  for (const el of page.document.querySelectorAll('div, p')) el.getBoundingClientRect = box(10, 10);
  page.document.getElementById('flat').getBoundingClientRect = box(10, 0);
  const cases = [['shown', true], ['none', false], ['hidden', false], ['clear', false], ['flat', false], ['child', true]];
  for (const [id, visible] of cases) assert.equal(isVisible(page.document.getElementById(id)), visible, id);
  assert.equal(isVisible(page.document.createTextNode('t')), false);
  assert.equal(isVisible(undefined), false);
});

test('uniqueElements keeps first occurrences in order', () => {
  const a = {};
  const b = {};
  assert.deepEqual(uniqueElements([a, null, b, a, undefined, b]), [a, b]);
  assert.deepEqual(uniqueElements(null), []);
});

test('querySelectorAllDeep searches open shadow roots and survives bad selectors', () => {
  const page = makePage({ html: '<body><p class="t" id="top"></p><x-outer id="host"></x-outer></body>' });
  const doc = page.document;
  const outer = doc.getElementById('host').attachShadow({ mode: 'open' });
  outer.innerHTML = '<p class="t" id="inner"></p><x-inner id="host2"></x-inner>';
  const inner = outer.getElementById('host2').attachShadow({ mode: 'open' });
  inner.innerHTML = '<p class="t" id="deepest"></p>';
  const closedHost = doc.createElement('x-closed');
  doc.body.append(closedHost);
  closedHost.attachShadow({ mode: 'closed' }).innerHTML = '<p class="t" id="secret"></p>';
  assert.deepEqual(querySelectorAllDeep('p.t', doc).map((el) => el.id), ['top', 'inner', 'deepest']);
  assert.deepEqual(querySelectorAllDeep('p.t', outer).map((el) => el.id), ['inner', 'deepest']);
  assert.deepEqual(querySelectorAllDeep('p[', doc), []);
});

test('getDeepActiveElement follows focus into shadow roots', () => {
  const page = makePage({ html: '<body><x-editor id="host"></x-editor><input id="plain"></body>' });
  const doc = page.document;
  const shadow = doc.getElementById('host').attachShadow({ mode: 'open' });
  shadow.innerHTML = '<textarea id="box"></textarea>';
  shadow.getElementById('box').focus();
  assert.equal(getDeepActiveElement(doc).id, 'box');
  doc.getElementById('plain').focus();
  assert.equal(getDeepActiveElement(doc).id, 'plain');
});

test('compareElementsInDomOrder', () => {
  const page = makePage({ html: '<body><div id="a"><span id="a1"></span></div><div id="b"></div></body>' });
  const $ = (id) => page.document.getElementById(id);
  const loose = page.document.createElement('div');
  const cases = [[$('a'), $('b'), -1], [$('b'), $('a'), 1], [$('a'), $('a'), 0], [$('a'), $('a1'), -1], [$('a1'), $('b'), -1], [$('a'), loose, 0]];
  for (const [x, y, sign] of cases) assert.equal(Math.sign(compareElementsInDomOrder(x, y)), sign);
});

test('error texts', () => {
  const cases = [[new Error('boom'), 'boom'], ['plain', 'plain'], [undefined, 'Unknown error'], [null, 'Unknown error'], [42, '42']];
  for (const [err, text] of cases) assert.equal(getErrorMessage(err), text);
  assert.equal(isExtensionContextInvalidated(new Error('Extension context invalidated.')), true);
  assert.equal(isExtensionContextInvalidated('EXTENSION CONTEXT INVALIDATED'), true);
  assert.equal(isExtensionContextInvalidated(new Error('other')), false);
  assert.equal(extensionReloadedMessage('x'), 'Tovik Dictation could not start because the AI Sayvo extension was reloaded.\n\nRefresh this AI website tab, then try the Mic again.\n\nTechnical detail: x');
});

test('Escape: one press sends one stop; the page sees the key only when nothing of ours was active', () => {
  const page = makePage({ html: '<body><textarea id="box"></textarea></body>' });
  const w = page.dom.window;
  const pageSaw = [];
  w.document.addEventListener('keydown', (e) => pageSaw.push(e.key));
  w.document.getElementById('box').addEventListener('keyup', (e) => pageSaw.push(e.key));
  let clock = 1000;
  const stops = [];
  // The features that hear the press, in the order the content script builds them.
  const bus = createBus();
  const calls = [];
  bus.on(EVENTS.stopAll, 'voice mode', ({ reason }) => calls.push(`hfEnd:${reason}`));
  bus.on(EVENTS.stopAll, 'floating control', () => {
    calls.push('about');
    calls.push('menu');
  });
  bus.on(EVENTS.stopAll, 'repeat', ({ reason }) => calls.push(`reread:${reason}`));
  const readAloud = { markManualReadStopped: () => calls.push('manual') };
  let ours = true;
  const esc = createHardEscStop({
    window: w, bus, readAloud, stopVoice: (r) => stops.push(r), now: () => clock, isActive: () => ours,
  });
  const out = captureConsole();
  esc.installHardEscStop();
  esc.installHardEscStop();
  out.restore();
  assert.deepEqual(out.lines, ['[AI Sayvo] Hard ESC stop installed.']);

  const box = w.document.getElementById('box');
  const press = (init) => {
    const down = new w.KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init });
    box.dispatchEvent(down);
    clock += 100;
    box.dispatchEvent(new w.KeyboardEvent('keyup', { bubbles: true, cancelable: true, ...init }));
    return down;
  };
  const down = press({ key: 'Escape' });
  assert.equal(down.defaultPrevented, true);
  assert.deepEqual(stops, ['escape']);
  assert.deepEqual(pageSaw, []);
  assert.deepEqual(calls.slice(0, 4), ['hfEnd:escape', 'about', 'menu', 'reread:escape']);
  assert.equal(calls.filter((c) => c === 'manual').length, 1);

  clock += 300;
  press({ code: 'Escape' });
  clock += 300;
  press({ keyCode: 27 });
  assert.equal(stops.length, 3);
  press({ key: 'a' });
  assert.deepEqual(pageSaw, ['a', 'a']);
  assert.equal(stops.length, 3);

  // Nothing of ours running or open: the site's own Escape works (both halves of the
  // press), and the helper still gets its stop.
  ours = false;
  clock += 300;
  const sites = press({ key: 'Escape' });
  assert.equal(sites.defaultPrevented, false);
  assert.deepEqual(pageSaw, ['a', 'a', 'Escape', 'Escape']);
  assert.equal(stops.length, 4);
  // Becoming active between the halves does not split the press.
  clock += 300;
  const split = new w.KeyboardEvent('keydown', { bubbles: true, cancelable: true, key: 'Escape' });
  box.dispatchEvent(split);
  ours = true;
  box.dispatchEvent(new w.KeyboardEvent('keyup', { bubbles: true, cancelable: true, key: 'Escape' }));
  assert.deepEqual(pageSaw.slice(-2), ['Escape', 'Escape']);
});

test('the content script installs once and only runs its page handlers on a chat site', () => {
  const page = makePage({ url: 'https://claude.ai/new' });
  const w = page.dom.window;
  const runtime = { connect() { throw new Error('Extension context invalidated.'); }, sendMessage() {} };
  const out = captureConsole();
  const windows = [w];
  try {
    const first = startContentScript({ window: w, getRuntime: () => runtime });
    assert.equal(first.SITE.id, 'claude');
    assert.equal(w[INSTALL_MARKER], true);
    assert.equal(startContentScript({ window: w, getRuntime: () => runtime }), null);
    const other = makePage({ url: 'https://example.com/' }).dom.window;
    windows.push(other);
    const script = startContentScript({ window: other, getRuntime: () => runtime });
    assert.equal(script.site, null);
    assert.equal(typeof script.language.getTovikSpeechLanguage, 'function');
  } finally {
    out.restore();
    // The language poll keeps running until its page closes.
    for (const win of windows) win.close();
  }
  assert.equal(out.lines.filter((l) => l === '[AI Sayvo] Hard ESC stop installed.').length, 1);
});
